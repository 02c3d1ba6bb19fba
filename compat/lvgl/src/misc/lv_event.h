/**
 * @file lv_event.h
 * Events of objects and displays.
 */
#ifndef LV_EVENT_H
#define LV_EVENT_H

#include "lv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    LV_EVENT_ALL = 0,

    /* input */
    LV_EVENT_PRESSED,
    LV_EVENT_PRESSING,
    LV_EVENT_PRESS_LOST,
    LV_EVENT_SHORT_CLICKED,
    LV_EVENT_SINGLE_CLICKED,
    LV_EVENT_DOUBLE_CLICKED,
    LV_EVENT_TRIPLE_CLICKED,
    LV_EVENT_LONG_PRESSED,
    LV_EVENT_LONG_PRESSED_REPEAT,
    LV_EVENT_CLICKED,
    LV_EVENT_RELEASED,
    LV_EVENT_SCROLL_BEGIN,
    LV_EVENT_SCROLL_THROW_BEGIN,
    LV_EVENT_SCROLL_END,
    LV_EVENT_SCROLL,
    LV_EVENT_GESTURE,
    LV_EVENT_KEY,
    LV_EVENT_ROTARY,
    LV_EVENT_FOCUSED,
    LV_EVENT_DEFOCUSED,
    LV_EVENT_LEAVE,
    LV_EVENT_HIT_TEST,
    LV_EVENT_INDEV_RESET,
    LV_EVENT_HOVER_OVER,
    LV_EVENT_HOVER_LEAVE,

    /* drawing */
    LV_EVENT_COVER_CHECK,
    LV_EVENT_REFR_EXT_DRAW_SIZE,
    LV_EVENT_DRAW_MAIN_BEGIN,
    LV_EVENT_DRAW_MAIN,
    LV_EVENT_DRAW_MAIN_END,
    LV_EVENT_DRAW_POST_BEGIN,
    LV_EVENT_DRAW_POST,
    LV_EVENT_DRAW_POST_END,
    LV_EVENT_DRAW_TASK_ADDED,

    /* special */
    LV_EVENT_VALUE_CHANGED,
    LV_EVENT_INSERT,
    LV_EVENT_REFRESH,
    LV_EVENT_READY,
    LV_EVENT_CANCEL,

    /* other */
    LV_EVENT_CREATE,
    LV_EVENT_DELETE,
    LV_EVENT_CHILD_CHANGED,
    LV_EVENT_CHILD_CREATED,
    LV_EVENT_CHILD_DELETED,
    LV_EVENT_SCREEN_UNLOAD_START,
    LV_EVENT_SCREEN_LOAD_START,
    LV_EVENT_SCREEN_LOADED,
    LV_EVENT_SCREEN_UNLOADED,
    LV_EVENT_SIZE_CHANGED,
    LV_EVENT_STYLE_CHANGED,
    LV_EVENT_LAYOUT_CHANGED,
    LV_EVENT_GET_SELF_SIZE,

    /* displays */
    LV_EVENT_INVALIDATE_AREA,
    LV_EVENT_RESOLUTION_CHANGED,
    LV_EVENT_COLOR_FORMAT_CHANGED,
    LV_EVENT_REFR_REQUEST,
    LV_EVENT_REFR_START,
    LV_EVENT_REFR_READY,
    LV_EVENT_RENDER_START,
    LV_EVENT_RENDER_READY,
    LV_EVENT_FLUSH_START,
    LV_EVENT_FLUSH_FINISH,
    LV_EVENT_FLUSH_WAIT_START,
    LV_EVENT_FLUSH_WAIT_FINISH,
    LV_EVENT_VSYNC,

    LV_EVENT_LAST,

    LV_EVENT_PREPROCESS = 0x8000,
} lv_event_code_t;

typedef void (*lv_event_cb_t)(lv_event_t* e);

typedef struct {
    lv_event_cb_t cb;
    void* user_data;
    uint32_t filter;  /* event code, with LV_EVENT_PREPROCESS for callbacks run before the class */
} lv_event_dsc_t;

/**
 * A growable list of event callbacks. While the list is being dispatched,
 * removed entries only lose their callback and are dropped when the outermost
 * dispatch ends, so that the entries after them keep their places.
 */
typedef struct {
    lv_event_dsc_t** dsc;
    uint32_t cnt;
    uint16_t traversing;  /* dispatches of this list in progress (nested sends) */
    uint8_t has_removed;  /* entries were removed during a dispatch */
} lv_event_list_t;

struct _lv_event_t {
    void* current_target;
    void* original_target;
    lv_event_code_t code;
    void* user_data;
    void* param;
    lv_event_t* prev;
    uint8_t deleted : 1;
    uint8_t stop_processing : 1;
    uint8_t stop_bubbling : 1;
};

/** Run the callbacks of `list` whose filter matches (preprocess or not). */
lv_result_t lv_event_send(lv_event_list_t* list, lv_event_t* e, bool preprocess);
lv_event_dsc_t* lv_event_add(lv_event_list_t* list, lv_event_cb_t cb, lv_event_code_t filter, void* user_data);
bool lv_event_remove_dsc(lv_event_list_t* list, lv_event_dsc_t* dsc);
uint32_t lv_event_get_count(lv_event_list_t* list);
lv_event_dsc_t* lv_event_get_dsc(lv_event_list_t* list, uint32_t index);
lv_event_cb_t lv_event_dsc_get_cb(lv_event_dsc_t* dsc);
void* lv_event_dsc_get_user_data(lv_event_dsc_t* dsc);
bool lv_event_remove(lv_event_list_t* list, uint32_t index);
void lv_event_remove_all(lv_event_list_t* list);

/** The object (or display) the event was sent to. */
void* lv_event_get_target(lv_event_t* e);
/** The object whose callback runs now (differs from the target while bubbling). */
void* lv_event_get_current_target(lv_event_t* e);
lv_event_code_t lv_event_get_code(lv_event_t* e);
void* lv_event_get_param(lv_event_t* e);
void* lv_event_get_user_data(lv_event_t* e);
void lv_event_stop_bubbling(lv_event_t* e);
void lv_event_stop_processing(lv_event_t* e);
/** A new event code for the application's own events. */
uint32_t lv_event_register_id(void);
/** Mark every event in progress on `target` as deleted (the target is going away). */
void lv_event_mark_deleted(void* target);
void lv_event_push(lv_event_t* e);
void lv_event_pop(lv_event_t* e);

#ifdef __cplusplus
}
#endif

#endif
