#pragma once

// Software timers. Callbacks run on the kernel's timer service thread
// "TimersSrv" (priority 2).

#include "base.h"

typedef void (*KivoTimerCallback)(void* context);

typedef enum {
    KivoTimerTypeOnce = 0, // one-shot
    KivoTimerTypePeriodic = 1, // reloads itself
} KivoTimerType;

typedef struct KivoTimer KivoTimer;

// Created stopped.
KivoTimer* kivo_timer_alloc(KivoTimerCallback func, KivoTimerType type, void* context);

// Sets the period (at least 1 tick) and (re)starts the timer from now.
KivoStatus kivo_timer_start(KivoTimer* timer, uint32_t ticks);

KivoStatus kivo_timer_stop(KivoTimer* timer);

bool kivo_timer_is_running(KivoTimer* timer);
