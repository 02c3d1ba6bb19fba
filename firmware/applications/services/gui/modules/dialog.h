#pragma once

// A text, an optional sub text and two options; Up and Down move the focus
// between the options (no wrap-around), Ok or Start reports the focused one.

#include "../widget.h"

typedef struct Dialog Dialog;

// Called with the index (0 or 1) of the chosen option.
typedef void (*DialogCallback)(uint8_t option, void* context);

Dialog* dialog_alloc(Widget* parent);
void dialog_free(Dialog* instance);
Widget* dialog_get_base(Dialog* instance);

void dialog_set_text(Dialog* instance, const char* text);
// The sub text, ended with dots on one line; "" hides it.
void dialog_set_text_sub(Dialog* instance, const char* text);
void dialog_set_options(Dialog* instance, const char* text_0, const char* text_1);
// Text colours of the two options.
void dialog_set_option_colors(Dialog* instance, Color color_0, Color color_1);
// Focuses option 0 or 1.
void dialog_select_option(Dialog* instance, uint8_t index);
void dialog_set_callback(Dialog* instance, DialogCallback callback, void* context);
