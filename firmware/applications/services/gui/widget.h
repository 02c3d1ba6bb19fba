#pragma once

// The widget base class ("widget", a library base object filling its parent)
// and the two hooks the GUI service calls for widgets: input and style. A
// class derived from "widget" may carry WidgetClassData in its class's user
// data slot.

#include <lvgl.h>

#include <stdint.h>

#include "gui.h"
#include "input.h"

typedef struct Widget Widget;

// Alignment of a widget in its parent (the library's alignment codes).
typedef enum {
    AlignDefault = 0,
    AlignTopLeft = 1,
    AlignTopMid = 2,
    AlignTopRight = 3,
    AlignBottomLeft = 4,
    AlignBottomMid = 5,
    AlignBottomRight = 6,
    AlignLeftMid = 7,
    AlignRightMid = 8,
    AlignCenter = 9,
    AlignMax = 10,
} Align;

// 32-bit colour in memory order b, g, r, a: as a little-endian number 0xAARRGGBB.
typedef struct {
    uint8_t b;
    uint8_t g;
    uint8_t r;
    uint8_t a; // opacity, 255 opaque
} Color;

static inline Color color_from_argb(uint32_t argb) {
    Color c = {(uint8_t)argb, (uint8_t)(argb >> 8), (uint8_t)(argb >> 16), (uint8_t)(argb >> 24)};
    return c;
}

typedef enum {
    WidgetScrollBarModeOff = 0,
    WidgetScrollBarModeOn = 1,
    WidgetScrollBarModeActive = 2,
    WidgetScrollBarModeAuto = 3,
} WidgetScrollBarMode;

typedef enum {
    WidgetBlendModeNormal = 0,
    WidgetBlendModeAdditive = 1,
    WidgetBlendModeSubtractive = 2,
    WidgetBlendModeMultiply = 3,
    WidgetBlendModeDifference = 4,
} WidgetBlendMode;

typedef bool (*WidgetInputCallback)(Widget* widget, const InputEvent* event);
typedef void (*WidgetStyleCallback)(Widget* widget);

typedef struct {
    WidgetInputCallback input_callback; // offered input before the children; true: consumed
    WidgetStyleCallback style_callbacks[GuiDisplayIdMax]; // once, on creation on that display
} WidgetClassData;

extern const lv_obj_class_t widget_class;

// A "widget" object under `parent` (any library object, e.g. a layer root).
Widget* widget_alloc(Widget* parent);

// Deletes the widget and its subtree.
void widget_free(Widget* instance);

// Sizes in pixels, or the library's percentage and content codes.
void widget_set_width(Widget* instance, int32_t width);
void widget_set_height(Widget* instance, int32_t height);
void widget_set_size(Widget* instance, int32_t width, int32_t height);
void widget_set_size_content(Widget* instance);
void widget_set_width_content(Widget* instance);
void widget_set_height_content(Widget* instance);
void widget_set_max_width(Widget* instance, int32_t width);
void widget_set_max_height(Widget* instance, int32_t height);
void widget_set_max_size(Widget* instance, int32_t width, int32_t height);
int32_t widget_get_width(Widget* instance);
int32_t widget_get_height(Widget* instance);

// Position relative to the parent; `align` above AlignCenter stops the system.
void widget_set_align(Widget* instance, Align align);
void widget_set_pos(Widget* instance, int32_t x, int32_t y);
void widget_set_pos_x(Widget* instance, int32_t x);
void widget_set_pos_y(Widget* instance, int32_t y);

// Local style of the main part; argument order left, right, top, bottom.
void widget_set_padding(Widget* instance, int32_t left, int32_t right, int32_t top, int32_t bottom);
void widget_set_margin(Widget* instance, int32_t left, int32_t right, int32_t top, int32_t bottom);

// Out of the parent's flex layout (placed by its alignment instead).
void widget_set_ignore_layout(Widget* instance, bool ignore_layout);
bool widget_does_ignore_layout(Widget* instance);

void widget_set_visible(Widget* instance, bool visible);
bool widget_is_visible(Widget* instance);
void widget_move_to_foreground(Widget* instance);
void widget_move_to_background(Widget* instance);
void widget_set_scrollbar_mode(Widget* instance, WidgetScrollBarMode mode);
void widget_set_background_color(Widget* instance, Color color);
void widget_set_blend_mode(Widget* instance, WidgetBlendMode mode);
WidgetBlendMode widget_get_blend_mode(Widget* instance);

// Whether the object is of the "widget" class or a class derived from it.
bool widget_is_widget(const lv_obj_t* object);

// Offers input (nothing to a hidden widget) to the widget's class, else to its widget children (all of
// them, in child order); unconsumed Up/Down short presses scroll a widget
// with a scroll bar by an eighth of the display. True when consumed.
bool widget_input(Widget* instance, const InputEvent* event);

// The class's style callback for that display, if it has one.
void widget_style(Widget* instance, GuiDisplayId display_id);
