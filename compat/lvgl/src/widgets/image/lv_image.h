/**
 * @file lv_image.h
 * Image: shows an image source (a file path, an image descriptor or draw
 * buffer, or a symbol text) decoded by the image decoders.
 */
#ifndef LV_IMAGE_H
#define LV_IMAGE_H

#include "../../core/lv_obj.h"
#include "../../draw/lv_image_decoder.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    LV_IMAGE_ALIGN_DEFAULT = 0,
    LV_IMAGE_ALIGN_TOP_LEFT,
    LV_IMAGE_ALIGN_TOP_MID,
    LV_IMAGE_ALIGN_TOP_RIGHT,
    LV_IMAGE_ALIGN_BOTTOM_LEFT,
    LV_IMAGE_ALIGN_BOTTOM_MID,
    LV_IMAGE_ALIGN_BOTTOM_RIGHT,
    LV_IMAGE_ALIGN_LEFT_MID,
    LV_IMAGE_ALIGN_RIGHT_MID,
    LV_IMAGE_ALIGN_CENTER,
} lv_image_align_t;

typedef struct {
    lv_obj_t obj;
    const void* src;        /* owned copy for paths and symbols */
    lv_point_t offset;
    int32_t w;              /* of the source */
    int32_t h;
    int32_t rotation;       /* kept for the interface; not applied by the renderer */
    int32_t scale_x;
    int32_t scale_y;
    lv_point_t pivot;
    uint32_t src_type : 2;  /* lv_image_src_t */
    uint32_t cf : 5;
    uint32_t antialias : 1;
    uint32_t align : 4;     /* lv_image_align_t */
    uint32_t blend_mode : 4;
} lv_image_t;

extern const lv_obj_class_t lv_image_class;

lv_obj_t* lv_image_create(lv_obj_t* parent);
/** Show `src`; NULL clears the image. A source whose header cannot be read is refused (warning). */
void lv_image_set_src(lv_obj_t* obj, const void* src);
const void* lv_image_get_src(lv_obj_t* obj);
void lv_image_set_offset_x(lv_obj_t* obj, int32_t x);
void lv_image_set_offset_y(lv_obj_t* obj, int32_t y);
void lv_image_set_rotation(lv_obj_t* obj, int32_t angle);
void lv_image_set_pivot(lv_obj_t* obj, int32_t x, int32_t y);
void lv_image_set_scale(lv_obj_t* obj, uint32_t zoom);
void lv_image_set_antialias(lv_obj_t* obj, bool antialias);
void lv_image_set_inner_align(lv_obj_t* obj, lv_image_align_t align);
void lv_image_set_blend_mode(lv_obj_t* obj, lv_blend_mode_t blend_mode);
int32_t lv_image_get_offset_x(lv_obj_t* obj);
int32_t lv_image_get_offset_y(lv_obj_t* obj);
int32_t lv_image_get_rotation(lv_obj_t* obj);
int32_t lv_image_get_scale(lv_obj_t* obj);
lv_image_align_t lv_image_get_inner_align(lv_obj_t* obj);
int32_t lv_image_get_src_width(lv_obj_t* obj);
int32_t lv_image_get_src_height(lv_obj_t* obj);

#ifdef __cplusplus
}
#endif

#endif
