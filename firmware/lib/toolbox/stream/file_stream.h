#pragma once

// A stream over one file of the storage service.

#include "stream.h"

#include <storage.h>

#ifdef __cplusplus
extern "C" {
#endif

/** A closed file stream; the storage must outlive it. */
Stream* file_stream_alloc(Storage* storage);
bool file_stream_open(Stream* stream, const char* path, FS_AccessMode access_mode, FS_OpenMode open_mode);
bool file_stream_close(Stream* stream);
/** The error of the last operation on the file. */
FS_Error file_stream_get_error(Stream* stream);

#ifdef __cplusplus
}
#endif
