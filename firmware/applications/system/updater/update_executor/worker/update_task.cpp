/*
 * Keeps the update worker's single progress state and its tables: a status text per stage, a group
 * and weight per stage, and error rows keyed by stage and percentage. Every stage reports through
 * update_executor_task_set_progress, which sets the status text, turns the weights of the run's
 * counted groups into one overall percentage and passes both to the observer. Checks call
 * update_task_check_point before they run, so that a later Error report can use the stage and
 * percentage where the run stopped to pick the error text. Alloc builds the task with a stopped
 * worker thread, start runs that thread, and free joins it before releasing what it uses.
 */
#include "update_task_i.h"

#include <stdlib.h>
#include <string.h>

#include <kivo.h>

#define TAG "UpdExecWorker"

#define UPDATE_TASK_WORKER_STACK_SIZE 5120

// Status texts --------------------------------------------------------------

static const char* const update_task_stage_texts[UpdateExecutorTaskStageMAX] = {
    "...",
    "Loading update manifest",
    "Checking DFU file",
    "Writing flash",
    "Validating flash",
    "Writing 917 Radio FW",
    "Installing 917 Radio FW",
    "Writing 917 FW",
    "Installing 917 FW",
    "Cleaning up files",
    "Cleaning up folders",
    "Extracting resources",
    "Restarting...",
    "Error",
};

// The table is indexed by stage number, so it must keep one text per stage in enum order; a stage
// at or past UpdateExecutorTaskStageMAX fails the check instead of reading past the table.
const char* update_task_stage_descr(UpdateExecutorTaskStage stage) {
    kivo_check(stage < UpdateExecutorTaskStageMAX);
    return update_task_stage_texts[stage];
}

// Stage weights ---------------------------------------------------------------

const UpdateTaskStageGroupMap update_task_stage_progress[UpdateExecutorTaskStageMAX] = {
    {UpdateExecutorTaskStageGroupMisc, 0},
    {UpdateExecutorTaskStageGroupPrepare, 0},
    {UpdateExecutorTaskStageGroupFirmware, 17},
    {UpdateExecutorTaskStageGroupFirmware, 10},
    {UpdateExecutorTaskStageGroupFirmware, 9},
    {UpdateExecutorTaskStageGroup917Radio, 145},
    {UpdateExecutorTaskStageGroup917Radio, 53},
    {UpdateExecutorTaskStageGroup917, 70},
    {UpdateExecutorTaskStageGroup917, 26},
    {UpdateExecutorTaskStageGroupResources, 12},
    {UpdateExecutorTaskStageGroupResources, 10},
    {UpdateExecutorTaskStageGroupResources, 43},
    {UpdateExecutorTaskStageGroupMisc, 1},
    {UpdateExecutorTaskStageGroupMisc, 1},
};

// Misc (0) is in no set, so it never counts.
static bool update_task_stage_counts(const UpdateExecutorTask* task, int stage) {
    // A stage's weight counts only if its group bit is in the run's set: with groups
    // Prepare|Firmware, stage 3 (Firmware) counts and stage 9 (Resources) does not.
    return (task->state.groups & update_task_stage_progress[stage].group) != 0;
}

// Error texts -----------------------------------------------------------------

// One row per error, in the order the text is searched: the stage and the
// percentage tell which check of a stage failed.
static const UpdateTaskErrorDetail update_task_error_detail[UpdateTaskErrorCount] = {
    {UpdateTaskErrorHwMismatch, UpdateExecutorTaskStageReadManifest, 5, 0, 9, "HW version mismatch"},
    {UpdateTaskErrorManifestPointer, UpdateExecutorTaskStageReadManifest, 15, 10, 19, "Manifest pointer error"},
    {UpdateTaskErrorManifestLoad, UpdateExecutorTaskStageReadManifest, 25, 20, 34, "Manifest load error"},
    {UpdateTaskErrorManifestInvalid, UpdateExecutorTaskStageReadManifest, 35, 35, 44, "Invalid manifest"},
    {UpdateTaskErrorNoDfuFile, UpdateExecutorTaskStageReadManifest, 55, 55, 64, "No DFU file"},
    {UpdateTaskErrorNo917File, UpdateExecutorTaskStageReadManifest, 65, 65, 74, "No 917 FW file"},
    {UpdateTaskErrorNoNwpFile, UpdateExecutorTaskStageReadManifest, 75, 75, 84, "No NWP FW file"},
    {UpdateTaskErrorNoResourcesFile, UpdateExecutorTaskStageReadManifest, 90, 85, 100, "No Resources file"},
    {UpdateTaskError917Write, UpdateExecutorTaskStage917Write, 0, 0, 100, "917 FW write error"},
    {UpdateTaskError917Install, UpdateExecutorTaskStage917Install, 0, 0, 100, "917 FW install error"},
    {UpdateTaskErrorNwpWrite, UpdateExecutorTaskStage917RadioWrite, 0, 0, 100, "NWP write error"},
    {UpdateTaskErrorNwpInstall, UpdateExecutorTaskStage917RadioInstall, 0, 0, 100, "NWP install error"},
    {UpdateTaskErrorDfuOpen, UpdateExecutorTaskStageValidateDFUImage, 0, 0, 0, "Failed to open DFU file"},
    {UpdateTaskErrorDfuRead, UpdateExecutorTaskStageValidateDFUImage, 1, 1, 97, "DFU file read error"},
    {UpdateTaskErrorDfuCrc, UpdateExecutorTaskStageValidateDFUImage, 98, 98, 100, "DFU file CRC mismatch"},
    {UpdateTaskErrorFlashWrite, UpdateExecutorTaskStageFlashWrite, 0, 0, 100, "Flash write error"},
    {UpdateTaskErrorFlashCompare, UpdateExecutorTaskStageFlashValidate, 0, 0, 100, "Flash compare error"},
    {UpdateTaskErrorSdCleanup, UpdateExecutorTaskStageResourcesFileCleanup, 0, 0, 100, "SD cleanup error"},
    {UpdateTaskErrorSdRmdir, UpdateExecutorTaskStageResourcesDirCleanup, 0, 0, 100, "SD rmdir error"},
    {UpdateTaskErrorSdUnpack, UpdateExecutorTaskStageResourcesFileUnpack, 0, 0, 100, "SD unpack error"},
};

// The row is found by index, not by search, so the rows must stay in UpdateTaskError order; the
// assert catches a row that has moved.
const UpdateTaskErrorDetail* update_task_error_detail_of(UpdateTaskError error) {
    kivo_check(error < UpdateTaskErrorCount);
    const UpdateTaskErrorDetail* row = &update_task_error_detail[error];
    kivo_assert(row->error == error);
    return row;
}

// Returns the text of the first row whose stage matches and whose inclusive range holds the
// percentage, e.g. stage 2 at 50 gives "DFU file read error" (1 to 97). ReadManifest has no row
// for 45 to 54, so a stop there gives "Unknown error".
const char* update_task_get_error_message(UpdateExecutorTaskStage stage, uint8_t percent) {
    for(size_t i = 0; i < KIVO_COUNT_OF(update_task_error_detail); i++) {
        const UpdateTaskErrorDetail* row = &update_task_error_detail[i];
        if(row->stage == stage && percent >= row->percent_min && percent <= row->percent_max) {
            return row->text;
        }
    }
    return "Unknown error";
}

// The task must already be in the error's own stage. The row's percent, e.g. 25 for
// UpdateTaskErrorManifestLoad, becomes the stage progress and reaches the observer like any other
// progress.
void update_task_check_point(UpdateExecutorTask* task, UpdateTaskError error) {
    const UpdateTaskErrorDetail* row = update_task_error_detail_of(error);
    kivo_check(task->state.stage == row->stage);
    update_executor_task_set_progress(task, UpdateExecutorTaskStageProgress, row->percent);
}

// Progress ----------------------------------------------------------------------

void update_executor_task_set_progress(UpdateExecutorTask* task, UpdateExecutorTaskStage stage, uint8_t progress) {
    kivo_check(task);
    kivo_check(stage < UpdateExecutorTaskStageMAX);
    UpdateExecutorTaskState* state = &task->state;

    // Stage 0 only sets the percentage within the current stage. Any other stage is a transition
    // that rewrites the status text and the completed points.
    if(stage == UpdateExecutorTaskStageProgress) {
        state->stage_progress = progress;
    } else {
        KIVO_LOG_I(TAG, "Stage %d, progress %d", (int)stage, (int)progress);
        // Only Error (13) lies past Completed. Its text uses the stage and percentage the run
        // stopped at, read before state->stage is overwritten: a failed manifest load at check
        // point 25 of stage 1 shows "Manifest load error" and "#[1-25]".
        if(stage > UpdateExecutorTaskStageCompleted) {
            // the first error wins: it names the check that failed
            if(state->stage == UpdateExecutorTaskStageError) return;
            kivo_string_printf(
                state->status,
                "%s\n#[%d-%d]",
                update_task_get_error_message((UpdateExecutorTaskStage)state->stage, state->stage_progress),
                (int)state->stage,
                (int)state->stage_progress);
        } else {
            kivo_string_set_str(state->status, update_task_stage_texts[stage]);
        }

        state->stage = stage;
        // For a working stage, completed points are the weights of counted stages with a lower
        // number, so stages must run in enum order. Example with Prepare|Firmware|Resources,
        // entering FlashWrite: 0 (ReadManifest) + 17 (ValidateDFUImage) = 17.
        if(stage >= UpdateExecutorTaskStageReadManifest && stage <= UpdateExecutorTaskStageResourcesFileUnpack) {
            uint32_t points = 0;
            for(int i = 0; i < (int)stage; i++) {
                if(update_task_stage_counts(task, i)) points += update_task_stage_progress[i].weight;
            }
            state->completed_stages_points = points;
        }
        // the error stage keeps the percentage at which the failing stage stopped
        if(stage <= UpdateExecutorTaskStageCompleted) state->stage_progress = progress;
    }

    // While the total is still 0, overall shows 1 instead of dividing by zero. Completed and Error
    // leave the last figure unchanged. For the run above (total 101) at 50% of FlashWrite, the
    // result is (17 + 50 * 10 / 100) * 100 / 101 = 2200 / 101 = 21.
    if(state->total_progress_points == 0) {
        state->overall_progress = 1;
    } else if(stage != UpdateExecutorTaskStageCompleted && stage != UpdateExecutorTaskStageError) {
        uint32_t weight = update_task_stage_progress[state->stage].weight;
        uint32_t overall = (state->completed_stages_points + progress * weight / 100) * 100 /
                           state->total_progress_points;
        state->overall_progress = (uint8_t)(overall > 100 ? 100 : overall);
    }

    // The observer is called on the thread that called in. The early return for a second error
    // skips this call.
    if(task->status_change_callback) {
        task->status_change_callback(
            kivo_string_get_cstr(state->status),
            (UpdateExecutorTaskStage)state->stage,
            state->overall_progress,
            task->status_change_callback_context);
    }
}

// Passes CRC and DFU progress, whose context is the task, on as stage-0 progress.
void update_task_file_progress(uint8_t progress, void* context) {
    update_executor_task_set_progress((UpdateExecutorTask*)context, UpdateExecutorTaskStageProgress, progress);
}

// Lifecycle ---------------------------------------------------------------------

UpdateExecutorTask* update_executor_task_alloc(void) {
    UpdateExecutorTask* task = (UpdateExecutorTask*)malloc(sizeof(UpdateExecutorTask));
    task->state.status = kivo_string_alloc();
    task->config = update_config_alloc();
    // The storage record opened here is closed in free only after the File handle taken from it
    // has been freed.
    task->storage = (Storage*)kivo_record_open(RECORD_STORAGE);
    task->file = storage_file_alloc(task->storage);

    // The thread is created but not started. Its state callback receives the task as its context.
    task->thread = kivo_thread_alloc_ex(
        "UpdateWorker", UPDATE_TASK_WORKER_STACK_SIZE, update_executor_task_worker_general, task);
    kivo_thread_set_state_callback(task->thread, update_task_worker_thread_cb);
    kivo_thread_set_state_context(task->thread, task);
    return task;
}

void update_executor_task_free(UpdateExecutorTask* task) {
    kivo_check(task);
    // The worker is joined first, so it cannot touch the file, config or status string after they
    // are freed.
    kivo_thread_join(task->thread);
    kivo_thread_free(task->thread);
    update_task_close_file(task);
    storage_file_free(task->file);
    update_config_free(task->config);
    kivo_record_close(RECORD_STORAGE);
    kivo_string_free(task->state.status);
    free(task);
}

void update_executor_task_set_progress_callback(
    UpdateExecutorTask* task,
    UpdateExecutorTaskProgressCallback callback,
    void* context) {
    kivo_check(task);
    task->status_change_callback = callback;
    task->status_change_callback_context = context;
}

void update_executor_task_start(UpdateExecutorTask* task) {
    kivo_check(task);
    // The thread may only start from the Stopped state, so a call while the worker is running
    // fails the check.
    kivo_check(kivo_thread_get_state(task->thread) == KivoThreadStateStopped);
    kivo_thread_start(task->thread);
}

bool update_executor_task_is_running(UpdateExecutorTask* task) {
    kivo_check(task);
    return kivo_thread_get_state(task->thread) == KivoThreadStateRunning;
}

const UpdateExecutorTaskState* update_executor_task_get_state(UpdateExecutorTask* task) {
    kivo_check(task);
    return &task->state;
}

// Package files -----------------------------------------------------------------

bool update_executor_task_open_file(UpdateExecutorTask* task, const KivoString* filename) {
    kivo_check(task);
    kivo_check(filename);
    // All package files share one handle, so any file an earlier stage left open is closed before
    // the handle is reused.
    update_task_close_file(task);
    KIVO_LOG_I(TAG, "Opening file: %s", kivo_string_get_cstr(filename));
    bool opened = storage_file_open(task->file, kivo_string_get_cstr(filename), FSAM_READ, FSOM_OPEN_EXISTING);
    if(!opened) {
        KIVO_LOG_E(TAG, "Cannot open %s: %s", kivo_string_get_cstr(filename), storage_file_get_error_desc(task->file));
        // The handle is also closed on failure, which leaves it ready for the next open.
        storage_file_close(task->file);
    }
    return opened;
}

void update_task_close_file(UpdateExecutorTask* task) {
    kivo_check(task);
    // Only an open handle is closed, so calling this twice (e.g. from update_task_write_dfu and
    // then from free) does nothing the second time.
    if(storage_file_is_open(task->file)) storage_file_close(task->file);
}

bool update_task_check_file_exists(UpdateExecutorTask* task, const KivoString* filename) {
    kivo_check(task);
    kivo_check(filename);
    return storage_file_exists(task->storage, kivo_string_get_cstr(filename));
}
