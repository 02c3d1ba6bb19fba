#pragma once

// Per-volume state of the service: status, the open-file registry, the
// read-only flag and the change time stamp. Used on the storage thread only.

#include <stdint.h>

#include <kivo.h>
#include <core/string.h>

#include "filesystem_api_internal.h"

typedef enum {
    ST_BKP = 0, // "/bkp"
    ST_EXT = 1, // "/ext"
    ST_MAX = 2, // no volume; also the count
} StorageType;

typedef enum {
    StorageStatusOK = 0,
    StorageStatusNotReady = 1,
    StorageStatusNotMounted = 2,
    StorageStatusNoFS = 3,
    StorageStatusNotAccessible = 4,
    StorageStatusErrorInternal = 5,
} StorageStatus;

// One registry record per open file or directory.
typedef struct StorageFile {
    File* file; // the caller's handle
    void* file_data; // the back-end's object for this open
    KivoString* path; // service path as opened, aliases expanded
    FS_AccessMode access_mode; // 0 for directories
    struct StorageFile* next; // next record of the volume
} StorageFile;

typedef struct {
    const FS_Api* fs_api; // back-end operations
    void* data; // back-end private data
    StorageStatus status;
    StorageFile* files; // open-file registry, newest first
    uint32_t timestamp; // RTC seconds of the last change
    bool read_only;
} StorageData;

bool storage_type_is_valid(StorageType type);

void storage_data_init(StorageData* storage);
StorageStatus storage_data_status(StorageData* storage);
const char* storage_data_status_text(StorageData* storage);
void storage_data_timestamp(StorageData* storage);
uint32_t storage_data_get_timestamp(StorageData* storage);

void storage_file_init(StorageFile* obj);
void storage_file_clear(StorageFile* obj);

// Registry
bool storage_has_file(const File* file, StorageData* storage);
bool storage_path_already_open(KivoString* path, FS_AccessMode access_mode, StorageData* storage);
bool storage_path_is_registered(KivoString* path, StorageData* storage);
StorageFile* storage_push_storage_file(
    File* file,
    KivoString* path,
    FS_AccessMode access_mode,
    StorageData* storage);
bool storage_pop_storage_file(File* file, StorageData* storage);

// Back-end object of a registered handle; an unregistered handle is fatal.
void storage_set_storage_file_data(const File* file, void* file_data, StorageData* storage);
void* storage_get_storage_file_data(const File* file, StorageData* storage);
