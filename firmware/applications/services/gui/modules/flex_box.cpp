/*
 * Wraps a content-sized widget that becomes a flex container only once set_flow is called; until
 * then it lays nothing out. set_align and set_spacing check that set_flow ran first by looking for
 * a flex layout set locally on the object.
 */
#include "flex_box.h"

#include "widget_classes.h"

#include <kivo.h>

struct FlexBox {
    lv_obj_t base; // "widget"
};

// The instance size is that of a plain object, which is all a FlexBox holds.
const lv_obj_class_t flex_box_class = {
    .base_class = &widget_class,
    .constructor_cb = NULL,
    .destructor_cb = NULL,
    .event_cb = NULL,
    .user_data = NULL,
    .name = "widget-flex-box",
    .width_def = LV_SIZE_CONTENT,
    .height_def = LV_SIZE_CONTENT,
    .editable = 0,
    .group_def = 0,
    .instance_size = sizeof(lv_obj_t),
    .theme_inheritable = 0,
};

FlexBox* flex_box_alloc(Widget* parent) {
    kivo_check(parent);
    lv_obj_t* obj = lv_obj_class_create_obj(&flex_box_class, (lv_obj_t*)parent);
    lv_obj_class_init_obj(obj);
    return (FlexBox*)obj;
}

void flex_box_free(FlexBox* instance) {
    kivo_check(instance);
    lv_obj_delete((lv_obj_t*)instance);
}

Widget* flex_box_get_base(FlexBox* instance) {
    kivo_check(instance);
    return (Widget*)instance;
}

// the flow was set: the box is a flex container of its own
static bool flex_box_has_flow(lv_obj_t* obj) {
    lv_style_value_t layout;
    // Only a value set on the object itself counts, so a flex layout coming from a theme style
    // fails the check.
    return lv_obj_get_local_style_prop(obj, LV_STYLE_LAYOUT, &layout, LV_PART_MAIN) == LV_STYLE_RES_FOUND &&
           layout.num == LV_LAYOUT_FLEX;
}

// Indexed by FlexBoxAlign: Start 0, End 1, Center 2.
static const lv_flex_align_t flex_box_aligns[] = {LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_END, LV_FLEX_ALIGN_CENTER};

void flex_box_set_flow(FlexBox* instance, FlexBoxFlow flow) {
    kivo_check(instance);
    kivo_check(flow <= FlexBoxFlowColumn);
    lv_obj_t* obj = (lv_obj_t*)instance;
    // The layout is set before the flow, and this local layout value is what flex_box_has_flow
    // later looks for.
    lv_obj_set_layout(obj, LV_LAYOUT_FLEX);
    lv_obj_set_flex_flow(obj, flow == FlexBoxFlowRow ? LV_FLEX_FLOW_ROW : LV_FLEX_FLOW_COLUMN);
}

void flex_box_set_align(FlexBox* instance, FlexBoxAlign main, FlexBoxAlign cross) {
    kivo_check(instance);
    kivo_check(main <= FlexBoxAlignCenter && cross <= FlexBoxAlignCenter);
    lv_obj_t* obj = (lv_obj_t*)instance;
    kivo_check(flex_box_has_flow(obj));
    lv_obj_set_style_flex_main_place(obj, flex_box_aligns[main], LV_PART_MAIN);
    lv_obj_set_style_flex_cross_place(obj, flex_box_aligns[cross], LV_PART_MAIN);
}

void flex_box_set_spacing(FlexBox* instance, int32_t spacing) {
    kivo_check(instance);
    lv_obj_t* obj = (lv_obj_t*)instance;
    kivo_check(flex_box_has_flow(obj));
    // A column's gap is its row padding and a row's gap is its column padding. For example, a
    // column with spacing 4 puts 4 pixels between stacked children.
    if(lv_obj_get_style_flex_flow(obj, LV_PART_MAIN) == LV_FLEX_FLOW_COLUMN)
        lv_obj_set_style_pad_row(obj, spacing, LV_PART_MAIN);
    else
        lv_obj_set_style_pad_column(obj, spacing, LV_PART_MAIN);
}
