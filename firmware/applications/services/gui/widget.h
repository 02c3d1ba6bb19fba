#pragma once

// The widget base class ("widget", a library base object filling its parent)
// and the two hooks the GUI service calls for widgets: input and style. A
// class derived from "widget" may carry WidgetClassData in its class's user
// data slot.

#include <lvgl.h>

#include "gui.h"
#include "input.h"

typedef struct Widget Widget;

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

// Whether the object is of the "widget" class or a class derived from it.
bool widget_is_widget(const lv_obj_t* object);

// Offers input to the widget's class, else to its widget children (all of
// them, in child order); unconsumed Up/Down short presses scroll a widget
// with a scroll bar by an eighth of the display. True when consumed.
bool widget_input(Widget* instance, const InputEvent* event);

// The class's style callback for that display, if it has one.
void widget_style(Widget* instance, GuiDisplayId display_id);
