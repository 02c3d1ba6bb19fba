// Failure: "Update failed" on both displays; on the back also the error text
// and its "#[stage-percent]". The device stays here.

#include "update_executor_scene.h"

#include "../update_executor_i.h"

#include <gui/modules/flex_box.h>
#include <gui/modules/image.h>
#include <gui/modules/label.h>
#include <internal_assets.h>

// Only the two boxes are kept between enter and exit. The icons and labels are built with a box's
// base as parent and are not referenced again.
typedef struct {
    FlexBox* front_box;
    FlexBox* back_box;
    Label* back_detail_label;
} UpdateExecutorFailureScene;

static void update_executor_failure_scene_on_enter(void* context) {
    UpdateExecutor* executor = (UpdateExecutor*)context;
    UpdateExecutorFailureScene* scene = (UpdateExecutorFailureScene*)scene_manager_get_scene_data(
        executor->scene_manager, UpdateExecutorSceneIdxFailure);
    gui_lock(executor->gui);
    scene->front_box = update_executor_scene_front_box(executor->front_container);
    Widget* front = flex_box_get_base(scene->front_box);
    // This icon is a built-in asset whose address is passed in place of a path, unlike the success
    // scene's checkmarks, which are files on the card.
    image_set_source(image_alloc(front), (const char*)&I_error_front_8x8);
    update_executor_scene_label(front, UPDATE_EXECUTOR_FONT_FRONT, "Update failed");

    scene->back_box = update_executor_scene_back_box(executor->back_container);
    Widget* back = flex_box_get_base(scene->back_box);
    Image* icon = image_alloc(back);
    image_set_source(icon, (const char*)&I_error_back_11x11);
    widget_set_padding(image_get_base(icon), 2, 3, 2, 3);
    // The title comes first, then the worker's status text. A null status is shown as an empty
    // string rather than passed on.
    Label* title = update_executor_scene_label(back, UPDATE_EXECUTOR_FONT_TITLE, "Update failed");
    widget_set_margin(label_get_base(title), 0, 0, 6, 0);
    // the label keeps its own copy of the worker's text
    scene->back_detail_label = update_executor_scene_label(
        back, UPDATE_EXECUTOR_FONT_DETAIL, executor->update_status ? executor->update_status : "");
    label_set_text_color(scene->back_detail_label, color_from_argb(UPDATE_EXECUTOR_DETAIL_COLOR));
    widget_set_margin(label_get_base(scene->back_detail_label), 0, 0, 2, 0);
    gui_unlock(executor->gui);
}

// Every event is consumed and nothing is redrawn. The screen keeps the status text read at entry,
// even when the progress callback sends more progress events here.
static bool update_executor_failure_scene_on_event(const SceneManagerEvent* event, void* context) {
    KIVO_UNUSED(event);
    KIVO_UNUSED(context);
    return true;
}

static void update_executor_failure_scene_on_exit(void* context) {
    UpdateExecutor* executor = (UpdateExecutor*)context;
    UpdateExecutorFailureScene* scene = (UpdateExecutorFailureScene*)scene_manager_get_scene_data(
        executor->scene_manager, UpdateExecutorSceneIdxFailure);
    gui_lock(executor->gui);
    // Both boxes are freed under the GUI lock. The scene data is then zeroed so no freed pointer
    // carries into a later entry.
    flex_box_free(scene->front_box);
    flex_box_free(scene->back_box);
    gui_unlock(executor->gui);
    *scene = (UpdateExecutorFailureScene){};
}

// data_size tells the scene manager how much per-scene data to hold for
// scene_manager_get_scene_data.
const Scene update_executor_internal_scene_failure = {
    .enter_callback = update_executor_failure_scene_on_enter,
    .exit_callback = update_executor_failure_scene_on_exit,
    .event_callback = update_executor_failure_scene_on_event,
    .data_size = sizeof(UpdateExecutorFailureScene),
};
