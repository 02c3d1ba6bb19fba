#pragma once

// A busy-wait timer on the core's cycle counter, for waits of microseconds
// where the kernel tick (1 ms) is too coarse.

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    uint32_t start; // cycle count at creation
    uint32_t timeout; // in core cycles
} PreciseTimer;

/** A timer running from now; the timeout must fit 32 bits of cycles. */
PreciseTimer precise_timer_create(uint32_t timeout_us);

/** Whether the timeout has passed (wraps with the cycle counter). */
bool precise_timer_is_expired(const PreciseTimer* timer);

typedef bool (*PreciseTimerCondition)(void* context);

/** Polls `condition_cb` until it holds (true) or the timer expires (false). */
bool precise_timer_wait_for(const PreciseTimer* timer, PreciseTimerCondition condition_cb, void* context);

#ifdef __cplusplus
}
#endif
