/*
 * Shows progress as a fill child, left-aligned inside the full-size widget and starting at 0%
 * width; progress_bar_set_value sets the fill's width as a percentage of the widget. The fill has
 * its own class name, distinct from the widget's, and is deleted with the widget as its child.
 */
#include "progress_bar.h"

#include "widget_classes.h"

#include <kivo.h>

struct ProgressBar {
    lv_obj_t base; // "widget"
    lv_obj_t* bar; // the fill
};

const lv_obj_class_t progress_bar_fill_class = {
    .base_class = &lv_obj_class,
    .constructor_cb = NULL,
    .destructor_cb = NULL,
    .event_cb = NULL,
    .user_data = NULL,
    .name = "widget-progress-bar-fill",
    .width_def = LV_PCT(0),
    .height_def = LV_PCT(100),
    .editable = 0,
    .group_def = 0,
    .instance_size = sizeof(lv_obj_t),
    .theme_inheritable = 0,
};

static void progress_bar_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    KIVO_UNUSED(class_p);
    ProgressBar* bar = (ProgressBar*)obj;
    bar->bar = lv_obj_class_create_obj(&progress_bar_fill_class, obj);
    lv_obj_class_init_obj(bar->bar);
    // Left-middle alignment makes the fill grow from the left edge while staying vertically
    // centered.
    lv_obj_set_align(bar->bar, LV_ALIGN_LEFT_MID);
}

const lv_obj_class_t progress_bar_class = {
    .base_class = &widget_class,
    .constructor_cb = progress_bar_constructor,
    .destructor_cb = NULL,
    .event_cb = NULL,
    .user_data = NULL,
    .name = "widget-progress-bar",
    .width_def = LV_PCT(100),
    .height_def = LV_PCT(100),
    .editable = 0,
    .group_def = 0,
    .instance_size = sizeof(ProgressBar),
    .theme_inheritable = 0,
};

ProgressBar* progress_bar_alloc(Widget* parent) {
    kivo_check(parent);
    lv_obj_t* obj = lv_obj_class_create_obj(&progress_bar_class, (lv_obj_t*)parent);
    lv_obj_class_init_obj(obj);
    return (ProgressBar*)obj;
}

void progress_bar_free(ProgressBar* instance) {
    kivo_check(instance);
    lv_obj_delete((lv_obj_t*)instance);
}

Widget* progress_bar_get_base(ProgressBar* instance) {
    kivo_check(instance);
    return (Widget*)instance;
}

void progress_bar_set_value(ProgressBar* instance, int32_t value) {
    kivo_check(instance);
    // value is a percentage passed as it is: 50 fills half the width, and values outside 0 to 100
    // go to the library unchanged.
    lv_obj_set_size(instance->bar, LV_PCT(value), LV_PCT(100));
}
