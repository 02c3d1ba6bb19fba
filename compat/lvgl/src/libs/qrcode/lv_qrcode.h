/**
 * @file lv_qrcode.h
 * QR code: a canvas showing the QR code of some data (encoded by qrcodegen,
 * error correction level low, the smallest version that holds the data).
 */
#ifndef LV_QRCODE_H
#define LV_QRCODE_H

#include "../../widgets/canvas/lv_canvas.h"

#ifdef __cplusplus
extern "C" {
#endif

#if LV_USE_QRCODE

typedef struct {
    lv_canvas_t canvas;
    lv_color_t dark_color;
    lv_color_t light_color;
} lv_qrcode_t;

extern const lv_obj_class_t lv_qrcode_class;

lv_obj_t* lv_qrcode_create(lv_obj_t* parent);
/** Side of the code in pixels (modules are scaled by a whole factor and centred). */
void lv_qrcode_set_size(lv_obj_t* obj, int32_t size);
void lv_qrcode_set_dark_color(lv_obj_t* obj, lv_color_t color);
void lv_qrcode_set_light_color(lv_obj_t* obj, lv_color_t color);
/** Encode `data`; LV_RESULT_INVALID when it does not fit the size or cannot be encoded. */
lv_result_t lv_qrcode_update(lv_obj_t* obj, const void* data, uint32_t data_len);

#endif

#ifdef __cplusplus
}
#endif

#endif
