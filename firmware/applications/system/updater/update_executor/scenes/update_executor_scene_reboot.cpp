// Restarting: a spinning animation and "Restarting device" on both displays.

#include "update_executor_scene.h"

#include "../update_executor_i.h"

#include <gui/modules/flex_box.h>
#include <gui/modules/anim_player.h>
#include <gui/modules/label.h>

// Only the two boxes are kept. The animation players and labels are built under their bases and
// are not referenced again.
typedef struct {
    FlexBox* front_box;
    FlexBox* back_box;
} UpdateExecutorRebootScene;

static void update_executor_reboot_scene_on_enter(void* context) {
    UpdateExecutor* executor = (UpdateExecutor*)context;
    UpdateExecutorRebootScene* scene = (UpdateExecutorRebootScene*)scene_manager_get_scene_data(
        executor->scene_manager, UpdateExecutorSceneIdxReboot);
    gui_lock(executor->gui);
    scene->front_box = update_executor_scene_front_box(executor->front_container);
    Widget* front = flex_box_get_base(scene->front_box);
    // The spinner is loaded by path from the card. Its player is not stored because nothing
    // changes it after entry.
    anim_player_set_source(anim_player_alloc(front), UPDATE_EXECUTOR_ANIM_SPINNER_FRONT);
    update_executor_scene_label(front, UPDATE_EXECUTOR_FONT_FRONT, "Restarting device");

    scene->back_box = update_executor_scene_back_box(executor->back_container);
    // The back box builder sets no spacing, so this puts 7 pixels between the spinner and the
    // text.
    flex_box_set_spacing(scene->back_box, 7);
    Widget* back = flex_box_get_base(scene->back_box);
    anim_player_set_source(anim_player_alloc(back), UPDATE_EXECUTOR_ANIM_SPINNER_BACK);
    update_executor_scene_label(back, UPDATE_EXECUTOR_FONT_TITLE, "Restarting device...");
    gui_unlock(executor->gui);
}

// Consumes every event. This scene shows while update_executor_task_on_progress waits
// UPDATE_EXECUTOR_REBOOT_SCENE_MS, and that path sends it no progress event.
static bool update_executor_reboot_scene_on_event(const SceneManagerEvent* event, void* context) {
    KIVO_UNUSED(event);
    KIVO_UNUSED(context);
    return true;
}

static void update_executor_reboot_scene_on_exit(void* context) {
    UpdateExecutor* executor = (UpdateExecutor*)context;
    UpdateExecutorRebootScene* scene = (UpdateExecutorRebootScene*)scene_manager_get_scene_data(
        executor->scene_manager, UpdateExecutorSceneIdxReboot);
    gui_lock(executor->gui);
    // Both boxes are freed under the lock, then the data is zeroed so the next entry starts from
    // null pointers.
    flex_box_free(scene->front_box);
    flex_box_free(scene->back_box);
    gui_unlock(executor->gui);
    *scene = (UpdateExecutorRebootScene){};
}

const Scene update_executor_internal_scene_reboot = {
    .enter_callback = update_executor_reboot_scene_on_enter,
    .exit_callback = update_executor_reboot_scene_on_exit,
    .event_callback = update_executor_reboot_scene_on_event,
    .data_size = sizeof(UpdateExecutorRebootScene),
};
