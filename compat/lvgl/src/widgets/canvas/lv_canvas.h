/**
 * @file lv_canvas.h
 * Canvas: an image showing a draw buffer the application draws into.
 */
#ifndef LV_CANVAS_H
#define LV_CANVAS_H

#include "../image/lv_image.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    lv_image_t img;
    lv_draw_buf_t* draw_buf;
    lv_draw_buf_t static_buf;   /* describes the memory of lv_canvas_set_buffer */
} lv_canvas_t;

extern const lv_obj_class_t lv_canvas_class;

lv_obj_t* lv_canvas_create(lv_obj_t* parent);
/** Show `buf` of w x h pixels of `cf` (row stride from the format; palette first for indexed formats). */
void lv_canvas_set_buffer(lv_obj_t* obj, void* buf, int32_t w, int32_t h, lv_color_format_t cf);
void lv_canvas_set_draw_buf(lv_obj_t* obj, lv_draw_buf_t* draw_buf);
void lv_canvas_set_px(lv_obj_t* obj, int32_t x, int32_t y, lv_color_t color, lv_opa_t opa);
void lv_canvas_set_palette(lv_obj_t* obj, uint8_t index, lv_color32_t color);
lv_draw_buf_t* lv_canvas_get_draw_buf(lv_obj_t* obj);
lv_color32_t lv_canvas_get_px(lv_obj_t* obj, int32_t x, int32_t y);
lv_image_dsc_t* lv_canvas_get_image(lv_obj_t* canvas);
const void* lv_canvas_get_buf(lv_obj_t* canvas);
void lv_canvas_fill_bg(lv_obj_t* obj, lv_color_t color, lv_opa_t opa);
/** Draw into the canvas with the lv_draw_* calls between these two. */
void lv_canvas_init_layer(lv_obj_t* canvas, lv_layer_t* layer);
void lv_canvas_finish_layer(lv_obj_t* canvas, lv_layer_t* layer);
/** Tell the canvas its buffer was changed directly (drops decoded copies). */
void lv_canvas_invalidate_buf(lv_obj_t* canvas);

#define LV_CANVAS_BUF_SIZE(w, h, bpp, stride) ((((w) * (bpp) + 7) / 8 + (stride) - 1) / (stride) * (stride) * (h))

#ifdef __cplusplus
}
#endif

#endif
