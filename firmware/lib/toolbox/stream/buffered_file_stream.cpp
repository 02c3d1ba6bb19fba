/*
 * Puts a StreamCache in front of a file stream and implements the Stream operations through it.
 * The cache holds either read-ahead bytes or written bytes not yet stored, and sync_pending tells
 * which. flush, unread and settle bring the file position back to the logical cursor before any
 * operation that goes to the file directly. tell, size and eof combine the file's position with
 * the cache's size and position, so callers see the stream as if every byte were already in the
 * file. open drops cached bytes, while close and free write pending bytes first.
 */
#include "buffered_file_stream.h"
#include "file_stream.h"
#include "stream_cache.h"
#include "stream_i.h"

#include <core/check.h>

// The cache holds either read-ahead bytes (sync_pending false: the file
// stands at the end of the cached chunk) or written bytes (sync_pending
// true: the file stands at the start of the chunk).
typedef struct {
    // Must stay the first member: the Stream* handed out is cast back to this struct.
    Stream stream_base;
    Stream* file_stream; // owned
    StreamCache* cache; // owned
    bool sync_pending; // the cache holds bytes not yet in the file
} BufferedFileStream;

static void buffered_file_stream_free(Stream* base);
static bool buffered_file_stream_eof(Stream* base);
static void buffered_file_stream_clean(Stream* base);
static bool buffered_file_stream_seek(Stream* base, int32_t offset, StreamOffset offset_type);
static size_t buffered_file_stream_tell(Stream* base);
static size_t buffered_file_stream_size(Stream* base);
static size_t buffered_file_stream_write(Stream* base, const uint8_t* data, size_t size);
static size_t buffered_file_stream_read(Stream* base, uint8_t* data, size_t size);
static bool buffered_file_stream_delete_and_insert(
    Stream* base,
    size_t delete_size,
    StreamWriteCB write_callback,
    const void* ctx);

static const StreamVTable buffered_file_stream_vtable = {
    buffered_file_stream_free,
    buffered_file_stream_eof,
    buffered_file_stream_clean,
    buffered_file_stream_seek,
    buffered_file_stream_tell,
    buffered_file_stream_size,
    buffered_file_stream_write,
    buffered_file_stream_read,
    buffered_file_stream_delete_and_insert,
};

// The file stream and the cache start closed and empty; buffered_file_stream_open opens the file.
Stream* buffered_file_stream_alloc(Storage* storage) {
    BufferedFileStream* stream = (BufferedFileStream*)malloc(sizeof(BufferedFileStream));
    stream->stream_base.vtable = &buffered_file_stream_vtable;
    stream->file_stream = file_stream_alloc(storage);
    stream->cache = stream_cache_alloc();
    stream->sync_pending = false;
    return (Stream*)stream;
}

static BufferedFileStream* buffered_file_stream_of(Stream* stream) {
    kivo_check(stream);
    // Checking the vtable makes the public calls refuse a Stream of another kind.
    kivo_check(stream->vtable == &buffered_file_stream_vtable);
    return (BufferedFileStream*)stream;
}

// Writes the pending bytes; the file then stands at the cursor.
static bool buffered_file_stream_flush(BufferedFileStream* stream) {
    // back is the cursor minus the chunk size. With 100 bytes cached and the cursor at 60 it is
    // -40, the seek that takes the file from the end of the written chunk back to the cursor.
    int32_t back = (int32_t)stream_cache_pos(stream->cache) - (int32_t)stream_cache_size(stream->cache);
    bool result = stream_cache_flush(stream->cache, stream->file_stream);
    if(result && back < 0) {
        result = stream_seek(stream->file_stream, back, StreamOffsetFromCurrent);
    }
    stream->sync_pending = false;
    return result;
}

// Gives read-ahead bytes back: the file then stands at the cursor.
static bool buffered_file_stream_unread(BufferedFileStream* stream) {
    bool result = true;
    // With the cursor at the end of the chunk, the file already stands there and no seek is
    // needed. Otherwise the unread tail becomes a negative offset: 300 bytes read ahead with the
    // cursor at 120 seeks back 180.
    if(stream_cache_pos(stream->cache) < stream_cache_size(stream->cache)) {
        int32_t back = (int32_t)stream_cache_pos(stream->cache) - (int32_t)stream_cache_size(stream->cache);
        result = stream_seek(stream->file_stream, back, StreamOffsetFromCurrent);
    }
    stream_cache_drop(stream->cache);
    return result;
}

// Brings the file to the cursor with an empty cache.
static bool buffered_file_stream_settle(BufferedFileStream* stream) {
    // The choice follows sync_pending, because the two kinds of cache contents leave the file at
    // opposite ends of the chunk.
    return stream->sync_pending ? buffered_file_stream_flush(stream) : buffered_file_stream_unread(stream);
}

bool buffered_file_stream_open(Stream* stream, const char* path, FS_AccessMode access_mode, FS_OpenMode open_mode) {
    BufferedFileStream* buffered = buffered_file_stream_of(stream);
    // Bytes cached for the previous file are dropped without being written.
    stream_cache_drop(buffered->cache);
    buffered->sync_pending = false;
    return file_stream_open(buffered->file_stream, path, access_mode, open_mode);
}

bool buffered_file_stream_close(Stream* stream) {
    BufferedFileStream* buffered = buffered_file_stream_of(stream);
    // The file is closed even when settling failed, and both steps must succeed for true.
    bool settled = buffered_file_stream_settle(buffered);
    bool closed = file_stream_close(buffered->file_stream);
    return settled && closed;
}

bool buffered_file_stream_sync(Stream* stream) {
    BufferedFileStream* buffered = buffered_file_stream_of(stream);
    return buffered->sync_pending ? buffered_file_stream_flush(buffered) : true;
}

FS_Error buffered_file_stream_get_error(Stream* stream) {
    BufferedFileStream* buffered = buffered_file_stream_of(stream);
    return file_stream_get_error(buffered->file_stream);
}

// Operations ---------------------------------------------------------------------------------

static void buffered_file_stream_free(Stream* base) {
    BufferedFileStream* stream = (BufferedFileStream*)base;
    // free cannot return the flush result; read-ahead bytes need no work because the file is
    // released anyway.
    if(stream->sync_pending) buffered_file_stream_flush(stream);
    stream_free(stream->file_stream);
    stream_cache_free(stream->cache);
    free(stream);
}

static bool buffered_file_stream_eof(Stream* base) {
    BufferedFileStream* stream = (BufferedFileStream*)base;
    if(!stream->sync_pending) {
        // In read mode the stream ends only when the cache is used up and the file itself is at
        // its end.
        return stream_cache_at_end(stream->cache) && stream_eof(stream->file_stream);
    }
    // the file stands at the start of the pending chunk
    size_t file_position = stream_tell(stream->file_stream);
    size_t file_size = stream_size(stream->file_stream);
    size_t end = file_position + stream_cache_size(stream->cache);
    // The pending chunk can run past the current file size, so the end is the larger of the two.
    // Example: a 50-byte file with the position at 40 and 30 pending bytes gives an end of 70.
    if(file_size > end) end = file_size;
    return file_position + stream_cache_pos(stream->cache) >= end;
}

static void buffered_file_stream_clean(Stream* base) {
    BufferedFileStream* stream = (BufferedFileStream*)base;
    // Pending bytes are discarded rather than written, since the file is being emptied.
    stream->sync_pending = false;
    stream_cache_drop(stream->cache);
    stream_clean(stream->file_stream);
}

static bool buffered_file_stream_seek(Stream* base, int32_t offset, StreamOffset offset_type) {
    BufferedFileStream* stream = (BufferedFileStream*)base;
    if(offset_type == StreamOffsetFromCurrent) {
        // inside the cached chunk first
        offset -= stream_cache_seek(stream->cache, offset);
        if(offset == 0) return true;
        // read-ahead: the file stands at the end of the chunk, and the
        // cursor now at its start
        if(offset < 0 && !stream->sync_pending) {
            // In read-ahead the file stands at the chunk's end, while after the in-cache move the
            // cursor stands at its start, so the chunk size is added to the backward distance.
            // Example: 200 bytes cached, cursor at 50, seek -80: the cache moves back 50, leaving
            // -30, and the file seeks -230 from the chunk end.
            offset -= (int32_t)stream_cache_size(stream->cache);
        }
    }
    // Flushing brings the file to the cursor, so the remaining from-current offset applies from
    // there without correction.
    if(stream->sync_pending) {
        if(!buffered_file_stream_flush(stream)) return false;
    } else {
        stream_cache_drop(stream->cache);
    }
    return stream_seek(stream->file_stream, offset, offset_type);
}

static size_t buffered_file_stream_tell(Stream* base) {
    BufferedFileStream* stream = (BufferedFileStream*)base;
    // With bytes pending, the file is at the chunk start, so the cursor is the file position plus
    // the cache position. With read-ahead, the file is at the chunk end, so the chunk size is
    // subtracted.
    size_t position = stream_tell(stream->file_stream) + stream_cache_pos(stream->cache);
    if(!stream->sync_pending) position -= stream_cache_size(stream->cache);
    return position;
}

static size_t buffered_file_stream_size(Stream* base) {
    BufferedFileStream* stream = (BufferedFileStream*)base;
    size_t size = stream_size(stream->file_stream);
    if(stream->sync_pending) {
        // Pending bytes may extend the file, so the size is the larger of the file size and the
        // end of the pending chunk.
        size_t end = stream_tell(stream->file_stream) + stream_cache_size(stream->cache);
        if(end > size) size = end;
    }
    return size;
}

static size_t buffered_file_stream_write(Stream* base, const uint8_t* data, size_t size) {
    BufferedFileStream* stream = (BufferedFileStream*)base;
    // Read-ahead bytes are given back first, so that the chunk being written starts at the file
    // position.
    if(!stream->sync_pending && !buffered_file_stream_unread(stream)) return 0;

    size_t done = 0;
    while(done < size) {
        done += stream_cache_write(stream->cache, data + done, size - done);
        stream->sync_pending = true;
        // A full cache (STREAM_CACHE_SIZE) is flushed before more is taken; a failed flush ends
        // the loop, and the count accepted by the cache so far is returned.
        if(stream_cache_pos(stream->cache) == STREAM_CACHE_SIZE && !buffered_file_stream_flush(stream)) break;
    }
    return done;
}

static size_t buffered_file_stream_read(Stream* base, uint8_t* data, size_t size) {
    BufferedFileStream* stream = (BufferedFileStream*)base;
    size_t done = 0;
    while(true) {
        done += stream_cache_read(stream->cache, data + done, size - done);
        if(done == size) break;
        // Pending bytes are written before a refill, because the fill replaces the cache contents
        // with bytes read from the file.
        if(stream->sync_pending && !buffered_file_stream_flush(stream)) break;
        // A fill of zero bytes means the file has nothing more, so a short count is returned.
        if(stream_cache_fill(stream->cache, stream->file_stream) == 0) break;
    }
    return done;
}

static bool buffered_file_stream_delete_and_insert(
    Stream* base,
    size_t delete_size,
    StreamWriteCB write_callback,
    const void* ctx) {
    BufferedFileStream* stream = (BufferedFileStream*)base;
    // The file stream splices at the file position, so the cache is emptied and the file brought
    // to the cursor first.
    return buffered_file_stream_settle(stream) &&
           stream_delete_and_insert(stream->file_stream, delete_size, write_callback, ctx);
}
