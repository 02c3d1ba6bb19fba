#pragma once

// The fixed-rate tick of an event loop: a callback every `interval` ticks in
// the owner thread. A loop that was held up calls it in consecutive passes
// until it has caught up.

#include "base.h"

typedef struct KivoEventLoop KivoEventLoop;

typedef void (*KivoEventLoopTickCallback)(void* context);

// A null callback switches the tick off; otherwise `interval` must not be 0.
void kivo_event_loop_tick_set(
    KivoEventLoop* loop,
    uint32_t interval,
    KivoEventLoopTickCallback callback,
    void* context);
