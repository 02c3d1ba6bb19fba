/*
 * Declares an opaque semaphore handle that is created with a maximum and an initial count, with
 * timed acquire, release and count queries, plus a contract through which an event loop can watch
 * it.
 */
#pragma once

// Binary (max 1) and counting semaphores.

#include "base.h"
#include "event_loop_link.h"

typedef struct KivoSemaphore KivoSemaphore;

KivoSemaphore* kivo_semaphore_alloc(uint32_t max_count, uint32_t initial_count);

void kivo_semaphore_free(KivoSemaphore* semaphore);

KivoStatus kivo_semaphore_acquire(KivoSemaphore* semaphore, uint32_t timeout);

KivoStatus kivo_semaphore_release(KivoSemaphore* semaphore);

uint32_t kivo_semaphore_get_count(KivoSemaphore* semaphore);

// Max count minus the current count.
uint32_t kivo_semaphore_get_space(KivoSemaphore* semaphore);

extern const KivoEventLoopContract kivo_semaphore_event_loop_contract;
