#pragma once

// Processor core services: reset, cycle counter, debugger access.

#include <stm32u5xx.h>
#include <stdint.h>

// System reset request; never returns.
__attribute__((noreturn)) void kivo_hal_cortex_system_reset(void);

// The core cycle counter, and core clock cycles per microsecond.
uint32_t kivo_hal_cpu_get_cycle_count(void);
uint32_t kivo_hal_cpu_get_cycles_per_us(void);

// Keep or drop debugger access in stop and standby modes.
void kivo_hal_debug_enable(void);
void kivo_hal_debug_disable(void);
