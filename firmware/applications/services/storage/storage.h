#pragma once

// The storage service: every file and directory operation of the system runs
// on its thread. Callers use the blocking functions below with the service
// object from the record "storage".

#include <stddef.h>
#include <stdint.h>

#include <kivo.h>
#include <core/pubsub.h>
#include <core/record.h>
#include <core/string.h>

#include "filesystem_api_defines.h"
#include "storage_sd_api.h"

#define RECORD_STORAGE "storage"

#define STORAGE_EXT_PATH_PREFIX "/ext"
#define STORAGE_BKP_PATH_PREFIX "/bkp"
#define STORAGE_APP_DATA_PATH_PREFIX "/data"
#define STORAGE_APP_ASSETS_PATH_PREFIX "/assets"

#define EXT_PATH(path) STORAGE_EXT_PATH_PREFIX "/" path
#define BKP_PATH(path) STORAGE_BKP_PATH_PREFIX "/" path

typedef struct Storage Storage;
typedef struct File File;

typedef enum {
    StorageEventTypeCardMount = 0,
    StorageEventTypeCardUnmount = 1,
    StorageEventTypeCardMountError = 2,
    StorageEventTypeFileClose = 3,
    StorageEventTypeDirClose = 4,
} StorageEventType;

// Published on the storage event hub (only the close events are sent).
typedef struct {
    uint8_t type; // StorageEventType
} StorageEvent;

// Service thread body, started from the service table.
int32_t storage_srv(void* p);

// Builds the service object (queue, hub, volumes, card bring-up).
Storage* storage_app_alloc(void);

// Handles ----------------------------------------------------------------

File* storage_file_alloc(Storage* storage);
void storage_file_free(File* file);
bool storage_file_is_open(File* file);
bool storage_file_is_dir(File* file);
FS_Error storage_file_get_error(File* file);
const char* storage_file_get_error_desc(File* file);
const char* storage_error_get_desc(FS_Error error_id);
KivoPubSub* storage_get_pubsub(Storage* storage);

// Files --------------------------------------------------------------------

bool storage_file_open(File* file, const char* path, FS_AccessMode access_mode, FS_OpenMode open_mode);
bool storage_file_close(File* file);
size_t storage_file_read(File* file, void* buff, size_t to_read);
size_t storage_file_write(File* file, const void* buff, size_t to_write);
bool storage_file_seek(File* file, uint32_t offset, bool from_start);
uint64_t storage_file_tell(File* file);
bool storage_file_truncate(File* file);
uint64_t storage_file_size(File* file);
bool storage_file_sync(File* file);
bool storage_file_eof(File* file);
bool storage_file_exists(Storage* storage, const char* path);

// Directories ----------------------------------------------------------------

bool storage_dir_open(File* file, const char* path);
bool storage_dir_close(File* file);
bool storage_dir_read(File* file, FileInfo* fileinfo, char* name, uint16_t name_length);
bool storage_dir_rewind(File* file);

// Paths ----------------------------------------------------------------------

FS_Error storage_common_timestamp(Storage* storage, const char* path, uint32_t* timestamp);
FS_Error storage_common_stat(Storage* storage, const char* path, FileInfo* fileinfo);
FS_Error storage_common_remove(Storage* storage, const char* path);
FS_Error storage_common_mkdir(Storage* storage, const char* path);
FS_Error storage_common_fs_info(
    Storage* storage,
    const char* fs_path,
    uint64_t* total_space,
    uint64_t* free_space,
    bool* is_read_only);
void storage_common_resolve_path_and_ensure_app_directory(Storage* storage, KivoString* path);
bool storage_internal_equivalent_path(
    Storage* storage,
    const char* path1,
    const char* path2,
    bool check_subdir);
bool storage_simply_mkdir(Storage* storage, const char* path);
void storage_get_next_filename(
    Storage* storage,
    const char* dirname,
    const char* filename,
    const char* fileextension,
    KivoString* nextfilename,
    uint8_t max_len);

// Syncs files open for writing and stops serving (before power-off).
void storage_common_shutdown(Storage* storage);

// Card -------------------------------------------------------------------------

FS_Error storage_sd_format(Storage* storage, const char* path);
// Repartitions and formats the whole card; the path must be "/".
FS_Error storage_sd_make_filesystem(Storage* storage, const char* path);
FS_Error storage_sd_unmount(Storage* storage, const char* path);
FS_Error storage_sd_mount(Storage* storage, const char* path);
FS_Error storage_sd_info(Storage* storage, const char* path, SDInfo* info);
FS_Error storage_sd_status(Storage* storage, const char* path);
void storage_backup_set_readonly(Storage* storage, bool readonly);
