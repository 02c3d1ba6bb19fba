/*
 * Runs the updater service. Allocation opens the records, builds one root widget per display,
 * enters the install scene and starts the worker; the service then idles in its event loop. The
 * worker's progress callback stores the latest status and percentage and picks the scene: error
 * reports lead to failure, completion leads to success and then restart with fixed pauses, and
 * other reports lead to install.
 */
#include "update_executor_i.h"

#include "scenes/update_executor_scene.h"

#define TAG "Updater"

UpdateExecutor* update_executor_alloc(void) {
    UpdateExecutor* instance = (UpdateExecutor*)malloc(sizeof(UpdateExecutor));
    instance->gui = (Gui*)kivo_record_open(RECORD_GUI);
    instance->storage = (Storage*)kivo_record_open(RECORD_STORAGE);
    instance->update_task = update_executor_task_alloc();
    instance->scene_manager =
        scene_manager_alloc(update_executor_internal_scenes, UpdateExecutorSceneIdxsCount, instance);
    instance->event_loop = kivo_event_loop_alloc();

    // The roots are created before any scene is entered, because every scene builds its widgets
    // beneath them.
    gui_lock(instance->gui);
    GuiLayer* layer = gui_get_layer(instance->gui, GuiLayerIdMain);
    instance->back_container = widget_alloc(gui_layer_get_root_widget(layer, GuiDisplayIdBack));
    instance->front_container = widget_alloc(gui_layer_get_root_widget(layer, GuiDisplayIdFront));
    gui_unlock(instance->gui);

    scene_manager_next_scene(instance->scene_manager, UpdateExecutorSceneIdxInstall);
    // The callback is set before the task starts. It uses the scene manager and the roots, which
    // all exist by this point.
    update_executor_task_set_progress_callback(instance->update_task, update_executor_task_on_progress, instance);
    update_executor_task_start(instance->update_task);
    return instance;
}

void update_executor_free(UpdateExecutor* instance) {
    kivo_check(instance);
    scene_manager_free(instance->scene_manager);

    gui_lock(instance->gui);
    widget_free(instance->back_container);
    widget_free(instance->front_container);
    gui_unlock(instance->gui);

    kivo_event_loop_free(instance->event_loop);
    // Cleared before the task is freed, because the callback uses the scene manager and roots
    // already freed above.
    update_executor_task_set_progress_callback(instance->update_task, NULL, NULL);
    update_executor_task_free(instance->update_task);
    kivo_record_close(RECORD_STORAGE);
    kivo_record_close(RECORD_GUI);
    free(instance);
}

void update_executor_task_on_progress(
    const char* status,
    UpdateExecutorTaskStage stage,
    uint8_t percent,
    void* context) {
    UpdateExecutor* instance = (UpdateExecutor*)context;
    kivo_check(instance);
    instance->update_status = status;
    instance->update_percent = percent;

    // Completion blocks the worker's thread for 2.5 s plus 3 s and sends no progress event.
    if(stage == UpdateExecutorTaskStageCompleted) {
        scene_manager_replace_current_scene(instance->scene_manager, UpdateExecutorSceneIdxSuccess);
        kivo_delay_ms(UPDATE_EXECUTOR_SUCCESS_SCENE_MS);
        scene_manager_replace_current_scene(instance->scene_manager, UpdateExecutorSceneIdxReboot);
        kivo_delay_ms(UPDATE_EXECUTOR_REBOOT_SCENE_MS);
        return;
    }

    uint32_t wanted = stage == UpdateExecutorTaskStageError ? UpdateExecutorSceneIdxFailure :
                                                              UpdateExecutorSceneIdxInstall;
    // a new scene reads update_status at enter
    if(scene_manager_get_current_scene_id(instance->scene_manager) != wanted) {
        // what the failure scene shows, for whoever reads the log
        if(wanted == UpdateExecutorSceneIdxFailure) KIVO_LOG_E(TAG, "Update failed, %u%%: %s", percent, status);
        scene_manager_replace_current_scene(instance->scene_manager, wanted);
    }
    // Sent on every report except completion. For example, a first error at 40% switches to
    // failure, logs "Update failed, 40%: …", and this event is swallowed there. A later non-error
    // report re-enters install at "0%", and this event corrects the percentage.
    scene_manager_handle_custom_event(instance->scene_manager, UpdateExecutorEventUpdateProgress);
}

int32_t update_executor_srv(void* arg) {
    KIVO_UNUSED(arg);
    UpdateExecutor* instance = update_executor_alloc();
    // nothing of its own to serve: the loop only keeps the service alive
    kivo_event_loop_run(instance->event_loop);
    update_executor_free(instance);
    return 0;
}
