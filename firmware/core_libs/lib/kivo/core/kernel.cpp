/*
 * Uses FreeRTOS scheduler queries and Cortex-M core registers to tell thread, interrupt and masked
 * contexts apart, and builds the tick reading and the delays on that test. Delays sleep through
 * the scheduler when a thread may block, and otherwise spin on the cycle counter.
 */
#include "kernel.h"

#include "check.h"

#include <FreeRTOS.h>
#include <task.h>

#include <kivo_hal_cortex.h>

bool kivo_kernel_is_running(void) {
    return xTaskGetSchedulerState() == taskSCHEDULER_RUNNING;
}

bool kivo_kernel_is_isr(void) {
    return __get_IPSR() != 0;
}

bool kivo_kernel_is_irq_or_masked(void) {
    if(__get_IPSR() != 0) {
        return true;
    }
    // Before the scheduler starts, masked interrupts don't count, so startup code that runs with
    // interrupts disabled is still treated as plain thread context.
    if(xTaskGetSchedulerState() == taskSCHEDULER_NOT_STARTED) {
        return false;
    }
    return __get_PRIMASK() != 0 || __get_BASEPRI() != 0;
}

uint32_t kivo_get_tick(void) {
    // The FromISR variant is the one FreeRTOS allows in handlers and while interrupts are masked.
    if(kivo_kernel_is_irq_or_masked()) {
        return (uint32_t)xTaskGetTickCountFromISR();
    }
    return (uint32_t)xTaskGetTickCount();
}

uint32_t kivo_ms_to_ticks(uint32_t milliseconds) {
    return milliseconds;
}

void kivo_delay_tick(uint32_t ticks) {
    kivo_check(!kivo_kernel_is_irq_or_masked());
    // The idle task must never block.
    kivo_check(xTaskGetCurrentTaskHandle() != xTaskGetIdleTaskHandle());

    if(ticks == 0) {
        taskYIELD();
    } else {
        vTaskDelay(ticks);
    }
}

void kivo_delay_ms(uint32_t milliseconds) {
    if(kivo_kernel_is_running() && !kivo_kernel_is_irq_or_masked()) {
        // a delay of n ticks ends anywhere within the n-th tick: one more
        // tick makes it last at least the asked time
        if(milliseconds > 0 && milliseconds < KivoWaitForever - 1) {
            milliseconds += 1;
        }
        kivo_delay_tick(kivo_ms_to_ticks(milliseconds));
    } else if(milliseconds > 0) {
        kivo_check(milliseconds <= UINT32_MAX / 1000);
        kivo_delay_us(milliseconds * 1000);
    }
}

void kivo_delay_us(uint32_t microseconds) {
    uint32_t cycles_per_us = kivo_hal_cpu_get_cycles_per_us();
    // Keeps microseconds * cycles_per_us within 32 bits. At 64 cycles per µs the check admits at
    // most 67,108,862 µs.
    kivo_check(microseconds < (UINT32_MAX / cycles_per_us));

    uint32_t start = kivo_hal_cpu_get_cycle_count();
    uint32_t cycles = microseconds * cycles_per_us;
    // unsigned difference: safe across the counter's wrap
    while((kivo_hal_cpu_get_cycle_count() - start) < cycles) {
    }
}
