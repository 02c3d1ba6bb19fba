#pragma once

// A file stream behind a 1 KiB cache, so that small reads, line reading and
// character searches do not each become a storage request.

#include "stream.h"

#include <storage.h>

#ifdef __cplusplus
extern "C" {
#endif

Stream* buffered_file_stream_alloc(Storage* storage);
bool buffered_file_stream_open(Stream* stream, const char* path, FS_AccessMode access_mode, FS_OpenMode open_mode);
/** Writes out pending bytes and closes the file. */
bool buffered_file_stream_close(Stream* stream);
/** Writes out pending bytes. */
bool buffered_file_stream_sync(Stream* stream);
/** The error of the last operation on the file. */
FS_Error buffered_file_stream_get_error(Stream* stream);

#ifdef __cplusplus
}
#endif
