/*
 * Keeps subscriptions in a singly linked list, newest at the head, guarded by one normal mutex.
 * Subscribe pushes at the head and unsubscribe unlinks by walking pointers to slots. Publish walks
 * the list under the same lock and calls each callback in turn. Subscription nodes are allocated
 * outside the lock and freed only after they are unlinked.
 */
#include "pubsub.h"

#include "check.h"
#include "mutex.h"

#include <stdlib.h>

struct KivoPubSubSubscription {
    KivoPubSubCallback callback;
    void* callback_context;
    KivoPubSubSubscription* next; // older subscription
};

struct KivoPubSub {
    KivoPubSubSubscription* items; // newest first
    KivoMutex* mutex;
};

// Waits without limit, and any status other than Ok is fatal, so the hub cannot be used from an
// interrupt.
static void pubsub_lock(KivoPubSub* pubsub) {
    kivo_check(kivo_mutex_acquire(pubsub->mutex, KivoWaitForever) == KivoStatusOk);
}

static void pubsub_unlock(KivoPubSub* pubsub) {
    kivo_check(kivo_mutex_release(pubsub->mutex) == KivoStatusOk);
}

KivoPubSub* kivo_pubsub_alloc(void) {
    KivoPubSub* pubsub = (KivoPubSub*)malloc(sizeof(KivoPubSub));
    pubsub->mutex = kivo_mutex_alloc(KivoMutexTypeNormal);
    return pubsub;
}

void kivo_pubsub_free(KivoPubSub* pubsub) {
    kivo_check(pubsub);
    kivo_check(pubsub->items == NULL);
    kivo_mutex_free(pubsub->mutex);
    free(pubsub);
}

KivoPubSubSubscription* kivo_pubsub_subscribe(KivoPubSub* pubsub, KivoPubSubCallback callback, void* callback_context) {
    kivo_check(pubsub);
    kivo_check(callback);

    KivoPubSubSubscription* subscription = (KivoPubSubSubscription*)malloc(sizeof(KivoPubSubSubscription));
    subscription->callback = callback;
    subscription->callback_context = callback_context;

    pubsub_lock(pubsub);
    subscription->next = pubsub->items;
    pubsub->items = subscription;
    pubsub_unlock(pubsub);

    return subscription;
}

void kivo_pubsub_unsubscribe(KivoPubSub* pubsub, KivoPubSubSubscription* subscription) {
    kivo_assert(pubsub);
    kivo_assert(subscription);

    pubsub_lock(pubsub);
    // Walking the address of each link lets the same code unlink the head or an inner node.
    KivoPubSubSubscription** slot = &pubsub->items;
    while(*slot && *slot != subscription) slot = &(*slot)->next;
    bool found = *slot != NULL;
    if(found) *slot = subscription->next;
    pubsub_unlock(pubsub);

    // not a subscription of this hub
    kivo_check(found);
    // Freed after unlocking: it is already unlinked, and a publish holds the lock while walking,
    // so no walk can still reach it.
    free(subscription);
}

void kivo_pubsub_publish(KivoPubSub* pubsub, void* message) {
    kivo_check(pubsub);

    pubsub_lock(pubsub);
    for(KivoPubSubSubscription* item = pubsub->items; item; item = item->next) {
        item->callback(message, item->callback_context);
    }
    pubsub_unlock(pubsub);
}
