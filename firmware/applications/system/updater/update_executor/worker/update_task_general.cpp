/*
 * Runs the update on the worker thread. It resets the progress state and checks the package, then
 * runs the firmware, radio stack, co-processor application and resources stages in that order.
 * Each stage runs only if its group is in the run's set and the stage before it succeeded. When
 * the thread stops with 0, its state callback deletes the session config and resets the device.
 */
#include "update_task_i.h"

#include <kivo.h>
#include <kivo_hal_power.h>
#include <kivo_hal_version.h>

#define TAG "UpdExecWorker"

uint32_t update_task_get_task_groups(UpdateExecutorTask* task) {
    UpdateManifest* manifest = update_config_get_manifest(task->config);
    const UpdaterSessionConfig* session = &task->session_config;
    // Prepare always counts. Every other group needs both its session switch and a non-empty
    // manifest path, so a package with no resources path skips resources even when they were
    // requested.
    uint32_t groups = UpdateExecutorTaskStageGroupPrepare;
    if(session->do_update_u5_firmware &&
       !kivo_string_empty(updater_manifest_get_path(manifest, UpdateManifestPathDfu))) {
        groups |= UpdateExecutorTaskStageGroupFirmware;
    }
    if(session->do_update_917_firmware &&
       !kivo_string_empty(updater_manifest_get_path(manifest, UpdateManifestPath917))) {
        groups |= UpdateExecutorTaskStageGroup917;
    }
    if(session->do_update_917_radio_stack &&
       !kivo_string_empty(updater_manifest_get_path(manifest, UpdateManifestPath917Radio))) {
        groups |= UpdateExecutorTaskStageGroup917Radio;
    }
    if(session->do_update_resources &&
       !kivo_string_empty(updater_manifest_get_path(manifest, UpdateManifestPathResources))) {
        groups |= UpdateExecutorTaskStageGroupResources;
    }
    return groups;
}

static void update_task_step(UpdateExecutorTask* task, uint8_t progress) {
    update_executor_task_set_progress(task, UpdateExecutorTaskStageProgress, progress);
}

// Every check reports its point in the error table as progress inside
// ReadManifest, so that a failure leaves the percentage that selects its text.
bool update_executor_task_parse_manifest(UpdateExecutorTask* task) {
    kivo_check(task);
    UpdateExecutorTaskState* state = &task->state;
    // Clearing the totals and groups keeps points from an earlier run out of this one, and makes
    // the early reports show overall 1.
    state->stage_progress = 0;
    state->overall_progress = 0;
    state->total_progress_points = 0;
    state->completed_stages_points = 0;
    state->groups = 0;
    update_executor_task_set_progress(task, UpdateExecutorTaskStageReadManifest, 0);

    update_task_check_point(task, UpdateTaskErrorHwMismatch);
    if(!kivo_hal_version_check_target_match()) return false;

    update_task_check_point(task, UpdateTaskErrorManifestPointer);
    KivoString* manifest_path = kivo_string_alloc();
    bool pointer_read = update_config_read_pointer_file(task->storage, manifest_path);
    if(!pointer_read) {
        kivo_string_free(manifest_path);
        return false;
    }

    // the switches are used as left, whatever the result
    updater_session_config_load(&task->session_config);
    update_task_check_point(task, UpdateTaskErrorManifestLoad);
    UpdateConfigValidation validation = update_config_load(task->config, kivo_string_get_cstr(manifest_path));
    kivo_string_free(manifest_path);
    if(validation != UpdateConfigValidationOK) return false;

    update_task_check_point(task, UpdateTaskErrorManifestInvalid);
    UpdateManifest* manifest = update_config_get_manifest(task->config);
    if(!manifest) return false;

    // 45 lies past the manifest checks and below the first file check at 55, in a range that no
    // error row covers.
    update_task_step(task, 45);
    state->groups = update_task_get_task_groups(task);
    uint32_t total = 0;
    // The total is the sum of the counted stages' weights: firmware and resources alone give 0 +
    // 17 + 10 + 9 + 12 + 10 + 43 = 101.
    for(int stage = 0; stage < UpdateExecutorTaskStageMAX; stage++) {
        if(state->groups & update_task_stage_progress[stage].group) {
            total += update_task_stage_progress[stage].weight;
        }
    }
    state->total_progress_points = total;

    // each package file to install must be there
    static const struct {
        UpdateTaskError error;
        UpdateExecutorTaskStageGroup group;
        UpdateManifestPath path;
    } required_files[] = {
        {UpdateTaskErrorNoDfuFile, UpdateExecutorTaskStageGroupFirmware, UpdateManifestPathDfu},
        {UpdateTaskErrorNo917File, UpdateExecutorTaskStageGroup917, UpdateManifestPath917},
        {UpdateTaskErrorNoNwpFile, UpdateExecutorTaskStageGroup917Radio, UpdateManifestPath917Radio},
        {UpdateTaskErrorNoResourcesFile, UpdateExecutorTaskStageGroupResources, UpdateManifestPathResources},
    };
    // Only this run's groups are checked, at rising check points 55, 65, 75 and 90. The first
    // missing file stops the run.
    for(size_t i = 0; i < KIVO_COUNT_OF(required_files); i++) {
        if(!(state->groups & required_files[i].group)) continue;
        update_task_check_point(task, required_files[i].error);
        const KivoString* path = updater_manifest_get_path(manifest, required_files[i].path);
        if(!update_task_check_file_exists(task, path)) {
            KIVO_LOG_E(TAG, "Missing package file %s", kivo_string_get_cstr(path));
            return false;
        }
    }

    update_task_step(task, 100);
    return true;
}

int32_t update_executor_task_worker_general(void* context) {
    UpdateExecutorTask* task = (UpdateExecutorTask*)context;

    update_executor_task_set_progress(task, UpdateExecutorTaskStageReadManifest, 0);
    bool ok = update_executor_task_parse_manifest(task);
    uint32_t groups = task->state.groups;
    // The stages run in the same order as their stage numbers, which the completed-points sum in
    // update_executor_task_set_progress depends on.
    if(ok && (groups & UpdateExecutorTaskStageGroupFirmware)) ok = update_task_write_dfu(task);
    if(ok && (groups & UpdateExecutorTaskStageGroup917Radio)) ok = update_task_write_917(task, true);
    if(ok && (groups & UpdateExecutorTaskStageGroup917)) ok = update_task_write_917(task, false);
    if(ok && (groups & UpdateExecutorTaskStageGroupResources)) ok = update_task_handle_resources(task);
    if(ok) update_executor_task_set_progress(task, UpdateExecutorTaskStageCompleted, 100);

    // the co-processor goes back to normal operation in every case
    kivo_hal_power_reset_917(false);

    if(ok) return 0;
    // Error is reported only here. The failing stage and its percentage are still in the state at
    // this point and select the status text.
    update_executor_task_set_progress(task, UpdateExecutorTaskStageError, 0);
    return -1;
}

void update_task_worker_thread_cb(KivoThread* thread, KivoThreadState state, void* context) {
    (void)context;
    if(state != KivoThreadStateStopped) return;
    if(kivo_thread_get_return_code(thread) != 0) return; // stays on the failure screen
    // Only after a successful run is the session config deleted, before the device resets.
    updater_session_config_delete();
    kivo_delay_ms(10);
    kivo_hal_power_reset();
}
