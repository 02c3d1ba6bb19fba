#pragma once

// TAR archives on the storage service: unpacking into a folder, plain or
// through a heatshrink or gzip decompressor, with a per-entry filter.

#include <stdbool.h>
#include <stdint.h>

#include <core/string.h>
#include <storage.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TarArchive TarArchive;

typedef enum {
    TarOpenModeRead = 'r', // plain TAR
    TarOpenModeWrite = 'w',
    TarOpenModeReadHeatshrink = 'h', // heatshrink in the "HSDS" container
    TarOpenModeReadGzip = 'g',
    TarOpenModeReadAuto = 'a', // detected from the first bytes
} TarOpenMode;

/** Called for each entry before it is unpacked; false skips the entry. */
typedef bool (*tar_unpack_file_cb)(const char* name, bool is_directory, void* context);

/** May rewrite the name of a file before it is joined to the destination. */
typedef void (*TarArchiveNameConverter)(KivoString* name);

TarArchive* tar_archive_alloc(Storage* storage);
/** Closes the archive if open and releases everything. */
void tar_archive_free(TarArchive* archive);

bool tar_archive_open(TarArchive* archive, const char* path, TarOpenMode mode);

void tar_archive_set_file_callback(TarArchive* archive, tar_unpack_file_cb callback, void* context);

/** Bytes of the archive file read so far and its size (compressed or not);
 * false when the archive is open for writing. Either pointer may be null. */
bool tar_archive_get_read_progress(TarArchive* archive, int32_t* processed, int32_t* total);

/** Unpacks every entry below `destination`. Entries whose names would leave
 * the destination ("/abs", "a/../../x") fail the unpack. */
bool tar_archive_unpack_to(TarArchive* archive, const char* destination, TarArchiveNameConverter converter);

#ifdef __cplusplus
}
#endif
