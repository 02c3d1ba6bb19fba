/*
 * Tasks and the scheduler: fixed priorities 0..configMAX_PRIORITIES-1, the
 * highest-priority ready task runs, a task made ready with a higher priority
 * preempts at once, equal priorities take turns on a yield or (with time
 * slicing) on each tick. A preempted task stays at the head of its ready list
 * and resumes before the others of its priority.
 *
 * The running task stays in its ready list; blocked tasks with a time-out are
 * in the delayed list ordered by wake tick; tasks waiting for an object are
 * also in that object's wait list, ordered by priority.
 */
#include <string.h>

#include <algorithm>

#include "FreeRTOS.h"
#include "kernel_private.h"
#include "task.h"
#include "timers.h"

// The task chosen to run. Before the scheduler starts it holds the highest-priority task created
// so far, and vTaskStartScheduler recomputes it. Afterwards only vTaskSwitchContext changes it,
// apart from vTaskResetState.
TCB_t* volatile pxCurrentTCB = NULL;

namespace {

// All scheduler state lives in one object so that vTaskResetState can return every part of it to
// the starting value.
struct KernelTasks {
  KernelList ready[configMAX_PRIORITIES];  // ready tasks by priority, FIFO
  KernelList delayed;                      // blocked with a time-out, by wake tick
  KernelList suspended;                    // suspended tasks
  // The count is kept in 64 bits. TickType_t results are its truncation, and time-out records
  // store its upper 32 bits separately.
  uint64_t tick;                           // tick count, never wraps
  // Counted by xTaskIncrementTick while suspend_depth is nonzero, then replayed one tick at a time
  // by xTaskResumeAll.
  TickType_t pended_ticks;                 // ticks counted while suspended
  UBaseType_t suspend_depth;               // vTaskSuspendAll nesting
  BaseType_t running;                      // scheduler started
  // Set when a woken task outranks the running one, or when vTaskSwitchContext runs while the
  // scheduler is suspended. Cleared only by vTaskSwitchContext.
  BaseType_t yield_pending;                // a switch was deferred
  UBaseType_t task_count;                  // tasks not deleted
  // Only ever increases, so each task created since the last reset gets a distinct ulTaskNumber.
  uint32_t next_number;                    // creation counter
  TCB_t* idle;                             // the idle task
  // A singly linked chain through pxNextTask. New tasks are appended at the tail, so a walk visits
  // tasks oldest first.
  TCB_t* all_tasks;                        // every task, creation order
};

KernelTasks k;

// xTaskCreateStatic fills the whole stack buffer with this word. uxTaskGetStackHighWaterMark2
// counts the leading words that still hold it.
const StackType_t kStackFill = 0xA5A5A5A5u;  // unused stack words

// Event-list value of a wait kept in arrival order rather than by priority.
const uint64_t kUnorderedWait = (uint64_t)1 << 40;

// A NULL handle means the calling task. Before any task exists this returns NULL.
TCB_t* task_or_current(TaskHandle_t h) { return h ? (TCB_t*)h : (TCB_t*)pxCurrentTCB; }

// Scans from the top priority down and returns the head of the first non-empty ready list. The
// running task stays in its ready list, so it can be the result. The result is NULL only when
// nothing is ready.
TCB_t* highest_ready() {
  for (int p = configMAX_PRIORITIES - 1; p >= 0; p--) {
    if (k.ready[p].count) {
      return (TCB_t*)klist_head_owner(&k.ready[p]);
    }
  }
  return NULL;
}

// Appends at the tail, so a task made ready waits behind every ready task of its priority.
void add_ready(TCB_t* t) {
  t->ucState = kTaskReady;
  klist_insert_end(&k.ready[t->uxPriority], &t->xStateListItem);
}

// Effective priority change; keeps the task's place in its lists consistent.
void set_effective_priority(TCB_t* t, UBaseType_t priority) {
  // Only the effective priority changes here; callers decide what happens to uxBasePriority.
  t->uxPriority = priority;
  if (t->ucState == kTaskReady) {
    klist_remove(&t->xStateListItem);
    // The running task goes to the head of its new list, so it keeps its turn instead of queueing
    // behind its new equals.
    if (t == pxCurrentTCB) {
      klist_insert_head(&k.ready[priority], &t->xStateListItem);
    } else {
      klist_insert_end(&k.ready[priority], &t->xStateListItem);
    }
  }
  // A non-NULL container means the task waits on an object. Its place there is re-sorted by the
  // new priority, unless it was queued in arrival order.
  KernelList* wait_list = t->xEventListItem.container;
  if (wait_list != NULL && t->xEventListItem.value != kUnorderedWait) {
    klist_remove(&t->xEventListItem);
    // The smaller value sorts first, as on the delayed list. For example, with
    // configMAX_PRIORITIES of 8, priority 6 gets 2 and priority 1 gets 7, so the higher priority
    // is served first.
    t->xEventListItem.value = configMAX_PRIORITIES - priority;
    klist_insert_sorted(wait_list, &t->xEventListItem);
  }
}

void idle_task(void*) {
  for (;;) {
    // The count includes the idle task itself, so a value above 1 means another task shares the
    // idle priority. With configIDLE_SHOULD_YIELD that task gets the processor before the hook
    // runs.
    if (configIDLE_SHOULD_YIELD && k.ready[tskIDLE_PRIORITY].count > 1) {
      taskYIELD();
      continue;
    }
#if configUSE_IDLE_HOOK == 1
    vApplicationIdleHook();
#endif
    vPortIdleWait();
  }
}

void unlink_task(TCB_t* t) {
  // The walk goes through the link pointers, so removing the first task needs no special case. A
  // task that is not in the chain leaves it unchanged.
  TCB_t** link = &k.all_tasks;
  while (*link && *link != t) {
    link = &(*link)->pxNextTask;
  }
  if (*link) {
    *link = t->pxNextTask;
  }
}

}  // namespace

/* ------------------------------------------------------------- state reset */

void vTaskResetState(void) {
  // Every field goes back to its starting value, and every list is reinitialised, so the kernel
  // can be started again. Task and stack buffers belong to the caller and nothing is freed.
  for (auto& list : k.ready) {
    klist_init(&list);
  }
  klist_init(&k.delayed);
  klist_init(&k.suspended);
  k.tick = 0;
  k.pended_ticks = 0;
  k.suspend_depth = 0;
  k.running = pdFALSE;
  k.yield_pending = pdFALSE;
  k.task_count = 0;
  k.next_number = 0;
  k.idle = NULL;
  k.all_tasks = NULL;
  // pxCurrentTCB lives outside k, so it has to be cleared on its own.
  pxCurrentTCB = NULL;
}

/* ---------------------------------------------------------------- creation */

TaskHandle_t xTaskCreateStatic(TaskFunction_t pxTaskCode, const char* const pcName,
                               const uint32_t ulStackDepth, void* const pvParameters,
                               UBaseType_t uxPriority, StackType_t* const puxStackBuffer,
                               StaticTask_t* const pxTaskBuffer) {
  configASSERT(pxTaskCode != NULL);
  configASSERT(puxStackBuffer != NULL);
  configASSERT(pxTaskBuffer != NULL);
  configASSERT(ulStackDepth > 0);
  // With configASSERT compiled out, bad arguments still give a NULL handle instead of a task.
  if (pxTaskCode == NULL || puxStackBuffer == NULL || pxTaskBuffer == NULL || ulStackDepth == 0) {
    return NULL;
  }
  configASSERT(uxPriority < configMAX_PRIORITIES);
  // An out-of-range priority is clamped to the top priority rather than rejected.
  if (uxPriority >= configMAX_PRIORITIES) {
    uxPriority = configMAX_PRIORITIES - 1;
  }

  TCB_t* t = (TCB_t*)pxTaskBuffer;
  // Zeroing starts every notification state, the mutex count, ucDelayAborted and the list links at
  // zero before the list items get their owner.
  memset(t, 0, sizeof *t);
  // The buffer is filled before the port writes its initial frame, so the frame's words are the
  // only ones that differ from the fill.
  std::fill_n(puxStackBuffer, ulStackDepth, kStackFill);
  klist_item_init(&t->xStateListItem, t);
  klist_item_init(&t->xEventListItem, t);
  t->pxStack = puxStackBuffer;
  t->ulStackDepth = ulStackDepth;
  t->pxTaskCode = pxTaskCode;
  t->pvParameters = pvParameters;
  t->uxPriority = uxPriority;
  t->uxBasePriority = uxPriority;
  if (pcName != NULL) {
    // At most configMAX_TASK_NAME_LEN - 1 characters are copied, and strncpy adds no terminator to
    // a long name, so the final byte is set below.
    strncpy(t->pcTaskName, pcName, configMAX_TASK_NAME_LEN - 1);
  }
  t->pcTaskName[configMAX_TASK_NAME_LEN - 1] = '\0';
  // The port receives the address of the buffer's last word. For example, with a depth of 128 that
  // is puxStackBuffer + 127.
  t->pxTopOfStack = pxPortInitialiseStack(puxStackBuffer + ulStackDepth - 1, pxTaskCode, pvParameters);
  t->pvPortContext = pvPortCreateTaskContext(t);

  taskENTER_CRITICAL();
  // Numbering, counting and linking happen inside the critical section because the lists are
  // shared with other tasks and interrupts.
  t->ulTaskNumber = k.next_number++;
  k.task_count++;
  // The task is appended at the tail, so xTaskGetHandle finds the earliest-created task with a
  // given name.
  TCB_t** link = &k.all_tasks;
  while (*link) {
    link = &(*link)->pxNextTask;
  }
  *link = t;
  add_ready(t);
  if (!k.running) {
    // Before the scheduler starts, the current task is the highest one created.
    if (pxCurrentTCB == NULL || pxCurrentTCB->uxPriority <= t->uxPriority) {
      pxCurrentTCB = t;
    }
  } else if (t->uxPriority > pxCurrentTCB->uxPriority) {
    portYIELD_WITHIN_API();
  }
  taskEXIT_CRITICAL();
  return (TaskHandle_t)t;
}

void vTaskDelete(TaskHandle_t xTaskToDelete) {
  taskENTER_CRITICAL();
  TCB_t* t = task_or_current(xTaskToDelete);
  configASSERT(t != NULL && t->ucState != kTaskDeleted);
  // The task leaves both its state list and any wait list. Its buffers stay with the caller.
  klist_remove(&t->xStateListItem);
  klist_remove(&t->xEventListItem);
  t->ucState = kTaskDeleted;
  k.task_count--;
  unlink_task(t);
  vPortDeleteTaskContext(t);
  // Deleting the calling task must switch away at once, so the scheduler must not be suspended at
  // that point.
  if (t == pxCurrentTCB && k.running) {
    configASSERT(k.suspend_depth == 0);
    portYIELD_WITHIN_API();
  }
  taskEXIT_CRITICAL();
}

/* ------------------------------------------------------ blocking, waking */

void vTaskBlockCurrent(TickType_t xTicksToWait) {
  // Callers hold a critical section. The task leaves its ready list, so the yield below picks a
  // different task.
  TCB_t* t = pxCurrentTCB;
  configASSERT(k.running && k.suspend_depth == 0);
  klist_remove(&t->xStateListItem);
  t->ucState = kTaskBlocked;
  // With portMAX_DELAY the task goes on no timed list, and only an event, a notification or
  // xTaskAbortDelay makes it ready again.
  if (xTicksToWait != portMAX_DELAY) {
    // The wake tick is absolute in 64 bits. For example, at tick 1000 a wait of 50 stores 1050,
    // and xTaskIncrementTick wakes the task when the count reaches 1050.
    t->xStateListItem.value = k.tick + xTicksToWait;
    klist_insert_sorted(&k.delayed, &t->xStateListItem);
  }
  portYIELD_WITHIN_API();
}

void vTaskPlaceOnEventList(KernelList* pxEventList, TickType_t xTicksToWait) {
  TCB_t* t = pxCurrentTCB;
  // The value is derived from the priority so that the highest-priority waiter ends up at the
  // head. xTaskRemoveFromEventList wakes that head task.
  t->xEventListItem.value = configMAX_PRIORITIES - t->uxPriority;
  klist_insert_sorted(pxEventList, &t->xEventListItem);
  vTaskBlockCurrent(xTicksToWait);
}

void vTaskPlaceOnUnorderedEventList(KernelList* pxEventList, TickType_t xTicksToWait) {
  TCB_t* t = pxCurrentTCB;
  // The fixed value marks the wait as arrival-ordered, so set_effective_priority leaves the task
  // where it is.
  t->xEventListItem.value = kUnorderedWait;
  klist_insert_end(pxEventList, &t->xEventListItem);
  vTaskBlockCurrent(xTicksToWait);
}

// Used for object wake-ups, time-outs, aborts, resumes and notifications alike. The task leaves
// both its wait list and the delayed list, then queues at the tail of its ready list.
BaseType_t xTaskUnblock(TCB_t* t) {
  klist_remove(&t->xEventListItem);
  klist_remove(&t->xStateListItem);
  add_ready(t);
  // The return value and yield_pending are set only for a strictly higher priority. The caller
  // decides whether to yield now or report the result from an ISR.
  if (pxCurrentTCB != NULL && t->uxPriority > pxCurrentTCB->uxPriority) {
    k.yield_pending = pdTRUE;
    return pdTRUE;
  }
  return pdFALSE;
}

BaseType_t xTaskRemoveFromEventList(KernelList* pxEventList) {
  // Takes the head of the list, the best-ranked waiter. On an empty list the function returns
  // pdFALSE.
  TCB_t* t = (TCB_t*)klist_head_owner(pxEventList);
  configASSERT(t != NULL);
  return t ? xTaskUnblock(t) : pdFALSE;
}

// True while any task waits with a time-out, or while ticks are still waiting to be replayed.
BaseType_t xTaskHasTimeouts(void) { return k.delayed.count > 0 || k.pended_ticks > 0; }

/* ------------------------------------------------------ priority inheritance */

BaseType_t xTaskPriorityInherit(TCB_t* holder) {
  if (holder == NULL) {
    return pdFALSE;
  }
  // The waiter is the calling task. The holder is raised to the caller's priority only if it is
  // currently lower.
  if (holder->uxPriority < pxCurrentTCB->uxPriority) {
    set_effective_priority(holder, pxCurrentTCB->uxPriority);
    return pdTRUE;
  }
  // Also reports pdTRUE when the holder already runs at least this high through inheritance. For
  // example, base 1 and effective 3 with a caller at 3 gives 1 < 3, so pdTRUE.
  return holder->uxBasePriority < pxCurrentTCB->uxPriority ? pdTRUE : pdFALSE;
}

BaseType_t xTaskPriorityDisinherit(TCB_t* holder) {
  if (holder == NULL) {
    return pdFALSE;
  }
  configASSERT(holder == pxCurrentTCB);
  configASSERT(holder->uxMutexesHeld > 0);
  // Every give pairs with one take counted by vTaskIncrementMutexHeldCount.
  holder->uxMutexesHeld--;
  // The inherited priority is dropped only when the last held mutex is given back. pdTRUE tells
  // the caller that a ready task may now outrank it.
  if (holder->uxPriority != holder->uxBasePriority && holder->uxMutexesHeld == 0) {
    set_effective_priority(holder, holder->uxBasePriority);
    return pdTRUE;
  }
  return pdFALSE;
}

void vTaskPriorityDisinheritAfterTimeout(TCB_t* holder, UBaseType_t uxHighestPriorityWaitingTask) {
  if (holder == NULL) {
    return;
  }
  // The target is the larger of the base priority and the best remaining waiter. For example, base
  // 1, inherited 5 and a remaining waiter at 3 give 3.
  UBaseType_t target = holder->uxBasePriority > uxHighestPriorityWaitingTask
                           ? holder->uxBasePriority
                           : uxHighestPriorityWaitingTask;
  // The priority is lowered only when this is the holder's only mutex, because other mutexes may
  // have waiters that justify the higher priority.
  if (holder->uxPriority != target && holder->uxMutexesHeld == 1) {
    set_effective_priority(holder, target);
  }
}

void vTaskIncrementMutexHeldCount(void) {
  // Ignored before any task exists.
  if (pxCurrentTCB != NULL) {
    pxCurrentTCB->uxMutexesHeld++;
  }
}

/* ---------------------------------------------------------------- scheduler */

void vTaskStartScheduler(void) {
  StaticTask_t* idle_tcb = NULL;
  StackType_t* idle_stack = NULL;
  uint32_t idle_depth = 0;
  // The application provides the idle task's buffers. The idle task is created like any other
  // task, so it joins ready[tskIDLE_PRIORITY].
  vApplicationGetIdleTaskMemory(&idle_tcb, &idle_stack, &idle_depth);
  k.idle = (TCB_t*)xTaskCreateStatic(idle_task, configIDLE_TASK_NAME, idle_depth, NULL,
                                     tskIDLE_PRIORITY | portPRIVILEGE_BIT, idle_stack, idle_tcb);
  configASSERT(k.idle != NULL);
#if configUSE_TIMERS == 1
  BaseType_t timers = xTimerCreateTimerTask();
  configASSERT(timers == pdPASS);
  (void)timers;
#endif
  portDISABLE_INTERRUPTS();
  k.tick = 0;
  k.running = pdTRUE;
  // The first task to run is the head of the highest non-empty ready list, which is the earliest
  // created at that priority.
  pxCurrentTCB = highest_ready();
  (void)xPortStartScheduler();
}

void vTaskEndScheduler(void) {
  portDISABLE_INTERRUPTS();
  // With running cleared, xTaskIncrementTick drops every tick. Tasks stay in their lists until
  // vTaskResetState.
  k.running = pdFALSE;
  vPortEndScheduler();
}

void vTaskSuspendAll(void) {
  // Only a counter is raised and no critical section is taken, so the calls nest. Each call must
  // be paired with an xTaskResumeAll.
  k.suspend_depth++;
  portMEMORY_BARRIER();
}

BaseType_t xTaskResumeAll(void) {
  BaseType_t yielded = pdFALSE;
  configASSERT(k.suspend_depth > 0);
  taskENTER_CRITICAL();
  k.suspend_depth--;
  if (k.suspend_depth == 0 && k.running) {
    // suspend_depth is already zero here; otherwise each call would just count the tick back into
    // pended_ticks. For example, three pended ticks run three full ticks, so each delayed task
    // wakes at its own tick.
    while (k.pended_ticks > 0) {
      k.pended_ticks--;
      if (xTaskIncrementTick() != pdFALSE) {
        k.yield_pending = pdTRUE;
      }
    }
    // This includes switches that vTaskSwitchContext deferred while the scheduler was suspended.
    if (k.yield_pending) {
      yielded = pdTRUE;
      portYIELD_WITHIN_API();
    }
  }
  taskEXIT_CRITICAL();
  return yielded;
}

BaseType_t xTaskGetSchedulerState(void) {
  if (!k.running) {
    return taskSCHEDULER_NOT_STARTED;
  }
  return k.suspend_depth ? taskSCHEDULER_SUSPENDED : taskSCHEDULER_RUNNING;
}

// SysTick: one tick; pdTRUE when a context switch is due.
BaseType_t xTaskIncrementTick(void) {
  // Ticks before the start are dropped, not pended.
  if (!k.running) {
    return pdFALSE;
  }
  if (k.suspend_depth) {
    k.pended_ticks++;
    return pdFALSE;
  }
  BaseType_t switch_required = pdFALSE;
  k.tick++;
  // The delayed list is sorted by wake tick, so the loop stops at the first task not yet due.
  // xTaskUnblock removes the head each time, so the loop always makes progress.
  while (k.delayed.count && k.delayed.end.next->value <= k.tick) {
    TCB_t* t = (TCB_t*)klist_head_owner(&k.delayed);
    if (xTaskUnblock(t)) {
      switch_required = pdTRUE;
    }
  }
#if configUSE_PREEMPTION == 1 && configUSE_TIME_SLICING == 1
  // The count includes the running task, so a value above 1 means an equal-priority task is
  // waiting for its slice.
  if (k.ready[pxCurrentTCB->uxPriority].count > 1) {
    switch_required = pdTRUE;
  }
#endif
#if configUSE_TICK_HOOK == 1
  vApplicationTickHook();
#endif
#if configUSE_PREEMPTION == 1
  if (k.yield_pending) {
    switch_required = pdTRUE;
  }
#endif
  return switch_required;
}

// PendSV: choose the task to run. A running task that is still ready and has
// no higher-priority task ahead of it goes behind its equals (a yield).
void vTaskSwitchContext(void) {
  // A switch requested while the scheduler is suspended is remembered, and xTaskResumeAll carries
  // it out.
  if (k.suspend_depth) {
    k.yield_pending = pdTRUE;
    return;
  }
  k.yield_pending = pdFALSE;
  TCB_t* cur = pxCurrentTCB;
  TCB_t* top = highest_ready();
  // The running task is rotated only if it is still ready, heads its list and no higher priority
  // is ready. For example, with [A(running), B] at priority 3, A moves behind B and B runs. If a
  // task at priority 5 is ready instead, A keeps the head and resumes before B.
  if (cur != NULL && cur->ucState == kTaskReady && top != NULL && top->uxPriority == cur->uxPriority &&
      klist_head_owner(&k.ready[cur->uxPriority]) == cur) {
    klist_remove(&cur->xStateListItem);
    klist_insert_end(&k.ready[cur->uxPriority], &cur->xStateListItem);
    top = highest_ready();
  }
  configASSERT(top != NULL);
  pxCurrentTCB = top;
}

/* ------------------------------------------------------------------ control */

void vTaskDelay(const TickType_t xTicksToDelay) {
  // A zero delay only yields, which gives equal-priority tasks a turn.
  if (xTicksToDelay == 0) {
    taskYIELD();
    return;
  }
  taskENTER_CRITICAL();
  vTaskBlockCurrent(xTicksToDelay);
  taskEXIT_CRITICAL();
}

BaseType_t xTaskDelayUntil(TickType_t* const pxPreviousWakeTime, const TickType_t xTimeIncrement) {
  configASSERT(pxPreviousWakeTime != NULL);
  configASSERT(xTimeIncrement > 0);
  BaseType_t should_delay = pdFALSE;
  taskENTER_CRITICAL();
  // The calculation uses wrapping TickType_t arithmetic on the low bits of the count.
  const TickType_t now = (TickType_t)k.tick;
  const TickType_t wake = *pxPreviousWakeTime + xTimeIncrement;
  // Once the count has wrapped past the previous wake time, a wake time ahead of now must have
  // wrapped as well.
  if (now < *pxPreviousWakeTime) {
    // The tick count wrapped since the previous wake.
    should_delay = (wake < *pxPreviousWakeTime && wake > now) ? pdTRUE : pdFALSE;
  } else {
    // Without a wrap of the count, a wake time below the previous one has wrapped and lies ahead.
    // For example, with previous 100, increment 10 and now 105, the task waits 5 ticks. With now
    // at 120 it does not wait, but the previous wake time still advances to 110.
    should_delay = (wake < *pxPreviousWakeTime || wake > now) ? pdTRUE : pdFALSE;
  }
  *pxPreviousWakeTime = wake;
  if (should_delay) {
    vTaskBlockCurrent(wake - now);
  }
  taskEXIT_CRITICAL();
  return should_delay;
}

BaseType_t xTaskAbortDelay(TaskHandle_t xTask) {
  BaseType_t aborted = pdFALSE;
  taskENTER_CRITICAL();
  TCB_t* t = (TCB_t*)xTask;
  configASSERT(t != NULL);
  if (t != NULL && t->ucState == kTaskBlocked) {
    // The flag makes the woken task's next xTaskCheckForTimeOut report a time-out exactly once.
    t->ucDelayAborted = pdTRUE;
    if (xTaskUnblock(t)) {
      portYIELD_WITHIN_API();
    }
    // pdTRUE means the task was blocked, whether or not a switch followed.
    aborted = pdTRUE;
  }
  taskEXIT_CRITICAL();
  return aborted;
}

UBaseType_t uxTaskPriorityGet(const TaskHandle_t xTask) {
  taskENTER_CRITICAL();
  // This is the effective priority, which includes any inherited boost. uxTaskBasePriorityGet
  // returns the assigned one.
  UBaseType_t p = task_or_current(xTask)->uxPriority;
  taskEXIT_CRITICAL();
  return p;
}

UBaseType_t uxTaskPriorityGetFromISR(const TaskHandle_t xTask) {
  portASSERT_IF_INTERRUPT_PRIORITY_INVALID();
  UBaseType_t mask = portSET_INTERRUPT_MASK_FROM_ISR();
  UBaseType_t p = task_or_current(xTask)->uxPriority;
  portCLEAR_INTERRUPT_MASK_FROM_ISR(mask);
  return p;
}

UBaseType_t uxTaskBasePriorityGet(const TaskHandle_t xTask) {
  taskENTER_CRITICAL();
  UBaseType_t p = task_or_current(xTask)->uxBasePriority;
  taskEXIT_CRITICAL();
  return p;
}

void vTaskPrioritySet(TaskHandle_t xTask, UBaseType_t uxNewPriority) {
  configASSERT(uxNewPriority < configMAX_PRIORITIES);
  if (uxNewPriority >= configMAX_PRIORITIES) {
    uxNewPriority = configMAX_PRIORITIES - 1;
  }
  taskENTER_CRITICAL();
  TCB_t* t = task_or_current(xTask);
  // Only the base priority is compared, so setting the current base again does nothing, even while
  // a boost is in place.
  if (t->uxBasePriority != uxNewPriority) {
    BaseType_t yield = pdFALSE;
    if (k.running) {
      if (t != pxCurrentTCB) {
        // Another task causes a yield only if it is ready and now outranks the running task.
        yield = uxNewPriority > pxCurrentTCB->uxPriority && t->ucState == kTaskReady;
      } else {
        yield = uxNewPriority < t->uxPriority;
      }
    }
    // An inherited priority stays until the mutex is given back, unless the
    // new base priority is higher still.
    if (t->uxPriority == t->uxBasePriority || uxNewPriority > t->uxPriority) {
      set_effective_priority(t, uxNewPriority);
    }
    t->uxBasePriority = uxNewPriority;
    if (yield) {
      portYIELD_WITHIN_API();
    }
  }
  taskEXIT_CRITICAL();
}

eTaskState eTaskGetState(TaskHandle_t xTask) {
  TCB_t* t = (TCB_t*)xTask;
  configASSERT(t != NULL);
  // The current task reports eReady before the scheduler starts. An unknown state value gives
  // eInvalid.
  if (t == pxCurrentTCB && k.running) {
    return eRunning;
  }
  switch (t->ucState) {
    case kTaskReady:
      return eReady;
    case kTaskBlocked:
      return eBlocked;
    case kTaskSuspended:
      return eSuspended;
    case kTaskDeleted:
      return eDeleted;
    default:
      return eInvalid;
  }
}

void vTaskSuspend(TaskHandle_t xTaskToSuspend) {
  taskENTER_CRITICAL();
  TCB_t* t = task_or_current(xTaskToSuspend);
  // The task also leaves any wait list, so an object can no longer wake it.
  klist_remove(&t->xStateListItem);
  klist_remove(&t->xEventListItem);
  t->ucState = kTaskSuspended;
  klist_insert_end(&k.suspended, &t->xStateListItem);
  for (int i = 0; i < configTASK_NOTIFICATION_ARRAY_ENTRIES; i++) {
    // Cancelling the notification wait stops notify_apply from unblocking a suspended task.
    if (t->ucNotifyState[i] == taskWAITING_NOTIFICATION) {
      t->ucNotifyState[i] = taskNOT_WAITING_NOTIFICATION;
    }
  }
  if (t == pxCurrentTCB) {
    if (k.running) {
      configASSERT(k.suspend_depth == 0);
      portYIELD_WITHIN_API();
    } else {
      // Before the start there is no switch, so the next current task is chosen directly from the
      // ready lists.
      pxCurrentTCB = highest_ready();
    }
  }
  taskEXIT_CRITICAL();
}

void vTaskResume(TaskHandle_t xTaskToResume) {
  TCB_t* t = (TCB_t*)xTaskToResume;
  configASSERT(t != NULL);
  taskENTER_CRITICAL();
  // Only a suspended task other than the caller is resumed. It returns ready, not to any wait it
  // had before.
  if (t != pxCurrentTCB && t->ucState == kTaskSuspended) {
    klist_remove(&t->xStateListItem);
    add_ready(t);
    if (k.running && t->uxPriority > pxCurrentTCB->uxPriority) {
      portYIELD_WITHIN_API();
    }
  }
  taskEXIT_CRITICAL();
}

BaseType_t xTaskResumeFromISR(TaskHandle_t xTaskToResume) {
  TCB_t* t = (TCB_t*)xTaskToResume;
  configASSERT(t != NULL);
  portASSERT_IF_INTERRUPT_PRIORITY_INVALID();
  BaseType_t yield = pdFALSE;
  UBaseType_t mask = portSET_INTERRUPT_MASK_FROM_ISR();
  // Unlike vTaskResume, this does not check the current task. A switch is reported and recorded in
  // yield_pending, not performed.
  if (t->ucState == kTaskSuspended) {
    klist_remove(&t->xStateListItem);
    add_ready(t);
    if (t->uxPriority > pxCurrentTCB->uxPriority) {
      yield = pdTRUE;
      k.yield_pending = pdTRUE;
    }
  }
  portCLEAR_INTERRUPT_MASK_FROM_ISR(mask);
  return yield;
}

/* ------------------------------------------------------------------ queries */

TickType_t xTaskGetTickCount(void) {
  vPortTimeSourceRead();
  // Returns the low bits of the 64-bit count, so this value wraps even though k.tick does not.
  return (TickType_t)k.tick;
}

TickType_t xTaskGetTickCountFromISR(void) {
  portASSERT_IF_INTERRUPT_PRIORITY_INVALID();
  vPortTimeSourceRead();
  return (TickType_t)k.tick;
}

// Counts every task created and not deleted, including the idle and timer tasks once they exist.
UBaseType_t uxTaskGetNumberOfTasks(void) { return k.task_count; }

uint64_t ullTaskGetTickCount64(void) { return k.tick; }

char* pcTaskGetName(TaskHandle_t xTaskToQuery) {
  TCB_t* t = task_or_current(xTaskToQuery);
  configASSERT(t != NULL);
  return t->pcTaskName;
}

TaskHandle_t xTaskGetHandle(const char* pcNameToQuery) {
  configASSERT(pcNameToQuery != NULL);
  TaskHandle_t found = NULL;
  // The scheduler is suspended rather than a critical section held, so interrupts stay enabled
  // during the walk.
  vTaskSuspendAll();
  for (TCB_t* t = k.all_tasks; t != NULL; t = t->pxNextTask) {
    // Only the stored length of configMAX_TASK_NAME_LEN - 1 characters is compared, so a longer
    // query matches a task holding its truncated prefix. The first match in creation order wins.
    if (strncmp(t->pcTaskName, pcNameToQuery, configMAX_TASK_NAME_LEN - 1) == 0) {
      found = (TaskHandle_t)t;
      break;
    }
  }
  (void)xTaskResumeAll();
  return found;
}

TaskHandle_t xTaskGetCurrentTaskHandle(void) { return (TaskHandle_t)pxCurrentTCB; }

TaskHandle_t xTaskGetIdleTaskHandle(void) {
  configASSERT(k.idle != NULL);
  return (TaskHandle_t)k.idle;
}

// The host runs each task on a host stack of its own, so the buffer holds only
// the initial frame the port wrote: the mark counts the untouched fill words.
configSTACK_DEPTH_TYPE uxTaskGetStackHighWaterMark2(TaskHandle_t xTask) {
  TCB_t* t = task_or_current(xTask);
  uint32_t free_words = 0;
  // Counts from the buffer's lowest word upward. For example, if words 0 to 199 hold the fill and
  // word 200 does not, the result is 200. An untouched buffer returns ulStackDepth.
  while (free_words < t->ulStackDepth && t->pxStack[free_words] == kStackFill) {
    free_words++;
  }
  return (configSTACK_DEPTH_TYPE)free_words;
}

UBaseType_t uxTaskGetStackHighWaterMark(TaskHandle_t xTask) {
  return (UBaseType_t)uxTaskGetStackHighWaterMark2(xTask);
}

/* ----------------------------------------------------- thread-local storage */

void vTaskSetThreadLocalStoragePointer(TaskHandle_t xTaskToSet, BaseType_t xIndex, void* pvValue) {
  configASSERT(xIndex >= 0 && xIndex < configNUM_THREAD_LOCAL_STORAGE_POINTERS);
  // With asserts off, an out-of-range index is silently ignored. The getter below returns NULL for
  // such an index.
  if (xIndex >= 0 && xIndex < configNUM_THREAD_LOCAL_STORAGE_POINTERS) {
    task_or_current(xTaskToSet)->pvThreadLocalStoragePointers[xIndex] = pvValue;
  }
}

void* pvTaskGetThreadLocalStoragePointer(TaskHandle_t xTaskToQuery, BaseType_t xIndex) {
  if (xIndex < 0 || xIndex >= configNUM_THREAD_LOCAL_STORAGE_POINTERS) {
    return NULL;
  }
  return task_or_current(xTaskToQuery)->pvThreadLocalStoragePointers[xIndex];
}

/* ---------------------------------------------------------------- time-outs */

void vTaskSetTimeOutState(TimeOut_t* const pxTimeOut) {
  configASSERT(pxTimeOut != NULL);
  // The 64-bit count is split into its upper 32 bits and its TickType_t truncation.
  // xTaskCheckForTimeOut joins them back together.
  pxTimeOut->xOverflowCount = (BaseType_t)(k.tick >> 32);
  pxTimeOut->xTimeOnEntering = (TickType_t)k.tick;
}

BaseType_t xTaskCheckForTimeOut(TimeOut_t* const pxTimeOut, TickType_t* const pxTicksToWait) {
  configASSERT(pxTimeOut != NULL && pxTicksToWait != NULL);
  BaseType_t timed_out;
  taskENTER_CRITICAL();
  // An abort from xTaskAbortDelay counts as a time-out, and the flag is consumed here.
  if (pxCurrentTCB->ucDelayAborted) {
    pxCurrentTCB->ucDelayAborted = pdFALSE;
    timed_out = pdTRUE;
  } else if (*pxTicksToWait == portMAX_DELAY) {
    timed_out = pdFALSE;
  } else {
    uint64_t entered = ((uint64_t)(uint32_t)pxTimeOut->xOverflowCount << 32) | pxTimeOut->xTimeOnEntering;
    uint64_t elapsed = k.tick - entered;
    // For example, with 100 ticks to wait and 30 elapsed, 70 remain and the reference point moves
    // to now. When 70 more ticks have passed, the call times out and sets the count to 0.
    if (elapsed < *pxTicksToWait) {
      *pxTicksToWait -= (TickType_t)elapsed;
      vTaskSetTimeOutState(pxTimeOut);
      timed_out = pdFALSE;
    } else {
      *pxTicksToWait = 0;
      timed_out = pdTRUE;
    }
  }
  taskEXIT_CRITICAL();
  return timed_out;
}

/* ------------------------------------------------------------ notifications */

BaseType_t xTaskGenericNotifyWait(UBaseType_t uxIndexToWaitOn, uint32_t ulBitsToClearOnEntry,
                                  uint32_t ulBitsToClearOnExit, uint32_t* pulNotificationValue,
                                  TickType_t xTicksToWait) {
  configASSERT(uxIndexToWaitOn < configTASK_NOTIFICATION_ARRAY_ENTRIES);
  TCB_t* t = pxCurrentTCB;
  taskENTER_CRITICAL();
  // Entry bits are cleared and a wait happens only if no notification is pending. The block
  // happens inside the first critical section, and the second section runs after the wake or the
  // time-out.
  if (t->ucNotifyState[uxIndexToWaitOn] != taskNOTIFICATION_RECEIVED) {
    t->ulNotifiedValue[uxIndexToWaitOn] &= ~ulBitsToClearOnEntry;
    t->ucNotifyState[uxIndexToWaitOn] = taskWAITING_NOTIFICATION;
    if (xTicksToWait > 0) {
      vTaskBlockCurrent(xTicksToWait);
    }
  }
  taskEXIT_CRITICAL();

  BaseType_t received;
  taskENTER_CRITICAL();
  // The value is reported even when nothing arrived. Exit bits are cleared only on receipt, and
  // the state is reset either way, which consumes the notification.
  if (pulNotificationValue != NULL) {
    *pulNotificationValue = t->ulNotifiedValue[uxIndexToWaitOn];
  }
  if (t->ucNotifyState[uxIndexToWaitOn] != taskNOTIFICATION_RECEIVED) {
    received = pdFALSE;
  } else {
    t->ulNotifiedValue[uxIndexToWaitOn] &= ~ulBitsToClearOnExit;
    received = pdTRUE;
  }
  t->ucNotifyState[uxIndexToWaitOn] = taskNOT_WAITING_NOTIFICATION;
  taskEXIT_CRITICAL();
  return received;
}

uint32_t ulTaskGenericNotifyTake(UBaseType_t uxIndexToWaitOn, BaseType_t xClearCountOnExit,
                                 TickType_t xTicksToWait) {
  configASSERT(uxIndexToWaitOn < configTASK_NOTIFICATION_ARRAY_ENTRIES);
  TCB_t* t = pxCurrentTCB;
  taskENTER_CRITICAL();
  // The value serves as a counter, and a wait happens only while it is zero.
  if (t->ulNotifiedValue[uxIndexToWaitOn] == 0) {
    t->ucNotifyState[uxIndexToWaitOn] = taskWAITING_NOTIFICATION;
    if (xTicksToWait > 0) {
      vTaskBlockCurrent(xTicksToWait);
    }
  }
  taskEXIT_CRITICAL();

  taskENTER_CRITICAL();
  uint32_t value = t->ulNotifiedValue[uxIndexToWaitOn];
  if (value != 0) {
    // For example, a value of 3 returns 3 and leaves either 0 or 2. A time-out returns 0.
    t->ulNotifiedValue[uxIndexToWaitOn] = xClearCountOnExit ? 0 : value - 1;
  }
  t->ucNotifyState[uxIndexToWaitOn] = taskNOT_WAITING_NOTIFICATION;
  taskEXIT_CRITICAL();
  return value;
}

namespace {

// Applies a notification; pdTRUE (via *woken) when a task of higher priority
// than the running one was waiting for it.
BaseType_t notify_apply(TCB_t* t, UBaseType_t index, uint32_t value, eNotifyAction action,
                        uint32_t* previous, BaseType_t* woken) {
  BaseType_t result = pdPASS;
  if (previous != NULL) {
    *previous = t->ulNotifiedValue[index];
  }
  uint8_t old_state = t->ucNotifyState[index];
  // The state is marked received for every action, including eNoAction and a failed write without
  // overwrite.
  t->ucNotifyState[index] = taskNOTIFICATION_RECEIVED;
  switch (action) {
    case eSetBits:
      t->ulNotifiedValue[index] |= value;
      break;
    case eIncrement:
      t->ulNotifiedValue[index]++;
      break;
    case eSetValueWithOverwrite:
      t->ulNotifiedValue[index] = value;
      break;
    case eSetValueWithoutOverwrite:
      // Without overwrite, a write fails if an earlier notification is still unread. The target is
      // still woken if it was waiting.
      if (old_state != taskNOTIFICATION_RECEIVED) {
        t->ulNotifiedValue[index] = value;
      } else {
        result = pdFAIL;
      }
      break;
    case eNoAction:
      break;
    default:
      configASSERT(0);
      break;
  }
  *woken = pdFALSE;
  // Only a task that is blocked and waiting on this index is woken. A task that set waiting with
  // no block time, or one blocked for another reason, is not.
  if (old_state == taskWAITING_NOTIFICATION && t->ucState == kTaskBlocked) {
    *woken = xTaskUnblock(t);
  }
  return result;
}

}  // namespace

BaseType_t xTaskGenericNotify(TaskHandle_t xTaskToNotify, UBaseType_t uxIndexToNotify,
                              uint32_t ulValue, eNotifyAction eAction,
                              uint32_t* pulPreviousNotificationValue) {
  configASSERT(xTaskToNotify != NULL);
  configASSERT(uxIndexToNotify < configTASK_NOTIFICATION_ARRAY_ENTRIES);
  BaseType_t woken;
  taskENTER_CRITICAL();
  BaseType_t result = notify_apply((TCB_t*)xTaskToNotify, uxIndexToNotify, ulValue, eAction,
                                   pulPreviousNotificationValue, &woken);
  if (woken) {
    // In task context, a higher-priority task that was woken runs at once.
    portYIELD_WITHIN_API();
  }
  taskEXIT_CRITICAL();
  return result;
}

BaseType_t xTaskGenericNotifyFromISR(TaskHandle_t xTaskToNotify, UBaseType_t uxIndexToNotify,
                                     uint32_t ulValue, eNotifyAction eAction,
                                     uint32_t* pulPreviousNotificationValue,
                                     BaseType_t* pxHigherPriorityTaskWoken) {
  configASSERT(xTaskToNotify != NULL);
  configASSERT(uxIndexToNotify < configTASK_NOTIFICATION_ARRAY_ENTRIES);
  portASSERT_IF_INTERRUPT_PRIORITY_INVALID();
  BaseType_t woken;
  UBaseType_t mask = portSET_INTERRUPT_MASK_FROM_ISR();
  BaseType_t result = notify_apply((TCB_t*)xTaskToNotify, uxIndexToNotify, ulValue, eAction,
                                   pulPreviousNotificationValue, &woken);
  portCLEAR_INTERRUPT_MASK_FROM_ISR(mask);
  // The caller's flag is only ever set, never cleared, so it can gather results across several
  // calls.
  if (woken && pxHigherPriorityTaskWoken != NULL) {
    *pxHigherPriorityTaskWoken = pdTRUE;
  }
  return result;
}

void vTaskGenericNotifyGiveFromISR(TaskHandle_t xTaskToNotify, UBaseType_t uxIndexToNotify,
                                   BaseType_t* pxHigherPriorityTaskWoken) {
  (void)xTaskGenericNotifyFromISR(xTaskToNotify, uxIndexToNotify, 0, eIncrement, NULL,
                                  pxHigherPriorityTaskWoken);
}

BaseType_t xTaskGenericNotifyStateClear(TaskHandle_t xTask, UBaseType_t uxIndexToClear) {
  configASSERT(uxIndexToClear < configTASK_NOTIFICATION_ARRAY_ENTRIES);
  BaseType_t cleared = pdFAIL;
  taskENTER_CRITICAL();
  TCB_t* t = task_or_current(xTask);
  // Only a pending notification is cleared. A waiting state and the value stay as they are.
  if (t->ucNotifyState[uxIndexToClear] == taskNOTIFICATION_RECEIVED) {
    t->ucNotifyState[uxIndexToClear] = taskNOT_WAITING_NOTIFICATION;
    cleared = pdPASS;
  }
  taskEXIT_CRITICAL();
  return cleared;
}

uint32_t ulTaskGenericNotifyValueClear(TaskHandle_t xTask, UBaseType_t uxIndexToClear,
                                       uint32_t ulBitsToClear) {
  configASSERT(uxIndexToClear < configTASK_NOTIFICATION_ARRAY_ENTRIES);
  taskENTER_CRITICAL();
  TCB_t* t = task_or_current(xTask);
  // Returns the value as it was before the bits were cleared.
  uint32_t old = t->ulNotifiedValue[uxIndexToClear];
  t->ulNotifiedValue[uxIndexToClear] &= ~ulBitsToClear;
  taskEXIT_CRITICAL();
  return old;
}
