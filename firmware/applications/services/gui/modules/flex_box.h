#pragma once

// A content-sized flex container: a row or a column of its children.

#include "../widget.h"

typedef struct FlexBox FlexBox;

typedef enum {
    FlexBoxFlowRow = 0,
    FlexBoxFlowColumn = 1,
} FlexBoxFlow;

typedef enum {
    FlexBoxAlignStart = 0,
    FlexBoxAlignEnd = 1,
    FlexBoxAlignCenter = 2,
} FlexBoxAlign;

FlexBox* flex_box_alloc(Widget* parent);
void flex_box_free(FlexBox* instance);
Widget* flex_box_get_base(FlexBox* instance);

// Row or column, no wrap.
void flex_box_set_flow(FlexBox* instance, FlexBoxFlow flow);
// Placement along and across the flow (the flow must be set first).
void flex_box_set_align(FlexBox* instance, FlexBoxAlign main, FlexBoxAlign cross);
// Gap between the children (the flow must be set first).
void flex_box_set_spacing(FlexBox* instance, int32_t spacing);
