/*
 * Port of the kernel to the device's Cortex-M33 (ARMv8-M Mainline, GCC,
 * single-precision FPU, no TrustZone in the image): the device's types,
 * critical sections through BASEPRI at configMAX_SYSCALL_INTERRUPT_PRIORITY,
 * and yields through PendSV. The simulator's port (portable/Sim) has the same
 * interface. port.cpp beside it holds the task stacks, the first task's
 * start through SVC, the PendSV context switch (lazy FP stacking, the process
 * stack limit PSPLIM of each task) and the SysTick handler.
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

/* 32-bit types: long is 32 bits on this CPU, as the kernel's ports expect. */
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
#define portNOP() __asm volatile("nop")
#define portINLINE inline
#define portFORCE_INLINE inline __attribute__((always_inline))
#define portMEMORY_BARRIER() __asm volatile("" ::: "memory")

/* System control registers the port uses. */
#define portNVIC_INT_CTRL_REG (*((volatile uint32_t*)0xe000ed04UL))
#define portNVIC_PENDSVSET_BIT (1UL << 28UL)

/* Yield: pend PendSV; it is taken as soon as nothing masks it. */
#define portYIELD()                               \
  do {                                            \
    portNVIC_INT_CTRL_REG = portNVIC_PENDSVSET_BIT; \
    __asm volatile("dsb 0xF" ::: "memory");       \
    __asm volatile("isb 0xF");                    \
  } while (0)
#define portYIELD_WITHIN_API() portYIELD()
#define portEND_SWITCHING_ISR(xSwitchRequired) \
  do {                                         \
    if ((xSwitchRequired) != pdFALSE) {        \
      portYIELD();                             \
    }                                          \
  } while (0)
#define portYIELD_FROM_ISR(x) portEND_SWITCHING_ISR(x)

/* Interrupt masking through BASEPRI at configMAX_SYSCALL_INTERRUPT_PRIORITY:
 * interrupts above it (numerically lower) are never held back. */
static portFORCE_INLINE uint32_t ulPortRaiseBASEPRI(void) {
  uint32_t ulOriginalBASEPRI;
  uint32_t ulNewBASEPRI = configMAX_SYSCALL_INTERRUPT_PRIORITY;
  __asm volatile(
      "mrs %0, basepri\n"
      "msr basepri, %1\n"
      "dsb 0xF\n"
      "isb 0xF\n"
      : "=&r"(ulOriginalBASEPRI)
      : "r"(ulNewBASEPRI)
      : "memory");
  return ulOriginalBASEPRI;
}

static portFORCE_INLINE void vPortSetBASEPRI(uint32_t ulNewMaskValue) {
  __asm volatile("msr basepri, %0" ::"r"(ulNewMaskValue) : "memory");
}

#define portSET_INTERRUPT_MASK_FROM_ISR() ulPortRaiseBASEPRI()
#define portCLEAR_INTERRUPT_MASK_FROM_ISR(x) vPortSetBASEPRI(x)
#define portDISABLE_INTERRUPTS() ((void)ulPortRaiseBASEPRI())
#define portENABLE_INTERRUPTS() vPortSetBASEPRI(0)

/* Nesting critical sections for tasks. */
void vPortEnterCritical(void);
void vPortExitCritical(void);
#define portENTER_CRITICAL() vPortEnterCritical()
#define portEXIT_CRITICAL() vPortExitCritical()

/* True while the CPU runs an exception handler (IPSR is not zero). */
static portFORCE_INLINE BaseType_t xPortIsInsideInterrupt(void) {
  uint32_t ulCurrentInterrupt;
  __asm volatile("mrs %0, ipsr" : "=r"(ulCurrentInterrupt)::"memory");
  return ulCurrentInterrupt != 0 ? 1 : 0;
}

/* Kernel API called from an interrupt above configMAX_SYSCALL_INTERRUPT_PRIORITY
 * is an assertion failure. */
void vPortValidateInterruptPriority(void);
#define portASSERT_IF_INTERRUPT_PRIORITY_INVALID() vPortValidateInterruptPriority()

#define portTASK_FUNCTION_PROTO(vFunction, pvParameters) void vFunction(void* pvParameters)
#define portTASK_FUNCTION(vFunction, pvParameters) void vFunction(void* pvParameters)

/* Called on every context switch, and before the first task starts, with the
 * lowest address of the switched-in task's stack and kernel interrupts masked:
 * the board moves its MPU stack guard region there. The port's own (weak)
 * version does nothing. */
void vPortStackGuardMove(StackType_t* pxStackLimit);

/* Exception handlers the image's vector table points at: SVCall, PendSV, SysTick. */
void vPortSVCHandler(void);
void xPortPendSVHandler(void);
void xPortSysTickHandler(void);

#ifdef __cplusplus
}
#endif

#endif
