#pragma once

// Timers of an event loop: their callbacks run in the loop's owner thread.
// Every call comes from the owner thread; start, restart, stop and free are
// requests that the loop applies in its next pass.

#include "base.h"

typedef struct KivoEventLoop KivoEventLoop;
typedef struct KivoEventLoopTimer KivoEventLoopTimer;

typedef void (*KivoEventLoopTimerCallback)(void* context);

typedef enum {
    KivoEventLoopTimerTypeOnce = 0,
    KivoEventLoopTimerTypePeriodic = 1,
} KivoEventLoopTimerType;

// An inactive timer with interval 0.
KivoEventLoopTimer* kivo_event_loop_timer_alloc(
    KivoEventLoop* loop,
    KivoEventLoopTimerCallback callback,
    KivoEventLoopTimerType type,
    void* context);

// Releases the timer when the loop applies the request.
void kivo_event_loop_timer_free(KivoEventLoopTimer* timer);

// (Re)starts the timer with `interval` ticks from the time the request is applied.
void kivo_event_loop_timer_start(KivoEventLoopTimer* timer, uint32_t interval);

// Starts it again with its current interval.
void kivo_event_loop_timer_restart(KivoEventLoopTimer* timer);

void kivo_event_loop_timer_stop(KivoEventLoopTimer* timer);

// Ticks until expiry; 0 when due.
uint32_t kivo_event_loop_timer_get_remaining_time(const KivoEventLoopTimer* timer);

// The interval in force: it changes when a start request is applied.
uint32_t kivo_event_loop_timer_get_interval(const KivoEventLoopTimer* timer);

// Active; changes when a request is applied.
bool kivo_event_loop_timer_is_running(const KivoEventLoopTimer* timer);
