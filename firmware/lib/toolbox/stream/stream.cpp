/*
 * Dispatches each Stream operation through the stream's vtable after checking the stream pointer.
 * Line reading, character search and copying are built from those operations alone, so they work
 * on any stream kind. The helpers read in small fixed chunks on the stack and seek back over bytes
 * they read past their target, which makes them depend on the stream's from-current seek.
 */
#include "stream.h"
#include "stream_i.h"

#include <core/check.h>

#define STREAM_LINE_CHUNK 32
#define STREAM_SEARCH_CHUNK 32
#define STREAM_COPY_BUFFER 512

void stream_free(Stream* stream) {
    kivo_check(stream);
    stream->vtable->free(stream);
}

bool stream_eof(Stream* stream) {
    kivo_check(stream);
    return stream->vtable->eof(stream);
}

void stream_clean(Stream* stream) {
    kivo_check(stream);
    stream->vtable->clean(stream);
}

bool stream_seek(Stream* stream, int32_t offset, StreamOffset offset_type) {
    kivo_check(stream);
    return stream->vtable->seek(stream, offset, offset_type);
}

size_t stream_tell(Stream* stream) {
    kivo_check(stream);
    return stream->vtable->tell(stream);
}

size_t stream_size(Stream* stream) {
    kivo_check(stream);
    return stream->vtable->size(stream);
}

size_t stream_write(Stream* stream, const uint8_t* data, size_t size) {
    kivo_check(stream);
    return stream->vtable->write(stream, data, size);
}

size_t stream_read(Stream* stream, uint8_t* data, size_t size) {
    kivo_check(stream);
    return stream->vtable->read(stream, data, size);
}

bool stream_delete_and_insert(Stream* stream, size_t delete_size, StreamWriteCB write_callback, const void* ctx) {
    kivo_check(stream);
    return stream->vtable->delete_and_insert(stream, delete_size, write_callback, ctx);
}

bool stream_rewind(Stream* stream) {
    return stream_seek(stream, 0, StreamOffsetFromStart);
}

// Helpers ------------------------------------------------------------------------------

bool stream_read_line(Stream* stream, KivoString* str_result) {
    kivo_check(str_result);
    kivo_string_reset(str_result);
    uint8_t chunk[STREAM_LINE_CHUNK];
    bool line_ended = false;
    while(!line_ended) {
        size_t bytes_read = stream_read(stream, chunk, sizeof(chunk));
        if(bytes_read == 0) break;
        for(size_t i = 0; i < bytes_read; i++) {
            // Carriage returns are dropped anywhere in the line, so "a\r\n" and "a\n" give the
            // same text.
            if(chunk[i] == '\r') continue;
            if(chunk[i] != '\n') {
                kivo_string_push_back(str_result, (char)chunk[i]);
                continue;
            }
            // stand just after the line feed
            line_ended = true;
            // The chunk may hold bytes past the line feed, and seeking back by the unread count
            // leaves the cursor just after it. Example: 32 bytes read with the line feed at index
            // 9 seeks -22. The '\n' is kept in the result only when that seek succeeds.
            if(stream_seek(stream, (int32_t)(i + 1) - (int32_t)bytes_read, StreamOffsetFromCurrent)) {
                kivo_string_push_back(str_result, '\n');
            }
            break;
        }
    }
    // A blank line still gives "\n" and true. False means the stream ended with no bytes, or the
    // last line held only carriage returns.
    return !kivo_string_empty(str_result);
}

bool stream_seek_to_char_forward(Stream* stream, char c) {
    // The search starts one byte past the cursor, so a match at the cursor itself is skipped.
    if(!stream_seek(stream, 1, StreamOffsetFromCurrent)) return false;
    uint8_t chunk[STREAM_SEARCH_CHUNK];
    while(true) {
        size_t bytes_read = stream_read(stream, chunk, sizeof(chunk));
        for(size_t i = 0; i < bytes_read; i++) {
            if(chunk[i] == (uint8_t)c) {
                // Seeks back to the matching byte: a match at index 5 of 32 bytes read seeks -27.
                return stream_seek(stream, (int32_t)i - (int32_t)bytes_read, StreamOffsetFromCurrent);
            }
        }
        // A short chunk means the end of the stream was reached without a match.
        if(bytes_read < sizeof(chunk)) return false;
    }
}

bool stream_seek_to_char_backward(Stream* stream, char c) {
    size_t anchor = stream_tell(stream);
    uint8_t chunk[STREAM_SEARCH_CHUNK];
    // Scans backward in chunks of up to 32 bytes that end at the anchor; the byte at the cursor
    // itself is not examined.
    while(anchor > 0) {
        size_t count = anchor < sizeof(chunk) ? anchor : sizeof(chunk);
        anchor -= count;
        bool moved = stream_seek(stream, (int32_t)anchor, StreamOffsetFromStart);
        kivo_check(moved);
        // a card that fails to read ends the search, without a match
        size_t read = stream_read(stream, chunk, count);
        if(read != count) break;
        // Scanning from the end of the chunk finds the match nearest the cursor.
        for(size_t k = count; k-- > 0;) {
            if(chunk[k] == (uint8_t)c) {
                moved = stream_seek(stream, (int32_t)(anchor + k), StreamOffsetFromStart);
                kivo_check(moved);
                return true;
            }
        }
        if(count < sizeof(chunk)) break;
    }
    return false;
}

bool stream_seek_to_char(Stream* stream, char c, StreamDirection direction) {
    size_t position = stream_tell(stream);
    bool found = false;
    if(direction == StreamDirectionForward) {
        found = stream_seek_to_char_forward(stream, c);
    } else if(direction == StreamDirectionBackward) {
        found = stream_seek_to_char_backward(stream, c);
    }
    if(!found) {
        // When nothing is found, including for an unknown direction, the cursor goes back to where
        // the search began.
        stream_seek(stream, (int32_t)position, StreamOffsetFromStart);
    }
    return found;
}

size_t stream_copy(Stream* stream_from, Stream* stream_to, size_t size) {
    uint8_t* buffer = (uint8_t*)malloc(STREAM_COPY_BUFFER);
    size_t copied = 0;
    while(copied < size) {
        // Copies in steps of at most 512 bytes, so 1200 bytes go as 512, 512 and 176. A short read
        // or write stops the copy, and the count returned covers only the steps completed.
        size_t step = size - copied < STREAM_COPY_BUFFER ? size - copied : STREAM_COPY_BUFFER;
        if(stream_read(stream_from, buffer, step) != step) break;
        if(stream_write(stream_to, buffer, step) != step) break;
        copied += step;
    }
    free(buffer);
    return copied;
}
