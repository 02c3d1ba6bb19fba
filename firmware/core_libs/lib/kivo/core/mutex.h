#pragma once

// Mutexes, normal and recursive, over the kernel's mutexes.

#include "base.h"
#include "thread.h"

typedef enum {
    KivoMutexTypeNormal = 0,
    KivoMutexTypeRecursive = 1,
} KivoMutexType;

typedef struct KivoMutex KivoMutex;

KivoMutex* kivo_mutex_alloc(KivoMutexType type);

void kivo_mutex_free(KivoMutex* mutex);

KivoStatus kivo_mutex_acquire(KivoMutex* mutex, uint32_t timeout);

KivoStatus kivo_mutex_release(KivoMutex* mutex);

// Current holder, or null. Callable from interrupts.
KivoThreadId kivo_mutex_get_owner(KivoMutex* mutex);
