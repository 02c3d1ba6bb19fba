// STAND-IN for the power service (see power_standin.h).
// Stand-in. Removed by: the power service (charger driver, battery state).

#include "power_standin.h"

#include <stdlib.h>

#include <kivo.h>
#include <core/api_lock.h>
#include <core/pubsub.h>
#include <core/record.h>

// What the stand-in's thread serves.
typedef enum {
    PowerStandinMessageShutdown,
} PowerStandinMessageType;

typedef struct {
    PowerStandinMessageType type;
    KivoApiLock lock; // set when served
} PowerStandinMessage;

struct Power {
    KivoPubSub* event_pubsub; // PowerEvent hub
    KivoMessageQueue* message_queue; // PowerStandinMessage x 4
};

KivoPubSub* power_get_pubsub(Power* power) {
    kivo_check(power);
    return power->event_pubsub;
}

void power_standin_shutdown(Power* power) {
    kivo_check(power);
    PowerStandinMessage message = {PowerStandinMessageShutdown, api_lock_alloc_locked()};
    kivo_check(kivo_message_queue_put(power->message_queue, &message, KivoWaitForever) == KivoStatusOk);
    api_lock_wait_unlock_and_free(message.lock);
}

int32_t power_srv_app(void* p) {
    (void)p;
    // one per run, in the stand-in's own memory (not the host heap, which a
    // run's end would leak)
    static Power standin_power;
    Power* power = &standin_power;
    power->event_pubsub = kivo_pubsub_alloc();
    power->message_queue = kivo_message_queue_alloc(4, sizeof(PowerStandinMessage));
    kivo_record_create(RECORD_POWER, power);

    PowerStandinMessage message;
    while(true) {
        if(kivo_message_queue_get(power->message_queue, &message, KivoWaitForever) != KivoStatusOk) continue;
        if(message.type == PowerStandinMessageShutdown) {
            PowerEvent event = {PowerEventShutdown};
            kivo_pubsub_publish(power->event_pubsub, &event);
        }
        api_lock_unlock(message.lock);
    }
    return 0;
}
