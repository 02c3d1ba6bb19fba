#pragma once

// Inside the GUI service.

#include "gui.h"
#include "widget.h"

#include <lvgl.h>
#include <power_service/power.h>

#define GUI_INPUT_QUEUE_SIZE   16
#define GUI_TICK_INTERVAL_MS   8
#define GUI_FRONT_WIDTH        72
#define GUI_FRONT_HEIGHT       16
#define GUI_FRONT_BUFFER_SIZE  (GUI_FRONT_WIDTH * GUI_FRONT_HEIGHT * 3)
#define GUI_BACK_RESERVED_COLUMNS 12 // right-most columns of the back display outside the main layer

typedef struct GuiInputItem {
    GuiInputCallback callback;
    void* context;
    struct GuiInputItem* next;
} GuiInputItem;

struct GuiLayer {
    GuiInputItem* input_list; // head first: the latest added
    lv_obj_t* root_objs[GuiDisplayIdMax];
};

typedef struct {
    lv_display_t* lv_display;
    uint8_t* draw_buffer; // the one frame buffer the library renders into
    void* driver; // FrontDisplaySrv* or BackDisplaySrv*
} GuiDisplay;

struct Gui {
    Power* power; // the record "power", held
    KivoEventLoop* event_loop;
    KivoMessageQueue* input_queue; // InputEvent items
    GuiDisplay displays[GuiDisplayIdMax];
    GuiLayer layers[GuiLayerIdMax];
};

// Everything gui_srv sets up, published as "gui"; runs on the thread that
// will run the event loop.
Gui* gui_alloc(void);
