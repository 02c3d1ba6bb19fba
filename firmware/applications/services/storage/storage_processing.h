#pragma once

// What the storage thread does with each message: path resolution, the
// service's own rules, then the volume back-end. Storage thread only.

#include "storage_i.h"

void storage_processing(Storage* app, StorageMessage* message);

// Volume named by the first path component ("/ext", "/bkp"), else ST_MAX.
StorageType storage_get_type_by_path(KivoString* path);

// The volume of a path when it is ready: FSE_INVALID_NAME, FSE_NOT_READY or FSE_OK.
FS_Error storage_get_data(Storage* app, KivoString* path, StorageData** storage);

// Native path of a service path of a valid volume, built in app->path_storage.
const char* cstr_storage_path(Storage* app, StorageType type, KivoString* path);

// Expands "/data" and "/assets" with the application id of thread_id.
void storage_process_alias(Storage* app, KivoString* path, KivoThreadId thread_id, bool create_folders);

// Is one of the path's segments "." or ".."? Such paths are refused.
bool storage_path_has_dot_segment(KivoString* path);

// Turns every run of "/" into one.
void storage_path_collapse_separators(KivoString* path);

// Drops every trailing "/".
void storage_path_trim_trailing_slashes(KivoString* path);

// File-system figures of an expanded service path.
FS_Error storage_process_common_fs_info(
    Storage* app,
    KivoString* path,
    uint64_t* total_space,
    uint64_t* free_space,
    bool* is_read_only);

// Empties both scratch strings (after every message).
void storage_processing_clear_scratch(Storage* app);
