/* Tasks, the scheduler, task notifications and thread-local storage. */
#ifndef INC_TASK_H
#define INC_TASK_H

#ifndef INC_FREERTOS_H
#error "include FreeRTOS.h before task.h"
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The version string and the three numbers below agree: 10, 5 and 1. */
#define tskKERNEL_VERSION_NUMBER "V10.5.1-compatible"
#define tskKERNEL_VERSION_MAJOR 10
#define tskKERNEL_VERSION_MINOR 5
#define tskKERNEL_VERSION_BUILD 1

/* This is priority value 0, the lowest value an unsigned priority can take. */
#define tskIDLE_PRIORITY ((UBaseType_t)0U)
/* With the default of one notification entry, 0 is the only index. Every macro below without
   Indexed in its name passes this value. */
#define tskDEFAULT_INDEX_TO_NOTIFY (0)

struct tskTaskControlBlock;
/* Handles point to an opaque control block, and ConstTaskHandle_t is the read-only form. */
typedef struct tskTaskControlBlock* TaskHandle_t;
typedef const struct tskTaskControlBlock* ConstTaskHandle_t;

/* eRunning is 0 and the rest follow in order, so eInvalid is 5. These are the values eTaskGetState
   returns. */
typedef enum { eRunning = 0, eReady, eBlocked, eSuspended, eDeleted, eInvalid } eTaskState;

/* These are the choices for the eAction argument of the xTaskGenericNotify family. The give macros
   use eIncrement with a value of 0. */
typedef enum {
  eNoAction = 0,
  eSetBits,
  eIncrement,
  eSetValueWithOverwrite,
  eSetValueWithoutOverwrite
} eNotifyAction;

/* This is filled by vTaskSetTimeOutState and then handed, with the remaining wait, to
   xTaskCheckForTimeOut, so it is set before the first check. */
typedef struct xTIME_OUT {
  BaseType_t xOverflowCount;
  TickType_t xTimeOnEntering;
} TimeOut_t;

/* These are the values xTaskGetSchedulerState returns. A suspended scheduler reads as 0, the same
   value as pdFALSE. */
#define taskSCHEDULER_SUSPENDED ((BaseType_t)0)
#define taskSCHEDULER_NOT_STARTED ((BaseType_t)1)
#define taskSCHEDULER_RUNNING ((BaseType_t)2)

/* These are thin wrappers, and each expands to the port macro named beside it. */
#define taskYIELD() portYIELD()
#define taskENTER_CRITICAL() portENTER_CRITICAL()
/* The ISR form yields the port's saved interrupt mask, and that value is the argument
   taskEXIT_CRITICAL_FROM_ISR takes to leave the section. */
#define taskENTER_CRITICAL_FROM_ISR() portSET_INTERRUPT_MASK_FROM_ISR()
#define taskEXIT_CRITICAL() portEXIT_CRITICAL()
#define taskEXIT_CRITICAL_FROM_ISR(x) portCLEAR_INTERRUPT_MASK_FROM_ISR(x)
#define taskDISABLE_INTERRUPTS() portDISABLE_INTERRUPTS()
#define taskENABLE_INTERRUPTS() portENABLE_INTERRUPTS()

/* ---------------------------------------------------------------- creation */
TaskHandle_t xTaskCreateStatic(TaskFunction_t pxTaskCode, const char* const pcName,
                               const uint32_t ulStackDepth, void* const pvParameters,
                               UBaseType_t uxPriority, StackType_t* const puxStackBuffer,
                               StaticTask_t* const pxTaskBuffer);
/* Tasks come only from xTaskCreateStatic, whose stack and control-block buffers the caller
   supplies. Static creation is enforced in FreeRTOS.h. */
void vTaskDelete(TaskHandle_t xTaskToDelete);

/* ------------------------------------------------------------------ control */
void vTaskDelay(const TickType_t xTicksToDelay);
/* The previous wake time is passed as a pointer to non-const TickType_t, so the caller keeps one
   variable across calls and the function may update it. */
BaseType_t xTaskDelayUntil(TickType_t* const pxPreviousWakeTime, const TickType_t xTimeIncrement);
/* This discards the result of xTaskDelayUntil. The do/while(0) makes the expansion a single
   statement that works after an unbraced if. */
#define vTaskDelayUntil(pxPreviousWakeTime, xTimeIncrement) \
  do {                                                      \
    (void)xTaskDelayUntil((pxPreviousWakeTime), (xTimeIncrement)); \
  } while (0)
BaseType_t xTaskAbortDelay(TaskHandle_t xTask);
UBaseType_t uxTaskPriorityGet(const TaskHandle_t xTask);
/* This is the interrupt-side form of the priority getter above. */
UBaseType_t uxTaskPriorityGetFromISR(const TaskHandle_t xTask);
UBaseType_t uxTaskBasePriorityGet(const TaskHandle_t xTask);
/* This returns one of the eTaskState values defined above. */
eTaskState eTaskGetState(TaskHandle_t xTask);
void vTaskPrioritySet(TaskHandle_t xTask, UBaseType_t uxNewPriority);
void vTaskSuspend(TaskHandle_t xTaskToSuspend);
void vTaskResume(TaskHandle_t xTaskToResume);
/* Unlike vTaskResume, this returns a BaseType_t. */
BaseType_t xTaskResumeFromISR(TaskHandle_t xTaskToResume);

/* ---------------------------------------------------------------- scheduler */
void vTaskStartScheduler(void);
void vTaskEndScheduler(void);
/* vTaskSuspendAll and xTaskResumeAll go in pairs, and the BaseType_t from the resume is its only
   result. */
void vTaskSuspendAll(void);
BaseType_t xTaskResumeAll(void);
BaseType_t xTaskGetSchedulerState(void);

/* ------------------------------------------------------------------ queries */
TickType_t xTaskGetTickCount(void);
/* This is the form for interrupt context. */
TickType_t xTaskGetTickCountFromISR(void);
UBaseType_t uxTaskGetNumberOfTasks(void);
char* pcTaskGetName(TaskHandle_t xTaskToQuery);
TaskHandle_t xTaskGetHandle(const char* pcNameToQuery);
TaskHandle_t xTaskGetCurrentTaskHandle(void);
TaskHandle_t xTaskGetIdleTaskHandle(void);
/* The two high-water-mark getters differ only in return type: UBaseType_t here, and
   configSTACK_DEPTH_TYPE (uint32_t by default) for the 2 form. */
UBaseType_t uxTaskGetStackHighWaterMark(TaskHandle_t xTask);
configSTACK_DEPTH_TYPE uxTaskGetStackHighWaterMark2(TaskHandle_t xTask);

/* ----------------------------------------------------- thread-local storage */
void vTaskSetThreadLocalStoragePointer(TaskHandle_t xTaskToSet, BaseType_t xIndex, void* pvValue);
/* The index addresses one of configNUM_THREAD_LOCAL_STORAGE_POINTERS slots, and that count is 0 by
   default. */
void* pvTaskGetThreadLocalStoragePointer(TaskHandle_t xTaskToQuery, BaseType_t xIndex);

/* ------------------------------------------------------------ notifications */
BaseType_t xTaskGenericNotify(TaskHandle_t xTaskToNotify, UBaseType_t uxIndexToNotify,
                              uint32_t ulValue, eNotifyAction eAction,
                              uint32_t* pulPreviousNotificationValue);
/* This is the same as xTaskGenericNotify plus a pxHigherPriorityTaskWoken out-parameter for
   interrupt context. */
BaseType_t xTaskGenericNotifyFromISR(TaskHandle_t xTaskToNotify, UBaseType_t uxIndexToNotify,
                                     uint32_t ulValue, eNotifyAction eAction,
                                     uint32_t* pulPreviousNotificationValue,
                                     BaseType_t* pxHigherPriorityTaskWoken);
/* The give form takes no value or action, and its non-Indexed macro passes index 0. */
void vTaskGenericNotifyGiveFromISR(TaskHandle_t xTaskToNotify, UBaseType_t uxIndexToNotify,
                                   BaseType_t* pxHigherPriorityTaskWoken);
/* The notification value comes back through pulNotificationValue, separate from the BaseType_t
   result. */
BaseType_t xTaskGenericNotifyWait(UBaseType_t uxIndexToWaitOn, uint32_t ulBitsToClearOnEntry,
                                  uint32_t ulBitsToClearOnExit, uint32_t* pulNotificationValue,
                                  TickType_t xTicksToWait);
uint32_t ulTaskGenericNotifyTake(UBaseType_t uxIndexToWaitOn, BaseType_t xClearCountOnExit,
                                 TickType_t xTicksToWait);
/* Both clear calls take a task and an index. ulTaskGenericNotifyValueClear also takes a bit mask
   and returns a uint32_t. */
BaseType_t xTaskGenericNotifyStateClear(TaskHandle_t xTask, UBaseType_t uxIndexToClear);
uint32_t ulTaskGenericNotifyValueClear(TaskHandle_t xTask, UBaseType_t uxIndexToClear,
                                       uint32_t ulBitsToClear);

/* Each non-Indexed macro below fixes the index to tskDEFAULT_INDEX_TO_NOTIFY. Each form without
   AndQuery passes NULL for the previous-value pointer, so only the AndQuery forms hand a place for
   the old value. */
#define xTaskNotify(xTaskToNotify, ulValue, eAction) \
  xTaskGenericNotify((xTaskToNotify), (tskDEFAULT_INDEX_TO_NOTIFY), (ulValue), (eAction), NULL)
#define xTaskNotifyIndexed(xTaskToNotify, uxIndexToNotify, ulValue, eAction) \
  xTaskGenericNotify((xTaskToNotify), (uxIndexToNotify), (ulValue), (eAction), NULL)
#define xTaskNotifyAndQuery(xTaskToNotify, ulValue, eAction, pulPreviousNotifyValue)     \
  xTaskGenericNotify((xTaskToNotify), (tskDEFAULT_INDEX_TO_NOTIFY), (ulValue), (eAction), \
                     (pulPreviousNotifyValue))
#define xTaskNotifyAndQueryIndexed(xTaskToNotify, uxIndexToNotify, ulValue, eAction, \
                                   pulPreviousNotifyValue)                            \
  xTaskGenericNotify((xTaskToNotify), (uxIndexToNotify), (ulValue), (eAction),        \
                     (pulPreviousNotifyValue))
/* The FromISR forms map onto xTaskGenericNotifyFromISR the same way, adding
   pxHigherPriorityTaskWoken last. */
#define xTaskNotifyFromISR(xTaskToNotify, ulValue, eAction, pxHigherPriorityTaskWoken)          \
  xTaskGenericNotifyFromISR((xTaskToNotify), (tskDEFAULT_INDEX_TO_NOTIFY), (ulValue), (eAction), \
                            NULL, (pxHigherPriorityTaskWoken))
#define xTaskNotifyIndexedFromISR(xTaskToNotify, uxIndexToNotify, ulValue, eAction,     \
                                  pxHigherPriorityTaskWoken)                            \
  xTaskGenericNotifyFromISR((xTaskToNotify), (uxIndexToNotify), (ulValue), (eAction), NULL, \
                            (pxHigherPriorityTaskWoken))
#define xTaskNotifyAndQueryFromISR(xTaskToNotify, ulValue, eAction, pulPreviousNotificationValue, \
                                   pxHigherPriorityTaskWoken)                                     \
  xTaskGenericNotifyFromISR((xTaskToNotify), (tskDEFAULT_INDEX_TO_NOTIFY), (ulValue), (eAction),   \
                            (pulPreviousNotificationValue), (pxHigherPriorityTaskWoken))
#define xTaskNotifyAndQueryIndexedFromISR(xTaskToNotify, uxIndexToNotify, ulValue, eAction,      \
                                          pulPreviousNotificationValue, pxHigherPriorityTaskWoken) \
  xTaskGenericNotifyFromISR((xTaskToNotify), (uxIndexToNotify), (ulValue), (eAction),            \
                            (pulPreviousNotificationValue), (pxHigherPriorityTaskWoken))
#define xTaskNotifyWait(ulBitsToClearOnEntry, ulBitsToClearOnExit, pulNotificationValue, \
                        xTicksToWait)                                                    \
  xTaskGenericNotifyWait(tskDEFAULT_INDEX_TO_NOTIFY, (ulBitsToClearOnEntry),             \
                         (ulBitsToClearOnExit), (pulNotificationValue), (xTicksToWait))
#define xTaskNotifyWaitIndexed(uxIndexToWaitOn, ulBitsToClearOnEntry, ulBitsToClearOnExit,   \
                               pulNotificationValue, xTicksToWait)                           \
  xTaskGenericNotifyWait((uxIndexToWaitOn), (ulBitsToClearOnEntry), (ulBitsToClearOnExit), \
                         (pulNotificationValue), (xTicksToWait))
/* A give is an eIncrement notify with a value of 0 and no previous-value pointer. */
#define xTaskNotifyGive(xTaskToNotify) \
  xTaskGenericNotify((xTaskToNotify), (tskDEFAULT_INDEX_TO_NOTIFY), (0), eIncrement, NULL)
#define xTaskNotifyGiveIndexed(xTaskToNotify, uxIndexToNotify) \
  xTaskGenericNotify((xTaskToNotify), (uxIndexToNotify), (0), eIncrement, NULL)
#define vTaskNotifyGiveFromISR(xTaskToNotify, pxHigherPriorityTaskWoken) \
  vTaskGenericNotifyGiveFromISR((xTaskToNotify), (tskDEFAULT_INDEX_TO_NOTIFY), (pxHigherPriorityTaskWoken))
#define vTaskNotifyGiveIndexedFromISR(xTaskToNotify, uxIndexToNotify, pxHigherPriorityTaskWoken) \
  vTaskGenericNotifyGiveFromISR((xTaskToNotify), (uxIndexToNotify), (pxHigherPriorityTaskWoken))
/* The take and clear macros follow the same pattern, with the Indexed forms passing the caller's
   index through unchanged. */
#define ulTaskNotifyTake(xClearCountOnExit, xTicksToWait) \
  ulTaskGenericNotifyTake((tskDEFAULT_INDEX_TO_NOTIFY), (xClearCountOnExit), (xTicksToWait))
#define ulTaskNotifyTakeIndexed(uxIndexToWaitOn, xClearCountOnExit, xTicksToWait) \
  ulTaskGenericNotifyTake((uxIndexToWaitOn), (xClearCountOnExit), (xTicksToWait))
#define xTaskNotifyStateClear(xTask) xTaskGenericNotifyStateClear((xTask), (tskDEFAULT_INDEX_TO_NOTIFY))
#define xTaskNotifyStateClearIndexed(xTask, uxIndexToClear) \
  xTaskGenericNotifyStateClear((xTask), (uxIndexToClear))
#define ulTaskNotifyValueClear(xTask, ulBitsToClear) \
  ulTaskGenericNotifyValueClear((xTask), (tskDEFAULT_INDEX_TO_NOTIFY), (ulBitsToClear))
#define ulTaskNotifyValueClearIndexed(xTask, uxIndexToClear, ulBitsToClear) \
  ulTaskGenericNotifyValueClear((xTask), (uxIndexToClear), (ulBitsToClear))

/* ------------------------------------------------------------- time-outs */
void vTaskSetTimeOutState(TimeOut_t* const pxTimeOut);
/* pxTicksToWait points to non-const, so the remaining wait can be updated in place between checks. */
BaseType_t xTaskCheckForTimeOut(TimeOut_t* const pxTimeOut, TickType_t* const pxTicksToWait);

/* ------------------------------------------------ used by the port only */
BaseType_t xTaskIncrementTick(void);
void vTaskSwitchContext(void);
void vTaskResetState(void);

/* ----------------------------------------------------- application hooks */
void vApplicationGetIdleTaskMemory(StaticTask_t** ppxIdleTaskTCBBuffer,
                                   StackType_t** ppxIdleTaskStackBuffer,
                                   uint32_t* pulIdleTaskStackSize);
#if configUSE_IDLE_HOOK == 1
/* This is declared only when configUSE_IDLE_HOOK is 1, and the default is 0. */
void vApplicationIdleHook(void);
#endif
#if configUSE_TICK_HOOK == 1
/* This is declared only when configUSE_TICK_HOOK is 1, which is also 0 by default. */
void vApplicationTickHook(void);
#endif

#ifdef __cplusplus
}
#endif

#endif
