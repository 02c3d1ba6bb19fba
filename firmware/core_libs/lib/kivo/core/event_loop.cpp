/*
 * Implements the event loop that one thread owns: subscriptions to message queues, stream buffers
 * and semaphores, pending callbacks, custom event bits, stop and the run loop. Producers on any
 * thread or interrupt append work to the loop's lists inside a critical section, then set a bit in
 * the owner task's notification slot. kivo_event_loop_run sleeps on that slot until the nearer of
 * the timer and tick deadlines, then dispatches each bit it woke with. Each subscription is an
 * item held in three places: an AVL tree keyed by object address, the object's link, and the
 * waiting list while it is notified. Each pass handles at most one waiting item and runs at most
 * one timer or tick callback.
 */
#include "event_loop_i.h"

#include "check.h"
#include "critical.h"
#include "kernel.h"
#include "log.h"
#include "message_queue.h"
#include "semaphore.h"
#include "stream_buffer.h"

#include <FreeRTOS.h>
#include <task.h>

#include <stdlib.h>

#define TAG "KivoEventLoop"

/* ---------------------------------------------------------------------- */
/* Ordered map object -> item: an AVL tree threaded through the items. */

static inline KivoEventLoopItem* event_loop_tree_item(EventLoopTreeNode* node) {
    // Subtracts the member offset to get from the embedded tree node back to its item, so it is
    // valid only for nodes that are the `tree` member of a KivoEventLoopItem.
    return EVENT_LOOP_CONTAINER_OF(node, KivoEventLoopItem, tree);
}

// The key is the subscribed object's address as an integer, so the tree is ordered by address and
// each object maps to exactly one node.
static inline uintptr_t event_loop_tree_key(EventLoopTreeNode* node) {
    return (uintptr_t)event_loop_tree_item(node)->object;
}

// An empty subtree has height 0, so a leaf computes to 1.
static inline int event_loop_tree_height(const EventLoopTreeNode* node) {
    return node ? node->height : 0;
}

// Uses the children's stored heights, so children must be up to date first; rotations and balance
// therefore update from the bottom up.
static void event_loop_tree_update(EventLoopTreeNode* node) {
    int left = event_loop_tree_height(node->left);
    int right = event_loop_tree_height(node->right);
    node->height = (int8_t)((left > right ? left : right) + 1);
}

// Lifts the left child above `node`. Node takes top's right subtree as its new left and becomes
// top's right child. Node is updated before top because top's height depends on it. Requires a
// non-null left child.
static EventLoopTreeNode* event_loop_tree_rotate_right(EventLoopTreeNode* node) {
    EventLoopTreeNode* top = node->left;
    node->left = top->right;
    top->right = node;
    event_loop_tree_update(node);
    event_loop_tree_update(top);
    return top;
}

// Mirror of the right rotation: lifts the right child, node takes its left subtree, and
// node->right must be non-null.
static EventLoopTreeNode* event_loop_tree_rotate_left(EventLoopTreeNode* node) {
    EventLoopTreeNode* top = node->right;
    node->right = top->left;
    top->left = node;
    event_loop_tree_update(node);
    event_loop_tree_update(top);
    return top;
}

// Returns the new subtree root after at most one single or double rotation. Example: left height 3
// and right 1 give a balance of 2. If the left child's right side is the taller one, the child is
// first rotated left, so the final right rotation leaves both sides within one of each other.
static EventLoopTreeNode* event_loop_tree_balance(EventLoopTreeNode* node) {
    event_loop_tree_update(node);
    int balance = event_loop_tree_height(node->left) - event_loop_tree_height(node->right);
    if(balance > 1) {
        if(event_loop_tree_height(node->left->left) < event_loop_tree_height(node->left->right)) {
            node->left = event_loop_tree_rotate_left(node->left);
        }
        return event_loop_tree_rotate_right(node);
    }
    if(balance < -1) {
        if(event_loop_tree_height(node->right->right) < event_loop_tree_height(node->right->left)) {
            node->right = event_loop_tree_rotate_right(node->right);
        }
        return event_loop_tree_rotate_left(node);
    }
    return node;
}

// Descends by key and rebalances every ancestor on the way back up, returning the possibly new
// root, which the caller must store. Equal keys would go right, but subscribe checks first that
// the object is absent.
static EventLoopTreeNode* event_loop_tree_insert(EventLoopTreeNode* root, EventLoopTreeNode* node) {
    if(root == NULL) {
        node->left = NULL;
        node->right = NULL;
        node->height = 1;
        return node;
    }
    if(event_loop_tree_key(node) < event_loop_tree_key(root)) {
        root->left = event_loop_tree_insert(root->left, node);
    } else {
        root->right = event_loop_tree_insert(root->right, node);
    }
    return event_loop_tree_balance(root);
}

// A plain iterative lookup that leaves the tree unchanged and returns null when the key is absent.
static EventLoopTreeNode* event_loop_tree_find(EventLoopTreeNode* root, uintptr_t key) {
    while(root && event_loop_tree_key(root) != key) {
        root = key < event_loop_tree_key(root) ? root->left : root->right;
    }
    return root;
}

// Detaches the smallest node of a subtree into *smallest.
static EventLoopTreeNode* event_loop_tree_take_min(EventLoopTreeNode* root, EventLoopTreeNode** smallest) {
    // The minimum is the first node with no left child; its right subtree takes its place.
    if(root->left == NULL) {
        *smallest = root;
        return root->right;
    }
    root->left = event_loop_tree_take_min(root->left, smallest);
    return event_loop_tree_balance(root);
}

// Removes the node with `key`, storing it in *removed (null when absent).
static EventLoopTreeNode* event_loop_tree_remove(EventLoopTreeNode* root, uintptr_t key, EventLoopTreeNode** removed) {
    // A missing key ends in an empty subtree and reports null through *removed.
    if(root == NULL) {
        *removed = NULL;
        return NULL;
    }
    uintptr_t root_key = event_loop_tree_key(root);
    if(key < root_key) {
        root->left = event_loop_tree_remove(root->left, key, removed);
    } else if(key > root_key) {
        root->right = event_loop_tree_remove(root->right, key, removed);
    } else {
        *removed = root;
        if(root->left == NULL) return root->right;
        if(root->right == NULL) return root->left;
        // With two children, the in-order successor takes the removed node's place. Example:
        // removing 20 from 20(10, 30(25, 40)) detaches 25, which becomes the root with left 10 and
        // right 30(-, 40).
        EventLoopTreeNode* successor;
        EventLoopTreeNode* right = event_loop_tree_take_min(root->right, &successor);
        successor->left = root->left;
        successor->right = right;
        root = successor;
    }
    // Rebalances every node on the path back up, including a successor that has just become the
    // root of this subtree.
    return event_loop_tree_balance(root);
}

/* ---------------------------------------------------------------------- */
/* Owner and notifications */

void event_loop_check_owner(const KivoEventLoop* loop) {
    // Crashes on a null loop or on a call from any thread other than the one that allocated the
    // loop.
    kivo_check(loop);
    kivo_check(loop->thread_id == kivo_thread_get_current_id());
}

void event_loop_notify_owner(const KivoEventLoop* loop, uint32_t flags) {
    // The owner's thread id is used directly as its FreeRTOS task handle.
    TaskHandle_t task = (TaskHandle_t)loop->thread_id;
    // Interrupt context, or a context with interrupts masked, must use the FromISR variant.
    // eSetBits ORs the flags in, so several notifications before the owner wakes merge into a
    // single wake-up with every bit set.
    if(kivo_kernel_is_irq_or_masked()) {
        BaseType_t woken = pdFALSE;
        xTaskNotifyIndexedFromISR(task, KIVO_EVENT_LOOP_NOTIFY_INDEX, flags, eSetBits, &woken);
        portYIELD_FROM_ISR(woken);
    } else {
        xTaskNotifyIndexed(task, KIVO_EVENT_LOOP_NOTIFY_INDEX, flags, eSetBits);
    }
}

// In a critical section: queue the item unless it already waits.
static void event_loop_item_queue(KivoEventLoopItem* item) {
    // Notifying an unsubscribed item here would queue it onto no loop.
    kivo_assert(item->owner);
    // A non-null `next` marks list membership, so a second notification before the item is
    // processed does not queue it twice.
    if(!event_loop_list_contains(&item->waiting)) {
        event_loop_list_push_back(&item->owner->waiting_list, &item->waiting);
    }
}

void kivo_event_loop_link_notify(KivoEventLoopLink* link, KivoEventLoopEvent event) {
    kivo_assert(link);

    // The item and its owner are read together inside the critical section, because unsubscribe
    // clears the link inside one too. The task notification is sent only after leaving it.
    KivoEventLoop* owner = NULL;
    KIVO_CRITICAL_ENTER();
    KivoEventLoopItem* item = NULL;
    // In wins when both bits are set, and an event with neither bit crashes.
    if(event & KivoEventLoopEventIn) {
        item = link->item_in;
    } else if(event & KivoEventLoopEventOut) {
        item = link->item_out;
    } else {
        kivo_crash();
    }
    // A null item means nobody subscribed to that direction, so nothing is sent.
    if(item) {
        event_loop_item_queue(item);
        owner = item->owner;
    }
    KIVO_CRITICAL_EXIT();

    if(owner) event_loop_notify_owner(owner, KivoEventLoopFlagEvent);
}

/* ---------------------------------------------------------------------- */
/* Lifetime */

KivoEventLoop* kivo_event_loop_alloc(void) {
    // The calling thread becomes the owner, and its id later doubles as the task handle for
    // notifications.
    KivoThread* thread = kivo_thread_get_current();
    KivoThreadId thread_id = kivo_thread_get_id(thread);

    KivoEventLoop* loop = (KivoEventLoop*)malloc(sizeof(KivoEventLoop));
    loop->thread_id = thread_id;
    loop->state = KivoEventLoopStateStopped;
    event_loop_list_init(&loop->waiting_list);
    event_loop_list_init(&loop->pending_queue);
    event_loop_timer_init(loop);

    // start from a clean notification slot
    xTaskNotifyStateClearIndexed(NULL, KIVO_EVENT_LOOP_NOTIFY_INDEX);
    // The state clear drops any pending notification, and this clears all 32 value bits, so stale
    // flags in slot 2 cannot wake the first run.
    ulTaskNotifyValueClearIndexed(NULL, KIVO_EVENT_LOOP_NOTIFY_INDEX, 0xFFFFFFFFU);

    // An existing signal callback is kept. The flag records that this loop installed its own, for
    // kivo_event_loop_free.
    if(kivo_thread_get_signal_callback(thread) == NULL) {
        kivo_thread_set_signal_callback(thread, kivo_event_loop_signal_callback, loop);
        loop->signal_callback_installed = true;
    }
    return loop;
}

void kivo_event_loop_free(KivoEventLoop* loop) {
    event_loop_check_owner(loop);
    kivo_check(loop->state == KivoEventLoopStateStopped);

    KivoThread* thread = kivo_thread_get_current();
    // Only removes the callback if it is still this loop's; a callback that replaced it is left
    // alone.
    if(loop->signal_callback_installed && kivo_thread_get_signal_callback(thread) == kivo_event_loop_signal_callback) {
        kivo_thread_set_signal_callback(thread, NULL, NULL);
    }

    // apply what is queued; a timer left running would fire into freed memory
    event_loop_process_timer_queue(loop);
    kivo_check(event_loop_list_is_empty(&loop->timer_list));
    kivo_check(event_loop_list_is_empty(&loop->waiting_list));
    // an object still subscribed would keep a link into the freed loop
    kivo_check(loop->tree == NULL);

    // pending callbacks are dropped without a call
    EventLoopListNode* node;
    while((node = event_loop_list_pop_front(&loop->pending_queue)) != NULL) {
        free(EVENT_LOOP_CONTAINER_OF(node, EventLoopPending, link));
    }

    uint32_t flags = 0;
    // A timeout of 0 polls without blocking and clears every loop bit on the way out. A bit still
    // set means a notification arrived that no run handled.
    xTaskNotifyWaitIndexed(KIVO_EVENT_LOOP_NOTIFY_INDEX, 0, KIVO_EVENT_LOOP_FLAG_ALL, &flags, 0);
    if(flags & KIVO_EVENT_LOOP_FLAG_ALL) {
        kivo_log_print_format(KivoLogLevelDebug, TAG, "Some events were not processed: 0x%lx", (unsigned long)flags);
    }

    free(loop);
}

/* ---------------------------------------------------------------------- */
/* Subscriptions */

static void event_loop_object_subscribe(
    KivoEventLoop* loop,
    KivoEventLoopObject* object,
    const KivoEventLoopContract* contract,
    KivoEventLoopEvent event,
    KivoEventLoopEventCallback callback,
    void* context) {
    // Registers one item in the tree, in the object's link and possibly in the waiting list, all
    // inside one critical section so a notifying interrupt sees a consistent item.
    event_loop_check_owner(loop);
    kivo_check(object);
    kivo_assert(contract);
    kivo_check(callback);

    // allocated before the critical section: the heap must not run inside one
    KivoEventLoopItem* item = (KivoEventLoopItem*)malloc(sizeof(KivoEventLoopItem));
    item->owner = loop;
    item->event = event;
    item->object = object;
    item->contract = contract;
    item->callback = callback;
    item->callback_context = context;

    bool queued = false;
    KIVO_CRITICAL_ENTER();
    // Subscribing the same object twice to this loop crashes. The link checks below also refuse a
    // second subscriber in the same direction from any loop.
    kivo_check(event_loop_tree_find(loop->tree, (uintptr_t)object) == NULL);
    loop->tree = event_loop_tree_insert(loop->tree, &item->tree);

    KivoEventLoopLink* link = contract->get_link(object);
    // Only the direction bits choose the link slot, and exactly one of In or Out is accepted.
    KivoEventLoopEvent direction = (KivoEventLoopEvent)(event & KivoEventLoopEventMask);
    if(direction == KivoEventLoopEventIn) {
        kivo_check(link->item_in == NULL);
        link->item_in = item;
    } else if(direction == KivoEventLoopEventOut) {
        kivo_check(link->item_out == NULL);
        link->item_out = item;
    } else {
        kivo_crash();
    }

    // what arrived before the subscription is not missed
    if(!(event & KivoEventLoopEventFlagEdge) && contract->get_level(object, direction)) {
        event_loop_item_queue(item);
        queued = true;
    }
    KIVO_CRITICAL_EXIT();

    // Sent after the critical section, as in kivo_event_loop_link_notify.
    if(queued) event_loop_notify_owner(loop, KivoEventLoopFlagEvent);
}

void kivo_event_loop_subscribe_message_queue(
    KivoEventLoop* loop,
    KivoMessageQueue* message_queue,
    KivoEventLoopEvent event,
    KivoEventLoopEventCallback callback,
    void* context) {
    // Each primitive supplies its own contract, which tells the loop where the link sits inside
    // the object and how to read its level.
    event_loop_object_subscribe(
        loop, message_queue, &kivo_message_queue_event_loop_contract, event, callback, context);
}

void kivo_event_loop_subscribe_stream_buffer(
    KivoEventLoop* loop,
    KivoStreamBuffer* stream_buffer,
    KivoEventLoopEvent event,
    KivoEventLoopEventCallback callback,
    void* context) {
    event_loop_object_subscribe(
        loop, stream_buffer, &kivo_stream_buffer_event_loop_contract, event, callback, context);
}

void kivo_event_loop_subscribe_semaphore(
    KivoEventLoop* loop,
    KivoSemaphore* semaphore,
    KivoEventLoopEvent event,
    KivoEventLoopEventCallback callback,
    void* context) {
    event_loop_object_subscribe(
        loop, semaphore, &kivo_semaphore_event_loop_contract, event, callback, context);
}

void kivo_event_loop_unsubscribe(KivoEventLoop* loop, KivoEventLoopObject* object) {
    event_loop_check_owner(loop);
    kivo_check(object);

    bool release = false;
    KIVO_CRITICAL_ENTER();
    EventLoopTreeNode* node;
    // Removing by address both finds and detaches the item; an object that is not subscribed
    // crashes at the next check.
    loop->tree = event_loop_tree_remove(loop->tree, (uintptr_t)object, &node);
    kivo_check(node);
    KivoEventLoopItem* item = event_loop_tree_item(node);
    kivo_check(item->owner == loop);

    KivoEventLoopLink* link = item->contract->get_link(object);
    // The direction recorded at subscription time picks which link slot to clear.
    if((item->event & KivoEventLoopEventMask) == KivoEventLoopEventIn) {
        kivo_check(link->item_in == item);
        link->item_in = NULL;
    } else {
        kivo_check(link->item_out == item);
        link->item_out = NULL;
    }

    // Also leaves the waiting list, so a notification that arrived earlier is not delivered after
    // unsubscribing.
    if(event_loop_list_contains(&item->waiting)) event_loop_list_remove(&item->waiting);

    // still running its callback? released when the callback returns
    if(loop->current_item == item) {
        // A null owner tells event_loop_process_waiting_list to free the item once the callback
        // returns. Freeing it here would leave that pass working on freed memory.
        item->owner = NULL;
    } else {
        release = true;
    }
    KIVO_CRITICAL_EXIT();

    // The item is freed outside the critical section, where the heap may run.
    if(release) free(item);
}

/* ---------------------------------------------------------------------- */
/* Custom events, pending callbacks, stop, signals */

void kivo_event_loop_set_custom_event_callback(
    KivoEventLoop* loop,
    KivoEventLoopCustomCallback callback,
    void* context) {
    event_loop_check_owner(loop);
    kivo_check(callback);

    // These fields are read only by event_loop_process_custom on the owner thread.
    loop->custom.callback = callback;
    loop->custom.context = context;

    // deliver what was raised before
    KIVO_CRITICAL_ENTER();
    // Only reads the bits; they are cleared when event_loop_process_custom delivers them.
    bool raised = loop->custom.events != 0;
    KIVO_CRITICAL_EXIT();
    if(raised) event_loop_notify_owner(loop, KivoEventLoopFlagCustom);
}

void kivo_event_loop_set_custom_event(KivoEventLoop* loop, uint32_t events) {
    kivo_check(loop);

    KIVO_CRITICAL_ENTER();
    // Bits accumulate until delivered. Raising 0x1 and then 0x4 before the loop runs yields one
    // callback with 0x5.
    loop->custom.events |= events;
    KIVO_CRITICAL_EXIT();

    event_loop_notify_owner(loop, KivoEventLoopFlagCustom);
}

void kivo_event_loop_pend_callback(KivoEventLoop* loop, KivoEventLoopPendingCallback callback, void* context) {
    kivo_check(loop);
    kivo_check(callback);
    // Interrupts are refused because this call allocates from the heap.
    kivo_check(!kivo_kernel_is_isr());

    EventLoopPending* pending = (EventLoopPending*)malloc(sizeof(EventLoopPending));
    pending->callback = callback;
    pending->context = context;

    KIVO_CRITICAL_ENTER();
    // FIFO order: callbacks run in the order they were pended.
    event_loop_list_push_back(&loop->pending_queue, &pending->link);
    KIVO_CRITICAL_EXIT();

    event_loop_notify_owner(loop, KivoEventLoopFlagPending);
}

void kivo_event_loop_stop(KivoEventLoop* loop) {
    kivo_check(loop);
    // Only sets the stop bit. The run loop tests it first and returns before handling any other
    // bit of the same wake-up.
    event_loop_notify_owner(loop, KivoEventLoopFlagStop);
}

bool kivo_event_loop_signal_callback(uint32_t signal, void* arg, void* context) {
    KIVO_UNUSED(arg);
    kivo_assert(context);
    KivoEventLoop* loop = (KivoEventLoop*)context;

    // Returns true for the exit signal and false for every other signal.
    if(signal == KivoSignalExit) {
        kivo_event_loop_stop(loop);
        return true;
    }
    return false;
}

/* ---------------------------------------------------------------------- */
/* Run loop */

// One waiting item per pass.
static void event_loop_process_waiting_list(KivoEventLoop* loop) {
    // The pop is done inside a critical section because interrupts push onto the same list; the
    // callback itself runs outside it.
    KIVO_CRITICAL_ENTER();
    EventLoopListNode* node = event_loop_list_pop_front(&loop->waiting_list);
    KIVO_CRITICAL_EXIT();
    if(node == NULL) return;

    KivoEventLoopItem* item = EVENT_LOOP_CONTAINER_OF(node, KivoEventLoopItem, waiting);
    KivoEventLoopEvent direction = (KivoEventLoopEvent)(item->event & KivoEventLoopEventMask);
    KivoEventLoopProcessStatus status = KivoEventLoopProcessStatusComplete;

    // current_item lets kivo_event_loop_unsubscribe, whether called from the callback or from the
    // Once branch below, defer freeing this item.
    loop->current_item = item;
    // a one-shot subscription is gone before its callback runs
    if(item->event & KivoEventLoopEventFlagOnce) {
        kivo_event_loop_unsubscribe(loop, item->object);
    }

    // An edge item is called once per notification, without checking the level.
    if(item->event & KivoEventLoopEventFlagEdge) {
        item->callback(item->object, item->callback_context);
    } else if(item->contract->get_level(item->object, direction)) {
        item->callback(item->object, item->callback_context);
        // the callback may have unsubscribed, and released, its object
        if(item->owner && item->contract->get_level(item->object, direction)) {
            // The level still holds, so the item goes to the back of the waiting list and other
            // items get a turn first.
            status = KivoEventLoopProcessStatusIncomplete;
        }
    }
    loop->current_item = NULL;

    // Releases any item unsubscribed during this pass, including every Once item, because its
    // unsubscribe ran while it was current_item.
    if(item->owner == NULL) status = KivoEventLoopProcessStatusFreeLater;

    if(status == KivoEventLoopProcessStatusIncomplete) {
        __KivoCriticalInfo requeue = __kivo_critical_enter();
        event_loop_item_queue(item);
        __kivo_critical_exit(requeue);
    } else if(status == KivoEventLoopProcessStatusFreeLater) {
        free(item);
    }

    // the next item in the next pass, after timers, tick and the other flags
    __KivoCriticalInfo check = __kivo_critical_enter();
    bool more = !event_loop_list_is_empty(&loop->waiting_list);
    __kivo_critical_exit(check);
    // The bit has to be raised again because the wait cleared all bits on wake-up. Without it, the
    // remaining items would sit until some unrelated notification arrived.
    if(more) event_loop_notify_owner(loop, KivoEventLoopFlagEvent);
}

static void event_loop_process_pending(KivoEventLoop* loop) {
    // Each entry is popped and freed before its callback runs. Entries pended meanwhile, even by
    // the callbacks themselves, run in the same drain, since it repeats until the queue is empty.
    for(;;) {
        KIVO_CRITICAL_ENTER();
        EventLoopListNode* node = event_loop_list_pop_front(&loop->pending_queue);
        KIVO_CRITICAL_EXIT();
        if(node == NULL) break;
        EventLoopPending* pending = EVENT_LOOP_CONTAINER_OF(node, EventLoopPending, link);
        KivoEventLoopPendingCallback callback = pending->callback;
        void* context = pending->context;
        free(pending);
        callback(context);
    }
}

static void event_loop_process_custom(KivoEventLoop* loop) {
    if(loop->custom.callback == NULL) return; // the bits stay accumulated

    KIVO_CRITICAL_ENTER();
    // The bits are taken and zeroed in one critical section, so bits raised during the callback
    // are kept for the next delivery.
    uint32_t events = loop->custom.events;
    loop->custom.events = 0;
    KIVO_CRITICAL_EXIT();

    loop->custom.callback(events, loop->custom.context);
}

void kivo_event_loop_run(KivoEventLoop* loop) {
    event_loop_check_owner(loop);

    // Restarts the tick phase from now, so time spent stopped does not count as missed intervals.
    event_loop_tick_prepare(loop);
    loop->state = KivoEventLoopStateRunning;

    for(;;) {
        uint32_t timer_wait = event_loop_get_timer_wait_time(loop);
        uint32_t tick_wait = event_loop_get_tick_wait_time(loop);
        // Sleeps until the nearest deadline. Example: a timer due in 30 ticks and a tick due in 10
        // give a sleep of 10.
        uint32_t sleep = timer_wait < tick_wait ? timer_wait : tick_wait;

        uint32_t flags = 0;
        // Clears every loop bit on exit, so each bit set during the wait is seen exactly once. A
        // handler that leaves work behind must set its bit again.
        if(xTaskNotifyWaitIndexed(
               KIVO_EVENT_LOOP_NOTIFY_INDEX, 0, KIVO_EVENT_LOOP_FLAG_ALL, &flags, sleep) == pdTRUE) {
            if(flags & KivoEventLoopFlagStop) {
                loop->state = KivoEventLoopStateStopped;
                return;
            }
            if(flags & KivoEventLoopFlagEvent) event_loop_process_waiting_list(loop);
            // Timer requests are applied before expired timers are checked below, so a stop or
            // free queued before this wake-up takes effect first.
            if(flags & KivoEventLoopFlagTimer) event_loop_process_timer_queue(loop);
            if(flags & KivoEventLoopFlagPending) event_loop_process_pending(loop);
            if(flags & KivoEventLoopFlagCustom) event_loop_process_custom(loop);
        }

        // A timer callback and the tick never run in the same pass. After a timer fires, a due
        // tick gets a zero wait on the next pass and runs then, unless another timer is also due.
        if(!event_loop_process_expired_timers(loop)) {
            event_loop_process_tick(loop);
        }
    }
}
