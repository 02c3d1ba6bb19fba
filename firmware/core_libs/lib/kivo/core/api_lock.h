#pragma once

// A one-shot lock a caller sleeps on until a service has handled its
// message: the service sets API_LOCK_EVENT, the caller waits for it.

#include "core/base.h"
#include "core/event_flag.h"
#include "core/thread.h"

typedef KivoEventFlag* KivoApiLock;

#define API_LOCK_EVENT (1U << 0)

static inline KivoApiLock api_lock_alloc_locked(void) {
    return kivo_event_flag_alloc();
}

static inline void api_lock_free(KivoApiLock lock) {
    kivo_event_flag_free(lock);
}

static inline void api_lock_unlock(KivoApiLock lock) {
    kivo_event_flag_set(lock, API_LOCK_EVENT);
}

static inline void api_lock_wait_unlock(KivoApiLock lock) {
    kivo_event_flag_wait(lock, API_LOCK_EVENT, KivoFlagWaitAny, KivoWaitForever);
}

static inline void api_lock_wait_unlock_and_free(KivoApiLock lock) {
    api_lock_wait_unlock(lock);
    api_lock_free(lock);
}
