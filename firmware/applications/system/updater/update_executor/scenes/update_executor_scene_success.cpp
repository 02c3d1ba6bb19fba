// Success: a checkmark and "Update completed" on both displays. The
// checkmarks are files on the card; one that cannot be read shows the image
// widget's load-error picture, and the texts still show.

#include "update_executor_scene.h"

#include "../update_executor_i.h"

#include <gui/modules/flex_box.h>
#include <gui/modules/image.h>
#include <gui/modules/label.h>

// Only the two boxes are kept. The checkmarks and labels are built under their bases and are never
// touched again.
typedef struct {
    FlexBox* front_box;
    FlexBox* back_box;
} UpdateExecutorSuccessScene;

static void update_executor_success_scene_on_enter(void* context) {
    UpdateExecutor* executor = (UpdateExecutor*)context;
    UpdateExecutorSuccessScene* scene = (UpdateExecutorSuccessScene*)scene_manager_get_scene_data(
        executor->scene_manager, UpdateExecutorSceneIdxSuccess);
    gui_lock(executor->gui);
    scene->front_box = update_executor_scene_front_box(executor->front_container);
    Widget* front = flex_box_get_base(scene->front_box);
    // Unlike the failure scene's built-in icons, both checkmarks are loaded by path from the card.
    image_set_source(image_alloc(front), UPDATE_EXECUTOR_IMAGE_CHECKMARK_FRONT);
    update_executor_scene_label(front, UPDATE_EXECUTOR_FONT_FRONT, "Update completed");

    scene->back_box = update_executor_scene_back_box(executor->back_container);
    // The back box builder sets no spacing, so 7 pixels separate the checkmark and the text, as in
    // the restart scene.
    flex_box_set_spacing(scene->back_box, 7);
    Widget* back = flex_box_get_base(scene->back_box);
    Image* icon = image_alloc(back);
    image_set_source(icon, UPDATE_EXECUTOR_IMAGE_CHECKMARK_BACK);
    // Uses the same padding as the failure scene's back icon, so both result screens place their
    // icon alike.
    widget_set_padding(image_get_base(icon), 2, 3, 2, 3);
    update_executor_scene_label(back, UPDATE_EXECUTOR_FONT_TITLE, "Update completed");
    gui_unlock(executor->gui);
}

// Consumes every event. The scene shows while update_executor_task_on_progress waits
// UPDATE_EXECUTOR_SUCCESS_SCENE_MS and then replaces it with the restart scene.
static bool update_executor_success_scene_on_event(const SceneManagerEvent* event, void* context) {
    KIVO_UNUSED(event);
    KIVO_UNUSED(context);
    return true;
}

static void update_executor_success_scene_on_exit(void* context) {
    UpdateExecutor* executor = (UpdateExecutor*)context;
    UpdateExecutorSuccessScene* scene = (UpdateExecutorSuccessScene*)scene_manager_get_scene_data(
        executor->scene_manager, UpdateExecutorSceneIdxSuccess);
    gui_lock(executor->gui);
    // Both boxes are freed under the lock, and the data is then zeroed for the next entry.
    flex_box_free(scene->front_box);
    flex_box_free(scene->back_box);
    gui_unlock(executor->gui);
    *scene = (UpdateExecutorSuccessScene){};
}

const Scene update_executor_internal_scene_success = {
    .enter_callback = update_executor_success_scene_on_enter,
    .exit_callback = update_executor_success_scene_on_exit,
    .event_callback = update_executor_success_scene_on_event,
    .data_size = sizeof(UpdateExecutorSuccessScene),
};
