/*
 * Wraps a widget that fills its parent and is a flex row or column from the moment it is created.
 * Its event handler stretches each child created directly inside it across the cross axis. The
 * setters adjust gaps, alignment, per-child grow and the reverse and wrap bits of the flow. Each
 * flag change reads the current flow and changes only one bit.
 */
#include "flex_layout.h"

#include "widget_classes.h"

#include <kivo.h>

struct FlexLayout {
    lv_obj_t base; // "widget"
};

// a child created directly in the layout spans its cross axis
static void flex_layout_event(const lv_obj_class_t* class_p, lv_event_t* e) {
    // The base class handles the event first; if the layout was deleted, handling stops here.
    if(lv_obj_event_base(&flex_layout_class, e) != LV_RESULT_OK) return;
    KIVO_UNUSED(class_p);
    if(lv_event_get_code(e) != LV_EVENT_CHILD_CREATED) return;
    lv_obj_t* layout = lv_event_get_current_target_obj(e);
    lv_obj_t* child = (lv_obj_t*)lv_event_get_param(e);
    // Only the layout's own children are stretched; anything else named by the event is left
    // alone.
    if(child == NULL || lv_obj_get_parent(child) != layout) return;
    lv_flex_flow_t flow = lv_obj_get_style_flex_flow(layout, LV_PART_MAIN);
    // The flow is compared whole, so a reversed or wrapped flow matches neither case and new
    // children keep their own size. For example, a row with wrap does not equal ROW.
    if(flow == LV_FLEX_FLOW_COLUMN)
        lv_obj_set_width(child, LV_PCT(100));
    else if(flow == LV_FLEX_FLOW_ROW)
        lv_obj_set_height(child, LV_PCT(100));
}

const lv_obj_class_t flex_layout_class = {
    .base_class = &widget_class,
    .constructor_cb = NULL,
    .destructor_cb = NULL,
    .event_cb = flex_layout_event,
    .user_data = NULL,
    .name = "widget-flex-layout",
    .width_def = LV_PCT(100),
    .height_def = LV_PCT(100),
    .editable = 0,
    .group_def = 0,
    .instance_size = sizeof(FlexLayout),
    .theme_inheritable = 0,
};

FlexLayout* flex_layout_alloc(Widget* parent, FlexLayoutType type) {
    kivo_check(parent);
    kivo_check(type <= FlexLayoutTypeColumn);
    lv_obj_t* obj = lv_obj_class_create_obj(&flex_layout_class, (lv_obj_t*)parent);
    lv_obj_class_init_obj(obj);
    lv_obj_set_layout(obj, LV_LAYOUT_FLEX);
    // Set right after init, so the event handler sees the flow for every child created afterwards.
    lv_obj_set_flex_flow(obj, type == FlexLayoutTypeRow ? LV_FLEX_FLOW_ROW : LV_FLEX_FLOW_COLUMN);
    return (FlexLayout*)obj;
}

void flex_layout_free(FlexLayout* instance) {
    kivo_check(instance);
    lv_obj_delete((lv_obj_t*)instance);
}

Widget* flex_layout_get_base(FlexLayout* instance) {
    kivo_check(instance);
    return (Widget*)instance;
}

void flex_layout_set_spacing(FlexLayout* instance, int32_t spacing) {
    kivo_check(instance);
    lv_obj_t* obj = (lv_obj_t*)instance;
    // Tests the column bit rather than the whole flow, so reversed and wrapped columns also get
    // the row padding.
    if(lv_obj_get_style_flex_flow(obj, LV_PART_MAIN) & LV_FLEX_COLUMN)
        lv_obj_set_style_pad_row(obj, spacing, LV_PART_MAIN);
    else
        lv_obj_set_style_pad_column(obj, spacing, LV_PART_MAIN);
}

void flex_layout_set_align(
    FlexLayout* instance, FlexLayoutAlign main, FlexLayoutAlign cross, FlexLayoutAlign track_cross) {
    kivo_check(instance);
    // main and track_cross may go up to SpaceBetween, while cross is limited to Center.
    kivo_check(main <= FlexLayoutAlignSpaceBetween);
    kivo_check(cross <= FlexLayoutAlignCenter);
    kivo_check(track_cross <= FlexLayoutAlignSpaceBetween);
    // the values are the library's, one to one
    lv_obj_set_flex_align(
        (lv_obj_t*)instance, (lv_flex_align_t)main, (lv_flex_align_t)cross, (lv_flex_align_t)track_cross);
}

void flex_layout_set_child_widget_grow(FlexLayout* instance, Widget* child, uint8_t grow) {
    kivo_check(instance);
    kivo_check(child);
    // A widget that is not a direct child is ignored without any error.
    if(lv_obj_get_parent((lv_obj_t*)child) != (lv_obj_t*)instance) return;
    lv_obj_set_flex_grow((lv_obj_t*)child, grow);
}

static void flex_layout_update_flow(FlexLayout* instance, uint32_t bit, bool on) {
    kivo_check(instance);
    lv_obj_t* obj = (lv_obj_t*)instance;
    uint32_t flow = lv_obj_get_style_flex_flow(obj, LV_PART_MAIN);
    // For example, COLUMN with wrap turned on becomes COLUMN_WRAP. Turning wrap off clears only
    // that bit and leaves the direction and reverse as they were.
    flow = on ? (flow | bit) : (flow & ~bit);
    lv_obj_set_flex_flow(obj, (lv_flex_flow_t)flow);
}

void flex_layout_set_reverse(FlexLayout* instance, bool reverse) {
    flex_layout_update_flow(instance, LV_FLEX_REVERSE, reverse);
}

void flex_layout_set_wrap(FlexLayout* instance, bool wrap) {
    flex_layout_update_flow(instance, LV_FLEX_WRAP, wrap);
}
