/*
 * Keeps a bounded in-memory window of bytes from a Stream, with a cursor inside it.
 * stream_cache_fill loads a window from the stream's position. Reads and seeks then move only
 * within the loaded bytes. Writes fill the window, and stream_cache_flush pushes it back and
 * empties it. Every entry point except alloc, free and drop first checks the position and size
 * invariant.
 */
#include "stream_cache.h"

#include <core/check.h>

struct StreamCache {
    uint8_t data[STREAM_CACHE_SIZE];
    size_t data_size; // bytes valid in data
    size_t position; // cursor inside data
};

static void stream_cache_check(const StreamCache* cache) {
    kivo_check(cache);
    kivo_check(cache->position <= cache->data_size && cache->data_size <= STREAM_CACHE_SIZE);
}

StreamCache* stream_cache_alloc(void) {
    return (StreamCache*)malloc(sizeof(StreamCache));
}

void stream_cache_free(StreamCache* cache) {
    kivo_check(cache);
    free(cache);
}

void stream_cache_drop(StreamCache* cache) {
    kivo_check(cache);
    cache->data_size = 0;
    cache->position = 0;
}

bool stream_cache_at_end(StreamCache* cache) {
    stream_cache_check(cache);
    return cache->position == cache->data_size;
}

size_t stream_cache_size(StreamCache* cache) {
    stream_cache_check(cache);
    return cache->data_size;
}

size_t stream_cache_pos(StreamCache* cache) {
    stream_cache_check(cache);
    return cache->position;
}

// Replaces whatever was cached. A read at the stream's end gives 0 bytes, leaving the cache empty
// and at its end.
size_t stream_cache_fill(StreamCache* cache, Stream* stream) {
    kivo_check(cache);
    size_t read = stream_read(stream, cache->data, STREAM_CACHE_SIZE);
    kivo_check(read <= STREAM_CACHE_SIZE);
    cache->data_size = read;
    cache->position = 0;
    return read;
}

// The cache is dropped even after a short write, so the unwritten bytes are lost and only the
// false result reports it.
bool stream_cache_flush(StreamCache* cache, Stream* stream) {
    stream_cache_check(cache);
    size_t size = cache->data_size;
    size_t written = stream_write(stream, cache->data, size);
    stream_cache_drop(cache);
    return written == size;
}

// Clamps to the bytes left. With data_size 100, position 90 and size 20, 10 bytes are copied and
// position becomes 100.
size_t stream_cache_read(StreamCache* cache, uint8_t* data, size_t size) {
    stream_cache_check(cache);
    size_t available = cache->data_size - cache->position;
    if(size > available) size = available;
    memcpy(data, cache->data + cache->position, size);
    cache->position += size;
    return size;
}

size_t stream_cache_write(StreamCache* cache, const uint8_t* data, size_t size) {
    stream_cache_check(cache);
    // Room is measured to the buffer's capacity, not to data_size, so writing overwrites cached
    // bytes and then extends them. At position 1000, 24 of 50 bytes fit.
    size_t room = STREAM_CACHE_SIZE - cache->position;
    if(size > room) size = room;
    memcpy(cache->data + cache->position, data, size);
    cache->position += size;
    if(cache->position > cache->data_size) cache->data_size = cache->position;
    return size;
}

// Clamps the move to [0, data_size]. At position 10 with offset -15, it returns -10 and leaves
// position 0.
int32_t stream_cache_seek(StreamCache* cache, int32_t offset) {
    stream_cache_check(cache);
    if(offset > 0) {
        int32_t room = (int32_t)(cache->data_size - cache->position);
        if(offset > room) offset = room;
    } else if(offset < 0) {
        int32_t back = -(int32_t)cache->position;
        if(offset < back) offset = back;
    }
    cache->position = (size_t)((int32_t)cache->position + offset);
    return offset;
}
