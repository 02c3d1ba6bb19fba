/*
 * Kernel internals shared by the kernel's sources and its port: the task
 * control block, the intrusive lists that hold tasks, and the calls through
 * which queues, event groups, stream buffers and timers block and wake tasks.
 * Every list change happens with kernel interrupts masked (a critical section
 * or an interrupt-safe mask), so interrupt handlers see consistent lists.
 */
#ifndef KERNEL_PRIVATE_H
#define KERNEL_PRIVATE_H

#include "FreeRTOS.h"
#include "task.h"

/* ---------------------------------------------------------------- lists */
struct KernelList;

typedef struct KernelListItem {
  struct KernelListItem* next;
  struct KernelListItem* prev;
  struct KernelList* container;  // list holding the item, null when in none
  uint64_t value;                // sort key (wake tick, inverted priority, expiry)
  void* owner;                   // task or timer the item belongs to
} KernelListItem;

typedef struct KernelList {
  KernelListItem end;  // sentinel: end.next is the head
  UBaseType_t count;
} KernelList;

static inline void klist_init(KernelList* list) {
  list->end.next = &list->end;
  list->end.prev = &list->end;
  list->end.container = NULL;
  list->end.value = 0;
  list->end.owner = NULL;
  list->count = 0;
}

static inline void klist_item_init(KernelListItem* item, void* owner) {
  item->next = NULL;
  item->prev = NULL;
  item->container = NULL;
  item->value = 0;
  item->owner = owner;
}

static inline void klist_insert_before(KernelListItem* where, KernelListItem* item, KernelList* list) {
  item->next = where;
  item->prev = where->prev;
  where->prev->next = item;
  where->prev = item;
  item->container = list;
  list->count++;
}

static inline void klist_insert_end(KernelList* list, KernelListItem* item) {
  klist_insert_before(&list->end, item, list);
}

static inline void klist_insert_head(KernelList* list, KernelListItem* item) {
  klist_insert_before(list->end.next, item, list);
}

/* Ascending by value; an item goes after those with an equal value. */
static inline void klist_insert_sorted(KernelList* list, KernelListItem* item) {
  KernelListItem* where = list->end.next;
  while (where != &list->end && where->value <= item->value) {
    where = where->next;
  }
  klist_insert_before(where, item, list);
}

static inline void klist_remove(KernelListItem* item) {
  if (item->container == NULL) {
    return;
  }
  item->prev->next = item->next;
  item->next->prev = item->prev;
  item->container->count--;
  item->container = NULL;
  item->next = item->prev = NULL;
}

static inline void* klist_head_owner(const KernelList* list) {
  return list->count ? list->end.next->owner : NULL;
}

/* ------------------------------------------------------ task control block */
typedef enum {
  kTaskReady = 0,     // in a ready list (the running task too)
  kTaskBlocked,       // waiting for an event and/or a time-out
  kTaskSuspended,     // vTaskSuspend
  kTaskDeleted,       // vTaskDelete
} KernelTaskState;

#define taskNOT_WAITING_NOTIFICATION ((uint8_t)0)
#define taskWAITING_NOTIFICATION ((uint8_t)1)
#define taskNOTIFICATION_RECEIVED ((uint8_t)2)

typedef struct tskTaskControlBlock {
  KernelListItem xStateListItem;   // ready / delayed / suspended list
  KernelListItem xEventListItem;   // wait list of the object waited on
  StackType_t* pxTopOfStack;       // after the initial frame the port wrote
  StackType_t* pxStack;            // lowest address of the stack buffer
  uint32_t ulStackDepth;           // in words
  TaskFunction_t pxTaskCode;       // entry
  void* pvParameters;              // its argument
  void* pvPortContext;             // host execution context (port)
  UBaseType_t uxPriority;          // effective priority (may be inherited)
  UBaseType_t uxBasePriority;      // priority set by the application
  UBaseType_t uxMutexesHeld;       // mutexes held, for disinheritance
  uint32_t ulTaskNumber;           // creation order
  uint8_t ucState;                 // KernelTaskState
  uint8_t ucDelayAborted;          // xTaskAbortDelay happened
  uint8_t ucNotifyState[configTASK_NOTIFICATION_ARRAY_ENTRIES];
  uint32_t ulNotifiedValue[configTASK_NOTIFICATION_ARRAY_ENTRIES];
  void* pvThreadLocalStoragePointers[configNUM_THREAD_LOCAL_STORAGE_POINTERS + 1];
  uint32_t ulEventWaitBits;        // event group: bits waited for
  uint32_t ulEventWaitFlags;       // event group: clear on exit / wait for all
  uint32_t ulEventResult;          // event group: bits when the wait ended
  uint8_t ucEventSatisfied;        // event group: woken by bits, not a time-out
  struct tskTaskControlBlock* pxNextTask;  // all tasks, in creation order
  char pcTaskName[configMAX_TASK_NAME_LEN];
} TCB_t;

static_assert(sizeof(TCB_t) <= sizeof(StaticTask_t), "StaticTask_t too small for a TCB");

#ifdef __cplusplus
extern "C" {
#endif

extern TCB_t* volatile pxCurrentTCB;

/* Blocking the running task (call in a critical section; the switch happens
 * when the section ends). portMAX_DELAY waits without a time-out. */
void vTaskPlaceOnEventList(KernelList* pxEventList, TickType_t xTicksToWait);
void vTaskPlaceOnUnorderedEventList(KernelList* pxEventList, TickType_t xTicksToWait);
void vTaskBlockCurrent(TickType_t xTicksToWait);

/* Waking: the highest-priority waiter of a list, or a given task. pdTRUE when
 * the woken task has a higher priority than the running one. */
BaseType_t xTaskRemoveFromEventList(KernelList* pxEventList);
BaseType_t xTaskUnblock(TCB_t* pxTCB);

/* Mutex priority inheritance. */
BaseType_t xTaskPriorityInherit(TCB_t* pxMutexHolder);
BaseType_t xTaskPriorityDisinherit(TCB_t* pxMutexHolder);
void vTaskPriorityDisinheritAfterTimeout(TCB_t* pxMutexHolder, UBaseType_t uxHighestPriorityWaitingTask);
void vTaskIncrementMutexHeldCount(void);

/* Tick count without wrap (no time-source quantum). */
uint64_t ullTaskGetTickCount64(void);

/* Any task waiting with a time-out (the idle task's view). */
BaseType_t xTaskHasTimeouts(void);

/* Port seam. */
StackType_t* pxPortInitialiseStack(StackType_t* pxTopOfStack, TaskFunction_t pxCode, void* pvParameters);
void* pvPortCreateTaskContext(TCB_t* pxTCB);
void vPortDeleteTaskContext(TCB_t* pxTCB);
void vPortIdleWait(void);
void vPortTimeSourceRead(void);

#ifdef __cplusplus
}
#endif

#endif
