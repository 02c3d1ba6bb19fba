#pragma once

// A 1 KiB window of a stream: read-ahead or written bytes with a cursor.
// Invariant: position <= data_size <= STREAM_CACHE_SIZE.

#include "stream.h"

#ifdef __cplusplus
extern "C" {
#endif

#define STREAM_CACHE_SIZE 1024u

typedef struct StreamCache StreamCache;

StreamCache* stream_cache_alloc(void);
void stream_cache_free(StreamCache* cache);
/** Forgets the contents: data_size = position = 0. */
void stream_cache_drop(StreamCache* cache);
bool stream_cache_at_end(StreamCache* cache);
size_t stream_cache_size(StreamCache* cache);
size_t stream_cache_pos(StreamCache* cache);
/** Reads up to STREAM_CACHE_SIZE bytes from `stream`; position 0. */
size_t stream_cache_fill(StreamCache* cache, Stream* stream);
/** Writes the cached bytes to `stream` and drops them; true when all went. */
bool stream_cache_flush(StreamCache* cache, Stream* stream);
size_t stream_cache_read(StreamCache* cache, uint8_t* data, size_t size);
size_t stream_cache_write(StreamCache* cache, const uint8_t* data, size_t size);
/** Moves the cursor inside the cached bytes; returns how far it moved. */
int32_t stream_cache_seek(StreamCache* cache, int32_t offset);

#ifdef __cplusplus
}
#endif
