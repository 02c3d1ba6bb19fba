/*
 * Defines the base object class "widget" on top of the library's base object, together with thin
 * calls that size, place and style it. Widget has the library object as its only member, so every
 * Widget* is cast straight to lv_obj_t* and back. A derived class can hang WidgetClassData on its
 * class's user_data, and widget_input and widget_style read it from the object's exact class only,
 * not from its bases. Input walks down the tree: first the class callback, then every widget
 * child, then a scrolling fallback for widgets whose scroll bar mode is not Off.
 */
#include "widget.h"

#include <kivo.h>

// instance_size below is the size of this struct, so the library allocates exactly one base object
// per widget, and the casts between Widget* and lv_obj_t* hold.
struct Widget {
    lv_obj_t obj;
};

// A new widget starts with scroll bars off. That also disables the Up/Down scrolling fallback in
// widget_input until widget_set_scrollbar_mode turns it on.
static void widget_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    KIVO_UNUSED(class_p);
    lv_obj_set_scrollbar_mode(obj, LV_SCROLLBAR_MODE_OFF);
}

// user_data is null, so a plain widget has no input or style callbacks, and only its children and
// the scrolling fallback handle input. width_def and height_def make a new widget fill its parent
// until it is resized.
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

// Only the object's own class is read, so a derived class without user_data of its own gets no
// callbacks even when its base class has some.
static const WidgetClassData* widget_class_data(const lv_obj_t* object) {
    return (const WidgetClassData*)lv_obj_get_class(object)->user_data;
}

Widget* widget_alloc(Widget* parent) {
    kivo_check(parent);
    // Creation takes the library's two steps: create allocates the object and links it under the
    // parent, then init runs the constructors of the class chain.
    lv_obj_t* obj = lv_obj_class_create_obj(&widget_class, (lv_obj_t*)parent);
    lv_obj_class_init_obj(obj);
    return (Widget*)obj;
}

void widget_free(Widget* instance) {
    kivo_check(instance);
    // The children go with it, and the pointer must not be used afterwards.
    lv_obj_delete((lv_obj_t*)instance);
}

bool widget_is_widget(const lv_obj_t* object) {
    kivo_check(object);
    // Walks the base_class pointers up to the root, whose base is null. A class two derivations
    // below widget_class matches on the third comparison.
    for(const lv_obj_class_t* c = lv_obj_get_class(object); c; c = c->base_class) {
        if(c == &widget_class) return true;
    }
    return false;
}

bool widget_input(Widget* instance, const InputEvent* event) {
    kivo_check(instance);
    kivo_check(event);
    lv_obj_t* obj = (lv_obj_t*)instance;

    // a hidden widget and its subtree get nothing
    if(lv_obj_has_flag(obj, LV_OBJ_FLAG_HIDDEN)) return false;

    // the class first: consumed there, the children are not asked
    const WidgetClassData* data = widget_class_data(obj);
    if(data && data->input_callback && data->input_callback(instance, event)) return true;

    // Every widget child is offered the event even after one of them consumed it, because the loop
    // does not stop on consumption. Children that are not widgets are skipped.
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
    // Integer division: a display 240 pixels tall gives 30 pixels per press, and one 100 pixels
    // tall gives 12.
    int32_t step = lv_display_get_vertical_resolution(lv_obj_get_display(obj)) / 8;
    // a positive dy moves the content down, showing what is above
    lv_obj_scroll_by_bounded(obj, 0, event->key == InputKeyUp ? step : -step, LV_ANIM_OFF);
    // The press counts as consumed even at the scroll limit, when nothing moved.
    return true;
}

void widget_style(Widget* instance, GuiDisplayId display_id) {
    kivo_check(instance);
    // The check guards the array index below. A class may leave a display's slot null, and the
    // widget is then not styled on that display.
    kivo_check(display_id < GuiDisplayIdMax);
    const WidgetClassData* data = widget_class_data((lv_obj_t*)instance);
    if(data && data->style_callbacks[display_id]) data->style_callbacks[display_id](instance);
}

// --- sizes, position, style ------------------------------------------------

void widget_set_width(Widget* instance, int32_t width) {
    kivo_check(instance);
    lv_obj_set_width((lv_obj_t*)instance, width);
}

void widget_set_height(Widget* instance, int32_t height) {
    kivo_check(instance);
    lv_obj_set_height((lv_obj_t*)instance, height);
}

void widget_set_size(Widget* instance, int32_t width, int32_t height) {
    kivo_check(instance);
    lv_obj_set_size((lv_obj_t*)instance, width, height);
}

void widget_set_size_content(Widget* instance) {
    widget_set_size(instance, LV_SIZE_CONTENT, LV_SIZE_CONTENT);
}

void widget_set_width_content(Widget* instance) {
    widget_set_width(instance, LV_SIZE_CONTENT);
}

void widget_set_height_content(Widget* instance) {
    widget_set_height(instance, LV_SIZE_CONTENT);
}

void widget_set_max_width(Widget* instance, int32_t width) {
    kivo_check(instance);
    lv_obj_set_style_max_width((lv_obj_t*)instance, width, LV_PART_MAIN);
}

void widget_set_max_height(Widget* instance, int32_t height) {
    kivo_check(instance);
    lv_obj_set_style_max_height((lv_obj_t*)instance, height, LV_PART_MAIN);
}

void widget_set_max_size(Widget* instance, int32_t width, int32_t height) {
    widget_set_max_width(instance, width);
    widget_set_max_height(instance, height);
}

int32_t widget_get_width(Widget* instance) {
    kivo_check(instance);
    // Pending size changes, such as content sizing or percentages, are computed only when the
    // layout runs. Without this call the getter can return the size from before the last setter.
    lv_obj_update_layout((lv_obj_t*)instance);
    return lv_obj_get_width((lv_obj_t*)instance);
}

int32_t widget_get_height(Widget* instance) {
    kivo_check(instance);
    lv_obj_update_layout((lv_obj_t*)instance);
    return lv_obj_get_height((lv_obj_t*)instance);
}

void widget_set_align(Widget* instance, Align align) {
    kivo_check(instance);
    // The value is passed to the library unchanged, so Align has to match the library's alignment
    // codes; AlignMax and anything above AlignCenter are fatal.
    kivo_check(align <= AlignCenter);
    lv_obj_set_align((lv_obj_t*)instance, (lv_align_t)align);
}

void widget_set_pos(Widget* instance, int32_t x, int32_t y) {
    kivo_check(instance);
    lv_obj_set_pos((lv_obj_t*)instance, x, y);
}

void widget_set_pos_x(Widget* instance, int32_t x) {
    kivo_check(instance);
    lv_obj_set_x((lv_obj_t*)instance, x);
}

void widget_set_pos_y(Widget* instance, int32_t y) {
    kivo_check(instance);
    lv_obj_set_y((lv_obj_t*)instance, y);
}

void widget_set_padding(Widget* instance, int32_t left, int32_t right, int32_t top, int32_t bottom) {
    kivo_check(instance);
    lv_obj_t* obj = (lv_obj_t*)instance;
    lv_obj_set_style_pad_left(obj, left, LV_PART_MAIN | LV_STATE_DEFAULT);
    lv_obj_set_style_pad_right(obj, right, LV_PART_MAIN | LV_STATE_DEFAULT);
    lv_obj_set_style_pad_top(obj, top, LV_PART_MAIN | LV_STATE_DEFAULT);
    lv_obj_set_style_pad_bottom(obj, bottom, LV_PART_MAIN | LV_STATE_DEFAULT);
}

void widget_set_margin(Widget* instance, int32_t left, int32_t right, int32_t top, int32_t bottom) {
    kivo_check(instance);
    lv_obj_t* obj = (lv_obj_t*)instance;
    lv_obj_set_style_margin_left(obj, left, LV_PART_MAIN | LV_STATE_DEFAULT);
    lv_obj_set_style_margin_right(obj, right, LV_PART_MAIN | LV_STATE_DEFAULT);
    lv_obj_set_style_margin_top(obj, top, LV_PART_MAIN | LV_STATE_DEFAULT);
    lv_obj_set_style_margin_bottom(obj, bottom, LV_PART_MAIN | LV_STATE_DEFAULT);
}

void widget_set_ignore_layout(Widget* instance, bool ignore_layout) {
    kivo_check(instance);
    // The parent's layout then skips this widget, and its own alignment and position place it.
    lv_obj_update_flag((lv_obj_t*)instance, LV_OBJ_FLAG_IGNORE_LAYOUT, ignore_layout);
}

bool widget_does_ignore_layout(Widget* instance) {
    kivo_check(instance);
    return lv_obj_has_flag((lv_obj_t*)instance, LV_OBJ_FLAG_IGNORE_LAYOUT);
}

void widget_set_visible(Widget* instance, bool visible) {
    kivo_check(instance);
    // A hidden widget and its whole subtree also stop receiving input in widget_input.
    lv_obj_update_flag((lv_obj_t*)instance, LV_OBJ_FLAG_HIDDEN, !visible);
}

bool widget_is_visible(Widget* instance) {
    kivo_check(instance);
    return !lv_obj_has_flag((lv_obj_t*)instance, LV_OBJ_FLAG_HIDDEN);
}

void widget_move_to_foreground(Widget* instance) {
    kivo_check(instance);
    lv_obj_move_foreground((lv_obj_t*)instance);
}

void widget_move_to_background(Widget* instance) {
    kivo_check(instance);
    lv_obj_move_background((lv_obj_t*)instance);
}

void widget_set_scrollbar_mode(Widget* instance, WidgetScrollBarMode mode) {
    kivo_check(instance);
    kivo_check(mode <= WidgetScrollBarModeAuto);
    // Any mode other than Off lets Up/Down short presses that nothing else consumed scroll this
    // widget.
    lv_obj_set_scrollbar_mode((lv_obj_t*)instance, (lv_scrollbar_mode_t)mode);
}

void widget_set_background_color(Widget* instance, Color color) {
    kivo_check(instance);
    lv_obj_t* obj = (lv_obj_t*)instance;
    // Alpha goes into the separate opacity style: a = 0 hides the background whatever r, g and b
    // are, and a = 255 fills it fully.
    lv_obj_set_style_bg_color(obj, lv_color_make(color.r, color.g, color.b), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(obj, color.a, LV_PART_MAIN);
}

void widget_set_blend_mode(Widget* instance, WidgetBlendMode mode) {
    kivo_check(instance);
    kivo_check(mode <= WidgetBlendModeDifference);
    // The mode is passed by value, so WidgetBlendMode has to line up with the library's blend
    // codes; the getter casts back the same way.
    lv_obj_set_style_blend_mode((lv_obj_t*)instance, (lv_blend_mode_t)mode, LV_PART_MAIN);
}

WidgetBlendMode widget_get_blend_mode(Widget* instance) {
    kivo_check(instance);
    return (WidgetBlendMode)lv_obj_get_style_blend_mode((lv_obj_t*)instance, LV_PART_MAIN);
}
