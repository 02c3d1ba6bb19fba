/**
 * @file lv_draw_sw.h
 * The software renderer: fills, borders, text and images blended into a
 * layer's draw buffer (RGB888, XRGB8888, ARGB8888, RGB565 or L8).
 */
#ifndef LV_DRAW_SW_H
#define LV_DRAW_SW_H

#include "../lv_draw.h"

#ifdef __cplusplus
extern "C" {
#endif

void lv_draw_sw_init(void);
void lv_draw_sw_deinit(void);
/** Render one task into its layer. */
void lv_draw_sw_execute(lv_draw_task_t* t);
/** Header of an image source (false when it cannot be read). */
bool lv_draw_sw_image_get_header(const void* src, lv_image_header_t* header);
/** Blend a colour with coverage `mask` (0..255) and opacity into one pixel of a buffer. */
void lv_draw_sw_blend_pixel(lv_draw_buf_t* buf, int32_t x, int32_t y, lv_color_t c, lv_opa_t opa,
                            lv_blend_mode_t mode);

#ifdef __cplusplus
}
#endif

#endif
