#pragma once

// A track with a fill from the left: value percent of the track's width.

#include "../widget.h"

typedef struct ProgressBar ProgressBar;

ProgressBar* progress_bar_alloc(Widget* parent);
void progress_bar_free(ProgressBar* instance);
Widget* progress_bar_get_base(ProgressBar* instance);

// The fill's width in percent of the bar; not clamped (above 100 overflows).
void progress_bar_set_value(ProgressBar* instance, int32_t value);
