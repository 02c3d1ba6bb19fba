// STAND-IN for the updater application's service (see updater_standin.h).

#include "updater_standin.h"

#include <back_display/back_display.h>
#include <front_display/front_display.h>
#include <kivo.h>
#include <update_executor/worker/update_task.h>

#define TAG "UpdateExecutor"

// How long the success and restart screens stay before the worker ends (ms).
#define UPDATER_STANDIN_SUCCESS_MS 2500
#define UPDATER_STANDIN_REBOOT_MS 3000

static bool standin_updater_enabled;

// The last report logged: reports within a stage that leave the overall
// percentage where it was are not logged again.
static int standin_updater_last_stage = -1;
static int standin_updater_last_percent = -1;

void standin_updater_set_enabled(bool enabled) {
    standin_updater_enabled = enabled;
}

// On the worker's thread, as the application's progress reaction is.
static void standin_updater_on_progress(
    const char* status,
    UpdateExecutorTaskStage stage,
    uint8_t percent,
    void* context) {
    (void)context;
    if(stage == UpdateExecutorTaskStageError) {
        KIVO_LOG_E(TAG, "Update failed, %u%%: %s", percent, status);
        return;
    }
    if((int)stage == standin_updater_last_stage && (int)percent == standin_updater_last_percent) return;
    standin_updater_last_stage = (int)stage;
    standin_updater_last_percent = (int)percent;
    KIVO_LOG_I(TAG, "Stage %d, %u%%: %s", (int)stage, percent, status);
    if(stage == UpdateExecutorTaskStageCompleted) {
        KIVO_LOG_I(TAG, "Update completed");
        kivo_delay_ms(UPDATER_STANDIN_SUCCESS_MS);
        KIVO_LOG_I(TAG, "Restarting device...");
        kivo_delay_ms(UPDATER_STANDIN_REBOOT_MS);
    }
}

int32_t update_executor_srv(void* arg) {
    (void)arg;
    KivoEventLoop* event_loop = kivo_event_loop_alloc();
    UpdateExecutorTask* task = NULL;
    if(standin_updater_enabled) {
        // the application starts its worker once its GUI is up, which needs
        // both display services
        kivo_record_open(RECORD_BACK_DISPLAY);
        kivo_record_open(RECORD_FRONT_DISPLAY);
        kivo_record_close(RECORD_FRONT_DISPLAY);
        kivo_record_close(RECORD_BACK_DISPLAY);
        task = update_executor_task_alloc();
        update_executor_task_set_progress_callback(task, standin_updater_on_progress, NULL);
        update_executor_task_start(task);
    }
    // nothing of its own to serve: the loop only keeps the service alive
    kivo_event_loop_run(event_loop);
    if(task) {
        update_executor_task_set_progress_callback(task, NULL, NULL);
        update_executor_task_free(task);
    }
    kivo_event_loop_free(event_loop);
    return 0;
}
