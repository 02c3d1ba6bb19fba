/*
 * Interrupt controller as device models see it: models raise interrupts only
 * through these calls, never by calling the CPU. Exception numbers follow the
 * architecture: 2 NMI, 3 HardFault, 4 MemManage, 5 BusFault, 6 UsageFault,
 * 7 SecureFault, 11 SVCall, 12 DebugMonitor, 14 PendSV, 15 SysTick, 16 + n
 * for device interrupt n.
 */
#ifndef SIM_NVIC_H
#define SIM_NVIC_H

#include <stdint.h>

#define SIM_NVIC_IRQ_COUNT 160u
#define SIM_EXCEPTION_COUNT (16u + SIM_NVIC_IRQ_COUNT)

enum {
  SimExceptionNmi = 2,
  SimExceptionHardFault = 3,
  SimExceptionMemManage = 4,
  SimExceptionBusFault = 5,
  SimExceptionUsageFault = 6,
  SimExceptionSecureFault = 7,
  SimExceptionSvCall = 11,
  SimExceptionDebugMonitor = 12,
  SimExceptionPendSv = 14,
  SimExceptionSysTick = 15,
  SimExceptionIrq0 = 16,
};

// Pends an exception by number (an edge: pended once).
void sim_nvic_set_pending(uint32_t exception);
void sim_nvic_clear_pending(uint32_t exception);
bool sim_nvic_is_pending(uint32_t exception);
bool sim_nvic_is_active(uint32_t exception);
bool sim_nvic_is_enabled(uint32_t exception);

// Level of device interrupt line `irq` (0-based). While high the interrupt
// is pended again each time its handler returns.
void sim_nvic_set_line(uint32_t irq, bool level);

// Raises a synchronous exception (MemManage, BusFault, UsageFault,
// SecureFault, SVCall); escalates to HardFault (HFSR FORCED) when it is
// disabled or cannot preempt, as the core does.
void sim_nvic_raise_fault(uint32_t exception);

// Priority byte of an exception as programmed (fixed ones: -3, -2, -1).
int sim_nvic_priority(uint32_t exception);

#endif
