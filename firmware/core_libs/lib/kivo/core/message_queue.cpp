/*
 * Wraps a FreeRTOS static queue in one heap block that holds the kernel's queue record, an
 * event-loop link and the message storage, so the object pointer is also the kernel handle. Put
 * and get use the interrupt-side kernel calls when running in an interrupt or with interrupts
 * masked. After each successful transfer they notify the link, so an event loop watching the queue
 * learns of new messages or new space. The exported contract lets that loop ask whether either
 * event currently holds. Free requires that no loop still watches the queue.
 */
#include "message_queue.h"

#include "check.h"
#include "kernel.h"

#include <FreeRTOS.h>
#include <queue.h>

#include <stdlib.h>

struct KivoMessageQueue {
    StaticQueue_t container; // the kernel queue lives here
    KivoEventLoopLink event_loop_link;
    // Kept because the kernel reports only messages waiting; get_space subtracts that from this
    // figure.
    uint32_t msg_count; // capacity in messages
    uint8_t buffer[]; // msg_count * msg_size bytes of storage
};

// Every call casts the object pointer straight to a QueueHandle_t, which is only valid while the
// kernel record sits at offset zero.
static_assert(offsetof(KivoMessageQueue, container) == 0, "the kernel handle must be the queue");

KivoMessageQueue* kivo_message_queue_alloc(uint32_t msg_count, uint32_t msg_size) {
    kivo_check(!kivo_kernel_is_irq_or_masked());
    kivo_check((msg_count > 0U) && (msg_size > 0U));
    // Rejects storage that does not fit in 32 bits: 65536 messages of 65536 bytes make 2^32 bytes
    // and stop here.
    kivo_check((uint64_t)msg_count * msg_size <= UINT32_MAX);

    // calloc zeroes the link, so item_in and item_out start null as free requires; header and
    // storage share one allocation and one free.
    KivoMessageQueue* queue =
        (KivoMessageQueue*)calloc(1, sizeof(KivoMessageQueue) + (size_t)msg_count * msg_size);
    QueueHandle_t hqueue = xQueueCreateStatic(msg_count, msg_size, queue->buffer, &queue->container);
    kivo_check(hqueue == (QueueHandle_t)queue);
    queue->msg_count = msg_count;

    return queue;
}

void kivo_message_queue_free(KivoMessageQueue* queue) {
    kivo_check(!kivo_kernel_is_irq_or_masked());
    kivo_check(queue);
    kivo_check(queue->event_loop_link.item_in == nullptr);
    kivo_check(queue->event_loop_link.item_out == nullptr);

    // The kernel's hold on the record is dropped before the memory under it is returned.
    vQueueDelete((QueueHandle_t)queue);
    free(queue);
}

KivoStatus kivo_message_queue_put(KivoMessageQueue* queue, const void* msg, uint32_t timeout) {
    kivo_check(queue);

    QueueHandle_t hqueue = (QueueHandle_t)queue;
    // Interrupt-side calls cannot block, so only a zero timeout is accepted, and a full queue
    // reports ErrorResource.
    if(kivo_kernel_is_irq_or_masked()) {
        if((msg == nullptr) || (timeout != 0U)) {
            return KivoStatusErrorParameter;
        }
        BaseType_t woken = pdFALSE;
        if(xQueueSendToBackFromISR(hqueue, msg, &woken) != pdTRUE) {
            return KivoStatusErrorResource;
        }
        // Requests a context switch on leaving the interrupt when the send woke a higher-priority
        // task.
        portYIELD_FROM_ISR(woken);
    } else {
        if(msg == nullptr) {
            return KivoStatusErrorParameter;
        }
        if(xQueueSendToBack(hqueue, msg, timeout) != pdPASS) {
            // A zero timeout is a single try, so failing it means no room rather than a timeout.
            return timeout ? KivoStatusErrorTimeout : KivoStatusErrorResource;
        }
    }

    // In: a message is now waiting for readers.
    kivo_event_loop_link_notify(&queue->event_loop_link, KivoEventLoopEventIn);
    return KivoStatusOk;
}

KivoStatus kivo_message_queue_get(KivoMessageQueue* queue, void* msg, uint32_t timeout) {
    kivo_check(queue);

    QueueHandle_t hqueue = (QueueHandle_t)queue;
    if(kivo_kernel_is_irq_or_masked()) {
        if((msg == nullptr) || (timeout != 0U)) {
            return KivoStatusErrorParameter;
        }
        BaseType_t woken = pdFALSE;
        if(xQueueReceiveFromISR(hqueue, msg, &woken) != pdPASS) {
            return KivoStatusErrorResource;
        }
        portYIELD_FROM_ISR(woken);
    } else {
        if(msg == nullptr) {
            return KivoStatusErrorParameter;
        }
        if(xQueueReceive(hqueue, msg, timeout) != pdPASS) {
            return timeout ? KivoStatusErrorTimeout : KivoStatusErrorResource;
        }
    }

    // Out: a slot has been freed for writers.
    kivo_event_loop_link_notify(&queue->event_loop_link, KivoEventLoopEventOut);
    return KivoStatusOk;
}

uint32_t kivo_message_queue_get_capacity(KivoMessageQueue* queue) {
    kivo_check(queue);
    return queue->msg_count;
}

uint32_t kivo_message_queue_get_count(KivoMessageQueue* queue) {
    kivo_check(queue);
    QueueHandle_t hqueue = (QueueHandle_t)queue;
    if(kivo_kernel_is_irq_or_masked()) {
        return (uint32_t)uxQueueMessagesWaitingFromISR(hqueue);
    }
    return (uint32_t)uxQueueMessagesWaiting(hqueue);
}

uint32_t kivo_message_queue_get_space(KivoMessageQueue* queue) {
    kivo_check(queue);
    // Capacity 8 with 3 messages waiting gives 5.
    return queue->msg_count - kivo_message_queue_get_count(queue);
}

static KivoEventLoopLink* kivo_message_queue_event_loop_get_link(KivoEventLoopObject* object) {
    KivoMessageQueue* queue = (KivoMessageQueue*)object;
    kivo_assert(queue);
    return &queue->event_loop_link;
}

static bool kivo_message_queue_event_loop_get_level(KivoEventLoopObject* object, KivoEventLoopEvent event) {
    KivoMessageQueue* queue = (KivoMessageQueue*)object;
    if(event == KivoEventLoopEventIn) {
        return kivo_message_queue_get_count(queue) > 0;
    } else if(event == KivoEventLoopEventOut) {
        return kivo_message_queue_get_space(queue) > 0;
    }
    // Only In and Out have a level; any other event ends in kivo_crash.
    kivo_crash();
}

const KivoEventLoopContract kivo_message_queue_event_loop_contract = {
    .get_link = kivo_message_queue_event_loop_get_link,
    .get_level = kivo_message_queue_event_loop_get_level,
};
