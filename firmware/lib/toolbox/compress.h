#pragma once

// Streaming decompression behind one small interface: heatshrink (LZSS) or
// gzip (deflate), reading compressed bytes through a callback.

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    CompressTypeHeatshrink = 0,
    CompressTypeGzip = 1,
} CompressType;

typedef struct {
    uint16_t window_sz2; // log2 of the window, 4..15
    uint16_t lookahead_sz2; // log2 of the look-ahead, 3..window_sz2 - 1
    uint16_t input_buffer_sz; // bytes of compressed input held at once
} CompressConfigHeatshrink;

// Container of a heatshrink file: "HSDS", a version byte (not checked), the
// window and look-ahead bits; the raw heatshrink stream follows.
#define HEATSHRINK_STREAM_MAGIC "HSDS"
typedef struct __attribute__((packed)) {
    char magic[4];
    uint8_t version;
    uint8_t window_sz2;
    uint8_t lookahead_sz2;
} HeatshrinkStreamHeader;

/** Reads up to `size` compressed bytes: the count, 0 at the end, negative on error. */
typedef int32_t (*CompressIoCallback)(void* context, uint8_t* buffer, size_t size);

typedef struct CompressStreamDecoder CompressStreamDecoder;

/** A decoder of `type`; `config` is a CompressConfigHeatshrink for
 * heatshrink (ignored for gzip). Null when the configuration is out of
 * range or zlib cannot start (logged). */
CompressStreamDecoder* compress_stream_decoder_alloc(
    CompressType type,
    const void* config,
    CompressIoCallback read_cb,
    void* read_context);

void compress_stream_decoder_free(CompressStreamDecoder* decoder);

/** Decompresses up to `size` bytes. Heatshrink gives exactly `size` or -1;
 * gzip gives fewer at the end of the stream (then 0 once its trailer was
 * checked), -1 on corrupt input or input that ends inside the stream. */
int32_t compress_stream_decoder_read(CompressStreamDecoder* decoder, uint8_t* out, size_t size);

/** Skips forward to an absolute decompressed position (never backwards). */
bool compress_stream_decoder_seek(CompressStreamDecoder* decoder, size_t position);

/** Decompressed bytes delivered so far. */
size_t compress_stream_decoder_tell(CompressStreamDecoder* decoder);

/** Back to the start of the compressed data; the caller rewinds its input. */
bool compress_stream_decoder_reset(CompressStreamDecoder* decoder);

#ifdef __cplusplus
}
#endif
