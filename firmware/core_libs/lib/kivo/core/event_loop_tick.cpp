/*
 * Implements the loop's fixed-rate tick. kivo_event_loop_tick_set configures it,
 * event_loop_tick_prepare rebases it when a run starts, and the run loop uses the wait time and
 * calls event_loop_process_tick on passes where no timer fired.
 */
#include "event_loop_i.h"

#include "check.h"
#include "kernel.h"

void kivo_event_loop_tick_set(
    KivoEventLoop* loop,
    uint32_t interval,
    KivoEventLoopTickCallback callback,
    void* context) {
    event_loop_check_owner(loop);
    kivo_check(callback == NULL || interval > 0);

    loop->tick.interval = callback ? interval : 0;
    loop->tick.callback = callback;
    loop->tick.callback_context = context;
    loop->tick.prev_time = kivo_get_tick();
}

void event_loop_tick_prepare(KivoEventLoop* loop) {
    if(loop->tick.callback) loop->tick.prev_time = kivo_get_tick();
}

uint32_t event_loop_get_tick_wait_time(const KivoEventLoop* loop) {
    if(loop->tick.callback == NULL) return KIVO_EVENT_LOOP_WAIT_FOREVER;
    // The unsigned subtraction stays correct across tick counter wrap.
    uint32_t elapsed = kivo_get_tick() - loop->tick.prev_time;
    return elapsed < loop->tick.interval ? loop->tick.interval - elapsed : 0;
}

void event_loop_process_tick(KivoEventLoop* loop) {
    if(loop->tick.callback == NULL) return;
    if(kivo_get_tick() - loop->tick.prev_time < loop->tick.interval) return;
    // one interval per call: a loop that was held up catches up pass by pass
    loop->tick.prev_time += loop->tick.interval;
    loop->tick.callback(loop->tick.callback_context);
}
