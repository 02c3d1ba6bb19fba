/*
 * Kernel configuration and base types. Include this first; it pulls in the
 * application's FreeRTOSConfig.h, fills in defaults and refuses to build when
 * a mandatory item is missing.
 */
#ifndef INC_FREERTOS_H
#define INC_FREERTOS_H

#include <stddef.h>
#include <stdint.h>

#include "FreeRTOSConfig.h"

/* ----------------------------------------------------------- mandatory items */
#ifndef configUSE_PREEMPTION
#error "FreeRTOSConfig.h must define configUSE_PREEMPTION"
#endif
#ifndef configMAX_PRIORITIES
#error "FreeRTOSConfig.h must define configMAX_PRIORITIES"
#endif
#ifndef configMINIMAL_STACK_SIZE
#error "FreeRTOSConfig.h must define configMINIMAL_STACK_SIZE"
#endif
#ifndef configTICK_RATE_HZ
#error "FreeRTOSConfig.h must define configTICK_RATE_HZ"
#endif
#ifndef configCPU_CLOCK_HZ
#error "FreeRTOSConfig.h must define configCPU_CLOCK_HZ"
#endif
#ifndef configMAX_SYSCALL_INTERRUPT_PRIORITY
#error "FreeRTOSConfig.h must define configMAX_SYSCALL_INTERRUPT_PRIORITY"
#endif
#if !defined(configSUPPORT_STATIC_ALLOCATION) || (configSUPPORT_STATIC_ALLOCATION != 1)
#error "this kernel creates objects statically only: set configSUPPORT_STATIC_ALLOCATION to 1"
#endif
#if defined(configSUPPORT_DYNAMIC_ALLOCATION) && (configSUPPORT_DYNAMIC_ALLOCATION != 0)
#error "this kernel has no dynamic object creation: set configSUPPORT_DYNAMIC_ALLOCATION to 0"
#endif
#if defined(configUSE_16_BIT_TICKS) && (configUSE_16_BIT_TICKS != 0)
#error "only 32-bit ticks are supported"
#endif
#if configMAX_PRIORITIES < 1 || configMAX_PRIORITIES > 32
#error "configMAX_PRIORITIES must be 1..32"
#endif

/* ------------------------------------------------------------------ defaults */
#ifndef configSUPPORT_DYNAMIC_ALLOCATION
#define configSUPPORT_DYNAMIC_ALLOCATION 0
#endif
#ifndef configUSE_TIME_SLICING
/* Each default in this block applies only when FreeRTOSConfig.h leaves the item undefined, because
   every one sits under an #ifndef, so an application value always takes precedence. */
#define configUSE_TIME_SLICING 1
#endif
#ifndef configIDLE_SHOULD_YIELD
#define configIDLE_SHOULD_YIELD 1
#endif
#ifndef configMAX_TASK_NAME_LEN
/* This value also sizes ucDummyName in StaticTask_t, so changing it changes the size of every task
   buffer the application allocates. */
#define configMAX_TASK_NAME_LEN 16
#endif
#ifndef configTASK_NOTIFICATION_ARRAY_ENTRIES
/* Each entry takes two 32-bit words in StaticTask_t. With the default of 1, the only notification
   index is 0, which equals tskDEFAULT_INDEX_TO_NOTIFY in task.h. */
#define configTASK_NOTIFICATION_ARRAY_ENTRIES 1
#endif
#if configTASK_NOTIFICATION_ARRAY_ENTRIES < 1
#error "configTASK_NOTIFICATION_ARRAY_ENTRIES must be at least 1"
#endif
#ifndef configNUM_THREAD_LOCAL_STORAGE_POINTERS
/* With the default of 0, StaticTask_t still reserves one pointer slot, because its array is sized
   with a + 1. */
#define configNUM_THREAD_LOCAL_STORAGE_POINTERS 0
#endif
#ifndef configIDLE_TASK_NAME
#define configIDLE_TASK_NAME "IDLE"
#endif
#ifndef configUSE_TIMERS
/* Timers are off by default. That skips the three timer checks below and, through
   INCLUDE_xTimerPendFunctionCall, also turns pended function calls off. */
#define configUSE_TIMERS 0
#endif
#ifndef configTIMER_SERVICE_TASK_NAME
#define configTIMER_SERVICE_TASK_NAME "Tmr Svc"
#endif
#if configUSE_TIMERS == 1
#ifndef configTIMER_TASK_PRIORITY
#error "configUSE_TIMERS needs configTIMER_TASK_PRIORITY"
#endif
#ifndef configTIMER_QUEUE_LENGTH
#error "configUSE_TIMERS needs configTIMER_QUEUE_LENGTH"
#endif
#ifndef configTIMER_TASK_STACK_DEPTH
#error "configUSE_TIMERS needs configTIMER_TASK_STACK_DEPTH"
#endif
#endif
#ifndef configUSE_IDLE_HOOK
#define configUSE_IDLE_HOOK 0
#endif
#ifndef configUSE_TICK_HOOK
#define configUSE_TICK_HOOK 0
#endif
#ifndef configUSE_MUTEXES
#define configUSE_MUTEXES 1
#endif
#ifndef configUSE_RECURSIVE_MUTEXES
#define configUSE_RECURSIVE_MUTEXES 1
#endif
#ifndef configUSE_COUNTING_SEMAPHORES
#define configUSE_COUNTING_SEMAPHORES 1
#endif
#ifndef configUSE_TASK_NOTIFICATIONS
#define configUSE_TASK_NOTIFICATIONS 1
#endif
#ifndef configQUEUE_REGISTRY_SIZE
/* The size has no effect on registration here, because vQueueAddToRegistry and
   vQueueUnregisterQueue below compile to nothing whatever it is. */
#define configQUEUE_REGISTRY_SIZE 0
#endif
#ifndef configSTACK_DEPTH_TYPE
/* This is the return type of uxTaskGetStackHighWaterMark2 in task.h. */
#define configSTACK_DEPTH_TYPE uint32_t
#endif
#ifndef configKERNEL_INTERRUPT_PRIORITY
#define configKERNEL_INTERRUPT_PRIORITY 255
#endif
#ifndef configASSERT
/* Without an application assert, configASSERT expands to nothing and its argument is never
   evaluated, so any side effect written inside an assert disappears. configASSERT_DEFINED records
   which of the two cases applies. */
#define configASSERT(x)
#define configASSERT_DEFINED 0
#else
#define configASSERT_DEFINED 1
#endif
#ifndef INCLUDE_vTaskPrioritySet
#define INCLUDE_vTaskPrioritySet 1
#endif
#ifndef INCLUDE_uxTaskPriorityGet
#define INCLUDE_uxTaskPriorityGet 1
#endif
#ifndef INCLUDE_vTaskDelete
#define INCLUDE_vTaskDelete 1
#endif
#ifndef INCLUDE_vTaskSuspend
#define INCLUDE_vTaskSuspend 1
#endif
#ifndef INCLUDE_xTaskDelayUntil
#define INCLUDE_xTaskDelayUntil 1
#endif
#ifndef INCLUDE_vTaskDelay
#define INCLUDE_vTaskDelay 1
#endif
#ifndef INCLUDE_xTaskGetSchedulerState
#define INCLUDE_xTaskGetSchedulerState 1
#endif
#ifndef INCLUDE_xTaskGetCurrentTaskHandle
#define INCLUDE_xTaskGetCurrentTaskHandle 1
#endif
#ifndef INCLUDE_uxTaskGetStackHighWaterMark
#define INCLUDE_uxTaskGetStackHighWaterMark 1
#endif
#ifndef INCLUDE_eTaskGetState
#define INCLUDE_eTaskGetState 1
#endif
#ifndef INCLUDE_xTimerPendFunctionCall
/* This follows configUSE_TIMERS unless set explicitly, so it is 0 when timers keep their default. */
#define INCLUDE_xTimerPendFunctionCall configUSE_TIMERS
#endif
#ifndef INCLUDE_xSemaphoreGetMutexHolder
#define INCLUDE_xSemaphoreGetMutexHolder 1
#endif

#include "projdefs.h"
#include "portable.h"

#ifndef portPRIVILEGE_BIT
/* These three fallbacks apply only when the port headers included just above leave the names
   undefined. The privilege bit falls back to zero. */
#define portPRIVILEGE_BIT ((UBaseType_t)0x00)
#endif
#ifndef portYIELD_WITHIN_API
/* This falls back to the port's ordinary yield. */
#define portYIELD_WITHIN_API portYIELD
#endif
#ifndef portASSERT_IF_INTERRUPT_PRIORITY_INVALID
/* Without a port check, this compiles to an empty statement. */
#define portASSERT_IF_INTERRUPT_PRIORITY_INVALID()
#endif

/* Tracing and registry hooks are not used; they compile to nothing. */
#define vQueueAddToRegistry(xQueue, pcName) ((void)(xQueue), (void)(pcName))
/* The casts to void still evaluate each argument once and keep unused-variable warnings away, but
   nothing is recorded. */
#define vQueueUnregisterQueue(xQueue) ((void)(xQueue))

/* --------------------------------------------- static object storage types
 * Memory the application provides for kernel objects. Their layout is the
 * kernel's own business; only the size and alignment are public. */
typedef struct xSTATIC_TCB {
  /* Only the total size matters. On a 64-bit host with the defaults, the struct is 32×8 + 2×4 +
     1×8 + 16 = 288 bytes; on a 32-bit host it is 128 + 8 + 4 + 16 = 156. */
  void* pxDummy[32];
  /* This holds two 32-bit words per notification entry. */
  uint32_t ulDummyNotify[configTASK_NOTIFICATION_ARRAY_ENTRIES * 2];
  /* The + 1 keeps the array length at least one, since a zero-length array is not valid standard
     C. */
  void* pvDummyLocalStorage[configNUM_THREAD_LOCAL_STORAGE_POINTERS + 1];
  char ucDummyName[configMAX_TASK_NAME_LEN];
} StaticTask_t;

/* The queue holds pointers and 64-bit list keys: room for both widths of
 * pointer (the same 224 bytes on a 64-bit host as before). */
typedef struct xSTATIC_QUEUE {
  void* pvDummy[24];
  /* On a 32-bit host this gives 96 + 32 = 128 bytes. */
  uint64_t ullDummy[4];
} StaticQueue_t;
/* Semaphores and mutexes are queues, so they take the same buffer type that
   xQueueCreateMutexStatic and xQueueCreateCountingSemaphoreStatic expect. */
typedef StaticQueue_t StaticSemaphore_t;

typedef struct xSTATIC_EVENT_GROUP {
  /* This is 96 bytes on a 64-bit host and 48 on a 32-bit one. */
  void* pvDummy[12];
} StaticEventGroup_t;

typedef struct xSTATIC_TIMER {
  /* This is 128 bytes on a 64-bit host and 64 on a 32-bit one. */
  void* pvDummy[16];
} StaticTimer_t;

typedef struct xSTATIC_STREAM_BUFFER {
  void* pvDummy[12];
} StaticStreamBuffer_t;
/* Message buffers share the stream buffer storage type, and xStreamBufferGenericCreateStatic takes
   it for both kinds. */
typedef StaticStreamBuffer_t StaticMessageBuffer_t;

#endif
