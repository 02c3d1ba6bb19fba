#pragma once

// GUI service: owns the graphics library for both displays (the front LED
// matrix and the back OLED), hands finished frames to the display services,
// runs the library's timers every 8 ms on its own thread, and routes input
// events to the widgets and callbacks of four layers. Published as "gui".
//
// Every use of the library or of a GUI module from another thread is
// bracketed by gui_lock / gui_unlock (the library's global lock, not
// recursive). Lock order: GUI lock, then a display service's buffer lock or
// the font registry's mutex.

#include <stdint.h>

#include <kivo.h>

#include "input.h"

#define RECORD_GUI "gui"

typedef enum {
    GuiDisplayIdFront = 0,
    GuiDisplayIdBack = 1,
    GuiDisplayIdMax = 2,
} GuiDisplayId;

// Also the order in which input is offered, first to last. On screen the
// system layer is above the top layer, above the main layer, above the bottom.
typedef enum {
    GuiLayerIdSystem = 0,
    GuiLayerIdTop = 1,
    GuiLayerIdMain = 2,
    GuiLayerIdBottom = 3,
    GuiLayerIdMax = 4,
} GuiLayerId;

typedef struct Gui Gui;
typedef struct GuiLayer GuiLayer;
typedef struct Widget Widget;

// True when the callback consumed the event.
typedef bool (*GuiInputCallback)(const InputEvent* event, void* context);

// Service thread body: allocates the service and runs its event loop.
int32_t gui_srv(void* p);

void gui_lock(Gui* instance);
void gui_unlock(Gui* instance);

GuiLayer* gui_get_layer(Gui* instance, GuiLayerId layer_id);

// The layer's root object on a display, as a parent for widgets. The main
// layer's root on the back display leaves the right-most 12 columns free.
Widget* gui_layer_get_root_widget(GuiLayer* layer, GuiDisplayId display_id);

// Adds (callback, context) at the head of the layer's input list: the latest
// is asked first. Adding a callback that is already there is fatal.
void gui_layer_add_input_callback(GuiLayer* layer, GuiInputCallback callback, void* context);

// Removes the item with this callback; nothing happens when there is none.
void gui_layer_remove_input_callback(GuiLayer* layer, GuiInputCallback callback);

// Puts an input event into the service's queue (16 events), waiting up to
// `timeout` ms for room: KivoStatusErrorTimeout (or ErrorResource for 0) when
// the queue stayed full. Any thread.
KivoStatus gui_input_put(Gui* instance, const InputEvent* event, uint32_t timeout);

// The frame the library last rendered for a display (read under the lock).
const uint8_t* gui_display_get_frame_buffer(Gui* instance, GuiDisplayId display_id);
