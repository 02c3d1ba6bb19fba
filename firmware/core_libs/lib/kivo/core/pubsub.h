#pragma once

// Publish/subscribe hub: a service tells any number of listeners about its
// events. Callbacks run in the publisher's thread with the hub's mutex held:
// they must be short and must not subscribe, unsubscribe or publish on the
// same hub.

#include "base.h"

typedef struct KivoPubSub KivoPubSub;

typedef struct KivoPubSubSubscription KivoPubSubSubscription;

// Called with the published message (read-only) and the subscriber's context.
typedef void (*KivoPubSubCallback)(const void* message, void* context);

KivoPubSub* kivo_pubsub_alloc(void);

// The hub must have no subscriptions left.
void kivo_pubsub_free(KivoPubSub* pubsub);

// Adds a subscription; it is called before every earlier one. The result is
// the handle for unsubscribing.
KivoPubSubSubscription* kivo_pubsub_subscribe(KivoPubSub* pubsub, KivoPubSubCallback callback, void* callback_context);

// Removes a subscription of this hub; an unknown one is fatal.
void kivo_pubsub_unsubscribe(KivoPubSub* pubsub, KivoPubSubSubscription* subscription);

// Calls every subscription, newest first, in the calling thread.
void kivo_pubsub_publish(KivoPubSub* pubsub, void* message);
