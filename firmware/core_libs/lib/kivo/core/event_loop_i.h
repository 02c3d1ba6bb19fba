#pragma once

// Internals shared by the event loop's modules (event_loop, event_loop_timer,
// event_loop_tick).

#include "event_loop.h"

#include "thread.h"

// Notification bits in slot 2 of the owner task.
typedef enum {
    KivoEventLoopFlagEvent = (1U << 0), // the waiting list has items
    KivoEventLoopFlagStop = (1U << 1),
    KivoEventLoopFlagTimer = (1U << 2), // timer requests queued
    KivoEventLoopFlagPending = (1U << 3), // pending callbacks queued
    KivoEventLoopFlagCustom = (1U << 4),
} KivoEventLoopFlag;

#define KIVO_EVENT_LOOP_FLAG_ALL                                                             \
    (KivoEventLoopFlagEvent | KivoEventLoopFlagStop | KivoEventLoopFlagTimer |               \
     KivoEventLoopFlagPending | KivoEventLoopFlagCustom)

// The owner task's notification slot the loop sleeps on.
#define KIVO_EVENT_LOOP_NOTIFY_INDEX 2

#define KIVO_EVENT_LOOP_WAIT_FOREVER 0xFFFFFFFFU

typedef enum {
    KivoEventLoopProcessStatusComplete = 0, // nothing more to do
    KivoEventLoopProcessStatusIncomplete = 1, // the level still holds: queue it again
    KivoEventLoopProcessStatusFreeLater = 2, // unsubscribed meanwhile: release it now
} KivoEventLoopProcessStatus;

typedef enum {
    KivoEventLoopTimerRequestNone = 0,
    KivoEventLoopTimerRequestStart = 1,
    KivoEventLoopTimerRequestStop = 2,
    KivoEventLoopTimerRequestFree = 3,
} KivoEventLoopTimerRequest;

// Intrusive circular list: a node not in any list has both links null, and
// a list is a sentinel node whose links point at itself when empty.
typedef struct EventLoopListNode {
    struct EventLoopListNode* prev;
    struct EventLoopListNode* next;
} EventLoopListNode;

// Node of the ordered map of subscriptions (an AVL tree keyed by the
// object's address), embedded in the item.
typedef struct EventLoopTreeNode {
    struct EventLoopTreeNode* left; // smaller addresses
    struct EventLoopTreeNode* right; // larger addresses
    int8_t height; // 1 for a leaf
} EventLoopTreeNode;

struct KivoEventLoopItem {
    KivoEventLoop* owner; // null once unsubscribed while its callback runs
    KivoEventLoopEvent event; // direction and flags
    KivoEventLoopObject* object;
    const KivoEventLoopContract* contract;
    KivoEventLoopEventCallback callback;
    void* callback_context;
    EventLoopListNode waiting; // links in the waiting list, null when not queued
    EventLoopTreeNode tree; // links in the loop's map
};

struct KivoEventLoopTimer {
    KivoEventLoop* owner;
    KivoEventLoopTimerCallback callback;
    void* context;
    uint32_t interval; // ticks, in force since the last applied start
    uint32_t start_time; // tick count when armed
    uint32_t next_interval; // interval for the next start
    EventLoopListNode timer_list; // links in the active list
    EventLoopListNode timer_queue; // links in the request queue
    uint8_t request; // KivoEventLoopTimerRequest
    bool active;
    bool periodic;
};

typedef struct EventLoopPending {
    EventLoopListNode link; // first member: the node is the pending entry
    KivoEventLoopPendingCallback callback;
    void* context;
} EventLoopPending;

typedef struct {
    uint32_t interval; // ticks, 0 when off
    uint32_t prev_time; // tick count of the last call (or of the start)
    KivoEventLoopTickCallback callback;
    void* callback_context;
} EventLoopTick;

typedef struct {
    uint32_t events; // accumulated bits, changed in critical sections
    KivoEventLoopCustomCallback callback;
    void* context;
} EventLoopCustom;

struct KivoEventLoop {
    KivoThreadId thread_id; // owner, fixed at allocation
    volatile KivoEventLoopState state;
    KivoEventLoopItem* volatile current_item; // item whose callback runs, else null
    EventLoopTreeNode* tree; // root of the map object -> item
    EventLoopListNode waiting_list; // items with a notified event, oldest first
    EventLoopListNode timer_list; // active timers by remaining time
    EventLoopListNode timer_queue; // timers with a pending request, oldest first
    EventLoopListNode pending_queue; // EventLoopPending, oldest first
    EventLoopTick tick;
    EventLoopCustom custom;
    bool signal_callback_installed; // the owner's signal callback is ours
};

#define EVENT_LOOP_CONTAINER_OF(pointer, type, member) \
    ((type*)((uint8_t*)(pointer) - offsetof(type, member)))

static inline void event_loop_list_init(EventLoopListNode* list) {
    list->prev = list;
    list->next = list;
}

static inline bool event_loop_list_is_empty(const EventLoopListNode* list) {
    return list->next == list;
}

static inline bool event_loop_list_contains(const EventLoopListNode* node) {
    return node->next != NULL;
}

static inline void event_loop_list_insert_after(EventLoopListNode* at, EventLoopListNode* node) {
    node->prev = at;
    node->next = at->next;
    at->next->prev = node;
    at->next = node;
}

static inline void event_loop_list_push_back(EventLoopListNode* list, EventLoopListNode* node) {
    event_loop_list_insert_after(list->prev, node);
}

static inline void event_loop_list_remove(EventLoopListNode* node) {
    node->prev->next = node->next;
    node->next->prev = node->prev;
    node->prev = NULL;
    node->next = NULL;
}

static inline EventLoopListNode* event_loop_list_pop_front(EventLoopListNode* list) {
    if(event_loop_list_is_empty(list)) return NULL;
    EventLoopListNode* node = list->next;
    event_loop_list_remove(node);
    return node;
}

// Owner-thread check of every call but stop, custom events and notification.
void event_loop_check_owner(const KivoEventLoop* loop);

// Sets loop flags on the owner task, from a thread or an interrupt.
void event_loop_notify_owner(const KivoEventLoop* loop, uint32_t flags);

// Timers (event_loop_timer.cpp)
void event_loop_timer_init(KivoEventLoop* loop);
void event_loop_process_timer_queue(KivoEventLoop* loop);
uint32_t event_loop_get_timer_wait_time(const KivoEventLoop* loop);
// Runs at most one expired timer; true when a callback ran.
bool event_loop_process_expired_timers(KivoEventLoop* loop);

// Tick (event_loop_tick.cpp)
void event_loop_tick_prepare(KivoEventLoop* loop);
uint32_t event_loop_get_tick_wait_time(const KivoEventLoop* loop);
void event_loop_process_tick(KivoEventLoop* loop);
