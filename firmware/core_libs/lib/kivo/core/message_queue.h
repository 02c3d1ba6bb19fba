/*
 * Declares the opaque queue object and its calls; the exported contract lets an event loop watch a
 * queue for waiting messages and free space.
 */
#pragma once

// Message queues: fixed-size messages copied by value, first in first out.

#include "base.h"
#include "event_loop_link.h"

typedef struct KivoMessageQueue KivoMessageQueue;

KivoMessageQueue* kivo_message_queue_alloc(uint32_t msg_count, uint32_t msg_size);

void kivo_message_queue_free(KivoMessageQueue* queue);

KivoStatus kivo_message_queue_put(KivoMessageQueue* queue, const void* msg, uint32_t timeout);

KivoStatus kivo_message_queue_get(KivoMessageQueue* queue, void* msg, uint32_t timeout);

uint32_t kivo_message_queue_get_capacity(KivoMessageQueue* queue);

uint32_t kivo_message_queue_get_count(KivoMessageQueue* queue);

uint32_t kivo_message_queue_get_space(KivoMessageQueue* queue);

extern const KivoEventLoopContract kivo_message_queue_event_loop_contract;
