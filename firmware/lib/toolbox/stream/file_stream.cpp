/*
 * Implements the Stream operations over one File from the storage service, mostly as direct calls
 * that use the File's position as the stream cursor. Seeks are bounded to 0 through the file size:
 * an out-of-range target lands at the nearest bound and the seek fails. delete_and_insert rebuilds
 * the file through a scratch file. The bytes before the cursor, the caller's new bytes and the
 * bytes after the deleted span are copied into the scratch file, which is then copied back over
 * the original and truncated.
 */
#include "file_stream.h"
#include "stream_i.h"

#include <core/check.h>

// Prefix, extension and folder of the scratch file of delete-and-insert.
#define FILE_STREAM_SCRATCH_DIR STORAGE_EXT_PATH_PREFIX
// Passed to storage_get_next_filename for the scratch file's name, with 255 as the name length
// limit.
#define FILE_STREAM_SCRATCH_NAME ".scratch"
#define FILE_STREAM_SCRATCH_EXTENSION ".pad"
#define FILE_STREAM_SCRATCH_NAME_MAX 255

typedef struct {
    Stream stream_base;
    Storage* storage; // not owned
    File* file; // owned
} FileStream;

static void file_stream_free(Stream* base);
static bool file_stream_eof(Stream* base);
static void file_stream_clean(Stream* base);
static bool file_stream_seek(Stream* base, int32_t offset, StreamOffset offset_type);
static size_t file_stream_tell(Stream* base);
static size_t file_stream_size(Stream* base);
static size_t file_stream_write(Stream* base, const uint8_t* data, size_t size);
static size_t file_stream_read(Stream* base, uint8_t* data, size_t size);
static bool file_stream_delete_and_insert(
    Stream* base,
    size_t delete_size,
    StreamWriteCB write_callback,
    const void* ctx);

static const StreamVTable file_stream_vtable = {
    file_stream_free,
    file_stream_eof,
    file_stream_clean,
    file_stream_seek,
    file_stream_tell,
    file_stream_size,
    file_stream_write,
    file_stream_read,
    file_stream_delete_and_insert,
};

Stream* file_stream_alloc(Storage* storage) {
    // The storage is kept for delete-and-insert, whose scratch file is allocated on the same
    // service.
    kivo_check(storage);
    FileStream* stream = (FileStream*)malloc(sizeof(FileStream));
    stream->stream_base.vtable = &file_stream_vtable;
    stream->storage = storage;
    stream->file = storage_file_alloc(storage);
    return (Stream*)stream;
}

static FileStream* file_stream_of(Stream* stream) {
    kivo_check(stream);
    kivo_check(stream->vtable == &file_stream_vtable);
    return (FileStream*)stream;
}

bool file_stream_open(Stream* stream, const char* path, FS_AccessMode access_mode, FS_OpenMode open_mode) {
    FileStream* file_stream = file_stream_of(stream);
    return storage_file_open(file_stream->file, path, access_mode, open_mode);
}

bool file_stream_close(Stream* stream) {
    FileStream* file_stream = file_stream_of(stream);
    return storage_file_close(file_stream->file);
}

FS_Error file_stream_get_error(Stream* stream) {
    FileStream* file_stream = file_stream_of(stream);
    return storage_file_get_error(file_stream->file);
}

// Operations -----------------------------------------------------------------------------

static void file_stream_free(Stream* base) {
    FileStream* stream = (FileStream*)base;
    storage_file_free(stream->file);
    free(stream);
}

static bool file_stream_eof(Stream* base) {
    FileStream* stream = (FileStream*)base;
    return storage_file_eof(stream->file);
}

static void file_stream_clean(Stream* base) {
    FileStream* stream = (FileStream*)base;
    // clean rewinds and truncates, leaving an empty file with the cursor at 0.
    storage_file_seek(stream->file, 0, true);
    storage_file_truncate(stream->file);
}

static bool file_stream_seek(Stream* base, int32_t offset, StreamOffset offset_type) {
    FileStream* stream = (FileStream*)base;
    // The target is computed in int64_t, so a negative offset or a size plus an offset cannot wrap
    // before the range checks.
    int64_t target;
    switch(offset_type) {
    case StreamOffsetFromStart:
        target = offset;
        break;
    case StreamOffsetFromEnd:
        target = (int64_t)storage_file_size(stream->file) + offset;
        break;
    case StreamOffsetFromCurrent:
        target = (int64_t)storage_file_tell(stream->file) + offset;
        break;
    // An unknown offset type rewinds and fails.
    default:
        storage_file_seek(stream->file, 0, true);
        return false;
    }

    // Example: at position 10, a seek of -20 from current gives -10, so the file goes to 0 and
    // false is returned.
    if(target < 0) {
        storage_file_seek(stream->file, 0, true);
        return false;
    }
    uint64_t size = storage_file_size(stream->file);
    // A target past the end stops the file at its end and fails, so a seek never grows the file.
    if((uint64_t)target > size) {
        storage_file_seek(stream->file, (uint32_t)size, true);
        return false;
    }
    return storage_file_seek(stream->file, (uint32_t)target, true);
}

static size_t file_stream_tell(Stream* base) {
    FileStream* stream = (FileStream*)base;
    return (size_t)storage_file_tell(stream->file);
}

static size_t file_stream_size(Stream* base) {
    FileStream* stream = (FileStream*)base;
    return (size_t)storage_file_size(stream->file);
}

static size_t file_stream_write(Stream* base, const uint8_t* data, size_t size) {
    FileStream* stream = (FileStream*)base;
    return storage_file_write(stream->file, data, size);
}

static size_t file_stream_read(Stream* base, uint8_t* data, size_t size) {
    FileStream* stream = (FileStream*)base;
    return storage_file_read(stream->file, data, size);
}

// Delete and insert --------------------------------------------------------------------------

// The steps after the scratch file is open; any failure ends the chain.
static bool file_stream_splice(
    Stream* source,
    Stream* scratch,
    size_t delete_size,
    StreamWriteCB write_callback,
    const void* ctx) {
    // everything before the position
    size_t current_position = stream_tell(source);
    size_t file_size = stream_size(source);
    // Refused so that file_size - current_position below cannot wrap.
    if(current_position > file_size) return false;
    if(!stream_rewind(source)) return false;
    // The prefix is copied from the start, which leaves the source cursor back at the old
    // position.
    if(stream_copy(source, scratch, current_position) != current_position) return false;

    size_t size_to_delete = file_size - current_position;
    // The deletion is capped at what follows the cursor: with a 100-byte file, the cursor at 90
    // and a delete of 50, only 10 bytes are deleted and 0 remain to copy after.
    if(delete_size < size_to_delete) size_to_delete = delete_size;
    size_t size_to_copy_after = file_size - current_position - size_to_delete;

    // the new bytes
    if(write_callback && !write_callback(scratch, ctx)) return false;
    // The position just after the new bytes becomes the cursor of the result.
    size_t new_position = stream_tell(scratch);

    // everything after the deleted span
    if(!stream_seek(source, (int32_t)size_to_delete, StreamOffsetFromCurrent)) return false;
    if(stream_copy(source, scratch, size_to_copy_after) != size_to_copy_after) return false;

    // back into the source, which ends where the new contents end
    size_t new_file_size = stream_size(scratch);
    if(!stream_rewind(scratch) || !stream_rewind(source)) return false;
    if(stream_copy(scratch, source, new_file_size) != new_file_size) return false;
    // The rebuilt contents may be shorter than the old file, so whatever lies past the copy is cut
    // off. The cast holds because the source here is always a FileStream.
    if(!storage_file_truncate(((FileStream*)source)->file)) return false;
    // Example: a 100-byte file, cursor 40, delete 10, insert 25: the scratch file holds 40 + 25 +
    // 50 = 115 bytes, and the cursor ends at 65.
    return stream_seek(source, (int32_t)new_position, StreamOffsetFromStart);
}

static bool file_stream_delete_and_insert(
    Stream* base,
    size_t delete_size,
    StreamWriteCB write_callback,
    const void* ctx) {
    FileStream* stream = (FileStream*)base;
    Stream* scratch = file_stream_alloc(stream->storage);
    KivoString* scratch_name = kivo_string_alloc();
    // Looks for a free scratch name in the scratch folder; FSOM_CREATE_NEW below then fails rather
    // than reuse an existing file.
    storage_get_next_filename(
        stream->storage,
        FILE_STREAM_SCRATCH_DIR,
        FILE_STREAM_SCRATCH_NAME,
        FILE_STREAM_SCRATCH_EXTENSION,
        scratch_name,
        FILE_STREAM_SCRATCH_NAME_MAX);
    KivoString* scratch_path = kivo_string_alloc_printf(
        FILE_STREAM_SCRATCH_DIR "/%s" FILE_STREAM_SCRATCH_EXTENSION, kivo_string_get_cstr(scratch_name));

    bool result = file_stream_open(scratch, kivo_string_get_cstr(scratch_path), FSAM_READ_WRITE, FSOM_CREATE_NEW) &&
                  file_stream_splice((Stream*)stream, scratch, delete_size, write_callback, ctx);

    // The scratch stream is freed and its file removed whether or not the splice succeeded.
    stream_free(scratch);
    storage_common_remove(stream->storage, kivo_string_get_cstr(scratch_path));
    kivo_string_free(scratch_path);
    kivo_string_free(scratch_name);
    return result;
}
