/*
 * Wraps a FreeRTOS stream buffer that is built in place inside one heap block, so the wrapper
 * pointer is also the kernel handle. Send and receive choose the interrupt or task variant of the
 * kernel call. After moving bytes, they notify any event loop linked to the buffer: In when the
 * readable bytes reach the trigger level, and Out when bytes were taken. The contract at the end
 * gives the event loop the link and a readiness level for each direction. Freeing requires that no
 * event loop item is still attached.
 */
#include "stream_buffer.h"

#include "check.h"
#include "kernel.h"

#include <FreeRTOS.h>
#include <stream_buffer.h>

#include <stdlib.h>

struct KivoStreamBuffer {
    StaticStreamBuffer_t container; // the kernel stream buffer lives here
    KivoEventLoopLink event_loop_link;
    size_t trigger_level; // bytes a blocked reader waits for
    uint8_t buffer[]; // size + 1 bytes of storage
};

// Every cast between KivoStreamBuffer* and StreamBufferHandle_t in this file depends on the kernel
// container sitting at the start of the block.
static_assert(offsetof(KivoStreamBuffer, container) == 0, "the kernel handle must be the buffer");

KivoStreamBuffer* kivo_stream_buffer_alloc(size_t size, size_t trigger_level) {
    kivo_check(size != 0);

    KivoStreamBuffer* stream_buffer =
        (KivoStreamBuffer*)calloc(1, sizeof(KivoStreamBuffer) + size + 1);
    StreamBufferHandle_t handle = xStreamBufferCreateStatic(
        size, trigger_level, stream_buffer->buffer, &stream_buffer->container);
    // The returned handle must be the block itself, because the other functions convert the
    // wrapper pointer straight into the handle.
    kivo_check(handle == (StreamBufferHandle_t)stream_buffer);
    // Kept here because send compares the readable bytes against it when deciding whether to
    // notify the loop.
    stream_buffer->trigger_level = trigger_level;

    return stream_buffer;
}

void kivo_stream_buffer_free(KivoStreamBuffer* stream_buffer) {
    kivo_check(stream_buffer);
    // The buffer must not be freed while an event loop still holds an item in either direction.
    kivo_check(stream_buffer->event_loop_link.item_in == nullptr);
    kivo_check(stream_buffer->event_loop_link.item_out == nullptr);

    // The kernel object lives inside the block, so it is deleted before the block is released.
    vStreamBufferDelete((StreamBufferHandle_t)stream_buffer);
    free(stream_buffer);
}

size_t kivo_stream_buffer_send(
    KivoStreamBuffer* stream_buffer,
    const void* data,
    size_t length,
    uint32_t timeout) {
    kivo_check(stream_buffer);

    StreamBufferHandle_t handle = (StreamBufferHandle_t)stream_buffer;
    size_t sent;
    // In an interrupt the timeout cannot be honoured. `woken` becomes true if the send unblocked a
    // higher-priority task, and the yield at the end switches to that task when the interrupt
    // exits.
    if(kivo_kernel_is_isr()) {
        BaseType_t woken = pdFALSE;
        sent = xStreamBufferSendFromISR(handle, data, length, &woken);
        portYIELD_FROM_ISR(woken);
    } else {
        sent = xStreamBufferSend(handle, data, length, timeout);
    }

    // wake a subscribed loop only as a blocked reader would wake
    if(sent > 0 &&
       kivo_stream_buffer_bytes_available(stream_buffer) >= stream_buffer->trigger_level) {
        kivo_event_loop_link_notify(&stream_buffer->event_loop_link, KivoEventLoopEventIn);
    }
    return sent;
}

size_t kivo_stream_buffer_receive(
    KivoStreamBuffer* stream_buffer,
    void* data,
    size_t length,
    uint32_t timeout) {
    kivo_check(stream_buffer);

    StreamBufferHandle_t handle = (StreamBufferHandle_t)stream_buffer;
    size_t received;
    if(kivo_kernel_is_isr()) {
        BaseType_t woken = pdFALSE;
        received = xStreamBufferReceiveFromISR(handle, data, length, &woken);
        portYIELD_FROM_ISR(woken);
    } else {
        received = xStreamBufferReceive(handle, data, length, timeout);
    }

    // Any successful read frees space, so a writer waiting through the loop is told about Out
    // regardless of how many bytes were taken.
    if(received > 0) {
        kivo_event_loop_link_notify(&stream_buffer->event_loop_link, KivoEventLoopEventOut);
    }
    return received;
}

size_t kivo_stream_buffer_bytes_available(KivoStreamBuffer* stream_buffer) {
    kivo_check(stream_buffer);
    return xStreamBufferBytesAvailable((StreamBufferHandle_t)stream_buffer);
}

size_t kivo_stream_buffer_spaces_available(KivoStreamBuffer* stream_buffer) {
    kivo_check(stream_buffer);
    return xStreamBufferSpacesAvailable((StreamBufferHandle_t)stream_buffer);
}

static KivoEventLoopLink* kivo_stream_buffer_event_loop_get_link(KivoEventLoopObject* object) {
    KivoStreamBuffer* stream_buffer = (KivoStreamBuffer*)object;
    kivo_assert(stream_buffer);
    return &stream_buffer->event_loop_link;
}

// Unlike the notification in send, readiness for In here only needs one readable byte, not the
// trigger level. Out is ready while any space remains.
static bool kivo_stream_buffer_event_loop_get_level(KivoEventLoopObject* object, KivoEventLoopEvent event) {
    KivoStreamBuffer* stream_buffer = (KivoStreamBuffer*)object;
    if(event == KivoEventLoopEventIn) {
        return kivo_stream_buffer_bytes_available(stream_buffer) > 0;
    } else if(event == KivoEventLoopEventOut) {
        return kivo_stream_buffer_spaces_available(stream_buffer) > 0;
    }
    // The contract only defines In and Out, so any other event value stops the system.
    kivo_crash();
}

const KivoEventLoopContract kivo_stream_buffer_event_loop_contract = {
    .get_link = kivo_stream_buffer_event_loop_get_link,
    .get_level = kivo_stream_buffer_event_loop_get_level,
};
