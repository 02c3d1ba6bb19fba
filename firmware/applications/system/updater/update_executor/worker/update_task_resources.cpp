// Resources stages: everything the old resource manifest lists is removed,
// then the new archive is unpacked into "/ext".

#include "update_task_i.h"

#include <stdint.h>

#include <kivo.h>
#include <toolbox/path.h>
#include <toolbox/tar/tar_archive.h>
#include <update_lib/resources/manifest.h>

#define TAG "UpdExecTask"

// Root that every cleaned manifest name is joined onto, and the folder the new archive is unpacked
// into; the old manifest itself is read from the "Manifest" file under it.
#define UPDATE_TASK_RESOURCES_ROOT STORAGE_EXT_PATH_PREFIX
#define UPDATE_TASK_RESOURCE_MANIFEST EXT_PATH("Manifest")

// Context for the tar file callback, so that each entry can report the task's progress from the
// archive's read position.
typedef struct {
    UpdateExecutorTask* update_task;
    TarArchive* archive;
} TarUnpackProgress;

// Names in the old manifest come from the card: one that is absolute or
// climbs out with ".." could reach other volumes, and an empty one is "/ext".
static void update_task_remove_resource(UpdateExecutorTask* task, const KivoString* name, bool is_folder) {
    // Names that fail cleaning, or clean to an empty string, are logged and skipped. `relative` is
    // freed on both paths.
    KivoString* relative = kivo_string_alloc();
    if(!path_relative_clean(kivo_string_get_cstr(name), relative) || kivo_string_empty(relative)) {
        KIVO_LOG_E(TAG, "%s is outside the resources, not removed", kivo_string_get_cstr(name));
        kivo_string_free(relative);
        return;
    }
    KivoString* path = kivo_string_alloc();
    path_concat(UPDATE_TASK_RESOURCES_ROOT, kivo_string_get_cstr(relative), path);
    kivo_string_free(relative);
    if(is_folder) {
        KIVO_LOG_D(TAG, "Removing folder %s", kivo_string_get_cstr(path));
    } else {
        KIVO_LOG_D(TAG, "Removing %s", kivo_string_get_cstr(path));
    }
    FS_Error error = storage_common_remove(task->storage, kivo_string_get_cstr(path));
    // Only results other than FSE_OK and FSE_EXIST are logged. Either way the caller moves on, so
    // one failed removal does not stop the cleanup.
    if(error != FSE_OK && error != FSE_EXIST) {
        KIVO_LOG_E(TAG, "%s remove failed, cause %s", kivo_string_get_cstr(path), storage_error_get_desc(error));
    }
    kivo_string_free(path);
}

// Makes up to three passes over the old manifest: one counts the entries, one removes the files,
// and one removes the folders. If there is no manifest, nothing is removed and the function
// returns quietly.
void update_task_cleanup_resources(UpdateExecutorTask* task) {
    kivo_check(task);
    ResourceManifestReader* reader = resource_manifest_reader_alloc(task->storage);

    do {
        KIVO_LOG_D(TAG, "Cleaning up old manifest");
        if(!resource_manifest_reader_open(reader, UPDATE_TASK_RESOURCE_MANIFEST)) {
            KIVO_LOG_W(TAG, "No existing manifest");
            break;
        }

        // from 1: percentages stay below 100 and the divisor is never 0
        uint32_t file_count = 1;
        uint32_t folder_count = 1;
        ResourceManifestEntry* entry;
        // The counting pass only supplies the percentage divisors. It leaves the reader at the end
        // of the listing.
        while((entry = resource_manifest_reader_next(reader))) {
            if(entry->type == ResourceManifestEntryTypeFile) file_count++;
            if(entry->type == ResourceManifestEntryTypeDirectory) folder_count++;
        }

        // Without the rewind, the file pass would start at the end of the listing and find no
        // entries.
        resource_manifest_rewind(reader);
        update_executor_task_set_progress(task, UpdateExecutorTaskStageResourcesFileCleanup, 0);
        uint32_t processed = 0;
        while((entry = resource_manifest_reader_next(reader))) {
            if(entry->type != ResourceManifestEntryTypeFile) continue;
            // With 3 files, file_count is 4, so the reported progress is 0, 25, 50 and 75 before
            // each removal.
            update_executor_task_set_progress(
                task, UpdateExecutorTaskStageProgress, (uint8_t)((uint64_t)processed * 100 / file_count));
            update_task_remove_resource(task, entry->name, false);
            processed++;
        }

        // backwards from where the listing ended: inner folders before their parents
        update_executor_task_set_progress(task, UpdateExecutorTaskStageResourcesDirCleanup, 0);
        processed = 0;
        // With 2 folders, folder_count is 3, so the reported progress is 0 and 33.
        while((entry = resource_manifest_reader_previous(reader))) {
            if(entry->type != ResourceManifestEntryTypeDirectory) continue;
            update_executor_task_set_progress(
                task, UpdateExecutorTaskStageProgress, (uint8_t)((uint64_t)processed * 100 / folder_count));
            update_task_remove_resource(task, entry->name, true);
            processed++;
        }
    } while(false);

    resource_manifest_reader_free(reader);
}

// Turns the archive's read position into a percentage for the current stage.
static void update_task_report_unpack_progress(TarUnpackProgress* progress) {
    int32_t consumed = 0;
    int32_t total = 0;
    tar_archive_get_read_progress(progress->archive, &consumed, &total);
    // Negative values mean no position is available, so nothing is reported.
    if(consumed < 0 || total < 0) return;
    // The +1 keeps the divisor non-zero when total is 0 and keeps the result below 100. For
    // example, 200 of 200 bytes gives 20000 / 201 = 99, and 50 of 99 gives 5000 / 100 = 50.
    uint8_t percent = (uint8_t)((uint64_t)consumed * 100 / ((uint64_t)total + 1));
    update_executor_task_set_progress(progress->update_task, UpdateExecutorTaskStageProgress, percent);
}

// Names are the archive's business: it refuses those that would leave "/ext".
bool update_task_resource_unpack_cb(const char* name, bool is_directory, void* context) {
    (void)name;
    (void)is_directory;
    // Reports progress once per entry and returns true for every entry.
    TarUnpackProgress* progress = (TarUnpackProgress*)context;
    update_task_report_unpack_progress(progress);
    return true;
}

// Returns true without touching the card when the resources group is not selected. Returns false
// when the archive cannot be opened; otherwise returns the unpack result.
bool update_task_handle_resources(UpdateExecutorTask* task) {
    kivo_check(task);
    UpdateManifest* manifest = update_config_get_manifest(task->config);
    const KivoString* resources = updater_manifest_get_path(manifest, UpdateManifestPathResources);
    TarArchive* archive = tar_archive_alloc(task->storage);
    bool result = false;

    do {
        if(!(task->state.groups & UpdateExecutorTaskStageGroupResources)) {
            result = true;
            break;
        }
        if(!tar_archive_open(archive, kivo_string_get_cstr(resources), TarOpenModeRead)) {
            KIVO_LOG_E(TAG, "Failed to open resources archive %s", kivo_string_get_cstr(resources));
            break;
        }

        // Cleanup runs only after the archive has opened, so the old resources are removed only
        // when new ones can be read.
        update_task_cleanup_resources(task);

        update_executor_task_set_progress(task, UpdateExecutorTaskStageResourcesFileUnpack, 0);
        TarUnpackProgress progress = {
            .update_task = task,
            .archive = archive,
        };
        // `progress` lives on this stack frame, so the callback may only run during
        // tar_archive_unpack_to below.
        tar_archive_set_file_callback(archive, update_task_resource_unpack_cb, &progress);
        result = tar_archive_unpack_to(archive, UPDATE_TASK_RESOURCES_ROOT, NULL);
        // the whole archive has been read
        if(result) update_task_report_unpack_progress(&progress);
    } while(false);

    // Reached on every path, including the skip and an open failure.
    tar_archive_free(archive);
    return result;
}
