/*
 * Keeps the state of each volume (status, timestamp, read-only flag) and a registry of its open
 * handles. The registry is a singly linked list of StorageFile records, with new records pushed at
 * the head. A record's address becomes its handle's file_id, and lookups find a record by
 * comparing that id. Conflict checks walk the same list and compare paths with the volume's own
 * equivalence function when there is one; readers may share a path, and every other pairing
 * conflicts. Nothing here locks the list, so all calls must come from one thread.
 */
#include "storage_glue.h"

#include <stdlib.h>

#include <kivo_hal_rtc.h>

// ST_MAX counts the volume types, so 0 to ST_MAX - 1 are valid.
bool storage_type_is_valid(StorageType type) {
    return type < ST_MAX;
}

// StorageFile -----------------------------------------------------------------

void storage_file_init(StorageFile* obj) {
    // path is the only member allocated here, and it is freed by storage_file_clear. file is the
    // caller's handle and is not owned by the record.
    obj->file = NULL;
    obj->file_data = NULL;
    obj->path = kivo_string_alloc();
    obj->access_mode = (FS_AccessMode)0;
    obj->next = NULL;
}

void storage_file_clear(StorageFile* obj) {
    kivo_string_free(obj->path);
    obj->path = NULL;
}

// StorageData -----------------------------------------------------------------

void storage_data_init(StorageData* storage) {
    storage->status = StorageStatusNotReady;
    storage->files = NULL;
    storage->read_only = false;
    storage->timestamp = 0;
}

StorageStatus storage_data_status(StorageData* storage) {
    return storage->status;
}

const char* storage_data_status_text(StorageData* storage) {
    switch(storage->status) {
    case StorageStatusOK:
        return "ok";
    case StorageStatusNotReady:
        return "not ready";
    case StorageStatusNotMounted:
        return "not mounted";
    case StorageStatusNoFS:
        return "no filesystem";
    case StorageStatusNotAccessible:
        return "not accessible";
    case StorageStatusErrorInternal:
        return "internal";
    }
    // Reached for any status value outside the listed cases.
    return "unknown";
}

void storage_data_timestamp(StorageData* storage) {
    storage->timestamp = (uint32_t)kivo_hal_rtc_get_timestamp();
}

uint32_t storage_data_get_timestamp(StorageData* storage) {
    return storage->timestamp;
}

// Registry --------------------------------------------------------------------

static StorageFile* storage_find_storage_file(const File* file, StorageData* storage) {
    for(StorageFile* record = storage->files; record; record = record->next) {
        // Matches on file_id, which is the record's own address, so an open handle matches only
        // its own record. A handle whose file_id is 0 matches nothing.
        if(record->file->file_id == file->file_id) return record;
    }
    return NULL;
}

bool storage_has_file(const File* file, StorageData* storage) {
    return storage_find_storage_file(file, storage) != NULL;
}

// Same file for the volume? The back-end knows how it compares names: FAT
// ignores case, so "/ext/A" and "/ext/a" are one file and must not be open
// twice for writing.
static bool storage_path_same(StorageData* storage, KivoString* a, KivoString* b) {
    if(storage->fs_api && storage->fs_api->common.equivalent_path) {
        return storage->fs_api->common.equivalent_path(kivo_string_get_cstr(a), kivo_string_get_cstr(b));
    }
    // Exact string comparison is used when the volume has no back-end or no equivalence function.
    return kivo_string_cmp(a, b) == 0;
}

bool storage_path_already_open(KivoString* path, FS_AccessMode access_mode, StorageData* storage) {
    for(StorageFile* record = storage->files; record; record = record->next) {
        if(!storage_path_same(storage, record->path, path)) continue;
        // readers share a file; anything else conflicts
        if(record->access_mode == FSAM_READ && access_mode == FSAM_READ) continue;
        return true;
    }
    return false;
}

bool storage_path_is_registered(KivoString* path, StorageData* storage) {
    for(StorageFile* record = storage->files; record; record = record->next) {
        // Unlike storage_path_already_open, any record with this path counts here, whatever its
        // access mode.
        if(storage_path_same(storage, record->path, path)) return true;
    }
    return false;
}

StorageFile* storage_push_storage_file(
    File* file,
    KivoString* path,
    FS_AccessMode access_mode,
    StorageData* storage) {
    StorageFile* record = (StorageFile*)malloc(sizeof(StorageFile));
    storage_file_init(record);
    record->file = file;
    record->access_mode = access_mode;
    // The record keeps its own copy of the path in the string made by storage_file_init, so the
    // caller's string may be freed.
    kivo_string_set(record->path, path);
    // The handle now names this record, and every finder compares against this value.
    file->file_id = (uintptr_t)record;

    record->next = storage->files;
    storage->files = record;
    return record;
}

bool storage_pop_storage_file(File* file, StorageData* storage) {
    // Walks the links rather than the records, so the matching record is unlinked the same way
    // whether it is the head or further down.
    for(StorageFile** link = &storage->files; *link; link = &(*link)->next) {
        StorageFile* record = *link;
        if(record->file->file_id != file->file_id) continue;
        *link = record->next;
        // the handle no longer names anything: a later record may reuse the address
        file->file_id = 0;
        storage_file_clear(record);
        free(record);
        return true;
    }
    return false;
}

void storage_set_storage_file_data(const File* file, void* file_data, StorageData* storage) {
    StorageFile* record = storage_find_storage_file(file, storage);
    // A handle with no record is a fatal check, so this is only valid between push and pop.
    kivo_check(record);
    record->file_data = file_data;
}

void* storage_get_storage_file_data(const File* file, StorageData* storage) {
    StorageFile* record = storage_find_storage_file(file, storage);
    kivo_check(record);
    return record->file_data;
}
