/*
 * Busy-wait timeouts in core cycles: creation stores the cycle count and the timeout in cycles,
 * and the expiry test and polling wait compare elapsed cycles with it.
 */
#include "timers.h"

#include <core/check.h>
#include <kivo_hal_cortex.h>

PreciseTimer precise_timer_create(uint32_t timeout_us) {
    uint64_t cycles = (uint64_t)timeout_us * kivo_hal_cpu_get_cycles_per_us();
    kivo_check(cycles <= UINT32_MAX, "timeout too long");
    PreciseTimer timer = {kivo_hal_cpu_get_cycle_count(), (uint32_t)cycles};
    return timer;
}

bool precise_timer_is_expired(const PreciseTimer* timer) {
    kivo_check(timer);
    // Unsigned subtraction keeps this right across counter wrap: start 0xFFFFFFF0, now 0x10 gives
    // 0x20 cycles elapsed.
    return (uint32_t)(kivo_hal_cpu_get_cycle_count() - timer->start) >= timer->timeout;
}

bool precise_timer_wait_for(const PreciseTimer* timer, PreciseTimerCondition condition_cb, void* context) {
    kivo_check(timer);
    kivo_check(condition_cb);
    while(!precise_timer_is_expired(timer)) {
        if(condition_cb(context)) return true;
    }
    return false;
}
