// Installing: "Installing update", the overall percentage and a progress bar
// on both displays; on the back also the worker's status text.

#include "update_executor_scene.h"

#include "../update_executor_i.h"

#include <gui/modules/flex_box.h>
#include <gui/modules/flex_layout.h>
#include <gui/modules/image.h>
#include <gui/modules/label.h>
#include <gui/modules/overlap_fader.h>
#include <gui/modules/progress_bar.h>
#include <internal_assets.h>

// pixels a second of the front title going round
#define UPDATE_EXECUTOR_FRONT_SCROLL_SPEED 10

// These are the widgets that progress events update. The two layouts are the only ones freed on
// exit; everything else is built beneath them.
typedef struct {
    FlexLayout* front_layout;
    Label* front_percent_label;
    OverlapFader* front_fader;
    ProgressBar* front_progress_bar;
    FlexLayout* back_layout;
    Label* back_percent_label;
    ProgressBar* back_progress_bar;
    Label* back_detail_label;
} UpdateExecutorInstallScene;

// Same steps as update_executor_scene_label: font, then text, then content sizing. This lets the
// row and title box give each label the width of its text.
static Label* update_executor_install_label(Widget* parent, const char* font, const char* text) {
    Label* label = label_alloc(parent);
    label_set_font(label, font);
    label_set_text(label, text);
    widget_set_size_content(label_get_base(label));
    return label;
}

// Front display: a column with 1 pixel of spacing, holding a 9-pixel-high row (scrolling title,
// percentage, fader) above a 4-pixel-high progress bar.
static void update_executor_install_scene_front(UpdateExecutorInstallScene* scene, Widget* parent) {
    scene->front_layout = flex_layout_alloc(parent, FlexLayoutTypeColumn);
    flex_layout_set_spacing(scene->front_layout, 1);
    Widget* column = flex_layout_get_base(scene->front_layout);

    FlexLayout* row = flex_layout_alloc(column, FlexLayoutTypeRow);
    widget_set_height(flex_layout_get_base(row), 9);
    Label* title =
        update_executor_install_label(flex_layout_get_base(row), UPDATE_EXECUTOR_FONT_FRONT, "Installing update");
    // Grow 1 gives the title all the width the percentage leaves over, while grow 0 below keeps
    // the percentage at its text width.
    flex_layout_set_child_widget_grow(row, label_get_base(title), 1);
    // wider than the matrix beside the percentage: one line going round
    // slowly, faded out under the fader next to the percentage
    label_set_long_content_mode(title, LabelLongContentModeScrollCircular, UPDATE_EXECUTOR_FRONT_SCROLL_SPEED);
    scene->front_percent_label =
        update_executor_install_label(flex_layout_get_base(row), UPDATE_EXECUTOR_FONT_FRONT, "0%");
    flex_layout_set_child_widget_grow(row, label_get_base(scene->front_percent_label), 0);
    // The fader is anchored to the percentage label rather than to a fixed position, so it has to
    // be realigned whenever that label's width changes (see the event handler).
    scene->front_fader = overlap_fader_alloc(flex_layout_get_base(row));
    widget_set_width(overlap_fader_get_base(scene->front_fader), 10);
    overlap_fader_align_to(scene->front_fader, label_get_base(scene->front_percent_label), OverlapFaderSideLeft);

    scene->front_progress_bar = progress_bar_alloc(column);
    widget_set_height(progress_bar_get_base(scene->front_progress_bar), 4);
}

// Back display: a column of three parts. These are the title row (icon, title, percentage), a
// 6-pixel-high progress bar and the grey status text.
static void update_executor_install_scene_back(UpdateExecutorInstallScene* scene, Widget* parent) {
    scene->back_layout = flex_layout_alloc(parent, FlexLayoutTypeColumn);
    flex_layout_set_align(scene->back_layout, FlexLayoutAlignEnd, FlexLayoutAlignStart, FlexLayoutAlignCenter);
    Widget* column = flex_layout_get_base(scene->back_layout);
    widget_set_padding(column, 2, 2, 0, 0);

    // title row: icon, title, and the percentage at the right end
    FlexBox* title_box = flex_box_alloc(column);
    flex_box_set_flow(title_box, FlexBoxFlowRow);
    flex_box_set_align(title_box, FlexBoxAlignStart, FlexBoxAlignEnd);
    flex_box_set_spacing(title_box, 4);
    Widget* title_row = flex_box_get_base(title_box);
    widget_set_margin(title_row, 0, 0, 0, 7);
    Image* icon = image_alloc(title_row);
    image_set_source(icon, (const char*)&I_install_back_12x12);
    widget_set_padding(image_get_base(icon), 0, 0, 0, 1);
    update_executor_install_label(title_row, UPDATE_EXECUTOR_FONT_TITLE, "Installing update");
    scene->back_percent_label = update_executor_install_label(title_row, UPDATE_EXECUTOR_FONT_TITLE, "0%");
    // The percentage is taken out of the row's layout and pinned right-middle. It therefore sits
    // at the right end of the row whatever the title's width.
    widget_set_ignore_layout(label_get_base(scene->back_percent_label), true);
    widget_set_align(label_get_base(scene->back_percent_label), AlignRightMid);

    scene->back_progress_bar = progress_bar_alloc(column);
    widget_set_height(progress_bar_get_base(scene->back_progress_bar), 6);
    widget_set_margin(progress_bar_get_base(scene->back_progress_bar), 0, 0, 0, 15);

    // the worker's status text
    FlexBox* detail_box = flex_box_alloc(column);
    flex_box_set_flow(detail_box, FlexBoxFlowRow);
    flex_box_set_align(detail_box, FlexBoxAlignCenter, FlexBoxAlignCenter);
    flex_box_set_spacing(detail_box, 3);
    widget_set_padding(flex_box_get_base(detail_box), 0, 0, 0, 8);
    // Starts empty; the first progress event fills it with the worker's status.
    scene->back_detail_label =
        update_executor_install_label(flex_box_get_base(detail_box), UPDATE_EXECUTOR_FONT_DETAIL, "");
    label_set_text_color(scene->back_detail_label, color_from_argb(UPDATE_EXECUTOR_DETAIL_COLOR));
}

// Both displays are built in one hold of the GUI lock. The percentages read "0%" until the first
// progress event, which update_executor_task_on_progress sends right after it switches to this
// scene.
static void update_executor_install_scene_on_enter(void* context) {
    UpdateExecutor* executor = (UpdateExecutor*)context;
    UpdateExecutorInstallScene* scene = (UpdateExecutorInstallScene*)scene_manager_get_scene_data(
        executor->scene_manager, UpdateExecutorSceneIdxInstall);
    gui_lock(executor->gui);
    update_executor_install_scene_front(scene, executor->front_container);
    update_executor_install_scene_back(scene, executor->back_container);
    gui_unlock(executor->gui);
}

static bool update_executor_install_scene_on_event(const SceneManagerEvent* event, void* context) {
    UpdateExecutor* executor = (UpdateExecutor*)context;
    // Only progress events update the widgets. Any other event falls through and is still reported
    // as handled.
    if(event->type == SceneManagerEventTypeCustom && event->event == UpdateExecutorEventUpdateProgress) {
        UpdateExecutorInstallScene* scene = (UpdateExecutorInstallScene*)scene_manager_get_scene_data(
            executor->scene_manager, UpdateExecutorSceneIdxInstall);
        // Widened to unsigned for the %u format. For example, update_percent 42 gives "42%" on
        // both labels ("%%" prints the sign) and the value 42 on both bars.
        unsigned percent = executor->update_percent;
        gui_lock(executor->gui);
        label_set_text_fmt(scene->front_percent_label, "%u%%", percent);
        label_set_text_fmt(scene->back_percent_label, "%u%%", percent);
        progress_bar_set_value(scene->front_progress_bar, (int32_t)percent);
        progress_bar_set_value(scene->back_progress_bar, (int32_t)percent);
        // A null status is replaced with an empty string.
        label_set_text(scene->back_detail_label, executor->update_status ? executor->update_status : "");
        // The percentage label is content-sized, so its width changes as the text goes from "9%"
        // to "10%" to "100%". Realigning keeps the fader against the label's new left edge.
        overlap_fader_realign(scene->front_fader);
        gui_unlock(executor->gui);
    }
    return true;
}

static void update_executor_install_scene_on_exit(void* context) {
    UpdateExecutor* executor = (UpdateExecutor*)context;
    UpdateExecutorInstallScene* scene = (UpdateExecutorInstallScene*)scene_manager_get_scene_data(
        executor->scene_manager, UpdateExecutorSceneIdxInstall);
    gui_lock(executor->gui);
    // Freeing the two layouts under the lock is the whole teardown. Zeroing the data afterwards
    // leaves no stale pointer for the next entry.
    flex_layout_free(scene->front_layout);
    flex_layout_free(scene->back_layout);
    gui_unlock(executor->gui);
    *scene = (UpdateExecutorInstallScene){};
}

// This is index 0 in the scene table, the scene update_executor_alloc enters first.
const Scene update_executor_internal_scene_install = {
    .enter_callback = update_executor_install_scene_on_enter,
    .exit_callback = update_executor_install_scene_on_exit,
    .event_callback = update_executor_install_scene_on_event,
    .data_size = sizeof(UpdateExecutorInstallScene),
};
