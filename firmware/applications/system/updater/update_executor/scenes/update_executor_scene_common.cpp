/*
 * Builders shared by the failure, success and restart scenes. Each one allocates a widget under
 * the given parent, styles it and returns it to the caller to fill. Callers hold the GUI lock
 * around them.
 */
#include "update_executor_scene.h"

#include <gui/modules/flex_box.h>
#include <gui/modules/label.h>

FlexBox* update_executor_scene_front_box(Widget* parent) {
    FlexBox* box = flex_box_alloc(parent);
    flex_box_set_flow(box, FlexBoxFlowRow);
    flex_box_set_align(box, FlexBoxAlignStart, FlexBoxAlignCenter);
    flex_box_set_spacing(box, 2);
    widget_set_align(flex_box_get_base(box), AlignLeftMid);
    return box;
}

FlexBox* update_executor_scene_back_box(Widget* parent) {
    FlexBox* box = flex_box_alloc(parent);
    flex_box_set_flow(box, FlexBoxFlowColumn);
    flex_box_set_align(box, FlexBoxAlignCenter, FlexBoxAlignCenter);
    widget_set_align(flex_box_get_base(box), AlignCenter);
    return box;
}

Label* update_executor_scene_label(Widget* parent, const char* font, const char* text) {
    Label* label = label_alloc(parent);
    label_set_font(label, font);
    label_set_text(label, text);
    // Content sizing lets the enclosing flex box place the label at the width of its text.
    widget_set_size_content(label_get_base(label));
    return label;
}
