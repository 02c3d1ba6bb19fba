/*
 * Wraps kernel software timers whose static control block is the first member of KivoTimer, so a
 * timer pointer is also the kernel handle. The kernel timer's ID stores the KivoTimer, and
 * kivo_timer_callback uses it to call the user callback with its context. A timer is created
 * stopped with a one-tick period; kivo_timer_start sets the real period and starts it.
 */
#include "timer.h"

#include "check.h"
#include "kernel.h"

#include <FreeRTOS.h>
#include <timers.h>

#include <stdlib.h>

struct KivoTimer {
    StaticTimer_t container; // the kernel timer lives here
    KivoTimerCallback cb_func;
    void* cb_context;
};

static_assert(offsetof(KivoTimer, container) == 0, "the kernel handle must be the timer");

// Runs on the timer service thread.
static void kivo_timer_callback(TimerHandle_t handle) {
    KivoTimer* timer = (KivoTimer*)pvTimerGetTimerID(handle);
    if(timer && timer->cb_func) {
        timer->cb_func(timer->cb_context);
    }
}

KivoTimer* kivo_timer_alloc(KivoTimerCallback func, KivoTimerType type, void* context) {
    kivo_check(!kivo_kernel_is_irq_or_masked());
    kivo_check(func);

    KivoTimer* timer = (KivoTimer*)calloc(1, sizeof(KivoTimer));
    timer->cb_func = func;
    timer->cb_context = context;

    // created stopped; the period is set by kivo_timer_start
    UBaseType_t reload = (type == KivoTimerTypePeriodic) ? pdTRUE : pdFALSE;
    TimerHandle_t handle =
        xTimerCreateStatic(nullptr, 1, reload, timer, kivo_timer_callback, &timer->container);
    kivo_check(handle == (TimerHandle_t)timer);

    return timer;
}

KivoStatus kivo_timer_start(KivoTimer* timer, uint32_t ticks) {
    kivo_check(!kivo_kernel_is_irq_or_masked());
    kivo_check(timer);
    // A period of 0 is raised to 1 tick.
    kivo_check(ticks < portMAX_DELAY);

    TimerHandle_t handle = (TimerHandle_t)timer;
    // changing the period also (re)starts the timer from now
    if(xTimerChangePeriod(handle, ticks ? ticks : 1U, portMAX_DELAY) != pdPASS) {
        return KivoStatusErrorResource;
    }
    return KivoStatusOk;
}

KivoStatus kivo_timer_stop(KivoTimer* timer) {
    kivo_check(!kivo_kernel_is_irq_or_masked());
    kivo_check(timer);

    // A failed stop is fatal, so this returns KivoStatusOk every time.
    kivo_check(xTimerStop((TimerHandle_t)timer, portMAX_DELAY) == pdPASS);
    return KivoStatusOk;
}

bool kivo_timer_is_running(KivoTimer* timer) {
    kivo_check(timer);
    return xTimerIsTimerActive((TimerHandle_t)timer) == pdTRUE;
}
