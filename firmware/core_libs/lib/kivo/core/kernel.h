#pragma once

// Kernel helpers: scheduler and interrupt state, the tick, delays.

#include "base.h"

// The scheduler runs (not before it starts, not while it is suspended).
bool kivo_kernel_is_running(void);

// The processor runs an exception handler.
bool kivo_kernel_is_isr(void);

// In an interrupt handler; after the scheduler started, also with
// interrupts masked.
bool kivo_kernel_is_irq_or_masked(void);

// Kernel tick count: milliseconds since the scheduler started.
uint32_t kivo_get_tick(void);

// One tick is one millisecond.
uint32_t kivo_ms_to_ticks(uint32_t milliseconds);

// Sleeps `ticks` ticks; 0 yields. Only from a thread with interrupts enabled.
void kivo_delay_tick(uint32_t ticks);

// Sleeps at least `milliseconds`: ms + 1 ticks when the scheduler runs
// (0, 0xFFFFFFFE and 0xFFFFFFFF unchanged), else spins.
void kivo_delay_ms(uint32_t milliseconds);

// Spins on the processor cycle counter without yielding.
void kivo_delay_us(uint32_t microseconds);
