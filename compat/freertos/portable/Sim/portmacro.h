/*
 * Port of the kernel to the simulated Cortex-M33: types, critical sections
 * through BASEPRI, and yields through PendSV, as on the ARMv8-M port. The
 * implementation (port.cpp) is the only kernel file that knows the simulator.
 */
#ifndef PORTMACRO_H
#define PORTMACRO_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define portCHAR char
#define portFLOAT float
#define portDOUBLE double
#define portLONG long
#define portSHORT short
#define portSTACK_TYPE uint32_t
#define portBASE_TYPE long

typedef portSTACK_TYPE StackType_t;
typedef long BaseType_t;
typedef unsigned long UBaseType_t;
typedef uint32_t TickType_t;

#define portMAX_DELAY ((TickType_t)0xffffffffUL)
#define portTICK_TYPE_IS_ATOMIC 1

#define portSTACK_GROWTH (-1)
#define portTICK_PERIOD_MS ((TickType_t)1000 / configTICK_RATE_HZ)
#define portBYTE_ALIGNMENT 8
#define portDONT_DISCARD __attribute__((used))
#define portNOP()
#define portINLINE inline
#define portFORCE_INLINE inline __attribute__((always_inline))
#define portMEMORY_BARRIER() __asm volatile("" ::: "memory")

/* Yield: pend PendSV; it is taken as soon as nothing masks it. */
void vPortYield(void);
#define portYIELD() vPortYield()
#define portYIELD_WITHIN_API() vPortYield()
#define portEND_SWITCHING_ISR(xSwitchRequired) \
  do {                                         \
    if ((xSwitchRequired) != pdFALSE) {        \
      vPortYield();                            \
    }                                          \
  } while (0)
#define portYIELD_FROM_ISR(x) portEND_SWITCHING_ISR(x)

/* Interrupt masking through BASEPRI at configMAX_SYSCALL_INTERRUPT_PRIORITY:
 * interrupts above it (numerically lower) are never held back. */
uint32_t ulPortRaiseBASEPRI(void);
void vPortSetBASEPRI(uint32_t ulNewMaskValue);
#define portSET_INTERRUPT_MASK_FROM_ISR() ulPortRaiseBASEPRI()
#define portCLEAR_INTERRUPT_MASK_FROM_ISR(x) vPortSetBASEPRI(x)
#define portDISABLE_INTERRUPTS() ((void)ulPortRaiseBASEPRI())
#define portENABLE_INTERRUPTS() vPortSetBASEPRI(0)

/* Nesting critical sections for tasks. */
void vPortEnterCritical(void);
void vPortExitCritical(void);
#define portENTER_CRITICAL() vPortEnterCritical()
#define portEXIT_CRITICAL() vPortExitCritical()

/* True while the CPU runs an exception handler. */
BaseType_t xPortIsInsideInterrupt(void);

/* Kernel API called from an interrupt above configMAX_SYSCALL_INTERRUPT_PRIORITY
 * is an assertion failure. */
void vPortValidateInterruptPriority(void);
#define portASSERT_IF_INTERRUPT_PRIORITY_INVALID() vPortValidateInterruptPriority()

#define portTASK_FUNCTION_PROTO(vFunction, pvParameters) void vFunction(void* pvParameters)
#define portTASK_FUNCTION(vFunction, pvParameters) void vFunction(void* pvParameters)

/* Power-on reset of the kernel's memory: a run's set-up calls it before the
 * entry (vPortResetHook has the shape of a run's reset hook). */
void vPortResetState(void);
void vPortResetHook(void* context);

/* Exception handlers the image's vector table points at: SVCall, PendSV, SysTick. */
void vPortSVCHandler(void);
void xPortPendSVHandler(void);
void xPortSysTickHandler(void);

#ifdef __cplusplus
}
#endif

#endif
