// The storage service: its object, its thread and its power-off hook.

#include "storage.h"

#include <stdlib.h>

#include <kivo_hal_rtc.h>
#include <power_service/power.h>

#include "storage_i.h"
#include "storage_posix_api.h"
#include "storage_processing.h"
#include "storages/storage_ext.h"

// Builds the storage service object and runs its thread. storage_srv allocates the object,
// publishes it under the storage record, then loops taking messages off the queue and passing each
// to storage_processing, so every volume operation runs on this one thread. A power shutdown event
// becomes storage_common_shutdown, which posts a command to the same queue and waits for it to be
// served. The shutdown gate flag is set in storage_app_alloc, and the loop waits on it without
// clearing it, so the loop only blocks once that flag is cleared.
#define TAG "Storage"

// Runs on the publisher's thread. Only shutdown events are acted on, and the context is the
// service object registered in storage_app_alloc.
static void storage_power_pubsub_callback(const void* message, void* context) {
    kivo_check(message);
    kivo_check(context);
    const PowerEvent* event = (const PowerEvent*)message;
    if(event->type == PowerEventShutdown) {
        storage_common_shutdown((Storage*)context);
    }
}

Storage* storage_app_alloc(void) {
    Storage* app = (Storage*)malloc(sizeof(Storage));
    // Each queue element is a whole StorageMessage copied in by value. The data and return
    // pointers inside it point into the sender's stack, which stays valid because the sender
    // blocks until its message is served.
    app->message_queue = kivo_message_queue_alloc(STORAGE_MESSAGE_QUEUE_SIZE, sizeof(StorageMessage));
    app->shutdown_gate = kivo_event_flag_alloc();
    kivo_event_flag_set(app->shutdown_gate, STORAGE_SHUTDOWN_GATE_OPEN);
    app->pubsub = kivo_pubsub_alloc();
    app->path_aliased = kivo_string_alloc();
    app->path_storage = kivo_string_alloc();

    // sync open files before power-off; waits for the power service's record
    Power* power = (Power*)kivo_record_open(RECORD_POWER);
    kivo_pubsub_subscribe(power_get_pubsub(power), storage_power_pubsub_callback, app);
    kivo_record_close(RECORD_POWER);

    kivo_string_reserve(app->path_aliased, STORAGE_PATH_RESERVE);
    kivo_string_reserve(app->path_storage, STORAGE_PATH_RESERVE);

    // Every volume starts not ready, with an RTC timestamp, before its back-end is attached.
    for(size_t type = 0; type < ST_MAX; type++) {
        storage_data_init(&app->storage[type]);
        storage_data_timestamp(&app->storage[type]);
    }

    // this order makes "/bkp" the FAT volume "0:/" and "/ext" the volume "1:/"
    storage_ext_init(&app->storage[ST_BKP], 0);
    storage_ext_init(&app->storage[ST_EXT], 1);
    app->storage[ST_BKP].read_only = false;
    app->storage[ST_EXT].read_only = false;

    storage_ext_start(app);

    storage_posix_api_init(app);
    return app;
}

int32_t storage_srv(void* p) {
    (void)p;
    Storage* app = storage_app_alloc();
    kivo_record_create(RECORD_STORAGE, app);

    StorageMessage message;
    while(true) {
        // closed for good by the shutdown command
        kivo_event_flag_wait(
            app->shutdown_gate,
            STORAGE_SHUTDOWN_GATE_OPEN,
            KivoFlagWaitAll | KivoFlagNoClear,
            KivoWaitForever);
        if(kivo_message_queue_get(app->message_queue, &message, KivoWaitForever) == KivoStatusOk) {
            storage_processing(app, &message);
        }
    }
    return 0;
}
