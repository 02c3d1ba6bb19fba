#pragma once

// A text whose font is named by a file path and served by the font
// registry. Content-sized by default; given a width (or grown by a flex
// layout) its text fills that width.

#include "../widget.h"

typedef struct Label Label;

typedef enum {
    TextAlignAuto = 0,
    TextAlignLeft = 1,
    TextAlignCenter = 2,
    TextAlignRight = 3,
} TextAlign;

typedef enum {
    LabelLongContentModeWrap = 0,
    LabelLongContentModeDots = 1,
    LabelLongContentModeScroll = 2,
    LabelLongContentModeScrollCircular = 3,
    LabelLongContentModeClip = 4,
} LabelLongContentMode;

typedef enum {
    LabelFontSizeSmall = 0,
    LabelFontSizeNormal = 1,
    LabelFontSizeLarge = 2,
} LabelFontSize;

Label* label_alloc(Widget* parent);
void label_free(Label* instance);
Widget* label_get_base(Label* instance);

// The text is copied (the label's own current text may be passed).
void label_set_text(Label* instance, const char* text);
void label_set_text_fmt(Label* instance, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
const char* label_get_text(Label* instance);
// Colour (r, g, b) and opacity a of the text.
void label_set_text_color(Label* instance, Color color);
// Loads the font file through the font registry (the previous one is released).
void label_set_font(Label* instance, const char* font_path);
// The display theme's small, normal or large font.
void label_set_text_font_size(Label* instance, LabelFontSize size);
void label_set_text_align(Label* instance, TextAlign align);
void label_set_line_spacing(Label* instance, int32_t spacing);
// "#RRGGBB text#" colours the text between the marks.
void label_set_inline_text_color_formatting(Label* instance, bool enabled);
// What a text too long for the label does; `speed` (pixels a second) is the
// scrolling modes' speed, 0 for the library's default.
void label_set_long_content_mode(Label* instance, LabelLongContentMode mode, uint32_t speed);
// Milliseconds one scroll of the current text over the label's width takes at `speed`.
uint32_t label_calculate_scroll_duration(Label* instance, uint32_t speed);
