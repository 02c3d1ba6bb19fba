/*
 * Kernel configuration of the updater image on target 21 (STM32U5 at
 * 160 MHz). Tasks and kernel objects are created statically only; the idle
 * and timer service tasks get their memory from the runtime through
 * vApplicationGetIdleTaskMemory / vApplicationGetTimerTaskMemory.
 */
#ifndef FREERTOS_CONFIG_H
#define FREERTOS_CONFIG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif
/* The runtime supplies this and ends in a fatal error "FreeRTOS Assert". */
void vAssertCalled(const char* file, unsigned long line);
#ifdef __cplusplus
}
#endif

#define configASSERT(x)                   \
  do {                                    \
    if ((x) == 0) {                       \
      vAssertCalled(__FILE__, __LINE__);  \
    }                                     \
  } while (0)

/* Clock and tick. */
#define configCPU_CLOCK_HZ 160000000UL           /* Hz */
#define configTICK_RATE_HZ 1000                  /* Hz: one tick per millisecond */

/* Scheduling. */
#define configUSE_PREEMPTION 1
#define configUSE_TIME_SLICING 1
#define configIDLE_SHOULD_YIELD 1
#define configMAX_PRIORITIES 32                  /* priorities 0..31 */
#define configMAX_TASK_NAME_LEN 32               /* 31 characters kept */
#define configMINIMAL_STACK_SIZE 128             /* words */
#define configSTACK_DEPTH_TYPE uint32_t

/* Memory: static objects only; the runtime's heap supplies pvPortMalloc. */
#define configSUPPORT_STATIC_ALLOCATION 1
#define configSUPPORT_DYNAMIC_ALLOCATION 0

/* Idle task "(-_-)", 128 words. */
#define configIDLE_TASK_NAME "(-_-)"
#define configIDLE_TASK_STACK_DEPTH 128          /* words */
#define configUSE_IDLE_HOOK 0
#define configUSE_TICK_HOOK 0

/* Timer service task "TimersSrv": priority 2, 256 words, 32 queued commands. */
#define configUSE_TIMERS 1
#define configTIMER_SERVICE_TASK_NAME "TimersSrv"
#define configTIMER_TASK_PRIORITY 2
#define configTIMER_TASK_STACK_DEPTH 256         /* words */
#define configTIMER_QUEUE_LENGTH 32              /* commands */

/* Synchronisation. */
#define configUSE_MUTEXES 1
#define configUSE_RECURSIVE_MUTEXES 1
#define configUSE_COUNTING_SEMAPHORES 1
#define configUSE_TASK_NOTIFICATIONS 1
#define configTASK_NOTIFICATION_ARRAY_ENTRIES 3  /* 0 stream buffers, 1 thread flags, 2 event loop */
#define configNUM_THREAD_LOCAL_STORAGE_POINTERS 4
#define configQUEUE_REGISTRY_SIZE 0

/* Interrupt priorities: 4 bits in the top of the byte. Interrupts at 0..4
 * are never masked by the kernel and must not call it. */
#define configPRIO_BITS 4
#define configLIBRARY_LOWEST_INTERRUPT_PRIORITY 15
#define configLIBRARY_MAX_SYSCALL_INTERRUPT_PRIORITY 5
#define configKERNEL_INTERRUPT_PRIORITY (configLIBRARY_LOWEST_INTERRUPT_PRIORITY << (8 - configPRIO_BITS))
#define configMAX_SYSCALL_INTERRUPT_PRIORITY (configLIBRARY_MAX_SYSCALL_INTERRUPT_PRIORITY << (8 - configPRIO_BITS))

/* Optional functions. */
#define INCLUDE_vTaskPrioritySet 1
#define INCLUDE_uxTaskPriorityGet 1
#define INCLUDE_vTaskDelete 1
#define INCLUDE_vTaskSuspend 1
#define INCLUDE_xTaskDelayUntil 1
#define INCLUDE_vTaskDelay 1
#define INCLUDE_xTaskGetSchedulerState 1
#define INCLUDE_xTaskGetCurrentTaskHandle 1
#define INCLUDE_uxTaskGetStackHighWaterMark 1
#define INCLUDE_eTaskGetState 1
#define INCLUDE_xTimerPendFunctionCall 1
#define INCLUDE_xSemaphoreGetMutexHolder 1

#endif
