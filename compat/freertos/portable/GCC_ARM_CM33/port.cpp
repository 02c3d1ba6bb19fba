/*
 * Kernel port to the device's Cortex-M33 (ARMv8-M Mainline with the
 * single-precision FPU; the image runs in one security state, whichever the
 * core is in, and privileged throughout).
 *
 *   - SVC 0 starts the first task: it unstacks the task's saved registers and
 *     returns to thread mode on the process stack (PSP).
 *   - PendSV switches tasks at the lowest priority: r4-r11 and the task's
 *     EXC_RETURN (and s16-s31 when the task has an FP frame) are pushed on
 *     the outgoing task's stack, the kernel chooses the next task, and its
 *     registers are popped from its stack.
 *   - SysTick drives the kernel tick.
 *   - Critical sections raise BASEPRI to configMAX_SYSCALL_INTERRUPT_PRIORITY;
 *     interrupts above it (numerically lower) are never held back.
 *   - FP context is stacked lazily (FPCCR.ASPEN and LSPEN): the hardware
 *     reserves the space of s0-s15 and FPSCR only for a task that used the FPU
 *     since its last switch (EXC_RETURN bit 4 clear), and the port saves
 *     s16-s31 only for such a task.
 *   - The process stack limit (PSPLIM) is the switched-in task's stack bottom,
 *     so a task that moves its stack pointer below its buffer faults
 *     (UsageFault, STKOF); vPortStackGuardMove lets the board move its MPU
 *     guard region to the same task on every switch.
 *
 * Saved context of a task that is not running, on its own stack, from the
 * lowest address: r4-r11, EXC_RETURN, [s16-s31,] then the frame the hardware
 * stacked on exception entry: r0-r3, r12, lr, pc, xPSR [, s0-s15, FPSCR,
 * reserved word].
 */
#include <stddef.h>

#include "FreeRTOS.h"
#include "kernel_private.h"
#include "task.h"
#include "timers.h"

/* ------------------------------------------------- core registers and bits */
#define portNVIC_SYSTICK_CTRL_REG (*(volatile uint32_t*)0xE000E010UL)
#define portNVIC_SYSTICK_LOAD_REG (*(volatile uint32_t*)0xE000E014UL)
#define portNVIC_SYSTICK_CURRENT_VALUE_REG (*(volatile uint32_t*)0xE000E018UL)
#define portNVIC_SHPR2_REG (*(volatile uint32_t*)0xE000ED1CUL)
#define portNVIC_SHPR3_REG (*(volatile uint32_t*)0xE000ED20UL)
#define portNVIC_IPR_BASE ((volatile uint8_t*)0xE000E400UL)
#define portFPCCR_REG (*(volatile uint32_t*)0xE000EF34UL)

#define portNVIC_SYSTICK_CLK_BIT (1UL << 2UL)      /* processor clock */
#define portNVIC_SYSTICK_INT_BIT (1UL << 1UL)
#define portNVIC_SYSTICK_ENABLE_BIT (1UL << 0UL)
#define portFPCCR_ASPEN_LSPEN ((1UL << 31UL) | (1UL << 30UL))

/* PendSV and SysTick at the kernel's (lowest) priority, SVC at the highest. */
#define portNVIC_PENDSV_PRI ((uint32_t)configKERNEL_INTERRUPT_PRIORITY << 16UL)
#define portNVIC_SYSTICK_PRI ((uint32_t)configKERNEL_INTERRUPT_PRIORITY << 24UL)
#define portFIRST_USER_INTERRUPT_NUMBER 16UL

/* Initial frame: Thumb state; EXC_RETURN for thread mode, process stack,
 * basic (no FP) frame, default callee stacking. Its security bits (S, bit 6,
 * and ES, bit 0) are replaced by those of the state the port runs in. */
#define portINITIAL_XPSR 0x01000000UL
#define portINITIAL_EXC_RETURN 0xFFFFFFBCUL
#define portEXC_RETURN_SECURITY_BITS 0x41UL

#define portSVC_START_SCHEDULER 0

/* Restoring r4-r11 and EXC_RETURN. portTEST_BROKEN_SWITCH builds the variant
 * that the port's own checks must catch: r11 of the switched-in task is not
 * restored. Never for an image. */
#ifdef portTEST_BROKEN_SWITCH
#define portRESTORE_R4_R11_LR "  ldmia r0!, {r4-r10}      \n  adds r0, r0, #4           \n  ldmia r0!, {lr}           \n"
#else
#define portRESTORE_R4_R11_LR "  ldmia r0!, {r4-r11, lr}  \n"
#endif

static_assert(configMAX_SYSCALL_INTERRUPT_PRIORITY != 0,
              "configMAX_SYSCALL_INTERRUPT_PRIORITY must not be 0: BASEPRI 0 masks nothing");
static_assert((configMAX_SYSCALL_INTERRUPT_PRIORITY & 0xFFFFFF00UL) == 0, "priorities are one byte");

/* The assembly below reaches into the task control block by offset. */
#define portTCB_TOP_OF_STACK_OFFSET offsetof(TCB_t, pxTopOfStack)
#define portTCB_STACK_OFFSET offsetof(TCB_t, pxStack)

extern "C" {
/* Nesting depth of critical sections of the running task. Kernel interrupts
 * stay masked from the first critical section until the first task runs. */
UBaseType_t uxCriticalNesting = 0xaaaaaaaaUL;
}

namespace {

// The kernel's lists and state as after a power-up, before main: the static
// constructors of the image's start code run this, ahead of any other
// constructor (the first priority open to applications).
__attribute__((constructor(101))) void port_kernel_state_init() {
  vTaskResetState();
  vTimerResetState();
}

void port_task_exit_error() {
  // A task function must never return: end it with vTaskDelete instead.
  configASSERT(uxCriticalNesting == ~0UL);
  portDISABLE_INTERRUPTS();
  for (;;) {
  }
}

}  // namespace

/* ------------------------------------------------------- board's stack guard */

// The board replaces this with its MPU stack guard; called with kernel
// interrupts masked, before the task runs.
extern "C" __attribute__((weak)) void vPortStackGuardMove(StackType_t* pxStackLimit) {
  (void)pxStackLimit;
}

/* ------------------------------------------------------------ task stacks */

StackType_t* pxPortInitialiseStack(StackType_t* pxTopOfStack, TaskFunction_t pxCode, void* pvParameters) {
  // The hardware frame starts 8-byte aligned.
  pxTopOfStack = (StackType_t*)((uintptr_t)(pxTopOfStack + 1) & ~(uintptr_t)7) - 1;
  *pxTopOfStack-- = portINITIAL_XPSR;
  *pxTopOfStack-- = (StackType_t)(uintptr_t)pxCode & ~1UL;                 // PC
  *pxTopOfStack-- = (StackType_t)(uintptr_t)port_task_exit_error;          // LR
  *pxTopOfStack-- = 0x12121212UL;                                          // R12
  *pxTopOfStack-- = 0x03030303UL;                                          // R3
  *pxTopOfStack-- = 0x02020202UL;                                          // R2
  *pxTopOfStack-- = 0x01010101UL;                                          // R1
  *pxTopOfStack-- = (StackType_t)(uintptr_t)pvParameters;                  // R0
  *pxTopOfStack-- = portINITIAL_EXC_RETURN;                                // EXC_RETURN
  for (StackType_t r = 11; r >= 4; r--) {                                  // R11..R4
    *pxTopOfStack-- = r * 0x01010101UL;
  }
  return pxTopOfStack + 1;
}

// The device needs no execution context besides the task's stack.
void* pvPortCreateTaskContext(TCB_t* pxTCB) {
  (void)pxTCB;
  return NULL;
}

void vPortDeleteTaskContext(TCB_t* pxTCB) { (void)pxTCB; }

// Nothing is ready: sleep until the next interrupt (the tick at the latest).
void vPortIdleWait(void) { __asm volatile("dsb 0xF\n wfi\n isb 0xF" ::: "memory"); }

void vPortTimeSourceRead(void) {}

/* ------------------------------------------------------- critical sections */

void vPortEnterCritical(void) {
  portDISABLE_INTERRUPTS();
  uxCriticalNesting++;
  // Not for interrupts: they use taskENTER_CRITICAL_FROM_ISR.
  if (uxCriticalNesting == 1) {
    configASSERT(xPortIsInsideInterrupt() == pdFALSE);
  }
}

void vPortExitCritical(void) {
  configASSERT(uxCriticalNesting);
  uxCriticalNesting--;
  if (uxCriticalNesting == 0) {
    portENABLE_INTERRUPTS();
  }
}

void vPortValidateInterruptPriority(void) {
  uint32_t current;
  __asm volatile("mrs %0, ipsr" : "=r"(current)::"memory");
  if (current >= portFIRST_USER_INTERRUPT_NUMBER) {
    // An interrupt that calls the kernel must not be above the syscall priority.
    configASSERT(portNVIC_IPR_BASE[current - portFIRST_USER_INTERRUPT_NUMBER] >=
                 configMAX_SYSCALL_INTERRUPT_PRIORITY);
  }
}

/* ---------------------------------------------------------------- scheduler */

namespace {

void port_setup_timer_interrupt() {
  portNVIC_SYSTICK_CTRL_REG = 0UL;
  portNVIC_SYSTICK_CURRENT_VALUE_REG = 0UL;
  portNVIC_SYSTICK_LOAD_REG = (configCPU_CLOCK_HZ / configTICK_RATE_HZ) - 1UL;
  portNVIC_SYSTICK_CTRL_REG = portNVIC_SYSTICK_CLK_BIT | portNVIC_SYSTICK_INT_BIT | portNVIC_SYSTICK_ENABLE_BIT;
}

// Main stack back to its reset value (the first word of the vector table): the
// stack of main is not needed again, exceptions get all of it. FPCA cleared so
// the SVC stacks a basic frame and no lazy FP state points into that stack.
__attribute__((naked, noreturn)) void port_start_first_task() {
  __asm volatile(
      "  ldr r0, =0xE000ED08      \n"
      "  ldr r0, [r0]             \n"
      "  ldr r0, [r0]             \n"
      "  msr msp, r0              \n"
      "  mrs r0, control          \n"
      "  bic r0, r0, #4           \n"
      "  msr control, r0          \n"
      "  isb 0xF                  \n"
      "  cpsie i                  \n"
      "  cpsie f                  \n"
      "  dsb 0xF                  \n"
      "  isb 0xF                  \n"
      "  svc %0                   \n"
      "  nop                      \n"
      "  .ltorg                   \n" ::"i"(portSVC_START_SCHEDULER)
      : "memory");
}

}  // namespace

BaseType_t xPortStartScheduler(void) {
  // PendSV and SysTick at the lowest priority, SVC at the highest.
  portNVIC_SHPR3_REG = (portNVIC_SHPR3_REG & 0x0000FFFFUL) | portNVIC_PENDSV_PRI | portNVIC_SYSTICK_PRI;
  portNVIC_SHPR2_REG = portNVIC_SHPR2_REG & 0x00FFFFFFUL;
  port_setup_timer_interrupt();
  // Lazy FP stacking, always on.
  portFPCCR_REG |= portFPCCR_ASPEN_LSPEN;
  uxCriticalNesting = 0;
  vPortStackGuardMove(pxCurrentTCB->pxStack);
  port_start_first_task();
  return pdFALSE;
}

// A device image never ends its scheduler.
void vPortEndScheduler(void) { configASSERT(pdFALSE); }

/* ------------------------------------------------------- exception handlers */

// SVC 0: the first task's saved registers from its stack, its stack limit,
// and an exception return into it on the process stack.
extern "C" __attribute__((naked)) void vPortSVCHandler(void) {
  __asm volatile(
      "  and r12, lr, %[sec]      \n" /* security bits of this state */
      "  ldr r3, =pxCurrentTCB    \n"
      "  ldr r2, [r3]             \n"
      "  ldr r0, [r2, %[top]]     \n"
      "  ldmia r0!, {r4-r11, lr}  \n"
      "  bic lr, lr, %[sec]       \n"
      "  orr lr, lr, r12          \n"
      "  ldr r1, [r2, %[stack]]   \n"
      "  adds r1, r1, #7          \n"
      "  bic r1, r1, #7           \n"
      "  movs r3, #0              \n"
      "  msr psplim, r3           \n"
      "  msr psp, r0              \n"
      "  msr psplim, r1           \n"
      "  isb 0xF                  \n"
      "  msr basepri, r3          \n"
      "  bx lr                    \n"
      "  .ltorg                   \n" ::[top] "i"(portTCB_TOP_OF_STACK_OFFSET),
      [stack] "i"(portTCB_STACK_OFFSET), [sec] "i"(portEXC_RETURN_SECURITY_BITS)
      : "memory");
}

// PendSV: save the running task, choose the next, restore it. Runs at the
// lowest priority, so it never interrupts another handler; kernel interrupts
// are masked while the kernel's lists are read.
extern "C" __attribute__((naked)) void xPortPendSVHandler(void) {
  __asm volatile(
      "  mrs r0, psp              \n"
      "  ldr r3, =pxCurrentTCB    \n"
      "  ldr r2, [r3]             \n"
      "  tst lr, #0x10            \n" /* FP frame: the task used the FPU */
      "  it eq                    \n"
      "  vstmdbeq r0!, {s16-s31}  \n"
      "  stmdb r0!, {r4-r11, lr}  \n"
      "  str r0, [r2, %[top]]     \n"
      "  and r4, lr, %[sec]       \n" /* r4 survives the calls below */
      "  mov r0, %[mask]          \n"
      "  msr basepri, r0          \n"
      "  dsb 0xF                  \n"
      "  isb 0xF                  \n"
      "  bl vTaskSwitchContext    \n"
      "  ldr r3, =pxCurrentTCB    \n"
      "  ldr r2, [r3]             \n"
      "  ldr r0, [r2, %[stack]]   \n"
      "  bl vPortStackGuardMove   \n"
      "  movs r0, #0              \n"
      "  msr basepri, r0          \n"
      "  mov r12, r4              \n"
      "  ldr r3, =pxCurrentTCB    \n"
      "  ldr r2, [r3]             \n"
      "  ldr r0, [r2, %[top]]     \n"
      portRESTORE_R4_R11_LR
      "  bic lr, lr, %[sec]       \n"
      "  orr lr, lr, r12          \n"
      "  tst lr, #0x10            \n"
      "  it eq                    \n"
      "  vldmiaeq r0!, {s16-s31}  \n"
      "  ldr r1, [r2, %[stack]]   \n"
      "  adds r1, r1, #7          \n"
      "  bic r1, r1, #7           \n"
      "  movs r3, #0              \n"
      "  msr psplim, r3           \n"
      "  msr psp, r0              \n"
      "  msr psplim, r1           \n"
      "  isb 0xF                  \n"
      "  bx lr                    \n"
      "  .ltorg                   \n" ::[top] "i"(portTCB_TOP_OF_STACK_OFFSET),
      [stack] "i"(portTCB_STACK_OFFSET), [sec] "i"(portEXC_RETURN_SECURITY_BITS),
      [mask] "i"(configMAX_SYSCALL_INTERRUPT_PRIORITY)
      : "memory");
}

void xPortSysTickHandler(void) {
  uint32_t mask = ulPortRaiseBASEPRI();
  if (xTaskIncrementTick() != pdFALSE) {
    portNVIC_INT_CTRL_REG = portNVIC_PENDSVSET_BIT;
  }
  vPortSetBASEPRI(mask);
}
