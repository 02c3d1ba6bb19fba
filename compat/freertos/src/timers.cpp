/*
 * Software timers. Every timer operation is a command sent to the timer
 * service task ("TimersSrv" in this image) through its command queue; the
 * service task keeps the active timers ordered by expiry (equal expiries in
 * the order they were started), sleeps until the first one is due or a
 * command arrives, and calls the callbacks. Deferred function calls
 * (xTimerPendFunctionCall and the FromISR form) travel the same queue.
 */
#include <string.h>

#include "FreeRTOS.h"
#include "kernel_private.h"
#include "queue.h"
#include "timers.h"

struct tmrTimerControl {
  const char* name;                  // for debugging
  KernelListItem item;               // in the active list, value = expiry tick
  TickType_t period;                 // ticks
  void* id;                          // application's identifier
  TimerCallbackFunction_t callback;  // called on expiry
  uint8_t auto_reload;               // restarts itself on expiry
  uint8_t active;                    // running (as the service task sees it)
};

static_assert(sizeof(tmrTimerControl) <= sizeof(StaticTimer_t), "StaticTimer_t too small");

#if configUSE_TIMERS == 1

namespace {

struct DaemonMessage {
  BaseType_t id;               // tmrCOMMAND_*
  TickType_t value;            // command time or new period
  tmrTimerControl* timer;      // target timer
  PendedFunction_t function;   // deferred call
  void* parameter1;
  uint32_t parameter2;
};

struct TimerService {
  KernelList active;                      // active timers by expiry
  QueueHandle_t queue;                    // command queue
  StaticQueue_t queue_buffer;
  uint8_t queue_storage[configTIMER_QUEUE_LENGTH * sizeof(DaemonMessage)];
  TaskHandle_t task;                      // the service task
};

TimerService ts;

void service_init() {
  if (ts.queue == NULL) {
    klist_init(&ts.active);
    ts.queue = xQueueCreateStatic(configTIMER_QUEUE_LENGTH, sizeof(DaemonMessage), ts.queue_storage,
                                  &ts.queue_buffer);
  }
}

void insert_active(tmrTimerControl* t, uint64_t expiry) {
  klist_remove(&t->item);
  t->item.value = expiry;
  t->active = pdTRUE;
  klist_insert_sorted(&ts.active, &t->item);
}

// The head timer is due: reload or stop it, then call back. An auto-reload
// timer that missed periods gets one call for each.
void expire(tmrTimerControl* t, uint64_t now) {
  uint64_t expiry = t->item.value;
  klist_remove(&t->item);
  if (t->auto_reload) {
    while (expiry + t->period <= now) {
      expiry += t->period;
      t->callback(t);
    }
    insert_active(t, expiry + t->period);
  } else {
    t->active = pdFALSE;
  }
  t->callback(t);
}

void process(const DaemonMessage& m) {
  if (m.id < 0) {
    m.function(m.parameter1, m.parameter2);
    return;
  }
  tmrTimerControl* t = m.timer;
  uint64_t now = ullTaskGetTickCount64();
  klist_remove(&t->item);
  switch (m.id) {
    case tmrCOMMAND_START:
    case tmrCOMMAND_START_FROM_ISR:
    case tmrCOMMAND_RESET:
    case tmrCOMMAND_RESET_FROM_ISR:
    case tmrCOMMAND_START_DONT_TRACE: {
      // Relative to when the command was issued; a due timer expires at once.
      uint64_t issued = now - (uint32_t)((uint32_t)now - m.value);
      insert_active(t, issued + t->period);
      break;
    }
    case tmrCOMMAND_STOP:
    case tmrCOMMAND_STOP_FROM_ISR:
    case tmrCOMMAND_DELETE:
      t->active = pdFALSE;
      break;
    case tmrCOMMAND_CHANGE_PERIOD:
    case tmrCOMMAND_CHANGE_PERIOD_FROM_ISR:
      configASSERT(m.value > 0);
      t->period = m.value;
      insert_active(t, now + t->period);
      break;
    default:
      break;
  }
}

void timer_task(void*) {
  for (;;) {
    uint64_t now = ullTaskGetTickCount64();
    TickType_t wait = portMAX_DELAY;
    tmrTimerControl* first = (tmrTimerControl*)klist_head_owner(&ts.active);
    if (first != NULL) {
      if (first->item.value <= now) {
        expire(first, now);
        continue;
      }
      uint64_t until = first->item.value - now;
      wait = until < portMAX_DELAY ? (TickType_t)until : portMAX_DELAY - 1;
    }
    DaemonMessage m;
    if (xQueueReceive(ts.queue, &m, wait) == pdPASS) {
      process(m);
      while (xQueueReceive(ts.queue, &m, 0) == pdPASS) {
        process(m);
      }
    }
  }
}

BaseType_t send(const DaemonMessage& m, BaseType_t* woken, TickType_t ticks) {
  service_init();
  if (m.id >= tmrFIRST_FROM_ISR_COMMAND || m.id == tmrCOMMAND_EXECUTE_CALLBACK_FROM_ISR) {
    return xQueueSendToBackFromISR(ts.queue, &m, woken);
  }
  if (xTaskGetSchedulerState() != taskSCHEDULER_RUNNING) {
    ticks = 0;
  }
  return xQueueSendToBack(ts.queue, &m, ticks);
}

}  // namespace

void vTimerResetState(void) { memset(&ts, 0, sizeof ts); }

BaseType_t xTimerCreateTimerTask(void) {
  service_init();
  StaticTask_t* tcb = NULL;
  StackType_t* stack = NULL;
  uint32_t depth = 0;
  vApplicationGetTimerTaskMemory(&tcb, &stack, &depth);
  ts.task = xTaskCreateStatic(timer_task, configTIMER_SERVICE_TASK_NAME, depth, NULL,
                              configTIMER_TASK_PRIORITY | portPRIVILEGE_BIT, stack, tcb);
  return ts.task != NULL ? pdPASS : pdFAIL;
}

TimerHandle_t xTimerCreateStatic(const char* const pcTimerName, const TickType_t xTimerPeriodInTicks,
                                 const BaseType_t xAutoReload, void* const pvTimerID,
                                 TimerCallbackFunction_t pxCallbackFunction, StaticTimer_t* pxTimerBuffer) {
  configASSERT(xTimerPeriodInTicks > 0);
  configASSERT(pxTimerBuffer != NULL);
  if (pxTimerBuffer == NULL) {
    return NULL;
  }
  service_init();
  tmrTimerControl* t = (tmrTimerControl*)pxTimerBuffer;
  memset(t, 0, sizeof *t);
  klist_item_init(&t->item, t);
  t->name = pcTimerName;
  t->period = xTimerPeriodInTicks;
  t->auto_reload = xAutoReload ? pdTRUE : pdFALSE;
  t->id = pvTimerID;
  t->callback = pxCallbackFunction;
  return t;
}

BaseType_t xTimerGenericCommand(TimerHandle_t xTimer, const BaseType_t xCommandID, const TickType_t xOptionalValue,
                                BaseType_t* const pxHigherPriorityTaskWoken, const TickType_t xTicksToWait) {
  configASSERT(xTimer != NULL);
  DaemonMessage m = {xCommandID, xOptionalValue, xTimer, NULL, NULL, 0};
  return send(m, pxHigherPriorityTaskWoken, xTicksToWait);
}

BaseType_t xTimerPendFunctionCall(PendedFunction_t xFunctionToPend, void* pvParameter1, uint32_t ulParameter2,
                                  TickType_t xTicksToWait) {
  configASSERT(xFunctionToPend != NULL);
  DaemonMessage m = {tmrCOMMAND_EXECUTE_CALLBACK, 0, NULL, xFunctionToPend, pvParameter1, ulParameter2};
  return send(m, NULL, xTicksToWait);
}

BaseType_t xTimerPendFunctionCallFromISR(PendedFunction_t xFunctionToPend, void* pvParameter1,
                                         uint32_t ulParameter2, BaseType_t* pxHigherPriorityTaskWoken) {
  configASSERT(xFunctionToPend != NULL);
  DaemonMessage m = {tmrCOMMAND_EXECUTE_CALLBACK_FROM_ISR, 0, NULL, xFunctionToPend, pvParameter1, ulParameter2};
  return send(m, pxHigherPriorityTaskWoken, 0);
}

TaskHandle_t xTimerGetTimerDaemonTaskHandle(void) {
  configASSERT(ts.task != NULL);
  return ts.task;
}

#else

void vTimerResetState(void) {}

#endif

void* pvTimerGetTimerID(const TimerHandle_t xTimer) {
  configASSERT(xTimer != NULL);
  taskENTER_CRITICAL();
  void* id = xTimer->id;
  taskEXIT_CRITICAL();
  return id;
}

void vTimerSetTimerID(TimerHandle_t xTimer, void* pvNewID) {
  configASSERT(xTimer != NULL);
  taskENTER_CRITICAL();
  xTimer->id = pvNewID;
  taskEXIT_CRITICAL();
}

BaseType_t xTimerIsTimerActive(TimerHandle_t xTimer) {
  configASSERT(xTimer != NULL);
  taskENTER_CRITICAL();
  BaseType_t active = xTimer->active ? pdTRUE : pdFALSE;
  taskEXIT_CRITICAL();
  return active;
}

const char* pcTimerGetName(TimerHandle_t xTimer) { return xTimer->name; }

void vTimerSetReloadMode(TimerHandle_t xTimer, const BaseType_t xAutoReload) {
  taskENTER_CRITICAL();
  xTimer->auto_reload = xAutoReload ? pdTRUE : pdFALSE;
  taskEXIT_CRITICAL();
}

BaseType_t xTimerGetReloadMode(TimerHandle_t xTimer) { return xTimer->auto_reload ? pdTRUE : pdFALSE; }
UBaseType_t uxTimerGetReloadMode(TimerHandle_t xTimer) { return (UBaseType_t)xTimerGetReloadMode(xTimer); }
TickType_t xTimerGetPeriod(TimerHandle_t xTimer) { return xTimer->period; }
TickType_t xTimerGetExpiryTime(TimerHandle_t xTimer) { return (TickType_t)xTimer->item.value; }
