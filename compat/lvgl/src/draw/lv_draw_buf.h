/**
 * @file lv_draw_buf.h
 * Draw buffers: pixel memory with an image header (size, colour format,
 * stride). Decoded images, canvases and display frames are draw buffers.
 * Indexed formats keep their palette (2^bpp 32-bit colours) at the start of
 * `data`, in front of the rows.
 */
#ifndef LV_DRAW_BUF_H
#define LV_DRAW_BUF_H

#include "../misc/lv_area.h"
#include "../misc/lv_color.h"
#include "lv_image_dsc.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    lv_image_header_t header;
    uint32_t data_size;        /* bytes at `data`, palette included */
    uint8_t* data;             /* aligned to LV_DRAW_BUF_ALIGN */
    void* unaligned_data;      /* what was allocated (NULL: not owned) */
    const void* handlers;      /* reserved */
} lv_draw_buf_t;

/** Row stride for `w` pixels of `cf`, aligned to LV_DRAW_BUF_STRIDE_ALIGN. */
#define LV_DRAW_BUF_STRIDE(w, cf) \
    LV_ROUND_UP(((w) * LV_COLOR_FORMAT_GET_BPP(cf) + 7) / 8, LV_DRAW_BUF_STRIDE_ALIGN)
/** Bytes for a buffer of w x h pixels of `cf` (palette included), with room for alignment. */
#define LV_DRAW_BUF_SIZE(w, h, cf) \
    (LV_DRAW_BUF_STRIDE(w, cf) * (h) + LV_COLOR_INDEXED_PALETTE_SIZE(cf) * 4 + LV_DRAW_BUF_ALIGN)

/* bits per pixel as a constant expression (for static buffers) */
#define LV_COLOR_FORMAT_GET_BPP(cf)                                                                  \
    (((cf) == LV_COLOR_FORMAT_I1 || (cf) == LV_COLOR_FORMAT_A1) ? 1 :                                \
     ((cf) == LV_COLOR_FORMAT_I2 || (cf) == LV_COLOR_FORMAT_A2) ? 2 :                                \
     ((cf) == LV_COLOR_FORMAT_I4 || (cf) == LV_COLOR_FORMAT_A4) ? 4 :                                \
     ((cf) == LV_COLOR_FORMAT_L8 || (cf) == LV_COLOR_FORMAT_A8 || (cf) == LV_COLOR_FORMAT_I8 ||      \
      (cf) == LV_COLOR_FORMAT_ARGB2222) ? 8 :                                                        \
     ((cf) == LV_COLOR_FORMAT_RGB565 || (cf) == LV_COLOR_FORMAT_RGB565A8 ||                          \
      (cf) == LV_COLOR_FORMAT_AL88 || (cf) == LV_COLOR_FORMAT_ARGB1555 ||                           \
      (cf) == LV_COLOR_FORMAT_ARGB4444) ? 16 :                                                       \
     ((cf) == LV_COLOR_FORMAT_RGB888 || (cf) == LV_COLOR_FORMAT_ARGB8565) ? 24 :                     \
     ((cf) == LV_COLOR_FORMAT_ARGB8888 || (cf) == LV_COLOR_FORMAT_XRGB8888) ? 32 : 0)

/** A static draw buffer `name` of w x h pixels of `cf`; call LV_DRAW_BUF_INIT_STATIC(name) before use. */
#define LV_DRAW_BUF_DEFINE_STATIC(name, _w, _h, _cf)                              \
    static uint8_t buf_##name[LV_DRAW_BUF_SIZE(_w, _h, _cf)];                      \
    static lv_draw_buf_t name = {                                                 \
        {LV_IMAGE_HEADER_MAGIC, (_cf), LV_IMAGE_FLAGS_MODIFIABLE, (_w), (_h),      \
         LV_DRAW_BUF_STRIDE(_w, _cf), 0},                                         \
        sizeof(buf_##name), buf_##name, NULL, NULL}

#define LV_DRAW_BUF_INIT_STATIC(name)                                                            \
    do {                                                                                         \
        lv_image_header_t* _h = &name.header;                                                    \
        lv_draw_buf_init(&name, _h->w, _h->h, (lv_color_format_t)_h->cf, _h->stride, buf_##name, \
                         sizeof(buf_##name));                                                    \
        name.header.flags |= LV_IMAGE_FLAGS_MODIFIABLE;                                          \
    } while(0)

/** Row stride in bytes of `w` pixels of `cf`. */
uint32_t lv_draw_buf_width_to_stride(uint32_t w, lv_color_format_t cf);
/** Round `buf` up to LV_DRAW_BUF_ALIGN. */
void* lv_draw_buf_align(void* buf, lv_color_format_t color_format);
/** Allocate a buffer (stride 0: computed); NULL when out of memory. */
lv_draw_buf_t* lv_draw_buf_create(uint32_t w, uint32_t h, lv_color_format_t cf, uint32_t stride);
/** Free a buffer of lv_draw_buf_create (its data too when it owns it). */
void lv_draw_buf_destroy(lv_draw_buf_t* draw_buf);
/** Describe existing memory as a draw buffer; LV_RESULT_INVALID when `data_size` is too small. */
lv_result_t lv_draw_buf_init(lv_draw_buf_t* draw_buf, uint32_t w, uint32_t h, lv_color_format_t cf,
                             uint32_t stride, void* data, uint32_t data_size);
/** A new buffer holding a copy of `draw_buf`. */
lv_draw_buf_t* lv_draw_buf_dup(const lv_draw_buf_t* draw_buf);
/** Address of pixel (x, y) (row start for sub-byte formats), after any palette. */
void* lv_draw_buf_goto_xy(const lv_draw_buf_t* buf, uint32_t x, uint32_t y);
/** Set every byte of `area` (NULL: the whole buffer) to zero. */
void lv_draw_buf_clear(lv_draw_buf_t* draw_buf, const lv_area_t* a);
/** Copy an area from one buffer into another of the same colour format. */
void lv_draw_buf_copy(lv_draw_buf_t* dest, const lv_area_t* dest_area, const lv_draw_buf_t* src,
                      const lv_area_t* src_area);
/** Set palette entry `index` of an indexed buffer. */
void lv_draw_buf_set_palette(lv_draw_buf_t* draw_buf, uint8_t index, lv_color32_t color);
/** Multiply the colour channels by alpha (ARGB8888) and set the premultiplied flag. */
lv_result_t lv_draw_buf_premultiply(lv_draw_buf_t* draw_buf);
/** Change to a new stride (moving the rows); the buffer must be big enough. */
lv_result_t lv_draw_buf_adjust_stride(lv_draw_buf_t* src, uint32_t stride);
/** Reuse the buffer for another size and format, if it is big enough. */
lv_draw_buf_t* lv_draw_buf_reshape(lv_draw_buf_t* draw_buf, lv_color_format_t cf, uint32_t w, uint32_t h,
                                   uint32_t stride);
static inline bool lv_draw_buf_has_flag(const lv_draw_buf_t* draw_buf, lv_image_flags_t flag)
{
    return (draw_buf->header.flags & flag) ? true : false;
}
static inline void lv_draw_buf_set_flag(lv_draw_buf_t* draw_buf, lv_image_flags_t flag)
{
    draw_buf->header.flags |= flag;
}
static inline void lv_draw_buf_clear_flag(lv_draw_buf_t* draw_buf, lv_image_flags_t flag)
{
    draw_buf->header.flags &= ~flag;
}
/** View a draw buffer as an image descriptor (same layout). */
static inline void lv_draw_buf_to_image(const lv_draw_buf_t* buf, lv_image_dsc_t* img)
{
    img->header = buf->header;
    img->data_size = buf->data_size;
    img->data = buf->data;
    img->reserved = NULL;
    img->reserved_2 = NULL;
}
void lv_draw_buf_from_image(lv_draw_buf_t* buf, const lv_image_dsc_t* img);

#ifdef __cplusplus
}
#endif

#endif
