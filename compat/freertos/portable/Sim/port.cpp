/*
 * Kernel port to the simulated Cortex-M33, written as the ARMv8-M port is:
 * SysTick drives the tick, PendSV switches tasks, SVC starts the first task,
 * critical sections raise BASEPRI to configMAX_SYSCALL_INTERRUPT_PRIORITY.
 *
 * Where the device port saves registers on the task's stack and loads PSP,
 * this one tells the simulated CPU which thread context to resume on return
 * from PendSV; each task's code runs on a host thread of its own (see
 * sim_context.h). The task's stack buffer receives the initial exception
 * frame as on the device; the task's host code runs on its host stack.
 */
#include "FreeRTOS.h"
#include "cmsis_compiler.h"
#include "kernel_private.h"
#include "mmio.h"
#include "sim_context.h"
#include "sim_run.h"
#include "sim_time.h"
#include "task.h"
#include "timers.h"

#define portNVIC_SYSTICK_CTRL_REG 0xE000E010UL
#define portNVIC_SYSTICK_LOAD_REG 0xE000E014UL
#define portNVIC_SYSTICK_CURRENT_VALUE_REG 0xE000E018UL
#define portNVIC_INT_CTRL_REG 0xE000ED04UL
#define portNVIC_SHPR3_REG 0xE000ED20UL
#define portNVIC_IP_REGISTERS_OFFSET_16 0xE000E3F0UL

#define portNVIC_SYSTICK_CLK_BIT (1UL << 2UL)
#define portNVIC_SYSTICK_INT_BIT (1UL << 1UL)
#define portNVIC_SYSTICK_ENABLE_BIT (1UL << 0UL)
#define portNVIC_PENDSVSET_BIT (1UL << 28UL)
#define portMIN_INTERRUPT_PRIORITY (255UL)
#define portNVIC_PENDSV_PRI (portMIN_INTERRUPT_PRIORITY << 16UL)
#define portNVIC_SYSTICK_PRI (portMIN_INTERRUPT_PRIORITY << 24UL)
#define portFIRST_USER_INTERRUPT_NUMBER (16)

#define portINITIAL_XPSR (0x01000000UL)
#define portINITIAL_EXC_RETURN (0xFFFFFFBCUL)
#define portSVC_START_SCHEDULER 0

static_assert(configMAX_SYSCALL_INTERRUPT_PRIORITY != 0,
              "configMAX_SYSCALL_INTERRUPT_PRIORITY must not be 0 (see the BASEPRI rules)");

namespace {

UBaseType_t uxCriticalNesting = 0xaaaaaaaaUL;  // no interrupts until the first task runs
SimContext* main_context = nullptr;            // reset context, resumed by vTaskEndScheduler
bool end_requested = false;                    // PendSV returns to main_context

void task_exit_error() {
  // A task function must never return.
  configASSERT(uxCriticalNesting == ~0UL);
  portDISABLE_INTERRUPTS();
  for (;;) {
    __WFI();
  }
}

void task_start(void* arg) {
  TCB_t* t = (TCB_t*)arg;
  t->pxTaskCode(t->pvParameters);
  task_exit_error();
}

void setup_timer_interrupt() {
  mmio_write32(portNVIC_SYSTICK_CTRL_REG, 0UL);
  mmio_write32(portNVIC_SYSTICK_CURRENT_VALUE_REG, 0UL);
  mmio_write32(portNVIC_SYSTICK_LOAD_REG, (configCPU_CLOCK_HZ / configTICK_RATE_HZ) - 1UL);
  mmio_write32(portNVIC_SYSTICK_CTRL_REG,
               portNVIC_SYSTICK_CLK_BIT | portNVIC_SYSTICK_INT_BIT | portNVIC_SYSTICK_ENABLE_BIT);
}

long has_timeouts() { return xTaskHasTimeouts(); }

}  // namespace

// Every run starts with the kernel's memory as after a power-up: the board
// (or a test's run set-up) calls this among its reset hooks.
void vPortResetState(void) {
  uxCriticalNesting = 0xaaaaaaaaUL;
  main_context = nullptr;
  end_requested = false;
  vTaskResetState();
  vTimerResetState();
}

void vPortResetHook(void*) { vPortResetState(); }

StackType_t* pxPortInitialiseStack(StackType_t* pxTopOfStack, TaskFunction_t pxCode, void* pvParameters) {
  // 8-byte aligned, then the frame the first exception return would unstack.
  pxTopOfStack = (StackType_t*)((uintptr_t)(pxTopOfStack + 1) & ~(uintptr_t)7) - 1;
  *pxTopOfStack-- = portINITIAL_XPSR;
  *pxTopOfStack-- = (StackType_t)(uintptr_t)pxCode & ~1UL;       // PC
  *pxTopOfStack-- = (StackType_t)(uintptr_t)task_exit_error;     // LR
  *pxTopOfStack-- = 0x12121212UL;                                // R12
  *pxTopOfStack-- = 0x03030303UL;                                // R3
  *pxTopOfStack-- = 0x02020202UL;                                // R2
  *pxTopOfStack-- = 0x01010101UL;                                // R1
  *pxTopOfStack-- = (StackType_t)(uintptr_t)pvParameters;        // R0
  for (StackType_t r = 11; r >= 4; r--) {                        // R11..R4
    *pxTopOfStack-- = r * 0x01010101UL;
  }
  *pxTopOfStack = portINITIAL_EXC_RETURN;
  return pxTopOfStack;
}

void* pvPortCreateTaskContext(TCB_t* pxTCB) { return sim_context_create(pxTCB->pcTaskName, task_start, pxTCB); }

void vPortDeleteTaskContext(TCB_t* pxTCB) { sim_context_delete((SimContext*)pxTCB->pvPortContext); }

void vPortIdleWait(void) { sim_cpu_idle_wait(has_timeouts); }

void vPortTimeSourceRead(void) { sim_time_poll(); }

BaseType_t xPortStartScheduler(void) {
  // PendSV and SysTick at the lowest priority.
  mmio_write32(portNVIC_SHPR3_REG, mmio_read32(portNVIC_SHPR3_REG) | portNVIC_PENDSV_PRI | portNVIC_SYSTICK_PRI);
  setup_timer_interrupt();
  uxCriticalNesting = 0;
  main_context = sim_context_current();
  __enable_irq();
  // SVC starts the first task; this context runs again only after vTaskEndScheduler.
  sim_cpu_svc(portSVC_START_SCHEDULER);
  return pdFALSE;
}

void vPortEndScheduler(void) {
  mmio_write32(portNVIC_SYSTICK_CTRL_REG, 0UL);
  end_requested = true;
  uxCriticalNesting = 0xaaaaaaaaUL;
  vPortYield();
  __set_BASEPRI(0);
}

void vPortYield(void) {
  mmio_write32(portNVIC_INT_CTRL_REG, portNVIC_PENDSVSET_BIT);
  __DSB();
  __ISB();
}

uint32_t ulPortRaiseBASEPRI(void) {
  uint32_t original = __get_BASEPRI();
  __set_BASEPRI(configMAX_SYSCALL_INTERRUPT_PRIORITY);
  return original;
}

void vPortSetBASEPRI(uint32_t ulNewMaskValue) { __set_BASEPRI(ulNewMaskValue); }

void vPortEnterCritical(void) {
  portDISABLE_INTERRUPTS();
  uxCriticalNesting++;
  // Not for interrupts: they use taskENTER_CRITICAL_FROM_ISR.
  if (uxCriticalNesting == 1) {
    configASSERT(__get_IPSR() == 0);
  }
}

void vPortExitCritical(void) {
  configASSERT(uxCriticalNesting);
  uxCriticalNesting--;
  if (uxCriticalNesting == 0) {
    portENABLE_INTERRUPTS();
  }
}

BaseType_t xPortIsInsideInterrupt(void) { return __get_IPSR() != 0 ? pdTRUE : pdFALSE; }

void vPortValidateInterruptPriority(void) {
  uint32_t current = __get_IPSR();
  if (current >= portFIRST_USER_INTERRUPT_NUMBER) {
    uint8_t priority = mmio_read8(portNVIC_IP_REGISTERS_OFFSET_16 + current);
    // An interrupt that calls the kernel must not be above the syscall priority.
    configASSERT(priority >= configMAX_SYSCALL_INTERRUPT_PRIORITY);
  }
}

void vPortSVCHandler(void) {
  if (sim_cpu_svc_number() == portSVC_START_SCHEDULER) {
    __set_BASEPRI(0);
    sim_cpu_set_thread_context((SimContext*)pxCurrentTCB->pvPortContext);
  }
}

void xPortPendSVHandler(void) {
  if (end_requested) {
    end_requested = false;
    sim_cpu_set_thread_context(main_context);
    return;
  }
  uint32_t mask = ulPortRaiseBASEPRI();
  vTaskSwitchContext();
  vPortSetBASEPRI(mask);
  sim_cpu_set_thread_context((SimContext*)pxCurrentTCB->pvPortContext);
}

void xPortSysTickHandler(void) {
  uint32_t mask = ulPortRaiseBASEPRI();
  if (xTaskIncrementTick() != pdFALSE) {
    vPortYield();
  }
  vPortSetBASEPRI(mask);
}
