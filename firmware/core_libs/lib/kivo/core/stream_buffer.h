#pragma once

// Stream buffers: bytes from a single writer to a single reader. A reader
// blocked in receive wakes when at least the trigger level is available.

#include "base.h"
#include "event_loop_link.h"

typedef struct KivoStreamBuffer KivoStreamBuffer;

KivoStreamBuffer* kivo_stream_buffer_alloc(size_t size, size_t trigger_level);

void kivo_stream_buffer_free(KivoStreamBuffer* stream_buffer);

// Bytes copied, possibly fewer than `length`; `timeout` is ignored in interrupts.
size_t kivo_stream_buffer_send(KivoStreamBuffer* stream_buffer, const void* data, size_t length, uint32_t timeout);

size_t kivo_stream_buffer_receive(KivoStreamBuffer* stream_buffer, void* data, size_t length, uint32_t timeout);

size_t kivo_stream_buffer_bytes_available(KivoStreamBuffer* stream_buffer);

size_t kivo_stream_buffer_spaces_available(KivoStreamBuffer* stream_buffer);

extern const KivoEventLoopContract kivo_stream_buffer_event_loop_contract;
