// Caller side of the storage service: each operation packs its arguments,
// posts them to the storage thread and sleeps until it is served.

#include <stdlib.h>
#include <string.h>

#include "storage_i.h"

// Implements the public storage calls as thin wrappers that run on the caller's thread. Each one
// builds an SAData on its own stack. storage_send wraps it, together with a locked api lock and a
// return slot, into a StorageMessage, queues it, and sleeps until the storage thread has filled
// the return and released the lock. Which SAReturn member is read back depends on the command.
// Reads and writes are split into chunks of at most 65535 bytes. Blocking opens listen on the
// service's event hub and retry after each close while the answer is FSE_ALREADY_OPEN.
#define TAG "StorageApi"

// The SRAM base the trace lines print addresses against.
#define STORAGE_SRAM_BASE 0x20000000UL

// Flag set by the close callback of a waiting open.
#define STORAGE_FILE_CLOSED_EVENT (1UL << 0)

// A chunk is capped at 16 bits because the storage thread reports the count moved in uint16_value.
#define STORAGE_CHUNK_MAX UINT16_MAX

// One message moves at most 65535 bytes.
static size_t storage_chunk(size_t remaining) {
    // Example: with 70000 bytes remaining this gives 65535, and the next pass gives 4465.
    return remaining < STORAGE_CHUNK_MAX ? remaining : STORAGE_CHUNK_MAX;
}

// The result is only printed in trace lines and is never dereferenced.
static void* storage_trace_address(const void* address) {
    return (void*)((uintptr_t)address - STORAGE_SRAM_BASE);
}

// Posts one command and returns what the storage thread answered.
static SAReturn storage_send(Storage* storage, StorageCommand command, SAData* data) {
    // Zeroed, so a command that fills no return field gives the caller false, 0 or FSE_OK.
    SAReturn ret = {};
    StorageMessage message = {
        .lock = api_lock_alloc_locked(),
        .command = command,
        .data = data,
        .return_data = &ret,
    };
    // The queue copies the message, but data and ret stay on this stack. That is valid only
    // because this thread then blocks until the storage thread unlocks. A full queue makes the
    // caller wait, and a failed put is a fatal check.
    kivo_check(kivo_message_queue_put(storage->message_queue, &message, KivoWaitForever) == KivoStatusOk);
    // Returns only after the storage thread has written ret and released the lock. The lock is
    // freed here.
    api_lock_wait_unlock_and_free(message.lock);
    return ret;
}

// Every handle operation passes through here, so a null handle, or one with no service, stops at a
// fatal check before anything is queued.
static Storage* storage_of_file(File* file) {
    kivo_check(file);
    kivo_check(file->storage);
    return file->storage;
}

// Sends a command whose only argument is the handle.
static SAReturn storage_send_file(File* file, StorageCommand command) {
    Storage* storage = storage_of_file(file);
    SAData data;
    // Zeroing the whole union gives every unused field a defined value, whichever member the
    // command reads.
    memset(&data, 0, sizeof(data));
    data.file.file = file;
    return storage_send(storage, command, &data);
}

// Sends a command whose only argument is a path.
static FS_Error storage_send_path(Storage* storage, StorageCommand command, const char* path) {
    kivo_check(storage);
    SAData data;
    memset(&data, 0, sizeof(data));
    data.path.path = path;
    data.path.thread_id = kivo_thread_get_current_id();
    return storage_send(storage, command, &data).error_value;
}

// Handles ---------------------------------------------------------------------------

File* storage_file_alloc(Storage* storage) {
    kivo_check(storage);
    // calloc leaves file_id at 0 and error_id at FSE_OK before any operation.
    File* file = (File*)calloc(1, sizeof(File));
    file->type = FileTypeClosed;
    file->storage = storage;
    kivo_log_print_format(KivoLogLevelTrace, TAG, "File/Dir %p alloc", storage_trace_address(file));
    return file;
}

void storage_file_free(File* file) {
    kivo_check(file);
    // An open handle is closed first, so the service drops its registry record, which points at
    // this File, before the memory is freed.
    if(storage_file_is_open(file)) {
        if(storage_file_is_dir(file)) {
            storage_dir_close(file);
        } else {
            storage_file_close(file);
        }
    }
    kivo_log_print_format(KivoLogLevelTrace, TAG, "File/Dir %p free", storage_trace_address(file));
    free(file);
}

bool storage_file_is_open(File* file) {
    kivo_check(file);
    return file->type != FileTypeClosed;
}

bool storage_file_is_dir(File* file) {
    kivo_check(file);
    return file->type == FileTypeOpenDir;
}

FS_Error storage_file_get_error(File* file) {
    kivo_check(file);
    return file->error_id;
}

const char* storage_file_get_error_desc(File* file) {
    kivo_check(file);
    return filesystem_api_error_get_desc(file->error_id);
}

const char* storage_error_get_desc(FS_Error error_id) {
    return filesystem_api_error_get_desc(error_id);
}

KivoPubSub* storage_get_pubsub(Storage* storage) {
    kivo_check(storage);
    return storage->pubsub;
}

// Opening -----------------------------------------------------------------------------

static void storage_file_close_callback(const void* message, void* context) {
    // Any file or directory close sets the flag, not only a close of the conflicting path. The
    // waiter simply retries and may find the conflict still there.
    const StorageEvent* event = (const StorageEvent*)message;
    if(event->type == StorageEventTypeFileClose || event->type == StorageEventTypeDirClose) {
        kivo_event_flag_set((KivoEventFlag*)context, STORAGE_FILE_CLOSED_EVENT);
    }
}

static bool storage_file_open_once(
    File* file,
    const char* path,
    FS_AccessMode access_mode,
    FS_OpenMode open_mode) {
    Storage* storage = storage_of_file(file);
    SAData data;
    memset(&data, 0, sizeof(data));
    data.fopen.file = file;
    data.fopen.path = path;
    data.fopen.access_mode = access_mode;
    data.fopen.open_mode = open_mode;
    data.fopen.thread_id = kivo_thread_get_current_id();
    // The handle is typed as a file before the request is sent, and this function does not reset
    // the type when the open fails.
    file->type = FileTypeOpenFile;
    return storage_send(storage, StorageCommandFileOpen, &data).bool_value;
}

static bool storage_dir_open_once(File* file, const char* path) {
    Storage* storage = storage_of_file(file);
    SAData data;
    memset(&data, 0, sizeof(data));
    data.dopen.file = file;
    data.dopen.path = path;
    data.dopen.thread_id = kivo_thread_get_current_id();
    file->type = FileTypeOpenDir;
    return storage_send(storage, StorageCommandDirOpen, &data).bool_value;
}

// Retries an open while it conflicts with an open handle, waking on every
// close. The subscription exists before the first attempt, so a close
// between an attempt and the wait is not lost.
static bool storage_open_waiting(
    File* file,
    const char* path,
    bool is_dir,
    FS_AccessMode access_mode,
    FS_OpenMode open_mode) {
    Storage* storage = storage_of_file(file);
    // Each call gets its own flag, so separate waiters do not share wake-ups; each is woken only
    // by its own subscription.
    KivoEventFlag* event = kivo_event_flag_alloc();
    KivoPubSubSubscription* subscription =
        kivo_pubsub_subscribe(storage->pubsub, storage_file_close_callback, event);

    bool result;
    while(true) {
        result = is_dir ? storage_dir_open_once(file, path) :
                          storage_file_open_once(file, path, access_mode, open_mode);
        // Only FSE_ALREADY_OPEN is retried. Success or any other error ends the loop and leaves
        // error_id in the handle. Example: a writer opening a path that another handle holds for
        // reading gets FSE_ALREADY_OPEN, sleeps until some handle closes, then tries again.
        if(result || file->error_id != FSE_ALREADY_OPEN) break;
        // A close published after the subscription but before this wait has already set the flag,
        // so the wait returns at once.
        kivo_event_flag_wait(event, STORAGE_FILE_CLOSED_EVENT, KivoFlagWaitAny, KivoWaitForever);
    }

    // Unsubscribe before freeing the flag, so the callback cannot set a flag that has been freed.
    kivo_pubsub_unsubscribe(storage->pubsub, subscription);
    kivo_event_flag_free(event);
    return result;
}

bool storage_file_open(File* file, const char* path, FS_AccessMode access_mode, FS_OpenMode open_mode) {
    storage_of_file(file);
    bool result;
    // With FSOM_NONBLOCKING only one attempt is made, and a conflict comes back as false with
    // error_id FSE_ALREADY_OPEN.
    if(open_mode & FSOM_NONBLOCKING) {
        result = storage_file_open_once(file, path, access_mode, open_mode);
    } else {
        result = storage_open_waiting(file, path, false, access_mode, open_mode);
    }
    // Logged after the reply, so file_id shows the registry record the service assigned to the
    // handle.
    kivo_log_print_format(
        KivoLogLevelTrace,
        TAG,
        "File %p - %p open (%s)",
        storage_trace_address(file),
        storage_trace_address((const void*)file->file_id),
        path);
    return result;
}

bool storage_dir_open(File* file, const char* path) {
    storage_of_file(file);
    // Directories always wait on conflicts. The mode arguments are zero because a directory open
    // does not take them.
    bool result = storage_open_waiting(file, path, true, (FS_AccessMode)0, (FS_OpenMode)0);
    kivo_log_print_format(
        KivoLogLevelTrace,
        TAG,
        "Dir %p - %p open (%s)",
        storage_trace_address(file),
        storage_trace_address((const void*)file->file_id),
        path);
    return result;
}

// Files ---------------------------------------------------------------------------------

bool storage_file_close(File* file) {
    storage_of_file(file);
    // Read before the close, because dropping the registry record sets file_id to 0 and the log
    // line needs the old value.
    uintptr_t file_id = file->file_id;
    bool result = storage_send_file(file, StorageCommandFileClose).bool_value;
    kivo_log_print_format(
        KivoLogLevelTrace,
        TAG,
        "File %p - %p closed",
        storage_trace_address(file),
        storage_trace_address((const void*)file_id));
    return result;
}

size_t storage_file_read(File* file, void* buff, size_t to_read) {
    Storage* storage = storage_of_file(file);
    size_t total = 0;
    while(total < to_read) {
        // The cast loses nothing, because storage_chunk never returns more than 65535.
        uint16_t chunk = (uint16_t)storage_chunk(to_read - total);
        SAData data;
        memset(&data, 0, sizeof(data));
        data.fread.file = file;
        data.fread.buff = (uint8_t*)buff + total;
        data.fread.bytes_to_read = chunk;
        SAReturn ret = storage_send(storage, StorageCommandFileRead, &data);
        total += ret.uint16_value;
        // error_id is read from the handle, which the storage thread updates on each operation. A
        // short chunk ends the loop because the volume gave less than asked. Example: a to_read of
        // 100000 asks for 65535 and then 34465; if the second request returns 1000, the total is
        // 66535.
        if(file->error_id != FSE_OK || ret.uint16_value < chunk) break;
    }
    return total;
}

size_t storage_file_write(File* file, const void* buff, size_t to_write) {
    Storage* storage = storage_of_file(file);
    size_t total = 0;
    while(total < to_write) {
        uint16_t chunk = (uint16_t)storage_chunk(to_write - total);
        SAData data;
        memset(&data, 0, sizeof(data));
        data.fwrite.file = file;
        data.fwrite.buff = (const uint8_t*)buff + total;
        data.fwrite.bytes_to_write = chunk;
        SAReturn ret = storage_send(storage, StorageCommandFileWrite, &data);
        total += ret.uint16_value;
        // Same chunking as reads. A failure in a later chunk still returns the bytes already
        // written by earlier chunks.
        if(file->error_id != FSE_OK || ret.uint16_value < chunk) break;
    }
    return total;
}

bool storage_file_seek(File* file, uint32_t offset, bool from_start) {
    Storage* storage = storage_of_file(file);
    SAData data;
    memset(&data, 0, sizeof(data));
    data.fseek.file = file;
    data.fseek.offset = offset;
    // offset is 32 bits, while tell and size report 64-bit values.
    data.fseek.from_start = from_start;
    return storage_send(storage, StorageCommandFileSeek, &data).bool_value;
}

uint64_t storage_file_tell(File* file) {
    return storage_send_file(file, StorageCommandFileTell).uint64_value;
}

bool storage_file_truncate(File* file) {
    return storage_send_file(file, StorageCommandFileTruncate).bool_value;
}

uint64_t storage_file_size(File* file) {
    return storage_send_file(file, StorageCommandFileSize).uint64_value;
}

bool storage_file_sync(File* file) {
    return storage_send_file(file, StorageCommandFileSync).bool_value;
}

bool storage_file_eof(File* file) {
    return storage_send_file(file, StorageCommandFileEof).bool_value;
}

bool storage_file_exists(Storage* storage, const char* path) {
    FileInfo fileinfo;
    // A directory at the path counts as absent. Any stat error, such as FSE_NOT_READY, also gives
    // false.
    return storage_common_stat(storage, path, &fileinfo) == FSE_OK && !file_info_is_dir(&fileinfo);
}

// Directories -----------------------------------------------------------------------------

bool storage_dir_close(File* file) {
    storage_of_file(file);
    // Kept for the log line, since the close clears file_id in the handle.
    uintptr_t file_id = file->file_id;
    bool result = storage_send_file(file, StorageCommandDirClose).bool_value;
    kivo_log_print_format(
        KivoLogLevelTrace,
        TAG,
        "Dir %p - %p closed",
        storage_trace_address(file),
        storage_trace_address((const void*)file_id));
    return result;
}

bool storage_dir_read(File* file, FileInfo* fileinfo, char* name, uint16_t name_length) {
    Storage* storage = storage_of_file(file);
    SAData data;
    memset(&data, 0, sizeof(data));
    data.dread.file = file;
    data.dread.fileinfo = fileinfo;
    data.dread.name = name;
    data.dread.name_length = name_length;
    // name_length is the size of the caller's name buffer and is passed through unchanged.
    return storage_send(storage, StorageCommandDirRead, &data).bool_value;
}

bool storage_dir_rewind(File* file) {
    return storage_send_file(file, StorageCommandDirRewind).bool_value;
}

// Paths ----------------------------------------------------------------------------------

FS_Error storage_common_timestamp(Storage* storage, const char* path, uint32_t* timestamp) {
    kivo_check(storage);
    SAData data;
    memset(&data, 0, sizeof(data));
    data.ctimestamp.path = path;
    data.ctimestamp.timestamp = timestamp;
    data.ctimestamp.thread_id = kivo_thread_get_current_id();
    // The storage thread writes the timestamp through the caller's pointer before this call
    // returns.
    return storage_send(storage, StorageCommandCommonTimestamp, &data).error_value;
}

FS_Error storage_common_stat(Storage* storage, const char* path, FileInfo* fileinfo) {
    kivo_check(storage);
    SAData data;
    memset(&data, 0, sizeof(data));
    data.cstat.path = path;
    data.cstat.fileinfo = fileinfo;
    data.cstat.thread_id = kivo_thread_get_current_id();
    return storage_send(storage, StorageCommandCommonStat, &data).error_value;
}

FS_Error storage_common_remove(Storage* storage, const char* path) {
    return storage_send_path(storage, StorageCommandCommonRemove, path);
}

FS_Error storage_common_mkdir(Storage* storage, const char* path) {
    return storage_send_path(storage, StorageCommandCommonMkDir, path);
}

FS_Error storage_common_fs_info(
    Storage* storage,
    const char* fs_path,
    uint64_t* total_space,
    uint64_t* free_space,
    bool* is_read_only) {
    kivo_check(storage);
    SAData data;
    memset(&data, 0, sizeof(data));
    data.cfsinfo.fs_path = fs_path;
    data.cfsinfo.total_space = total_space;
    data.cfsinfo.free_space = free_space;
    data.cfsinfo.is_read_only = is_read_only;
    data.cfsinfo.thread_id = kivo_thread_get_current_id();
    return storage_send(storage, StorageCommandCommonFSInfo, &data).error_value;
}

void storage_common_resolve_path_and_ensure_app_directory(Storage* storage, KivoString* path) {
    kivo_check(storage);
    kivo_check(path);
    SAData data;
    memset(&data, 0, sizeof(data));
    data.cresolvepath.path = path;
    data.cresolvepath.thread_id = kivo_thread_get_current_id();
    // The KivoString is rewritten in place on the storage thread. The reply carries nothing the
    // caller needs, so it is discarded.
    storage_send(storage, StorageCommandCommonResolvePath, &data);
}

bool storage_internal_equivalent_path(
    Storage* storage,
    const char* path1,
    const char* path2,
    bool check_subdir) {
    kivo_check(storage);
    SAData data;
    memset(&data, 0, sizeof(data));
    data.cequivpath.path1 = path1;
    data.cequivpath.path2 = path2;
    data.cequivpath.check_subdir = check_subdir;
    data.cequivpath.thread_id = kivo_thread_get_current_id();
    return storage_send(storage, StorageCommandCommonEquivalentPath, &data).bool_value;
}

bool storage_simply_mkdir(Storage* storage, const char* path) {
    FS_Error result = storage_common_mkdir(storage, path);
    // An entry that already exists counts as success, so callers can use this to make sure a
    // directory is present.
    return result == FSE_OK || result == FSE_EXIST;
}

void storage_get_next_filename(
    Storage* storage,
    const char* dirname,
    const char* filename,
    const char* fileextension,
    KivoString* nextfilename,
    uint8_t max_len) {
    KivoString* candidate = kivo_string_alloc_printf("%s/%s%s", dirname, filename, fileextension);
    uint16_t num = 0;
    // Tries name, name1, name2, and so on, until stat returns anything other than FSE_OK; any
    // error stops the search, not only "not exist". Example: if /ext/a.txt and /ext/a1.txt exist,
    // num ends at 2.
    while(storage_common_stat(storage, kivo_string_get_cstr(candidate), NULL) == FSE_OK) {
        num++;
        kivo_string_printf(candidate, "%s/%s%d%s", dirname, filename, num, fileextension);
    }
    // Only the base name plus the number is returned, without the directory or extension; in the
    // example above the result is a2. If filename is not shorter than max_len, the number is
    // dropped and the bare name is returned even though it exists.
    if(num && strlen(filename) < max_len) {
        kivo_string_printf(nextfilename, "%s%d", filename, num);
    } else {
        kivo_string_printf(nextfilename, "%s", filename);
    }
    kivo_string_free(candidate);
}

void storage_common_shutdown(Storage* storage) {
    kivo_check(storage);
    SAData data;
    memset(&data, 0, sizeof(data));
    // Blocks until the storage thread has served the command. When called from the power callback,
    // the power event's publisher waits here until that happens.
    storage_send(storage, StorageCommandCommonShutdown, &data);
}

// Card ------------------------------------------------------------------------------------

FS_Error storage_sd_format(Storage* storage, const char* path) {
    return storage_send_path(storage, StorageCommandSDFormat, path);
}

FS_Error storage_sd_make_filesystem(Storage* storage, const char* path) {
    return storage_send_path(storage, StorageCommandSDMakePartitions, path);
}

FS_Error storage_sd_unmount(Storage* storage, const char* path) {
    return storage_send_path(storage, StorageCommandSDUnmount, path);
}

FS_Error storage_sd_mount(Storage* storage, const char* path) {
    return storage_send_path(storage, StorageCommandSDMount, path);
}

FS_Error storage_sd_status(Storage* storage, const char* path) {
    return storage_send_path(storage, StorageCommandSDStatus, path);
}

FS_Error storage_sd_info(Storage* storage, const char* path, SDInfo* info) {
    kivo_check(storage);
    SAData data;
    memset(&data, 0, sizeof(data));
    data.sdinfo.path = path;
    data.sdinfo.info = info;
    data.sdinfo.thread_id = kivo_thread_get_current_id();
    return storage_send(storage, StorageCommandSDInfo, &data).error_value;
}

void storage_backup_set_readonly(Storage* storage, bool readonly) {
    kivo_check(storage);
    SAData data;
    memset(&data, 0, sizeof(data));
    data.readonly.readonly = readonly;
    // Carries only the flag, and the reply is discarded.
    storage_send(storage, StorageCommandBackupReadOnly, &data);
}
