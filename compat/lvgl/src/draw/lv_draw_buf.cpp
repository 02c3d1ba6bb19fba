/* Draw buffers. */
#include "lv_draw_buf.h"

#include "../misc/lv_assert.h"
#include "../stdlib/lv_mem.h"

// The palette sits at the start of `data`, before the pixel rows, at 4 bytes per entry. For
// example, 16 entries take 64 bytes.
static uint32_t palette_bytes(lv_color_format_t cf)
{
    return (uint32_t)LV_COLOR_INDEXED_PALETTE_SIZE(cf) * 4;
}

// Bits per row are rounded up to whole bytes, then up to LV_DRAW_BUF_STRIDE_ALIGN. For example,
// width 10 at 1 bpp gives (10 + 7) >> 3 = 2 bytes before alignment.
uint32_t lv_draw_buf_width_to_stride(uint32_t w, lv_color_format_t cf)
{
    uint32_t bpp = lv_color_format_get_bpp(cf);
    uint32_t stride = (w * bpp + 7) >> 3;
    return LV_ROUND_UP(stride, (uint32_t)LV_DRAW_BUF_STRIDE_ALIGN);
}

// Rounds the address up to the next multiple of LV_DRAW_BUF_ALIGN; the mask only works if that
// value is a power of two. With alignment 4, address 13 becomes 16. The colour format is ignored.
void* lv_draw_buf_align(void* buf, lv_color_format_t color_format)
{
    LV_UNUSED(color_format);
    uintptr_t p = (uintptr_t)buf;
    p = (p + LV_DRAW_BUF_ALIGN - 1) & ~((uintptr_t)LV_DRAW_BUF_ALIGN - 1);
    return (void*)p;
}

// Example: RGB565A8 with stride 20 and height 4 needs 80 colour bytes plus 10 × 4 = 40 alpha
// bytes, 120 in total.
static uint32_t buf_size(uint32_t h, lv_color_format_t cf, uint32_t stride)
{
    uint32_t size = stride * h + palette_bytes(cf);
    /* RGB565A8: an alpha plane of stride / 2 bytes a row follows the colour rows */
    if(cf == LV_COLOR_FORMAT_RGB565A8) size += (stride / 2) * h;
    return size;
}

// Wraps caller-owned memory. `flags` stays zero, so LV_IMAGE_FLAGS_ALLOCATED is not set and
// lv_draw_buf_destroy does not free `data`. `data` is used as given, without alignment. If the
// memory is too small, this returns LV_RESULT_INVALID before touching `draw_buf`.
lv_result_t lv_draw_buf_init(lv_draw_buf_t* draw_buf, uint32_t w, uint32_t h, lv_color_format_t cf,
                             uint32_t stride, void* data, uint32_t data_size)
{
    LV_ASSERT_NULL(draw_buf);
    if(stride == 0) stride = lv_draw_buf_width_to_stride(w, cf);
    if(buf_size(h, cf, stride) > data_size) return LV_RESULT_INVALID;
    lv_memzero(draw_buf, sizeof(*draw_buf));
    draw_buf->header.magic = LV_IMAGE_HEADER_MAGIC;
    draw_buf->header.cf = cf;
    draw_buf->header.w = w;
    draw_buf->header.h = h;
    draw_buf->header.stride = stride;
    draw_buf->data = (uint8_t*)data;
    draw_buf->data_size = data_size;
    draw_buf->unaligned_data = data;
    return LV_RESULT_OK;
}

lv_draw_buf_t* lv_draw_buf_create(uint32_t w, uint32_t h, lv_color_format_t cf, uint32_t stride)
{
    if(stride == 0) stride = lv_draw_buf_width_to_stride(w, cf);
    uint32_t size = buf_size(h, cf, stride);
    lv_draw_buf_t* draw_buf = (lv_draw_buf_t*)lv_malloc_zeroed(sizeof(lv_draw_buf_t));
    LV_ASSERT_MALLOC(draw_buf);
    if(draw_buf == NULL) return NULL;
    // Over-allocating by LV_DRAW_BUF_ALIGN - 1 bytes leaves `size` usable bytes after aligning.
    // `unaligned_data` keeps the raw pointer for lv_free, and `data_size` records only `size`.
    void* raw = lv_malloc_zeroed(size + LV_DRAW_BUF_ALIGN - 1);
    if(raw == NULL) {
        LV_LOG_WARN("No memory: %" LV_PRIu32 "x%" LV_PRIu32 ", cf: %d, stride: %" LV_PRIu32, w, h, (int)cf,
                    stride);
        lv_free(draw_buf);
        return NULL;
    }
    draw_buf->header.magic = LV_IMAGE_HEADER_MAGIC;
    draw_buf->header.cf = cf;
    draw_buf->header.w = w;
    draw_buf->header.h = h;
    draw_buf->header.stride = stride;
    draw_buf->header.flags = LV_IMAGE_FLAGS_MODIFIABLE | LV_IMAGE_FLAGS_ALLOCATED;
    draw_buf->data = (uint8_t*)lv_draw_buf_align(raw, cf);
    draw_buf->unaligned_data = raw;
    draw_buf->data_size = size;
    return draw_buf;
}

// A NULL buffer is ignored. Pixel memory is freed only when the buffer allocated it itself.
void lv_draw_buf_destroy(lv_draw_buf_t* draw_buf)
{
    if(draw_buf == NULL) return;
    if(draw_buf->header.flags & LV_IMAGE_FLAGS_ALLOCATED) lv_free(draw_buf->unaligned_data);
    lv_free(draw_buf);
}

// Copies the smaller of the two data sizes. The source flags carry over, such as premultiplied,
// plus allocated and modifiable.
lv_draw_buf_t* lv_draw_buf_dup(const lv_draw_buf_t* draw_buf)
{
    const lv_image_header_t* h = &draw_buf->header;
    lv_draw_buf_t* copy = lv_draw_buf_create(h->w, h->h, (lv_color_format_t)h->cf, h->stride);
    if(copy == NULL) return NULL;
    uint32_t n = LV_MIN(copy->data_size, draw_buf->data_size);
    lv_memcpy(copy->data, draw_buf->data, n);
    copy->header.flags = (uint16_t)(h->flags | LV_IMAGE_FLAGS_ALLOCATED | LV_IMAGE_FLAGS_MODIFIABLE);
    return copy;
}

// The palette bytes are skipped first. For formats below 8 bpp, `x` is ignored and the start of
// the row is returned.
void* lv_draw_buf_goto_xy(const lv_draw_buf_t* buf, uint32_t x, uint32_t y)
{
    LV_ASSERT_NULL(buf);
    if(buf == NULL) return NULL;
    lv_color_format_t cf = (lv_color_format_t)buf->header.cf;
    uint8_t* p = buf->data + palette_bytes(cf) + (size_t)buf->header.stride * y;
    uint32_t bpp = lv_color_format_get_bpp(cf);
    if(bpp >= 8) p += (size_t)x * (bpp / 8);
    return p;
}

// A NULL area means the whole buffer, and the area is clipped to the buffer bounds. Below 8 bpp,
// whole rows are cleared whatever the area's x range. The palette is never touched.
void lv_draw_buf_clear(lv_draw_buf_t* draw_buf, const lv_area_t* a)
{
    const lv_image_header_t* h = &draw_buf->header;
    lv_area_t full = {0, 0, (int32_t)h->w - 1, (int32_t)h->h - 1};
    lv_area_t area;
    if(a == NULL) a = &full;
    if(!lv_area_intersect(&area, a, &full)) return;
    uint32_t bpp = lv_color_format_get_bpp((lv_color_format_t)h->cf);
    if(bpp < 8) {
        /* sub-byte rows: clear whole rows of the area */
        for(int32_t y = area.y1; y <= area.y2; y++) {
            lv_memzero(lv_draw_buf_goto_xy(draw_buf, 0, (uint32_t)y), h->stride);
        }
        return;
    }
    uint32_t line = (uint32_t)lv_area_get_width(&area) * (bpp / 8);
    for(int32_t y = area.y1; y <= area.y2; y++) {
        lv_memzero(lv_draw_buf_goto_xy(draw_buf, (uint32_t)area.x1, (uint32_t)y), line);
    }
}

// Copies rows of the smaller width and height of the two areas. A NULL area stands for the whole
// of that buffer.
void lv_draw_buf_copy(lv_draw_buf_t* dest, const lv_area_t* dest_area, const lv_draw_buf_t* src,
                      const lv_area_t* src_area)
{
    LV_ASSERT(dest->header.cf == src->header.cf);
    lv_area_t da = {0, 0, (int32_t)dest->header.w - 1, (int32_t)dest->header.h - 1};
    lv_area_t sa = {0, 0, (int32_t)src->header.w - 1, (int32_t)src->header.h - 1};
    if(dest_area) da = *dest_area;
    if(src_area) sa = *src_area;
    int32_t w = LV_MIN(lv_area_get_width(&da), lv_area_get_width(&sa));
    int32_t h = LV_MIN(lv_area_get_height(&da), lv_area_get_height(&sa));
    uint32_t bpp = lv_color_format_get_bpp((lv_color_format_t)dest->header.cf);
    LV_ASSERT_MSG(bpp >= 8, "sub-byte formats are not copied by area");
    uint32_t line = (uint32_t)w * (bpp / 8);
    for(int32_t y = 0; y < h; y++) {
        lv_memcpy(lv_draw_buf_goto_xy(dest, (uint32_t)da.x1, (uint32_t)(da.y1 + y)),
                  lv_draw_buf_goto_xy(src, (uint32_t)sa.x1, (uint32_t)(sa.y1 + y)), line);
    }
}

// Writes the 4-byte colour into the palette slot at `data + index * 4`. Non-indexed formats and
// out-of-range indexes only log a warning.
void lv_draw_buf_set_palette(lv_draw_buf_t* draw_buf, uint8_t index, lv_color32_t color)
{
    lv_color_format_t cf = (lv_color_format_t)draw_buf->header.cf;
    if(!LV_COLOR_FORMAT_IS_INDEXED(cf)) {
        LV_LOG_WARN("Not an indexed color format");
        return;
    }
    if(index >= LV_COLOR_INDEXED_PALETTE_SIZE(cf)) {
        LV_LOG_WARN("Palette index out of range");
        return;
    }
    lv_memcpy(draw_buf->data + (size_t)index * 4, &color, 4);
}

// Works only on ARGB8888 buffers not yet premultiplied. A second call returns LV_RESULT_INVALID
// instead of scaling the colours twice.
lv_result_t lv_draw_buf_premultiply(lv_draw_buf_t* draw_buf)
{
    if(draw_buf->header.flags & LV_IMAGE_FLAGS_PREMULTIPLIED) return LV_RESULT_INVALID;
    lv_color_format_t cf = (lv_color_format_t)draw_buf->header.cf;
    if(cf != LV_COLOR_FORMAT_ARGB8888) return LV_RESULT_INVALID;
    for(uint32_t y = 0; y < draw_buf->header.h; y++) {
        lv_color32_t* px = (lv_color32_t*)lv_draw_buf_goto_xy(draw_buf, 0, y);
        for(uint32_t x = 0; x < draw_buf->header.w; x++) lv_color_premultiply(&px[x]);
    }
    draw_buf->header.flags |= LV_IMAGE_FLAGS_PREMULTIPLIED;
    return LV_RESULT_OK;
}

// Re-spaces the rows in place and moves only the `min_stride` bytes that hold pixels. When
// growing, rows move bottom-up: going from 40 to 64, moving row 1 first would overwrite row 2 at
// bytes 80–119 before row 2 had been read. When shrinking, rows move top-down for the same reason.
lv_result_t lv_draw_buf_adjust_stride(lv_draw_buf_t* src, uint32_t stride)
{
    lv_color_format_t cf = (lv_color_format_t)src->header.cf;
    if(stride == 0) stride = lv_draw_buf_width_to_stride(src->header.w, cf);
    uint32_t old = src->header.stride;
    if(stride == old) return LV_RESULT_OK;
    uint32_t min_stride = (src->header.w * lv_color_format_get_bpp(cf) + 7) >> 3;
    if(stride < min_stride) return LV_RESULT_INVALID;
    if(buf_size(src->header.h, cf, stride) > src->data_size) return LV_RESULT_INVALID;
    uint8_t* base = src->data + palette_bytes(cf);
    uint32_t h = src->header.h;
    if(stride > old) {
        for(int32_t y = (int32_t)h - 1; y >= 0; y--) {
            lv_memmove(base + (size_t)y * stride, base + (size_t)y * old, min_stride);
        }
    }
    else {
        for(uint32_t y = 0; y < h; y++) lv_memmove(base + (size_t)y * stride, base + (size_t)y * old, min_stride);
    }
    src->header.stride = stride;
    return LV_RESULT_OK;
}

// Reinterprets the same memory under a new shape without moving any data. It returns NULL when the
// new layout needs more than `data_size` bytes.
lv_draw_buf_t* lv_draw_buf_reshape(lv_draw_buf_t* draw_buf, lv_color_format_t cf, uint32_t w, uint32_t h,
                                   uint32_t stride)
{
    if(draw_buf == NULL) return NULL;
    if(stride == 0) stride = lv_draw_buf_width_to_stride(w, cf);
    if(buf_size(h, cf, stride) > draw_buf->data_size) return NULL;
    draw_buf->header.cf = cf;
    draw_buf->header.w = w;
    draw_buf->header.h = h;
    draw_buf->header.stride = stride;
    return draw_buf;
}

// The buffer borrows the image's pixels and takes its header flags unchanged.
void lv_draw_buf_from_image(lv_draw_buf_t* buf, const lv_image_dsc_t* img)
{
    lv_memzero(buf, sizeof(*buf));
    buf->header = img->header;
    buf->data_size = img->data_size;
    buf->data = (uint8_t*)img->data;
    buf->unaligned_data = (void*)img->data;
}
