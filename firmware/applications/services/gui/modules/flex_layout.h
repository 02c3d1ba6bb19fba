#pragma once

// A full-size flex container that stretches each new child across its
// cross axis: full width in a column, full height in a row.

#include "../widget.h"

typedef struct FlexLayout FlexLayout;

typedef enum {
    FlexLayoutTypeRow = 0,
    FlexLayoutTypeColumn = 1,
} FlexLayoutType;

typedef enum {
    FlexLayoutAlignStart = 0,
    FlexLayoutAlignEnd = 1,
    FlexLayoutAlignCenter = 2,
    FlexLayoutAlignSpaceEvenly = 3,
    FlexLayoutAlignSpaceAround = 4,
    FlexLayoutAlignSpaceBetween = 5,
} FlexLayoutAlign;

FlexLayout* flex_layout_alloc(Widget* parent, FlexLayoutType type);
void flex_layout_free(FlexLayout* instance);
Widget* flex_layout_get_base(FlexLayout* instance);

// Gap between the children along the flow.
void flex_layout_set_spacing(FlexLayout* instance, int32_t spacing);
// `cross` at most FlexLayoutAlignCenter; the others any value.
void flex_layout_set_align(
    FlexLayout* instance, FlexLayoutAlign main, FlexLayoutAlign cross, FlexLayoutAlign track_cross);
// Grow factor of a direct child; other widgets are left alone.
void flex_layout_set_child_widget_grow(FlexLayout* instance, Widget* child, uint8_t grow);
void flex_layout_set_reverse(FlexLayout* instance, bool reverse);
void flex_layout_set_wrap(FlexLayout* instance, bool wrap);
