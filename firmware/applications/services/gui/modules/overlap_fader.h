#pragma once

// A black gradient placed next to a target widget, opaque at the target's
// edge and transparent away from it, so that content running under it
// (a scrolling text) fades out. Give it a small width or height.

#include "../widget.h"

typedef struct OverlapFader OverlapFader;

typedef enum {
    OverlapFaderSideLeft = 0,
    OverlapFaderSideRight = 1,
    OverlapFaderSideTop = 2,
    OverlapFaderSideBottom = 3,
} OverlapFaderSide;

// A fader without a target.
OverlapFader* overlap_fader_alloc(Widget* parent);
void overlap_fader_free(OverlapFader* instance);
Widget* overlap_fader_get_base(OverlapFader* instance);

// Places the fader outside `target` on `side`, again after the layout that
// places the target has run.
void overlap_fader_align_to(OverlapFader* instance, Widget* target, OverlapFaderSide side);
// Places it next to its target again (after the target moved or resized).
void overlap_fader_realign(OverlapFader* instance);
