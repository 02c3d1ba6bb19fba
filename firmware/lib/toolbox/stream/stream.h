#pragma once

// Byte streams with a positioned cursor: a table of operations behind one
// front API, with helpers for lines, character search, copying and
// replacing a span in the middle of a stream.

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include <core/string.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct Stream Stream;

typedef enum {
    StreamOffsetFromCurrent = 0,
    StreamOffsetFromStart = 1,
    StreamOffsetFromEnd = 2,
} StreamOffset;

typedef enum {
    StreamDirectionForward = 0,
    StreamDirectionBackward = 1,
} StreamDirection;

/** Writes the bytes to insert into `stream`; false fails the operation. */
typedef bool (*StreamWriteCB)(Stream* stream, const void* context);

/** Releases the stream and everything it owns. */
void stream_free(Stream* stream);
bool stream_eof(Stream* stream);
/** Empties the stream: length 0, position 0. */
void stream_clean(Stream* stream);
bool stream_seek(Stream* stream, int32_t offset, StreamOffset offset_type);
size_t stream_tell(Stream* stream);
size_t stream_size(Stream* stream);
size_t stream_write(Stream* stream, const uint8_t* data, size_t size);
size_t stream_read(Stream* stream, uint8_t* data, size_t size);
/** Replaces `delete_size` bytes at the position (fewer at the end) by what
 * `write_callback` writes (null: pure deletion); the position ends just
 * after the inserted bytes. */
bool stream_delete_and_insert(Stream* stream, size_t delete_size, StreamWriteCB write_callback, const void* ctx);

/** Seeks to the start. */
bool stream_rewind(Stream* stream);

/** Reads one line into `str_result`: carriage returns are dropped, the
 * line feed is kept, the stream stands after it. False when nothing was read. */
bool stream_read_line(Stream* stream, KivoString* str_result);

/** Moves to the next `c` after the position (forward) or the last one before
 * it (backward). The character under the cursor is never matched. On failure
 * the position is unchanged. */
bool stream_seek_to_char(Stream* stream, char c, StreamDirection direction);
bool stream_seek_to_char_forward(Stream* stream, char c);
bool stream_seek_to_char_backward(Stream* stream, char c);

/** Copies up to `size` bytes in steps of 512; returns the bytes of the
 * completed steps (a short last step is not counted). */
size_t stream_copy(Stream* stream_from, Stream* stream_to, size_t size);

#ifdef __cplusplus
}
#endif
