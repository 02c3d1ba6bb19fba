/*
 * Queues, and the semaphores and mutexes built on them. A queue is a ring of
 * `length` items of `item_size` bytes; semaphores use items of size zero, so
 * only the count moves. Mutexes record their holder and lend the holder the
 * priority of the highest task waiting for it.
 */
#include <string.h>

#include "FreeRTOS.h"
#include "kernel_private.h"
#include "queue.h"
#include "semphr.h"

// Laid over a caller-supplied StaticQueue_t. Items occupy indices read .. read+count-1, taken
// modulo length.
struct QueueDefinition {
  uint8_t* storage;            // item ring, null for semaphores
  UBaseType_t length;          // capacity in items
  UBaseType_t item_size;       // bytes per item
  // For semaphores and mutexes this counts available tokens; a free mutex has 1.
  UBaseType_t count;           // items waiting
  UBaseType_t read;            // index of the oldest item
  KernelList waiting_send;     // tasks blocked sending, by priority
  KernelList waiting_receive;  // tasks blocked receiving, by priority
  TCB_t* holder;               // mutex holder
  // Raised on every successful recursive take, the first one included; the mutex is given back
  // only when this returns to zero.
  UBaseType_t recursion;       // recursive mutex depth
  uint8_t type;                // queueQUEUE_TYPE_*
};

static_assert(sizeof(QueueDefinition) <= sizeof(StaticQueue_t), "StaticQueue_t too small");

namespace {

bool is_mutex(const QueueDefinition* q) {
  return q->type == queueQUEUE_TYPE_MUTEX || q->type == queueQUEUE_TYPE_RECURSIVE_MUTEX;
}

// Stores an item (or gives a mutex back); pdTRUE when the giver's inherited
// priority dropped and it should yield.
BaseType_t copy_in(QueueDefinition* q, const void* item, BaseType_t position) {
  BaseType_t yield = pdFALSE;
  // Semaphores and mutexes carry no data, so a give only raises count. A mutex give also undoes
  // any priority the holder inherited and clears holder.
  if (q->item_size == 0) {
    if (is_mutex(q)) {
      yield = xTaskPriorityDisinherit(q->holder);
      q->holder = NULL;
    }
  } else if (position == queueSEND_TO_BACK) {
    // The back slot is read + count, wrapped. Example: length 4, read 3, count 2 gives index
    // (3+2)%4 = 1.
    memcpy(q->storage + ((q->read + q->count) % q->length) * q->item_size, item, q->item_size);
  } else if (position == queueSEND_TO_FRONT) {
    // A front send moves read back one slot. Adding length before subtracting keeps the unsigned
    // index from going below zero; with length 4, read 0 becomes 3.
    q->read = (q->read + q->length - 1) % q->length;
    memcpy(q->storage + q->read * q->item_size, item, q->item_size);
  } else {
    // Overwrite: a queue of one item.
    memcpy(q->storage + q->read * q->item_size, item, q->item_size);
    // An overwrite replaces slot read. If an item was already there, count stays at 1, so the
    // function returns before the increment.
    if (q->count > 0) {
      return yield;
    }
  }
  q->count++;
  return yield;
}

// With remove false (a peek), read and count are left alone, so the same item stays the oldest.
void copy_out(QueueDefinition* q, void* buffer, bool remove) {
  if (q->item_size != 0) {
    memcpy(buffer, q->storage + q->read * q->item_size, q->item_size);
  }
  if (remove) {
    q->read = (q->read + 1) % q->length;
    q->count--;
  }
}

UBaseType_t highest_waiting_priority(const QueueDefinition* q) {
  // Priority of the task at the head of waiting_receive, or tskIDLE_PRIORITY when no task waits.
  const TCB_t* t = (const TCB_t*)klist_head_owner(&q->waiting_receive);
  return t ? t->uxPriority : tskIDLE_PRIORITY;
}

void queue_init(QueueDefinition* q, UBaseType_t length, UBaseType_t item_size, uint8_t* storage,
                uint8_t type) {
  memset(q, 0, sizeof *q);
  q->storage = storage;
  q->length = length;
  q->item_size = item_size;
  q->type = type;
  klist_init(&q->waiting_send);
  klist_init(&q->waiting_receive);
}

// For a caller that found the queue full (or empty): true when it gives up
// now, because it asked not to wait or its time-out ran out. The time-out
// starts on the first round.
bool wait_is_over(TimeOut_t* timeout, bool* started, TickType_t* ticks) {
  if (*ticks == 0) {
    return true;
  }
  // The first pass only records the start time and reports the wait as not over, so the caller
  // blocks for the full ticks. Later passes let xTaskCheckForTimeOut reduce *ticks by the time
  // that has passed.
  if (!*started) {
    vTaskSetTimeOutState(timeout);
    *started = true;
    return false;
  }
  return xTaskCheckForTimeOut(timeout, ticks) != pdFALSE;
}

// Receive, peek and semaphore take share this loop.
BaseType_t queue_receive(QueueDefinition* q, void* buffer, TickType_t ticks, bool remove) {
  configASSERT(q != NULL);
  configASSERT(!(buffer == NULL && q->item_size != 0));
  configASSERT(!(xTaskGetSchedulerState() == taskSCHEDULER_SUSPENDED && ticks != 0));
  TimeOut_t timeout;
  bool timeout_set = false;
  // Set once any pass has raised the mutex holder's priority, so a time-out knows it must be
  // undone.
  BaseType_t inherited = pdFALSE;
  for (;;) {
    taskENTER_CRITICAL();
    // count > 0 covers stored items, semaphore tokens and a free mutex alike.
    if (q->count > 0) {
      copy_out(q, buffer, remove);
      BaseType_t yield = pdFALSE;
      if (remove) {
        if (is_mutex(q)) {
          // Taking a mutex makes the caller its holder; the held count is later used for
          // disinheritance.
          q->holder = pxCurrentTCB;
          vTaskIncrementMutexHeldCount();
        }
        // Removing an item frees one slot, so one blocked sender is woken to try again.
        if (q->waiting_send.count > 0) {
          yield = xTaskRemoveFromEventList(&q->waiting_send);
        }
      } else if (q->waiting_receive.count > 0) {
        // The item stays: another receiver may have it.
        yield = xTaskRemoveFromEventList(&q->waiting_receive);
      }
      if (yield) {
        portYIELD_WITHIN_API();
      }
      taskEXIT_CRITICAL();
      return pdPASS;
    }
    // Checked while the section is still held, so this check and the block that follows see the
    // same queue state.
    if (wait_is_over(&timeout, &timeout_set, &ticks)) {
      if (inherited) {
        // On giving up, the holder's raised priority is recomputed from the highest task still
        // waiting to receive.
        vTaskPriorityDisinheritAfterTimeout(q->holder, highest_waiting_priority(q));
      }
      taskEXIT_CRITICAL();
      return errQUEUE_EMPTY;
    }
    if (is_mutex(q)) {
      // Inheritance is tried on every pass, because the holder can change between passes. Once any
      // pass has inherited, the flag stays set.
      inherited = xTaskPriorityInherit(q->holder) || inherited;
    }
    // The block takes effect when the section ends. On waking, the loop checks again from the top,
    // because another task may have taken the item first.
    vTaskPlaceOnEventList(&q->waiting_receive, ticks);
    taskEXIT_CRITICAL();
  }
}

}  // namespace

/* ---------------------------------------------------------------- creation */

QueueHandle_t xQueueGenericCreateStatic(const UBaseType_t uxQueueLength, const UBaseType_t uxItemSize,
                                        uint8_t* pucQueueStorage, StaticQueue_t* pxStaticQueue,
                                        const uint8_t ucQueueType) {
  configASSERT(uxQueueLength > 0);
  configASSERT(pxStaticQueue != NULL);
  configASSERT(!(pucQueueStorage != NULL && uxItemSize == 0));
  configASSERT(!(pucQueueStorage == NULL && uxItemSize != 0));
  // The checks are repeated so that a build without assertions still refuses bad arguments.
  // Storage must be present exactly when items have a size.
  if (uxQueueLength == 0 || pxStaticQueue == NULL || (pucQueueStorage == NULL) != (uxItemSize == 0)) {
    return NULL;
  }
  QueueDefinition* q = (QueueDefinition*)pxStaticQueue;
  queue_init(q, uxQueueLength, uxItemSize, pucQueueStorage, ucQueueType);
  return q;
}

QueueHandle_t xQueueCreateMutexStatic(const uint8_t ucQueueType, StaticQueue_t* pxStaticQueue) {
  // A mutex is a queue of one item of size zero.
  QueueHandle_t q = xQueueGenericCreateStatic(1, 0, NULL, pxStaticQueue, ucQueueType);
  if (q != NULL) {
    // Creation leaves count at 0; setting it to 1 makes the mutex free to take at once.
    q->count = 1;  // available
  }
  return q;
}

QueueHandle_t xQueueCreateCountingSemaphoreStatic(const UBaseType_t uxMaxCount,
                                                  const UBaseType_t uxInitialCount,
                                                  StaticQueue_t* pxStaticQueue) {
  configASSERT(uxMaxCount != 0);
  configASSERT(uxInitialCount <= uxMaxCount);
  if (uxMaxCount == 0 || uxInitialCount > uxMaxCount) {
    return NULL;
  }
  // The length is the maximum count, so a give fails or blocks once count reaches uxMaxCount.
  QueueHandle_t q = xQueueGenericCreateStatic(uxMaxCount, 0, NULL, pxStaticQueue,
                                              queueQUEUE_TYPE_COUNTING_SEMAPHORE);
  if (q != NULL) {
    q->count = uxInitialCount;
  }
  return q;
}

// Nothing is released, since the queue lives in caller storage; the call only asserts that no task
// still waits on it.
void vQueueDelete(QueueHandle_t xQueue) {
  configASSERT(xQueue != NULL);
  configASSERT(xQueue->waiting_send.count == 0 && xQueue->waiting_receive.count == 0);
}

uint8_t ucQueueGetQueueType(QueueHandle_t xQueue) { return xQueue->type; }

BaseType_t xQueueGenericReset(QueueHandle_t q, BaseType_t xNewQueue) {
  configASSERT(q != NULL);
  taskENTER_CRITICAL();
  q->count = 0;
  q->read = 0;
  // A new queue's lists are made empty. An existing queue keeps its lists, so blocked tasks stay
  // linked.
  if (xNewQueue) {
    klist_init(&q->waiting_send);
    klist_init(&q->waiting_receive);
  } else if (q->waiting_send.count > 0) {
    // Space now: one blocked sender may go on. Blocked receivers stay blocked.
    if (xTaskRemoveFromEventList(&q->waiting_send)) {
      portYIELD_WITHIN_API();
    }
  }
  taskEXIT_CRITICAL();
  return pdPASS;
}

/* ------------------------------------------------------------------ sending */

BaseType_t xQueueGenericSend(QueueHandle_t q, const void* const pvItemToQueue, TickType_t xTicksToWait,
                             const BaseType_t xCopyPosition) {
  configASSERT(q != NULL);
  configASSERT(!(pvItemToQueue == NULL && q->item_size != 0));
  // Overwrite is only defined for a one-item queue, because it replaces slot read.
  configASSERT(!(xCopyPosition == queueOVERWRITE && q->length != 1));
  configASSERT(!(xTaskGetSchedulerState() == taskSCHEDULER_SUSPENDED && xTicksToWait != 0));
  TimeOut_t timeout;
  bool timeout_set = false;
  for (;;) {
    taskENTER_CRITICAL();
    // Overwrite succeeds even when the queue is full, by replacing the single item.
    if (q->count < q->length || xCopyPosition == queueOVERWRITE) {
      BaseType_t yield = copy_in(q, pvItemToQueue, xCopyPosition);
      // A new item or token wakes at most one receiver.
      if (q->waiting_receive.count > 0 && xTaskRemoveFromEventList(&q->waiting_receive)) {
        yield = pdTRUE;
      }
      if (yield) {
        portYIELD_WITHIN_API();
      }
      taskEXIT_CRITICAL();
      return pdPASS;
    }
    if (wait_is_over(&timeout, &timeout_set, &xTicksToWait)) {
      taskEXIT_CRITICAL();
      return errQUEUE_FULL;
    }
    // Blocks as a sender and then loops, because space freed by a receiver may be taken by another
    // sender before this one runs.
    vTaskPlaceOnEventList(&q->waiting_send, xTicksToWait);
    taskEXIT_CRITICAL();
  }
}

BaseType_t xQueueGenericSendFromISR(QueueHandle_t q, const void* const pvItemToQueue,
                                    BaseType_t* const pxHigherPriorityTaskWoken,
                                    const BaseType_t xCopyPosition) {
  configASSERT(q != NULL);
  configASSERT(!(pvItemToQueue == NULL && q->item_size != 0));
  configASSERT(!(xCopyPosition == queueOVERWRITE && q->length != 1));
  configASSERT(!is_mutex(q));
  portASSERT_IF_INTERRUPT_PRIORITY_INVALID();
  BaseType_t result = errQUEUE_FULL;
  // Uses an interrupt mask instead of a critical section and never blocks: a full queue returns
  // errQUEUE_FULL at once.
  UBaseType_t mask = portSET_INTERRUPT_MASK_FROM_ISR();
  if (q->count < q->length || xCopyPosition == queueOVERWRITE) {
    (void)copy_in(q, pvItemToQueue, xCopyPosition);
    // pxHigherPriorityTaskWoken is only ever set to pdTRUE, never cleared, so the caller
    // initialises it and can reuse it across several calls.
    if (q->waiting_receive.count > 0 && xTaskRemoveFromEventList(&q->waiting_receive) &&
        pxHigherPriorityTaskWoken != NULL) {
      *pxHigherPriorityTaskWoken = pdTRUE;
    }
    result = pdPASS;
  }
  portCLEAR_INTERRUPT_MASK_FROM_ISR(mask);
  return result;
}

BaseType_t xQueueGiveFromISR(QueueHandle_t q, BaseType_t* const pxHigherPriorityTaskWoken) {
  configASSERT(q != NULL);
  configASSERT(q->item_size == 0);
  configASSERT(!is_mutex(q));
  return xQueueGenericSendFromISR(q, NULL, pxHigherPriorityTaskWoken, queueSEND_TO_BACK);
}

/* ---------------------------------------------------------------- receiving */

BaseType_t xQueueReceive(QueueHandle_t xQueue, void* const pvBuffer, TickType_t xTicksToWait) {
  return queue_receive(xQueue, pvBuffer, xTicksToWait, true);
}

// A peek leaves the item in place and, inside queue_receive, passes the wake-up on to another
// receiver.
BaseType_t xQueuePeek(QueueHandle_t xQueue, void* const pvBuffer, TickType_t xTicksToWait) {
  return queue_receive(xQueue, pvBuffer, xTicksToWait, false);
}

BaseType_t xQueueSemaphoreTake(QueueHandle_t xQueue, TickType_t xTicksToWait) {
  configASSERT(xQueue != NULL && xQueue->item_size == 0);
  return queue_receive(xQueue, NULL, xTicksToWait, true);
}

BaseType_t xQueueReceiveFromISR(QueueHandle_t q, void* const pvBuffer,
                                BaseType_t* const pxHigherPriorityTaskWoken) {
  configASSERT(q != NULL);
  configASSERT(!(pvBuffer == NULL && q->item_size != 0));
  configASSERT(!is_mutex(q));
  portASSERT_IF_INTERRUPT_PRIORITY_INVALID();
  BaseType_t result = pdFAIL;
  UBaseType_t mask = portSET_INTERRUPT_MASK_FROM_ISR();
  if (q->count > 0) {
    // Same removal as a task receive, but never blocks and never touches mutex holders.
    copy_out(q, pvBuffer, true);
    if (q->waiting_send.count > 0 && xTaskRemoveFromEventList(&q->waiting_send) &&
        pxHigherPriorityTaskWoken != NULL) {
      *pxHigherPriorityTaskWoken = pdTRUE;
    }
    result = pdPASS;
  }
  portCLEAR_INTERRUPT_MASK_FROM_ISR(mask);
  return result;
}

BaseType_t xQueuePeekFromISR(QueueHandle_t q, void* const pvBuffer) {
  configASSERT(q != NULL && q->item_size != 0);
  portASSERT_IF_INTERRUPT_PRIORITY_INVALID();
  BaseType_t result = pdFAIL;
  UBaseType_t mask = portSET_INTERRUPT_MASK_FROM_ISR();
  if (q->count > 0) {
    copy_out(q, pvBuffer, false);
    result = pdPASS;
  }
  portCLEAR_INTERRUPT_MASK_FROM_ISR(mask);
  return result;
}

/* ------------------------------------------------------------------ queries */

UBaseType_t uxQueueMessagesWaiting(const QueueHandle_t q) {
  configASSERT(q != NULL);
  taskENTER_CRITICAL();
  UBaseType_t n = q->count;
  taskEXIT_CRITICAL();
  return n;
}

UBaseType_t uxQueueMessagesWaitingFromISR(const QueueHandle_t q) {
  configASSERT(q != NULL);
  // A single read, with no mask.
  return q->count;
}

UBaseType_t uxQueueSpacesAvailable(const QueueHandle_t q) {
  configASSERT(q != NULL);
  taskENTER_CRITICAL();
  UBaseType_t n = q->length - q->count;
  taskEXIT_CRITICAL();
  return n;
}

BaseType_t xQueueIsQueueEmptyFromISR(const QueueHandle_t q) { return q->count == 0 ? pdTRUE : pdFALSE; }
BaseType_t xQueueIsQueueFullFromISR(const QueueHandle_t q) { return q->count == q->length ? pdTRUE : pdFALSE; }

/* ------------------------------------------------------------------ mutexes */

TaskHandle_t xQueueGetMutexHolder(QueueHandle_t q) {
  configASSERT(q != NULL);
  taskENTER_CRITICAL();
  TaskHandle_t holder = is_mutex(q) ? (TaskHandle_t)q->holder : NULL;
  taskEXIT_CRITICAL();
  return holder;
}

TaskHandle_t xQueueGetMutexHolderFromISR(QueueHandle_t q) {
  configASSERT(q != NULL);
  return is_mutex(q) ? (TaskHandle_t)q->holder : NULL;
}

// A nested take by the current holder only deepens the count and never blocks.
BaseType_t xQueueTakeMutexRecursive(QueueHandle_t q, TickType_t xTicksToWait) {
  configASSERT(q != NULL && q->type == queueQUEUE_TYPE_RECURSIVE_MUTEX);
  if (q->holder == pxCurrentTCB && q->holder != NULL) {
    q->recursion++;
    return pdPASS;
  }
  // The first take goes through the normal path, which sets holder and may block.
  BaseType_t result = xQueueSemaphoreTake(q, xTicksToWait);
  if (result == pdPASS) {
    q->recursion++;
  }
  return result;
}

BaseType_t xQueueGiveMutexRecursive(QueueHandle_t q) {
  configASSERT(q != NULL && q->type == queueQUEUE_TYPE_RECURSIVE_MUTEX);
  // Only the holder may give; any other caller gets pdFAIL and nothing changes.
  if (q->holder != pxCurrentTCB || q->holder == NULL) {
    return pdFAIL;
  }
  q->recursion--;
  // Example: take, take makes recursion 2; a give makes 1 and the mutex is still held; a second
  // give makes 0 and the token goes back with zero wait.
  if (q->recursion == 0) {
    (void)xQueueGenericSend(q, NULL, 0, queueSEND_TO_BACK);
  }
  return pdPASS;
}
