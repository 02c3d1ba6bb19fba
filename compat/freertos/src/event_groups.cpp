/*
 * Event groups: 24 usable event bits (the top 8 bits of an EventBits_t are
 * the kernel's). Waiting tasks are kept in the order they started waiting;
 * setting bits wakes every waiter whose condition now holds, and the bits
 * those waiters asked to clear are cleared after all of them were seen.
 */
#include <string.h>

#include "FreeRTOS.h"
#include "event_groups.h"
#include "kernel_private.h"

// Top byte of an EventBits_t, kept for the kernel. Each public entry asserts that callers leave it
// clear, and group_block masks it out of what it returns.
#define eventBITS_CONTROL_BYTES 0xff000000UL
// These flag bits are this file's own encoding of the xClearOnExit and xWaitForAllBits arguments,
// stored per waiter in ulEventWaitFlags.
#define eventWAIT_CLEAR_ON_EXIT 0x01u
#define eventWAIT_FOR_ALL_BITS 0x02u

// Laid over a caller-supplied StaticEventGroup_t, so nothing is allocated and the size check below
// must hold.
struct EventGroupDef_t {
  EventBits_t bits;    // current event bits
  KernelList waiters;  // blocked tasks, in the order they started waiting
};

static_assert(sizeof(EventGroupDef_t) <= sizeof(StaticEventGroup_t), "StaticEventGroup_t too small");

namespace {

// Tests whether the bits meet a wait. Example: with bits 0x05 and wait 0x06, wait-for-all gives
// 0x04 != 0x06, so false; wait-for-any gives 0x04 != 0, so true.
bool satisfied(EventBits_t bits, EventBits_t wait, uint32_t flags) {
  return (flags & eventWAIT_FOR_ALL_BITS) ? (bits & wait) == wait : (bits & wait) != 0;
}

// Sets bits and wakes the waiters they satisfy; in a critical section.
BaseType_t group_set(EventGroupDef_t* g, EventBits_t bits) {
  BaseType_t yield = pdFALSE;
  EventBits_t clear_after = 0;
  g->bits |= bits;
  // The walk runs from the head (end.next) back to the sentinel. next is read before the task is
  // unblocked, so the walk does not rely on this item's links afterwards.
  KernelListItem* item = g->waiters.end.next;
  while (item != &g->waiters.end) {
    KernelListItem* next = item->next;
    TCB_t* t = (TCB_t*)item->owner;
    // Each waiter is tested against the full accumulated bits, not bits already reduced by earlier
    // waiters' clear requests. So two waiters that both ask to clear the same bit are both woken.
    if (satisfied(g->bits, t->ulEventWaitBits, t->ulEventWaitFlags)) {
      if (t->ulEventWaitFlags & eventWAIT_CLEAR_ON_EXIT) {
        clear_after |= t->ulEventWaitBits;
      }
      // The woken task takes this snapshot in group_block instead of re-reading g->bits, which
      // will by then have lost the clear-on-exit bits.
      t->ulEventResult = g->bits;
      t->ucEventSatisfied = pdTRUE;
      // yield records whether any woken waiter outranks the running task, so the caller yields
      // once, after the walk.
      if (xTaskUnblock(t)) {
        yield = pdTRUE;
      }
    }
    item = next;
  }
  // Clearing happens once, after every waiter was seen, so list order does not decide who gets a
  // bit. Example: bit 0x1 is set, A waits on 0x1 with clear and B waits on 0x1 without; both wake,
  // then 0x1 is cleared.
  g->bits &= ~clear_after;
  return yield;
}

// Blocks the running task on the group, then returns the bits that ended the
// wait, or on a time-out the bits then (clearing them if they now satisfy).
EventBits_t group_block(EventGroupDef_t* g, EventBits_t wait, uint32_t flags, TickType_t ticks) {
  // Precondition: called inside a critical section, with the condition unmet. Leaving the section
  // lets the switch away happen; the section is re-entered once the task runs again.
  TCB_t* t = pxCurrentTCB;
  t->ulEventWaitBits = wait;
  t->ulEventWaitFlags = flags;
  // Reset so that a leftover pdTRUE from an earlier wait is not mistaken for a wake-up; only
  // group_set and vEventGroupDelete set it.
  t->ucEventSatisfied = pdFALSE;
  vTaskPlaceOnUnorderedEventList(&g->waiters, ticks);
  taskEXIT_CRITICAL();

  taskENTER_CRITICAL();
  EventBits_t result;
  if (t->ucEventSatisfied) {
    result = t->ulEventResult;
  } else {
    // Not woken by group_set, so the time-out ended the wait. The bits may still meet the wait by
    // now, and then the clear-on-exit request is honoured here.
    result = g->bits;
    if (satisfied(result, wait, flags) && (flags & eventWAIT_CLEAR_ON_EXIT)) {
      g->bits &= ~wait;
    }
  }
  t->ucEventSatisfied = pdFALSE;
  taskEXIT_CRITICAL();
  return result & ~eventBITS_CONTROL_BYTES;
}

}  // namespace

EventGroupHandle_t xEventGroupCreateStatic(StaticEventGroup_t* pxEventGroupBuffer) {
  configASSERT(pxEventGroupBuffer != NULL);
  if (pxEventGroupBuffer == NULL) {
    return NULL;
  }
  // The buffer is reused in place: memset zeroes the bits, and klist_init turns the waiter list
  // into an empty ring around its sentinel.
  EventGroupDef_t* g = (EventGroupDef_t*)pxEventGroupBuffer;
  memset(g, 0, sizeof *g);
  klist_init(&g->waiters);
  return g;
}

EventBits_t xEventGroupWaitBits(EventGroupHandle_t g, const EventBits_t uxBitsToWaitFor,
                                const BaseType_t xClearOnExit, const BaseType_t xWaitForAllBits,
                                TickType_t xTicksToWait) {
  configASSERT(g != NULL);
  configASSERT((uxBitsToWaitFor & eventBITS_CONTROL_BYTES) == 0);
  configASSERT(uxBitsToWaitFor != 0);
  // Blocking needs the scheduler to switch tasks, so while it is suspended only a zero-tick poll
  // is allowed.
  configASSERT(!(xTaskGetSchedulerState() == taskSCHEDULER_SUSPENDED && xTicksToWait != 0));
  uint32_t flags = (xClearOnExit ? eventWAIT_CLEAR_ON_EXIT : 0u) | (xWaitForAllBits ? eventWAIT_FOR_ALL_BITS : 0u);
  taskENTER_CRITICAL();
  // The caller gets the bits as they were before any clear, so it sees what met its wait.
  EventBits_t current = g->bits;
  if (satisfied(current, uxBitsToWaitFor, flags)) {
    if (xClearOnExit) {
      g->bits &= ~uxBitsToWaitFor;
    }
    taskEXIT_CRITICAL();
    return current;
  }
  // Zero ticks is a poll: the current bits, which do not meet the wait, are returned without
  // blocking.
  if (xTicksToWait == 0) {
    taskEXIT_CRITICAL();
    return current;
  }
  // The critical section entered above is still held here; group_block is the one that leaves it.
  return group_block(g, uxBitsToWaitFor, flags, xTicksToWait);
}

EventBits_t xEventGroupSetBits(EventGroupHandle_t g, const EventBits_t uxBitsToSet) {
  configASSERT(g != NULL);
  configASSERT((uxBitsToSet & eventBITS_CONTROL_BYTES) == 0);
  taskENTER_CRITICAL();
  // The control byte is masked off again, so it stays unset even in builds with assertions off.
  if (group_set(g, uxBitsToSet & ~eventBITS_CONTROL_BYTES)) {
    portYIELD_WITHIN_API();
  }
  // Read after group_set, so bits cleared for woken clear-on-exit waiters are already missing from
  // the result.
  EventBits_t result = g->bits;
  taskEXIT_CRITICAL();
  return result;
}

EventBits_t xEventGroupClearBits(EventGroupHandle_t g, const EventBits_t uxBitsToClear) {
  configASSERT(g != NULL);
  configASSERT((uxBitsToClear & eventBITS_CONTROL_BYTES) == 0);
  taskENTER_CRITICAL();
  EventBits_t before = g->bits;
  g->bits &= ~uxBitsToClear;
  taskEXIT_CRITICAL();
  return before;
}

EventBits_t xEventGroupSync(EventGroupHandle_t g, const EventBits_t uxBitsToSet,
                            const EventBits_t uxBitsToWaitFor, TickType_t xTicksToWait) {
  configASSERT(g != NULL);
  configASSERT(((uxBitsToSet | uxBitsToWaitFor) & eventBITS_CONTROL_BYTES) == 0);
  configASSERT(uxBitsToWaitFor != 0);
  taskENTER_CRITICAL();
  EventBits_t original = g->bits;
  // Setting this task's bits can wake tasks already waiting in the sync. Those tasks registered
  // with clear-on-exit, so group_set may clear bits here.
  BaseType_t yield = group_set(g, uxBitsToSet);
  // The test uses original | uxBitsToSet, not g->bits, because group_set may already have cleared
  // them. Example: wait 0x7, original 0x3, set 0x4 gives 0x7, so the rendezvous is complete.
  if (((original | uxBitsToSet) & uxBitsToWaitFor) == uxBitsToWaitFor) {
    // The rendezvous is complete: everyone's bits are cleared.
    EventBits_t result = original | uxBitsToSet;
    // Clears the rendezvous bits whether or not group_set already did.
    g->bits &= ~uxBitsToWaitFor;
    if (yield) {
      portYIELD_WITHIN_API();
    }
    taskEXIT_CRITICAL();
    return result;
  }
  // No wait requested: the bits are returned as they stand, including the ones this task just set.
  if (xTicksToWait == 0) {
    EventBits_t result = g->bits;
    if (yield) {
      portYIELD_WITHIN_API();
    }
    taskEXIT_CRITICAL();
    return result;
  }
  // Registers with wait-for-all and clear-on-exit, the same flags as the other sync participants.
  return group_block(g, uxBitsToWaitFor, eventWAIT_CLEAR_ON_EXIT | eventWAIT_FOR_ALL_BITS, xTicksToWait);
}

EventBits_t xEventGroupGetBitsFromISR(EventGroupHandle_t g) {
  configASSERT(g != NULL);
  // Masking kernel interrupts keeps this read consistent with task-level writers inside critical
  // sections.
  UBaseType_t mask = portSET_INTERRUPT_MASK_FROM_ISR();
  EventBits_t bits = g->bits;
  portCLEAR_INTERRUPT_MASK_FROM_ISR(mask);
  return bits;
}

void vEventGroupDelete(EventGroupHandle_t g) {
  configASSERT(g != NULL);
  taskENTER_CRITICAL();
  BaseType_t yield = pdFALSE;
  // Each waiter is released with result 0 and ucEventSatisfied set, so its group_block returns 0
  // and never reads the group. The loop ends only as unblocking takes each head off the waiter
  // list.
  while (g->waiters.count > 0) {
    TCB_t* t = (TCB_t*)klist_head_owner(&g->waiters);
    t->ulEventResult = 0;
    t->ucEventSatisfied = pdTRUE;
    yield = xTaskUnblock(t) || yield;
  }
  if (yield) {
    portYIELD_WITHIN_API();
  }
  taskEXIT_CRITICAL();
}

// Has the signature of a function pended through the timer service, so the set runs later in the
// timer task rather than in the interrupt.
void vEventGroupSetBitsCallback(void* pvEventGroup, uint32_t ulBitsToSet) {
  (void)xEventGroupSetBits((EventGroupHandle_t)pvEventGroup, (EventBits_t)ulBitsToSet);
}

void vEventGroupClearBitsCallback(void* pvEventGroup, uint32_t ulBitsToClear) {
  (void)xEventGroupClearBits((EventGroupHandle_t)pvEventGroup, (EventBits_t)ulBitsToClear);
}

#if configUSE_TIMERS == 1 && INCLUDE_xTimerPendFunctionCall == 1

// No bits change inside the ISR. The return value tells whether the deferred call could be posted,
// and pxHigherPriorityTaskWoken is handed on to that post.
BaseType_t xEventGroupSetBitsFromISR(EventGroupHandle_t g, const EventBits_t uxBitsToSet,
                                     BaseType_t* pxHigherPriorityTaskWoken) {
  configASSERT((uxBitsToSet & eventBITS_CONTROL_BYTES) == 0);
  return xTimerPendFunctionCallFromISR(vEventGroupSetBitsCallback, g, (uint32_t)uxBitsToSet,
                                       pxHigherPriorityTaskWoken);
}

BaseType_t xEventGroupClearBitsFromISR(EventGroupHandle_t g, const EventBits_t uxBitsToClear) {
  configASSERT((uxBitsToClear & eventBITS_CONTROL_BYTES) == 0);
  return xTimerPendFunctionCallFromISR(vEventGroupClearBitsCallback, g, (uint32_t)uxBitsToClear, NULL);
}

#endif
