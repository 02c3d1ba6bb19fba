/*
 * Implements the loop's timers. Owner-thread API calls never touch the active list: they record a
 * start, stop or free request on the timer and queue it, and event_loop_process_timer_queue
 * applies the queue on the loop's next pass. Active timers are kept sorted by remaining time, so
 * the head gives the run loop its wait time. event_loop_process_expired_timers fires at most that
 * head per pass and re-inserts a periodic timer with its phase kept.
 */
#include "event_loop_i.h"

#include "check.h"
#include "critical.h"
#include "kernel.h"

#include <stdlib.h>

static inline KivoEventLoopTimer* event_loop_timer_from_list(EventLoopListNode* node) {
    return EVENT_LOOP_CONTAINER_OF(node, KivoEventLoopTimer, timer_list);
}

static inline KivoEventLoopTimer* event_loop_timer_from_queue(EventLoopListNode* node) {
    return EVENT_LOOP_CONTAINER_OF(node, KivoEventLoopTimer, timer_queue);
}

// Ticks until expiry at `now`; tick arithmetic wraps at 2^32.
static uint32_t event_loop_timer_remaining(const KivoEventLoopTimer* timer, uint32_t now) {
    // Example: start 0xFFFFFFF0 and now 0x10 give an elapsed time of 0x20, despite the wrap.
    uint32_t elapsed = now - timer->start_time;
    return elapsed < timer->interval ? timer->interval - elapsed : 0;
}

// After the last timer whose remaining time is less or equal: equal times
// keep their insertion order.
static void event_loop_timer_insert(KivoEventLoop* loop, KivoEventLoopTimer* timer) {
    uint32_t now = kivo_get_tick();
    KIVO_CRITICAL_ENTER();
    uint32_t remaining = event_loop_timer_remaining(timer, now);
    // Scans backwards from the tail and stops at the first timer due no later than this one. An
    // expired timer counts as 0 remaining.
    EventLoopListNode* at = loop->timer_list.prev;
    while(at != &loop->timer_list && event_loop_timer_remaining(event_loop_timer_from_list(at), now) > remaining) {
        at = at->prev;
    }
    event_loop_list_insert_after(at, &timer->timer_list);
    KIVO_CRITICAL_EXIT();
}

void event_loop_timer_init(KivoEventLoop* loop) {
    event_loop_list_init(&loop->timer_list);
    event_loop_list_init(&loop->timer_queue);
}

/* ---------------------------------------------------------------------- */
/* Requests */

static void event_loop_timer_request(KivoEventLoopTimer* timer, KivoEventLoopTimerRequest request) {
    KivoEventLoop* loop = timer->owner;
    // a request waiting already is replaced, but a freed timer is gone
    if(timer->request != KivoEventLoopTimerRequestNone) {
        kivo_check(timer->request != KivoEventLoopTimerRequestFree);
        // Only one request per timer is ever queued: a newer one replaces the older and moves to
        // the back of the queue.
        event_loop_list_remove(&timer->timer_queue);
    }
    timer->request = (uint8_t)request;
    event_loop_list_push_back(&loop->timer_queue, &timer->timer_queue);
    // The request takes effect when the run loop next drains the queue, not now.
    event_loop_notify_owner(loop, KivoEventLoopFlagTimer);
}

KivoEventLoopTimer* kivo_event_loop_timer_alloc(
    KivoEventLoop* loop,
    KivoEventLoopTimerCallback callback,
    KivoEventLoopTimerType type,
    void* context) {
    event_loop_check_owner(loop);
    kivo_check(callback);
    kivo_check(type == KivoEventLoopTimerTypeOnce || type == KivoEventLoopTimerTypePeriodic);

    KivoEventLoopTimer* timer = (KivoEventLoopTimer*)malloc(sizeof(KivoEventLoopTimer));
    timer->owner = loop;
    timer->callback = callback;
    timer->context = context;
    timer->periodic = type == KivoEventLoopTimerTypePeriodic;
    return timer;
}

void kivo_event_loop_timer_free(KivoEventLoopTimer* timer) {
    kivo_check(timer);
    event_loop_check_owner(timer->owner);
    // The memory is released when the loop applies the request. Until then, any further request on
    // this timer crashes at the check in event_loop_timer_request.
    event_loop_timer_request(timer, KivoEventLoopTimerRequestFree);
}

void kivo_event_loop_timer_start(KivoEventLoopTimer* timer, uint32_t interval) {
    kivo_check(timer);
    event_loop_check_owner(timer->owner);
    // The new interval is staged here and takes effect, with a fresh start time, only once the
    // request is applied. Until then, get_interval returns the old value.
    timer->next_interval = interval;
    event_loop_timer_request(timer, KivoEventLoopTimerRequestStart);
}

void kivo_event_loop_timer_restart(KivoEventLoopTimer* timer) {
    kivo_check(timer);
    event_loop_check_owner(timer->owner);
    // Reuses the interval currently in force, not one staged by a start that is still queued.
    timer->next_interval = timer->interval;
    event_loop_timer_request(timer, KivoEventLoopTimerRequestStart);
}

void kivo_event_loop_timer_stop(KivoEventLoopTimer* timer) {
    kivo_check(timer);
    event_loop_check_owner(timer->owner);
    event_loop_timer_request(timer, KivoEventLoopTimerRequestStop);
}

uint32_t kivo_event_loop_timer_get_remaining_time(const KivoEventLoopTimer* timer) {
    kivo_check(timer);
    event_loop_check_owner(timer->owner);
    // Computed from the last applied start, so a start still in the queue is not reflected.
    return event_loop_timer_remaining(timer, kivo_get_tick());
}

uint32_t kivo_event_loop_timer_get_interval(const KivoEventLoopTimer* timer) {
    kivo_check(timer);
    event_loop_check_owner(timer->owner);
    return timer->interval;
}

bool kivo_event_loop_timer_is_running(const KivoEventLoopTimer* timer) {
    kivo_check(timer);
    event_loop_check_owner(timer->owner);
    return timer->active;
}

/* ---------------------------------------------------------------------- */
/* The loop's side */

void event_loop_process_timer_queue(KivoEventLoop* loop) {
    EventLoopListNode* node;
    // Applies requests oldest first. An active timer is first unlinked, so a start re-inserts it
    // at its new place and a free leaves nothing in the list pointing at it.
    while((node = event_loop_list_pop_front(&loop->timer_queue)) != NULL) {
        KivoEventLoopTimer* timer = event_loop_timer_from_queue(node);
        if(timer->active) event_loop_list_remove(&timer->timer_list);

        switch(timer->request) {
        case KivoEventLoopTimerRequestStart:
            timer->active = true;
            timer->interval = timer->next_interval;
            // The start time is taken when the request is applied, not when start was called.
            timer->start_time = kivo_get_tick();
            timer->request = KivoEventLoopTimerRequestNone;
            event_loop_timer_insert(loop, timer);
            break;
        case KivoEventLoopTimerRequestStop:
            timer->active = false;
            timer->request = KivoEventLoopTimerRequestNone;
            break;
        case KivoEventLoopTimerRequestFree:
            free(timer);
            break;
        default:
            kivo_crash();
        }
    }
}

uint32_t event_loop_get_timer_wait_time(const KivoEventLoop* loop) {
    if(event_loop_list_is_empty(&loop->timer_list)) return KIVO_EVENT_LOOP_WAIT_FOREVER;
    // The head has the least remaining time, and 0 means it has already expired.
    return event_loop_timer_remaining(event_loop_timer_from_list(loop->timer_list.next), kivo_get_tick());
}

bool event_loop_process_expired_timers(KivoEventLoop* loop) {
    if(event_loop_list_is_empty(&loop->timer_list)) return false;

    KivoEventLoopTimer* timer = event_loop_timer_from_list(loop->timer_list.next);
    uint32_t now = kivo_get_tick();
    // The head is the earliest timer, so when it is not due, no other timer is either.
    if(now - timer->start_time < timer->interval) return false;
    // a stop or free waiting for this timer is applied first
    if(timer->request == KivoEventLoopTimerRequestStop || timer->request == KivoEventLoopTimerRequestFree) {
        // Returning false lets the tick run in this pass. The queued request already set the Timer
        // bit, so the next wake-up applies it.
        return false;
    }

    event_loop_list_remove(&timer->timer_list);
    if(timer->periodic) {
        // skip missed periods, keep the phase
        uint32_t interval = timer->interval ? timer->interval : 1;
        // Example: interval 10, start 100 and now 135 give 3 whole periods, so start moves to 130
        // and the next expiry is 140. The missed expiries at 110 and 120 are not replayed.
        timer->start_time += ((now - timer->start_time) / interval) * interval;
        event_loop_timer_insert(loop, timer);
    } else {
        timer->active = false;
    }

    // Runs after the list is updated, so the callback may stop, restart or free its own timer
    // through the normal request path.
    timer->callback(timer->context);
    return true;
}
