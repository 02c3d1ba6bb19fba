/*
 * Runs the graphics library for the front and back displays on one event loop thread. A tick every
 * GUI_TICK_INTERVAL_MS runs the library's timers, whose rendering fills one full-frame buffer per
 * display; each display's flush callback hands that buffer to the display's service. Each display
 * gets root objects for four layers at allocation, after the library and the displays exist. Input
 * events queued by any thread are drained under the library lock and offered layer by layer:
 * within a layer, first to the widgets directly under the roots, then to the registered callbacks,
 * stopping at the first layer that consumes them.
 */
#include "gui_i.h"

#include <stdlib.h>
#include <string.h>

#include <back_display/back_display.h>
#include <front_display/front_display.h>
#include <fs/lv_storage_fs.h>
#include <themes/lv_theme_tarvelo.h>

#define TAG "Gui"

/*--------------------------------------------------------------------------*/
/* library hooks */

// Messages arrive formatted, ending in a line feed.
static void gui_log_callback(lv_log_level_t level, const char* text) {
    KivoLogLevel kivo_level = KivoLogLevelDebug;
    switch(level) {
        case LV_LOG_LEVEL_INFO: kivo_level = KivoLogLevelInfo; break;
        case LV_LOG_LEVEL_WARN: kivo_level = KivoLogLevelWarn; break;
        case LV_LOG_LEVEL_ERROR: kivo_level = KivoLogLevelError; break;
        default: break;
    }
    char* copy = strdup(text);
    size_t length = strlen(copy);
    if(length > 0) copy[length - 1] = '\0';
    kivo_log_print_format(kivo_level, TAG, "%s", copy);
    free(copy);
}

// gui_init_display gives every display its GuiDisplay as user data; a display without one is
// fatal.
static GuiDisplay* gui_display_of(lv_display_t* display) {
    GuiDisplay* gui_display = (GuiDisplay*)lv_display_get_user_data(display);
    kivo_check(gui_display);
    return gui_display;
}

// The area is ignored: every flush hands over the whole frame.
static void gui_flush_front_callback(lv_display_t* display, const lv_area_t* area, uint8_t* px_map) {
    KIVO_UNUSED(area);
    GuiDisplay* gui_display = gui_display_of(display);
    kivo_check(px_map == gui_display->draw_buffer);
    front_display_draw((FrontDisplaySrv*)gui_display->driver, gui_display->draw_buffer);
    lv_display_flush_ready(display);
}

// Same contract for the back display: the whole buffer goes to the back display service before the
// flush is reported done.
static void gui_flush_back_callback(lv_display_t* display, const lv_area_t* area, uint8_t* px_map) {
    KIVO_UNUSED(area);
    GuiDisplay* gui_display = gui_display_of(display);
    kivo_check(px_map == gui_display->draw_buffer);
    back_display_draw((BackDisplaySrv*)gui_display->driver, gui_display->draw_buffer);
    lv_display_flush_ready(display);
}

// Every object made on a display, after its theme and constructors ran.
static void gui_display_object_created_callback(lv_event_t* event) {
    // The display id travels as the callback's user data, set in gui_init_display. Objects that
    // are not widgets keep only the theme's styling.
    lv_obj_t* object = (lv_obj_t*)lv_event_get_param(event);
    GuiDisplayId display_id = (GuiDisplayId)(uintptr_t)lv_event_get_user_data(event);
    if(object && widget_is_widget(object)) widget_style((Widget*)object, display_id);
}

/*--------------------------------------------------------------------------*/
/* start-up */

static void gui_init_display(
    GuiDisplay* gui_display,
    GuiDisplayId display_id,
    int32_t width,
    int32_t height,
    lv_color_format_t color_format,
    uint32_t bytes_per_pixel,
    const char* record,
    lv_display_flush_cb_t flush,
    lv_theme_t* (*theme_alloc)(lv_display_t*)) {
    // Whole-frame size: a 72 x 16 RGB888 display needs 72 * 16 * 3 = 3456 bytes; an L8 display
    // needs one byte a pixel.
    uint32_t size = (uint32_t)(width * height) * bytes_per_pixel;
    gui_display->draw_buffer = (uint8_t*)malloc(size);
    lv_display_t* display = lv_display_create(width, height);
    gui_display->lv_display = display;
    // The display service's record, cast to its type in the flush callback.
    gui_display->driver = kivo_record_open(record);
    lv_display_set_user_data(display, gui_display);
    lv_display_set_flush_cb(display, flush);
    lv_display_set_color_format(display, color_format);
    // One full-size buffer, no second one, in direct mode: the library renders in place, which is
    // why the flush callbacks ignore the area and send the whole buffer.
    lv_display_set_buffers(display, gui_display->draw_buffer, NULL, size, LV_DISPLAY_RENDER_MODE_DIRECT);
    lv_display_set_theme(display, theme_alloc(display));
    // Lets each widget created on this display be styled for it.
    lv_display_add_event_cb(
        display, gui_display_object_created_callback, LV_EVENT_CREATE, (void*)(uintptr_t)display_id);
}

// The system, top and bottom layers are the library's own. The main layer is the active screen on
// the front display; on the back display it is a child of the screen, narrowed by
// GUI_BACK_RESERVED_COLUMNS. Any other id is fatal, and every root is made non-scrollable.
static lv_obj_t* gui_get_layer_root(GuiDisplay* gui_display, GuiDisplayId display_id, GuiLayerId layer_id) {
    lv_display_t* display = gui_display->lv_display;
    lv_obj_t* root = NULL;
    switch(layer_id) {
        case GuiLayerIdSystem: root = lv_display_get_layer_sys(display); break;
        case GuiLayerIdTop: root = lv_display_get_layer_top(display); break;
        case GuiLayerIdMain: {
            lv_obj_t* screen = lv_display_get_screen_active(display);
            if(display_id == GuiDisplayIdFront) {
                root = screen;
            } else {
                // the right-most columns stay outside the main layer
                root = lv_obj_create(screen);
                lv_obj_set_size(
                    root,
                    lv_display_get_horizontal_resolution(display) - GUI_BACK_RESERVED_COLUMNS,
                    lv_display_get_vertical_resolution(display));
                // At the left edge with full height, so the reserved columns are the ones at the
                // right edge.
                lv_obj_set_pos(root, 0, 0);
            }
            break;
        }
        case GuiLayerIdBottom: root = lv_display_get_layer_bottom(display); break;
        default: kivo_crash();
    }
    kivo_check(root);
    lv_obj_remove_flag(root, LV_OBJ_FLAG_SCROLLABLE);
    return root;
}

static void gui_init_layers(Gui* gui) {
    for(uint32_t layer = 0; layer < GuiLayerIdMax; layer++) {
        for(uint32_t display = 0; display < GuiDisplayIdMax; display++) {
            // Each root may be set only once. This relies on gui_alloc zeroing the Gui; a second
            // call is fatal.
            kivo_check(gui->layers[layer].root_objs[display] == NULL);
            gui->layers[layer].root_objs[display] =
                gui_get_layer_root(&gui->displays[display], (GuiDisplayId)display, (GuiLayerId)layer);
        }
        // Input lists start empty and grow through gui_layer_add_input_callback.
        gui->layers[layer].input_list = NULL;
    }
}

/*--------------------------------------------------------------------------*/
/* the event loop's callbacks */

static void gui_tick_callback(void* context) {
    KIVO_UNUSED(context);
    // Runs the library's due timers, rendering and flushing included, on the service thread.
    lv_timer_periodic_handler();
}

// Every widget directly under the layer's roots, front display first; all of
// them are asked.
static bool gui_layer_feed_input(GuiLayer* layer, const InputEvent* event) {
    // consumed is OR-ed without a break, so one widget consuming an event stops neither its
    // siblings nor the other display's widgets from seeing it. Only direct children of the roots
    // are asked.
    bool consumed = false;
    for(uint32_t display = 0; display < GuiDisplayIdMax; display++) {
        lv_obj_t* root = layer->root_objs[display];
        uint32_t count = lv_obj_get_child_count(root);
        for(uint32_t i = 0; i < count; i++) {
            lv_obj_t* child = lv_obj_get_child(root, (int32_t)i);
            if(child && widget_is_widget(child)) consumed |= widget_input((Widget*)child, event);
        }
    }
    return consumed;
}

// Likewise for the callbacks: all of them run, the most recently added first.
static bool gui_layer_feed_user_input(GuiLayer* layer, const InputEvent* event) {
    bool consumed = false;
    for(GuiInputItem* item = layer->input_list; item; item = item->next) {
        consumed |= item->callback(event, item->context);
    }
    return consumed;
}

// Drains every queued event in one callback under one lock. Each event goes through the layers
// system, top, main, bottom. A layer whose widgets consume it skips its own callbacks, and any
// consumption stops the event before the next layer: a top-layer widget taking an event hides it
// from the main and bottom layers.
static void gui_input_queue_callback(KivoEventLoopObject* object, void* context) {
    Gui* gui = (Gui*)context;
    kivo_check(object == gui->input_queue);
    lv_lock();
    InputEvent event;
    while(kivo_message_queue_get(gui->input_queue, &event, 0) == KivoStatusOk) {
        for(uint32_t layer = 0; layer < GuiLayerIdMax; layer++) {
            if(gui_layer_feed_input(&gui->layers[layer], &event)) break;
            if(gui_layer_feed_user_input(&gui->layers[layer], &event)) break;
        }
        // nobody took it: dropped
    }
    lv_unlock();
}

/*--------------------------------------------------------------------------*/

Gui* gui_alloc(void) {
    Gui* gui = (Gui*)malloc(sizeof(Gui));
    // Zeroing is required, because gui_init_layers checks that every root is still null.
    memset(gui, 0, sizeof(Gui));
    gui->power = (Power*)kivo_record_open(RECORD_POWER);

    gui->event_loop = kivo_event_loop_alloc();
    gui->input_queue = kivo_message_queue_alloc(GUI_INPUT_QUEUE_SIZE, sizeof(InputEvent));
    kivo_event_loop_subscribe_message_queue(
        gui->event_loop, gui->input_queue, KivoEventLoopEventIn, gui_input_queue_callback, gui);
    // The tick runs the library's timers on this loop.
    kivo_event_loop_tick_set(gui->event_loop, GUI_TICK_INTERVAL_MS, gui_tick_callback, gui);

    // The library, its storage driver and its tick, delay and log hooks are set up before any
    // display is created.
    lv_init();
    lv_storage_driver_init();
    lv_tick_set_cb(kivo_get_tick);
    lv_delay_set_cb(kivo_delay_ms);
    lv_log_register_print_cb(gui_log_callback);

    // The front display uses RGB888 at 3 bytes a pixel and is flushed to the front display
    // service.
    gui_init_display(
        &gui->displays[GuiDisplayIdFront],
        GuiDisplayIdFront,
        GUI_FRONT_WIDTH,
        GUI_FRONT_HEIGHT,
        LV_COLOR_FORMAT_RGB888,
        3,
        RECORD_FRONT_DISPLAY,
        gui_flush_front_callback,
        lv_theme_front_alloc);
    // The back display uses L8 at one byte a pixel, at the size the back display service reports.
    gui_init_display(
        &gui->displays[GuiDisplayIdBack],
        GuiDisplayIdBack,
        (int32_t)back_display_get_width(),
        (int32_t)back_display_get_height(),
        LV_COLOR_FORMAT_L8,
        1,
        RECORD_BACK_DISPLAY,
        gui_flush_back_callback,
        lv_theme_back_alloc);
    // Runs after both displays, because the layer roots come from them.
    gui_init_layers(gui);

    // Published last, so users find the displays and layers ready.
    kivo_record_create(RECORD_GUI, gui);
    return gui;
}

int32_t gui_srv(void* p) {
    KIVO_UNUSED(p);
    Gui* gui = gui_alloc();
    kivo_event_loop_run(gui->event_loop);
    return 0;
}

void gui_lock(Gui* instance) {
    kivo_check(instance);
    lv_lock();
}

void gui_unlock(Gui* instance) {
    kivo_check(instance);
    lv_unlock();
}

// Ids at or above GuiLayerIdMax are fatal; the layer lives inside the Gui.
GuiLayer* gui_get_layer(Gui* instance, GuiLayerId layer_id) {
    kivo_check(instance);
    kivo_check(layer_id < GuiLayerIdMax);
    return &instance->layers[layer_id];
}

Widget* gui_layer_get_root_widget(GuiLayer* layer, GuiDisplayId display_id) {
    kivo_check(layer);
    kivo_check(display_id < GuiDisplayIdMax);
    return (Widget*)layer->root_objs[display_id];
}

// Duplicates are detected by callback alone, so the same callback with another context is also
// fatal.
void gui_layer_add_input_callback(GuiLayer* layer, GuiInputCallback callback, void* context) {
    kivo_check(layer);
    kivo_check(callback);
    for(GuiInputItem* item = layer->input_list; item; item = item->next) {
        kivo_check(item->callback != callback, "Gui: input callback added twice");
    }
    GuiInputItem* item = (GuiInputItem*)malloc(sizeof(GuiInputItem));
    item->callback = callback;
    item->context = context;
    item->next = layer->input_list;
    layer->input_list = item;
}

// Adding refuses duplicates, so at most one item matches. Walking with a pointer to the link lets
// the head be unlinked like any other item.
void gui_layer_remove_input_callback(GuiLayer* layer, GuiInputCallback callback) {
    kivo_check(layer);
    for(GuiInputItem** link = &layer->input_list; *link; link = &(*link)->next) {
        if((*link)->callback == callback) {
            GuiInputItem* item = *link;
            *link = item->next;
            free(item);
            return;
        }
    }
}

KivoStatus gui_input_put(Gui* instance, const InputEvent* event, uint32_t timeout) {
    kivo_check(instance);
    kivo_check(event);
    // The event is handled later on the service thread, in gui_input_queue_callback.
    return kivo_message_queue_put(instance->input_queue, event, timeout);
}

const uint8_t* gui_display_get_frame_buffer(Gui* instance, GuiDisplayId display_id) {
    kivo_check(instance);
    kivo_check(display_id < GuiDisplayIdMax);
    // The draw buffer itself, the one the library renders into.
    return instance->displays[display_id].draw_buffer;
}
