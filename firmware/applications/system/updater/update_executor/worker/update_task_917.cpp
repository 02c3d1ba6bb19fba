// Co-processor stages of the worker: the radio stack image (stages
// 917RadioWrite, 917RadioInstall) or the application image (917Write,
// 917Install), each through the bootloader session with up to three
// attempts at falling link speeds.

#include "update_task_i.h"

#include <kivo.h>
#include <sl_updater/sl_updater.h>

#define TAG "UpdExecTask"

#define UPDATE_TASK_917_ATTEMPTS             3
#define UPDATE_TASK_917_RADIO_INSTALL_TIMEOUT 30 // seconds
#define UPDATE_TASK_917_INSTALL_TIMEOUT       15 // seconds

// The session's progress: uploading is progress within the write stage;
// awaiting install moves on to the install stage first.
void update_task_sl_updater_progress_callback(SlUpdaterProgressPhase phase, uint8_t percent, void* context) {
    UpdateExecutorTask* task = (UpdateExecutorTask*)context;
    // The first AwaitingInstall report moves a write stage to its install stage. After that the
    // stage no longer matches, so later reports only set the percentage. Entering install at 0
    // adds the write stage's weight to the completed points, e.g. 145 for 917RadioWrite when that
    // group counts.
    switch(phase) {
    case SlUpdaterProgressPhaseUploading:
        update_executor_task_set_progress(task, UpdateExecutorTaskStageProgress, percent);
        break;
    case SlUpdaterProgressPhaseAwaitingInstall:
        if(task->state.stage == UpdateExecutorTaskStage917RadioWrite) {
            update_executor_task_set_progress(task, UpdateExecutorTaskStage917RadioInstall, 0);
        } else if(task->state.stage == UpdateExecutorTaskStage917Write) {
            update_executor_task_set_progress(task, UpdateExecutorTaskStage917Install, 0);
        }
        update_executor_task_set_progress(task, UpdateExecutorTaskStageProgress, percent);
        break;
    default:
        break;
    }
}

bool update_task_write_917(UpdateExecutorTask* task, bool use_stack_image) {
    const char* name = use_stack_image ? "917 NWP" : "917 FW";
    UpdateManifest* manifest = update_config_get_manifest(task->config);
    const KivoString* path =
        updater_manifest_get_path(manifest, use_stack_image ? UpdateManifestPath917Radio : UpdateManifestPath917);
    kivo_log_print_format(KivoLogLevelInfo, TAG, "Starting %s update from: %s", name, kivo_string_get_cstr(path));
    // The write stage starts at 0 so that the completed points are correct, and so that the Error
    // text names this stage if every attempt fails.
    update_executor_task_set_progress(
        task, use_stack_image ? UpdateExecutorTaskStage917RadioWrite : UpdateExecutorTaskStage917Write, 0);

    SlUpdater* updater = sl_updater_alloc();
    sl_updater_set_progress_callback(updater, update_task_sl_updater_progress_callback, task);

    bool success = false;
    // The attempt number, 0 to 2, is passed to the session as its last argument and logged as
    // baud_throttle_ratio. A missing file ends the loop at once; any other failure tries again.
    for(int attempt = 0; attempt < UPDATE_TASK_917_ATTEMPTS; attempt++) {
        kivo_log_print_format(
            KivoLogLevelInfo,
            TAG,
            "Attempt %d/%d for %s update (baud_throttle_ratio: %d)",
            attempt + 1,
            UPDATE_TASK_917_ATTEMPTS,
            name,
            attempt);
        // The install timeout passed is 30 seconds for the stack image and 15 for the application
        // image.
        SlUpdaterStatus status = sl_updater_run(
            updater,
            kivo_string_get_cstr(path),
            use_stack_image,
            use_stack_image ? UPDATE_TASK_917_RADIO_INSTALL_TIMEOUT : UPDATE_TASK_917_INSTALL_TIMEOUT,
            (uint8_t)attempt);
        if(status == SlUpdaterStatusOk) {
            kivo_log_print_format(KivoLogLevelInfo, TAG, "%s flashed", name);
            success = true;
            break;
        }
        if(status == SlUpdaterStatusFileNotFound) {
            break;
        }
        kivo_log_print_format(KivoLogLevelWarn, TAG, "%s update attempt %d failed", name, attempt + 1);
        if(attempt + 1 == UPDATE_TASK_917_ATTEMPTS) {
            kivo_log_print_format(KivoLogLevelError, TAG, "%s update failed after all retries", name);
        }
    }

    // The session is freed before the final report. On success the install stage is set to 100,
    // which also enters that stage if no AwaitingInstall report arrived. On failure the stage is
    // left as it was, for the worker's Error report.
    sl_updater_free(updater);
    if(success) {
        update_executor_task_set_progress(
            task, use_stack_image ? UpdateExecutorTaskStage917RadioInstall : UpdateExecutorTaskStage917Install, 100);
    }
    return success;
}
