/*
 * Runs each storage service message on the storage thread. storage_processing dispatches by
 * command, expands a caller's path into the shared path_aliased scratch through the app-data and
 * app-assets aliases, and hands it to an operation. The operation picks the volume by the path's
 * four-character prefix, refuses dot segments and volumes whose status is not OK, and applies the
 * read-only flag and the open-file registry. It then calls the volume's back-end through its
 * fs_api table, with a native path built in the path_storage scratch. Commands on an open handle
 * find its volume by searching each volume's registry. Changing operations, and a few queries,
 * stamp the volume's change time, and both scratch strings are emptied before the caller's lock is
 * released.
 */
#include "storage_processing.h"

#include <string.h>

#include "storages/storage_ext.h"

#define TAG "StorageProcessing"

// Open modes that create or truncate: a change of the volume even without
// write access.
#define STORAGE_OPEN_MODE_MODIFYING \
    (FSOM_OPEN_ALWAYS | FSOM_OPEN_APPEND | FSOM_CREATE_NEW | FSOM_CREATE_ALWAYS)

// Paths -------------------------------------------------------------------------

StorageType storage_get_type_by_path(KivoString* path) {
    // The volume is chosen from the first four characters only, so the prefix macros are compared
    // as four-character strings and any other start yields ST_MAX.
    const char* cstr = kivo_string_get_cstr(path);
    // A longer path must have a slash right after the prefix, so a first segment that only begins
    // like one, such as "/extra", is on no volume; a path of exactly four characters skips this
    // test and is matched whole.
    if(kivo_string_size(path) > 4 && cstr[4] != '/') return ST_MAX;
    if(strncmp(cstr, STORAGE_EXT_PATH_PREFIX, 4) == 0) return ST_EXT;
    if(strncmp(cstr, STORAGE_BKP_PATH_PREFIX, 4) == 0) return ST_BKP;
    return ST_MAX;
}

bool storage_path_has_dot_segment(KivoString* path) {
    // Walks the path segment by segment, splitting at both '/' and '\\'; for "/ext/a/../b" the
    // segments are "", "ext", "a" and "..", and the walk returns true at the fourth.
    const char* p = kivo_string_get_cstr(path);
    while(*p) {
        const char* end = p;
        while(*end && *end != '/' && *end != '\\') end++;
        size_t length = (size_t)(end - p);
        // The length test keeps names that only start with a dot, such as ".hidden" or "...", from
        // matching: strncmp over one character compares ".", over two compares "..".
        if((length == 1 || length == 2) && strncmp(p, "..", length) == 0) return true;
        // Steps past the separator, or stays on the terminating NUL so the loop ends; the empty
        // segment before a leading or doubled separator has length 0 and never matches.
        p = *end ? end + 1 : end;
    }
    return false;
}

FS_Error storage_get_data(Storage* app, KivoString* path, StorageData** storage) {
    // Callers pass the path after alias expansion, so the type and dot-segment tests see the final
    // volume path, including a ".." that came in behind an alias prefix.
    StorageType type = storage_get_type_by_path(path);
    if(!storage_type_is_valid(type)) return FSE_INVALID_NAME;
    // "." and ".." would let one file go by several spellings past the
    // open-file registry and lead "/data" paths out of the application's
    // folder: refused
    if(storage_path_has_dot_segment(path)) return FSE_INVALID_NAME;
    *storage = &app->storage[type];
    // Reached only after *storage is set, so on FSE_NOT_READY the caller still gets the volume,
    // while on FSE_INVALID_NAME it is left untouched.
    if(storage_data_status(*storage) != StorageStatusOK) return FSE_NOT_READY;
    return FSE_OK;
}

const char* cstr_storage_path(Storage* app, StorageType type, KivoString* path) {
    // Fatal for ST_MAX, so the volume has to be resolved through storage_get_data first.
    kivo_check(storage_type_is_valid(type), "Invalid storage type");
    StorageData* storage = &app->storage[type];
    // Replaces the first four characters with the back-end's own prefix and keeps the rest:
    // "/ext/a.txt" becomes that prefix followed by "/a.txt"; a path shorter than four characters
    // is dropped entirely.
    size_t cut = kivo_string_size(path) < 4 ? kivo_string_size(path) : 4;
    kivo_string_set_str(app->path_storage, storage->fs_api->storage.prefix(storage));
    kivo_string_cat_str(app->path_storage, kivo_string_get_cstr(path) + cut);
    // The result lives in the path_storage scratch, so it is valid only until the next call here
    // or the end of the message; each operation hands it straight to one back-end call.
    return kivo_string_get_cstr(app->path_storage);
}

static const char* storage_native_path(Storage* app, KivoString* path) {
    // Called only after storage_get_data accepted the path, so the type here is never ST_MAX.
    return cstr_storage_path(app, storage_get_type_by_path(path), path);
}

void storage_path_trim_trailing_slashes(KivoString* path) {
    // Strips every trailing slash: "/ext/a//" becomes "/ext/a", and "/" becomes the empty string.
    while(kivo_string_end_with_str(path, "/")) {
        kivo_string_left(path, kivo_string_size(path) - 1);
    }
}

void storage_path_collapse_separators(KivoString* path) {
    // Deletes the second slash of each adjacent pair without advancing the index, so a run of any
    // length shrinks to one: "/ext///a" becomes "/ext/a".
    for(size_t i = 1; i < kivo_string_size(path);) {
        if(kivo_string_get_char(path, i) == '/' && kivo_string_get_char(path, i - 1) == '/') {
            kivo_string_replace_at(path, i, 1, "");
        } else {
            i++;
        }
    }
}

void storage_processing_clear_scratch(Storage* app) {
    // Emptied after every message so no path from one request stays in the scratch strings for the
    // next.
    kivo_string_left(app->path_aliased, 0);
    kivo_string_left(app->path_storage, 0);
}

// The volume a handle is open on; for a handle open on none, null with
// FSE_INVALID_PARAMETER in the handle.
static StorageData* storage_get_storage_by_file(Storage* app, File* file) {
    // Searched in type order; the first registry holding the handle gives its volume.
    for(size_t type = 0; type < ST_MAX; type++) {
        if(storage_has_file(file, &app->storage[type])) return &app->storage[type];
    }
    // Also the result for a handle already closed, since closing removes its record.
    file->error_id = FSE_INVALID_PARAMETER;
    return NULL;
}

// Common operations on expanded paths ------------------------------------------

static FS_Error storage_process_common_stat(Storage* app, KivoString* path, FileInfo* fileinfo) {
    StorageData* storage;
    FS_Error ret = storage_get_data(app, path, &storage);
    if(ret == FSE_OK) {
        // Stat takes no registry or read-only check, so it works on open paths and read-only
        // volumes alike.
        ret = storage->fs_api->common.stat(storage, storage_native_path(app, path), fileinfo);
    }
    return ret;
}

static FS_Error storage_process_common_mkdir(Storage* app, KivoString* path) {
    StorageData* storage;
    FS_Error ret = storage_get_data(app, path, &storage);
    if(ret != FSE_OK) return ret;
    if(storage->read_only) return FSE_DENIED;
    // Stamped before the back-end call, so a mkdir that fails still moves the change time.
    storage_data_timestamp(storage);
    return storage->fs_api->common.mkdir(storage, storage_native_path(app, path));
}

static FS_Error storage_process_common_remove(Storage* app, KivoString* path) {
    StorageData* storage;
    FS_Error ret = storage_get_data(app, path, &storage);
    if(ret != FSE_OK) return ret;
    // A path the registry reports as open blocks removal, and this test comes before the read-only
    // one, so FSE_ALREADY_OPEN wins over FSE_DENIED.
    if(storage_path_is_registered(path, storage)) return FSE_ALREADY_OPEN;
    if(storage->read_only) return FSE_DENIED;
    storage_data_timestamp(storage);
    return storage->fs_api->common.remove(storage, storage_native_path(app, path));
}

FS_Error storage_process_common_fs_info(
    Storage* app,
    KivoString* path,
    uint64_t* total_space,
    uint64_t* free_space,
    bool* is_read_only) {
    StorageData* storage;
    FS_Error ret = storage_get_data(app, path, &storage);
    if(ret != FSE_OK) return ret;
    // is_read_only is optional; the read-only flag does not stop the query, it is only reported.
    if(is_read_only) *is_read_only = storage->read_only;
    return storage->fs_api->common.fs_info(
        storage, storage_native_path(app, path), total_space, free_space);
}

static FS_Error storage_process_common_timestamp(Storage* app, KivoString* path, uint32_t* timestamp) {
    StorageData* storage;
    FS_Error ret = storage_get_data(app, path, &storage);
    // Reads the stored change time only; the back-end is not called.
    if(ret == FSE_OK) *timestamp = storage_data_get_timestamp(storage);
    return ret;
}

void storage_process_alias(Storage* app, KivoString* path, KivoThreadId thread_id, bool create_folders) {
    // The app-data prefix is replaced by the requesting thread's application folder, named by its
    // app id, under apps_data on the external volume.
    if(kivo_string_start_with_str(path, STORAGE_APP_DATA_PATH_PREFIX)) {
        KivoString* app_path = kivo_string_alloc_set_str(EXT_PATH("apps_data/"));
        kivo_string_cat_str(app_path, kivo_thread_get_appid(thread_id));

        // create the application's data folder on first use
        if(create_folders && storage_process_common_stat(app, app_path, NULL) != FSE_OK) {
            // The parent is made before the application's folder inside it; both results are
            // ignored, and both calls stamp the external volume and obey its read-only flag.
            KivoString* apps_data = kivo_string_alloc_set_str(EXT_PATH("apps_data"));
            storage_process_common_mkdir(app, apps_data);
            storage_process_common_mkdir(app, app_path);
            kivo_string_free(apps_data);
        }

        // The stat and mkdir above only write path_storage, so path, which is often the
        // path_aliased scratch, is still intact here; only the prefix's length is replaced and the
        // rest of the path follows the folder.
        kivo_string_replace_at(
            path, 0, strlen(STORAGE_APP_DATA_PATH_PREFIX), kivo_string_get_cstr(app_path));
        kivo_string_free(app_path);
    } else if(kivo_string_start_with_str(path, STORAGE_APP_ASSETS_PATH_PREFIX)) {
        // Asset paths map onto apps_assets the same way but never create folders.
        KivoString* app_path = kivo_string_alloc_set_str(EXT_PATH("apps_assets/"));
        kivo_string_cat_str(app_path, kivo_thread_get_appid(thread_id));
        kivo_string_replace_at(
            path, 0, strlen(STORAGE_APP_ASSETS_PATH_PREFIX), kivo_string_get_cstr(app_path));
        kivo_string_free(app_path);
    }
}

static void storage_expand(
    Storage* app,
    const char* path,
    KivoThreadId thread_id,
    bool create_folders) {
    // The expanded path lands in path_aliased, which storage_processing passes on as the
    // operation's path.
    kivo_string_set_str(app->path_aliased, path);
    storage_process_alias(app, app->path_aliased, thread_id, create_folders);
}

// Files ---------------------------------------------------------------------------

static bool storage_process_file_open(
    Storage* app,
    File* file,
    KivoString* path,
    FS_AccessMode access_mode,
    FS_OpenMode open_mode) {
    StorageData* storage;
    // Every refusal in this function is reported through file->error_id with a false result.
    file->error_id = storage_get_data(app, path, &storage);
    if(file->error_id != FSE_OK) return false;

    // The registry decides from path and access mode whether this open conflicts with one already
    // made; a refusal here leaves no record.
    if(storage_path_already_open(path, access_mode, storage)) {
        file->error_id = FSE_ALREADY_OPEN;
        return false;
    }

    // creating or truncating changes the volume as writing does
    if((access_mode & FSAM_WRITE) || (open_mode & STORAGE_OPEN_MODE_MODIFYING)) {
        // So a read-only volume refuses even a read-access open that would create or truncate,
        // while an open with neither write access nor those modes passes unstamped.
        if(storage->read_only) {
            file->error_id = FSE_DENIED;
            return false;
        }
        storage_data_timestamp(storage);
    }

    // Pushed before the back-end's open runs, so the handle is already registered while the
    // back-end works on it.
    storage_push_storage_file(file, path, access_mode, storage);
    // Only the low eight bits of the open mode reach the back-end: a mode of 0x104 arrives as
    // 0x04.
    return storage->fs_api->file.open(
        storage, file, storage_native_path(app, path), access_mode, (FS_OpenMode)(open_mode & 0xFF));
}

static bool storage_do_close(Storage* app, StorageData* storage, File* file) {
    StorageEvent event;
    bool ret;
    // The handle's type picks the directory or file close and the event; any other type, a closed
    // handle included, is refused with its record left in place.
    if(file->type == FileTypeOpenDir) {
        ret = storage->fs_api->dir.close(storage, file);
        event.type = StorageEventTypeDirClose;
    } else if(file->type == FileTypeOpenFile) {
        ret = storage->fs_api->file.close(storage, file);
        event.type = StorageEventTypeFileClose;
    } else {
        file->error_id = FSE_INVALID_PARAMETER;
        return false;
    }

    // the record goes even when the back-end failed
    storage_pop_storage_file(file, storage);
    kivo_pubsub_publish(app->pubsub, &event);
    // Marked closed after the record is gone, so a second close of the handle fails the registry
    // search and never reaches the back-end.
    file->type = FileTypeClosed;
    return ret;
}

static bool storage_process_file_close(Storage* app, File* file) {
    // Directory handles close through here too, since storage_do_close dispatches on the handle's
    // type.
    StorageData* storage = storage_get_storage_by_file(app, file);
    if(!storage) return false;
    return storage_do_close(app, storage, file);
}

static uint16_t storage_process_file_read(Storage* app, File* file, void* buff, uint16_t bytes_to_read) {
    StorageData* storage = storage_get_storage_by_file(app, file);
    if(!storage) return 0;
    return (uint16_t)storage->fs_api->file.read(storage, file, buff, bytes_to_read);
}

static uint16_t
    storage_process_file_write(Storage* app, File* file, const void* buff, uint16_t bytes_to_write) {
    StorageData* storage = storage_get_storage_by_file(app, file);
    if(!storage) return 0;
    // Checked on every write rather than only at open, so a handle opened for writing before the
    // flag was set is refused from then on.
    if(storage->read_only) {
        file->error_id = FSE_DENIED;
        return 0;
    }
    // Stamped before the write, so a write that stores nothing still counts as a change.
    storage_data_timestamp(storage);
    return (uint16_t)storage->fs_api->file.write(storage, file, buff, bytes_to_write);
}

static bool storage_process_file_seek(Storage* app, File* file, uint32_t offset, bool from_start) {
    StorageData* storage = storage_get_storage_by_file(app, file);
    if(!storage) return false;
    return storage->fs_api->file.seek(storage, file, offset, from_start);
}

// The file operations without arguments of their own.
typedef enum {
    StorageFileQueryTell,
    StorageFileQuerySize,
    StorageFileQueryEof,
    StorageFileQueryTruncate,
    StorageFileQuerySync,
} StorageFileQuery;

static uint64_t storage_process_file_query(Storage* app, File* file, StorageFileQuery query) {
    StorageData* storage = storage_get_storage_by_file(app, file);
    // For an unregistered handle every query yields 0, which the dispatcher turns into false or a
    // tell or size of 0.
    if(!storage) return 0;

    const FS_File_Api* api = &storage->fs_api->file;
    switch(query) {
    case StorageFileQueryTell:
        // Results are widened to 64 bits for one return type; the dispatcher narrows eof, truncate
        // and sync back to bool.
        return api->tell(storage, file);
    case StorageFileQuerySize:
        return api->size(storage, file);
    case StorageFileQueryEof:
        return api->eof(storage, file);
    case StorageFileQueryTruncate:
    case StorageFileQuerySync:
        // Truncate and sync are gated like writes; a denied one returns 0, read as false.
        if(storage->read_only) {
            file->error_id = FSE_DENIED;
            return 0;
        }
        storage_data_timestamp(storage);
        return query == StorageFileQueryTruncate ? api->truncate(storage, file) :
                                                   api->sync(storage, file);
    }
    return 0;
}

// Directories ---------------------------------------------------------------------

static bool storage_process_dir_open(Storage* app, File* file, KivoString* path) {
    StorageData* storage;
    file->error_id = storage_get_data(app, path, &storage);
    if(file->error_id != FSE_OK) return false;

    // Directories are checked and recorded with access mode 0, the mode their records carry.
    if(storage_path_already_open(path, (FS_AccessMode)0, storage)) {
        file->error_id = FSE_ALREADY_OPEN;
        return false;
    }

    // Pushed before the back-end's open, as for files.
    storage_push_storage_file(file, path, (FS_AccessMode)0, storage);
    return storage->fs_api->dir.open(storage, file, storage_native_path(app, path));
}

static bool storage_process_dir_read(
    Storage* app,
    File* file,
    FileInfo* fileinfo,
    char* name,
    uint16_t name_length) {
    StorageData* storage = storage_get_storage_by_file(app, file);
    if(!storage) return false;
    return storage->fs_api->dir.read(storage, file, fileinfo, name, name_length);
}

static bool storage_process_dir_rewind(Storage* app, File* file) {
    StorageData* storage = storage_get_storage_by_file(app, file);
    if(!storage) return false;
    return storage->fs_api->dir.rewind(storage, file);
}

// Volumes -----------------------------------------------------------------------

// The volume operations of the SD commands.
typedef enum {
    StorageVolumeFormat,
    StorageVolumeMount,
    StorageVolumeUnmount,
} StorageVolumeOp;

static FS_Error storage_process_volume(Storage* app, KivoString* path, StorageVolumeOp op) {
    StorageData* storage;
    FS_Error ret = storage_get_data(app, path, &storage);
    if(ret != FSE_OK) return ret;
    // Format, mount and unmount are all refused on a read-only volume.
    if(storage->read_only) return FSE_DENIED;

    const FS_Storage_Api* api = &storage->fs_api->storage;
    switch(op) {
    case StorageVolumeFormat:
        ret = api->format(storage);
        break;
    case StorageVolumeMount:
        ret = api->mount(storage);
        break;
    case StorageVolumeUnmount:
        ret = api->unmount(storage);
        break;
    }
    // Stamped after the back-end call, whatever it returned.
    storage_data_timestamp(storage);
    return ret;
}

static FS_Error storage_process_sd_info(Storage* app, KivoString* path, SDInfo* info) {
    StorageData* storage;
    FS_Error ret = storage_get_data(app, path, &storage);
    if(ret != FSE_OK) return ret;
    ret = storage->fs_api->storage.info(storage, info);
    // Info also stamps the change time, after the back-end call and whatever its result.
    storage_data_timestamp(storage);
    return ret;
}

static FS_Error storage_process_make_partitions(Storage* app, KivoString* path) {
    // The path must be exactly "/" after expansion; no volume prefix matches that, so
    // storage_get_data is not used and no volume status is checked.
    if(kivo_string_cmp_str(path, "/") != 0) return FSE_INVALID_NAME;
    // Refused if any volume is read-only; afterwards every volume is stamped, whatever the result.
    for(size_t type = 0; type < ST_MAX; type++) {
        if(app->storage[type].read_only) return FSE_DENIED;
    }
    FS_Error ret = storage_ext_mk_partititons();
    for(size_t type = 0; type < ST_MAX; type++) {
        storage_data_timestamp(&app->storage[type]);
    }
    return ret;
}

static bool storage_process_equivalent_path(
    Storage* app,
    const char* path1,
    const char* path2,
    bool check_subdir,
    KivoThreadId thread_id) {
    // Works on private copies, so the caller's strings and the scratch strings are left unchanged.
    KivoString* first = kivo_string_alloc_set_str(path1);
    KivoString* second = kivo_string_alloc_set_str(path2);

    // Trimmed before aliasing so "/ext/a/" and "/ext/a" compare alike.
    storage_path_trim_trailing_slashes(first);
    storage_path_trim_trailing_slashes(second);
    // create_folders is false: comparing never creates an application folder.
    storage_process_alias(app, first, thread_id, false);
    storage_process_alias(app, second, thread_id, false);
    // the sub-folder test below cuts by length: one separator per step
    storage_path_collapse_separators(first);
    storage_path_collapse_separators(second);

    // compare the first path with the same-length start of the second
    if(check_subdir) {
        // Example: "/ext/a" and "/ext/a/b" become "/ext/a/" and "/ext/a/b/", cut to "/ext/a/",
        // equal; "/ext/ab" becomes "/ext/ab/", cut to seven characters "/ext/ab", which differs,
        // so a sibling sharing only a name's start is no sub-folder.
        kivo_string_push_back(first, '/');
        kivo_string_push_back(second, '/');
        kivo_string_left(second, kivo_string_size(first));
    }

    bool ret = false;
    StorageData* storage;
    // Both paths must be on the same volume and that volume must be OK; storage ends on the second
    // path's volume, which the type test made the same as the first's, and the back-end does the
    // comparison.
    if(storage_get_type_by_path(first) == storage_get_type_by_path(second) &&
       storage_get_data(app, first, &storage) == FSE_OK &&
       storage_get_data(app, second, &storage) == FSE_OK) {
        ret = storage->fs_api->common.equivalent_path(
            kivo_string_get_cstr(first), kivo_string_get_cstr(second));
    }

    kivo_string_free(first);
    kivo_string_free(second);
    return ret;
}

static void storage_process_shutdown(Storage* app) {
    for(size_t type = 0; type < ST_MAX; type++) {
        StorageData* storage = &app->storage[type];
        // Read-only volumes are skipped; on the others each record with write access is synced and
        // the volume stamped once per such record, with sync results ignored.
        if(storage->read_only) continue;
        for(StorageFile* record = storage->files; record; record = record->next) {
            if(!(record->access_mode & FSAM_WRITE)) continue;
            storage_data_timestamp(storage);
            storage->fs_api->file.sync(storage, record->file);
        }
    }
    // Cleared only after all syncs, so the gate bit no longer shows the service as taking
    // messages.
    kivo_event_flag_clear(app->shutdown_gate, STORAGE_SHUTDOWN_GATE_OPEN);
    kivo_log_print_format(KivoLogLevelInfo, TAG, "Storage shutdown done");
}

// Dispatch -------------------------------------------------------------------------

void storage_processing(Storage* app, StorageMessage* message) {
    SAData* data = message->data;
    SAReturn* ret = message->return_data;
    // Every command that takes a path runs storage_expand first, so path holds the expanded form;
    // handle commands leave it empty.
    KivoString* path = app->path_aliased;

    switch(message->command) {
    case StorageCommandFileOpen:
        // Opens, directory opens, mkdir and resolve-path create the application's data folder on
        // first use; the other path commands expand without creating.
        storage_expand(app, data->fopen.path, data->fopen.thread_id, true);
        ret->bool_value = storage_process_file_open(
            app, data->fopen.file, path, data->fopen.access_mode, data->fopen.open_mode);
        break;
    case StorageCommandFileClose:
        ret->bool_value = storage_process_file_close(app, data->file.file);
        break;
    case StorageCommandFileRead:
        ret->uint16_value = storage_process_file_read(
            app, data->fread.file, data->fread.buff, data->fread.bytes_to_read);
        break;
    case StorageCommandFileWrite:
        ret->uint16_value = storage_process_file_write(
            app, data->fwrite.file, data->fwrite.buff, data->fwrite.bytes_to_write);
        break;
    case StorageCommandFileSeek:
        ret->bool_value = storage_process_file_seek(
            app, data->fseek.file, data->fseek.offset, data->fseek.from_start);
        break;
    case StorageCommandFileTell:
        ret->uint64_value = storage_process_file_query(app, data->file.file, StorageFileQueryTell);
        break;
    case StorageCommandFileTruncate:
        ret->bool_value = storage_process_file_query(app, data->file.file, StorageFileQueryTruncate);
        break;
    case StorageCommandFileSize:
        ret->uint64_value = storage_process_file_query(app, data->file.file, StorageFileQuerySize);
        break;
    case StorageCommandFileSync:
        ret->bool_value = storage_process_file_query(app, data->file.file, StorageFileQuerySync);
        break;
    case StorageCommandFileEof:
        ret->bool_value = storage_process_file_query(app, data->file.file, StorageFileQueryEof);
        break;

    case StorageCommandDirOpen:
        storage_expand(app, data->dopen.path, data->dopen.thread_id, true);
        ret->bool_value = storage_process_dir_open(app, data->dopen.file, path);
        break;
    case StorageCommandDirClose:
        ret->bool_value = storage_process_file_close(app, data->file.file);
        break;
    case StorageCommandDirRead:
        ret->bool_value = storage_process_dir_read(
            app, data->dread.file, data->dread.fileinfo, data->dread.name, data->dread.name_length);
        break;
    case StorageCommandDirRewind:
        ret->bool_value = storage_process_dir_rewind(app, data->file.file);
        break;

    case StorageCommandCommonTimestamp:
        storage_expand(app, data->ctimestamp.path, data->ctimestamp.thread_id, false);
        ret->error_value = storage_process_common_timestamp(app, path, data->ctimestamp.timestamp);
        break;
    case StorageCommandCommonStat:
        storage_expand(app, data->cstat.path, data->cstat.thread_id, false);
        ret->error_value = storage_process_common_stat(app, path, data->cstat.fileinfo);
        break;
    case StorageCommandCommonRemove:
        storage_expand(app, data->path.path, data->path.thread_id, false);
        ret->error_value = storage_process_common_remove(app, path);
        break;
    case StorageCommandCommonMkDir:
        storage_expand(app, data->path.path, data->path.thread_id, true);
        ret->error_value = storage_process_common_mkdir(app, path);
        break;
    case StorageCommandCommonFSInfo:
        storage_expand(app, data->cfsinfo.fs_path, data->cfsinfo.thread_id, false);
        ret->error_value = storage_process_common_fs_info(
            app,
            path,
            data->cfsinfo.total_space,
            data->cfsinfo.free_space,
            data->cfsinfo.is_read_only);
        break;
    case StorageCommandCommonResolvePath:
        // Resolves the caller's own string in place rather than the scratch, and sets no return
        // value.
        storage_process_alias(
            app, data->cresolvepath.path, data->cresolvepath.thread_id, true);
        break;
    case StorageCommandCommonEquivalentPath:
        ret->bool_value = storage_process_equivalent_path(
            app,
            data->cequivpath.path1,
            data->cequivpath.path2,
            data->cequivpath.check_subdir,
            data->cequivpath.thread_id);
        break;

    case StorageCommandSDFormat:
        storage_expand(app, data->path.path, data->path.thread_id, false);
        ret->error_value = storage_process_volume(app, path, StorageVolumeFormat);
        break;
    case StorageCommandSDMakePartitions:
        storage_expand(app, data->path.path, data->path.thread_id, false);
        ret->error_value = storage_process_make_partitions(app, path);
        break;
    case StorageCommandSDUnmount:
        storage_expand(app, data->path.path, data->path.thread_id, false);
        ret->error_value = storage_process_volume(app, path, StorageVolumeUnmount);
        break;
    case StorageCommandSDMount:
        storage_expand(app, data->path.path, data->path.thread_id, false);
        ret->error_value = storage_process_volume(app, path, StorageVolumeMount);
        break;
    case StorageCommandSDInfo:
        storage_expand(app, data->sdinfo.path, data->sdinfo.thread_id, false);
        ret->error_value = storage_process_sd_info(app, path, data->sdinfo.info);
        break;
    case StorageCommandSDStatus: {
        storage_expand(app, data->path.path, data->path.thread_id, false);
        StorageData* storage;
        // Reports FSE_OK, FSE_NOT_READY or FSE_INVALID_NAME from the path checks alone; no
        // back-end is called.
        ret->error_value = storage_get_data(app, path, &storage);
        break;
    }
    case StorageCommandBackupReadOnly:
        // Set directly, with no path or status check; from the next message on, every write-gated
        // operation on the backup volume is refused.
        app->storage[ST_BKP].read_only = data->readonly.readonly;
        ret->bool_value = true;
        break;
    case StorageCommandCommonShutdown:
        // No return value is set.
        storage_process_shutdown(app);
        break;
    }

    // The lock is released last, after every result field is written, so the waiting caller finds
    // a complete result.
    storage_processing_clear_scratch(app);
    api_lock_unlock(message->lock);
}
