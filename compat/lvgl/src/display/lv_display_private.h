/**
 * @file lv_display_private.h
 * The display record (library-internal).
 */
#ifndef LV_DISPLAY_PRIVATE_H
#define LV_DISPLAY_PRIVATE_H

#include "lv_display.h"

/* Per-display record. Displays are chained through `next` into a singly linked list. */
struct _lv_display_t {
    lv_display_t* next;
    int32_t hor_res;
    int32_t ver_res;
    int32_t dpi;
    lv_draw_buf_t* buf_1;
    lv_draw_buf_t* buf_2;
    lv_draw_buf_t* buf_act;
    lv_draw_buf_t static_buf_1;   /* draw buffers made by lv_display_set_buffers */
    lv_draw_buf_t static_buf_2;
    lv_display_flush_cb_t flush_cb;
    lv_display_flush_wait_cb_t flush_wait_cb;
    /* `volatile` makes every read and write of this field go to memory, so a change made from
       another execution context is seen. */
    volatile int flushing;
    volatile int flushing_last;
    lv_color_format_t color_format;
    lv_display_render_mode_t render_mode;
    /* This is a fixed array of LV_INV_BUF_SIZE areas. `inv_area_joined` has the same length, with
       one byte per entry. */
    lv_area_t inv_areas[LV_INV_BUF_SIZE];
    uint8_t inv_area_joined[LV_INV_BUF_SIZE];
    uint32_t inv_p;
    int32_t inv_en_cnt;
    bool rendering_in_progress;
    /* A heap-style array of screen pointers, paired with `screen_cnt`. */
    lv_obj_t** screens;
    uint32_t screen_cnt;
    lv_obj_t* act_scr;
    lv_obj_t* prev_scr;
    lv_obj_t* bottom_layer;
    lv_obj_t* top_layer;
    lv_obj_t* sys_layer;
    lv_theme_t* theme;
    lv_timer_t* refr_timer;
    lv_event_list_t event_list;
    void* user_data;
    void* driver_data;
    uint32_t last_activity_time;
};

/** The display being refreshed (NULL outside a refresh). */
lv_display_t* lv_refr_get_disp_refreshing(void);
void lv_display_add_screen(lv_display_t* disp, lv_obj_t* scr);
void lv_display_remove_screen(lv_display_t* disp, lv_obj_t* scr);
/** Draw `obj` and its children into `layer`. */
void lv_obj_redraw(lv_layer_t* layer, lv_obj_t* obj);

#endif
