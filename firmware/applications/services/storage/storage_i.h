#pragma once

// The storage service object.

#include <kivo.h>

#include "storage.h"
#include "storage_glue.h"
#include "storage_message.h"

#define STORAGE_MESSAGE_QUEUE_SIZE 8
#define STORAGE_SHUTDOWN_GATE_OPEN (1UL << 0) // flag bit 1: taking messages
#define STORAGE_PATH_RESERVE 256

struct Storage {
    KivoMessageQueue* message_queue; // StorageMessage x 8
    KivoEventFlag* shutdown_gate;
    StorageData storage[ST_MAX];
    KivoPubSub* pubsub; // StorageEvent hub
    KivoString* path_aliased; // scratch, storage thread only
    KivoString* path_storage; // scratch, storage thread only
};
