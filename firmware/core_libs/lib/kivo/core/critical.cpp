/*
 * Picks one of three ways to mask interrupts, depending on where it is called: the kernel's ISR
 * section from an interrupt or masked code, the kernel's task section while the scheduler runs, or
 * raw PRIMASK before it starts. Enter returns what it chose, and the matching exit must receive
 * that same value to undo it.
 */
#include "critical.h"

#include "kernel.h"

#include <FreeRTOS.h>
#include <task.h>

#include <stm32u5xx.h>

__KivoCriticalInfo __kivo_critical_enter(void) {
    __KivoCriticalInfo info;

    info.isrm = 0;
    info.from_isr = kivo_kernel_is_irq_or_masked();
    info.kernel_running = kivo_kernel_is_running();

    if(info.from_isr) {
        info.isrm = taskENTER_CRITICAL_FROM_ISR();
    } else if(info.kernel_running) {
        taskENTER_CRITICAL();
    } else {
        // before the scheduler: keep the mask found, so sections nest
        info.isrm = __get_PRIMASK();
        __disable_irq();
    }

    return info;
}

void __kivo_critical_exit(__KivoCriticalInfo info) {
    if(info.from_isr) {
        taskEXIT_CRITICAL_FROM_ISR(info.isrm);
    } else if(info.kernel_running) {
        taskEXIT_CRITICAL();
    } else if(info.isrm == 0U) {
        __enable_irq();
    }
}
