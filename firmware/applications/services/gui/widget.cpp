#include "widget.h"

#include <kivo.h>

struct Widget {
    lv_obj_t obj;
};

static void widget_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    KIVO_UNUSED(class_p);
    lv_obj_set_scrollbar_mode(obj, LV_SCROLLBAR_MODE_OFF);
}

const lv_obj_class_t widget_class = {
    .base_class = &lv_obj_class,
    .constructor_cb = widget_constructor,
    .destructor_cb = NULL,
    .event_cb = NULL,
    .user_data = NULL,
    .name = "widget",
    .width_def = LV_PCT(100),
    .height_def = LV_PCT(100),
    .editable = 0,
    .group_def = 0,
    .instance_size = sizeof(Widget),
    .theme_inheritable = 0,
};

static const WidgetClassData* widget_class_data(const lv_obj_t* object) {
    return (const WidgetClassData*)lv_obj_get_class(object)->user_data;
}

Widget* widget_alloc(Widget* parent) {
    kivo_check(parent);
    lv_obj_t* obj = lv_obj_class_create_obj(&widget_class, (lv_obj_t*)parent);
    lv_obj_class_init_obj(obj);
    return (Widget*)obj;
}

void widget_free(Widget* instance) {
    kivo_check(instance);
    lv_obj_delete((lv_obj_t*)instance);
}

bool widget_is_widget(const lv_obj_t* object) {
    kivo_check(object);
    for(const lv_obj_class_t* c = lv_obj_get_class(object); c; c = c->base_class) {
        if(c == &widget_class) return true;
    }
    return false;
}

bool widget_input(Widget* instance, const InputEvent* event) {
    kivo_check(instance);
    kivo_check(event);
    lv_obj_t* obj = (lv_obj_t*)instance;

    // the class first: consumed there, the children are not asked
    const WidgetClassData* data = widget_class_data(obj);
    if(data && data->input_callback && data->input_callback(instance, event)) return true;

    bool consumed = false;
    uint32_t count = lv_obj_get_child_count(obj);
    for(uint32_t i = 0; i < count; i++) {
        lv_obj_t* child = lv_obj_get_child(obj, (int32_t)i);
        if(child && widget_is_widget(child)) consumed |= widget_input((Widget*)child, event);
    }
    if(consumed) return true;

    // scrolling by an eighth of the display
    if(lv_obj_get_scrollbar_mode(obj) == LV_SCROLLBAR_MODE_OFF || event->type != InputTypeShort) return false;
    if(event->key != InputKeyUp && event->key != InputKeyDown) return false;
    int32_t step = lv_display_get_vertical_resolution(lv_obj_get_display(obj)) / 8;
    // a positive dy moves the content down, showing what is above
    lv_obj_scroll_by_bounded(obj, 0, event->key == InputKeyUp ? step : -step, LV_ANIM_OFF);
    return true;
}

void widget_style(Widget* instance, GuiDisplayId display_id) {
    kivo_check(instance);
    kivo_check(display_id < GuiDisplayIdMax);
    const WidgetClassData* data = widget_class_data((lv_obj_t*)instance);
    if(data && data->style_callbacks[display_id]) data->style_callbacks[display_id](instance);
}
