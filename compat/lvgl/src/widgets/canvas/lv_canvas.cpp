/* Canvas. */
#include "lv_canvas.h"

#include "../../draw/sw/lv_draw_sw.h"
#include "../../misc/cache/lv_image_cache.h"
#include "../../misc/cache/lv_image_header_cache.h"
#include "../../stdlib/lv_mem.h"

#define MY_CLASS (&lv_canvas_class)

static void lv_canvas_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj);
static void lv_canvas_destructor(const lv_obj_class_t* class_p, lv_obj_t* obj);

const lv_obj_class_t lv_canvas_class = {
    .base_class = &lv_image_class,
    .constructor_cb = lv_canvas_constructor,
    .destructor_cb = lv_canvas_destructor,
    .event_cb = NULL,
    .user_data = NULL,
    .name = "canvas",
    .width_def = 0,
    .height_def = 0,
    .editable = LV_OBJ_CLASS_EDITABLE_INHERIT,
    .group_def = LV_OBJ_CLASS_GROUP_DEF_INHERIT,
    .instance_size = sizeof(lv_canvas_t),
    .theme_inheritable = LV_OBJ_CLASS_THEME_INHERITABLE_FALSE,
};

lv_obj_t* lv_canvas_create(lv_obj_t* parent)
{
    lv_obj_t* obj = lv_obj_class_create_obj(MY_CLASS, parent);
    lv_obj_class_init_obj(obj);
    return obj;
}

static void lv_canvas_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj)
{
    LV_UNUSED(class_p);
    LV_UNUSED(obj);
}

// Every change to a buffer's pixels or palette goes through this step, which drops the cached
// image and header entries for that buffer so the next redraw reads the new contents.
static void drop_cached(lv_canvas_t* canvas)
{
    if(canvas->draw_buf == NULL) return;
    /* decoded copies of the old contents must not be shown again */
    lv_image_cache_drop(canvas->draw_buf);
    lv_image_header_cache_drop(canvas->draw_buf);
}

static void lv_canvas_destructor(const lv_obj_class_t* class_p, lv_obj_t* obj)
{
    LV_UNUSED(class_p);
    // Only the cache entries are dropped here; the buffer memory itself is not freed.
    drop_cached((lv_canvas_t*)obj);
}

void lv_canvas_invalidate_buf(lv_obj_t* obj)
{
    drop_cached((lv_canvas_t*)obj);
    lv_obj_invalidate(obj);
}

void lv_canvas_set_draw_buf(lv_obj_t* obj, lv_draw_buf_t* draw_buf)
{
    lv_canvas_t* canvas = (lv_canvas_t*)obj;
    // The cache for the old buffer is dropped first, and the image source is cleared to detach it;
    // the second drop then clears any cache entries already held for the new buffer's address.
    drop_cached(canvas);
    canvas->draw_buf = draw_buf;
    lv_image_set_src(obj, NULL);
    if(draw_buf) {
        drop_cached(canvas);
        /* a draw buffer starts with the image header: it is an image descriptor */
        lv_image_set_src(obj, draw_buf);
    }
}

void lv_canvas_set_buffer(lv_obj_t* obj, void* buf, int32_t w, int32_t h, lv_color_format_t cf)
{
    lv_canvas_t* canvas = (lv_canvas_t*)obj;
    // The size is stride times height plus 4 bytes per palette entry; RGB565A8 adds an 8-bit alpha
    // plane of half the stride per row, so a stride of 200 adds 100 bytes per row.
    uint32_t stride = lv_draw_buf_width_to_stride((uint32_t)w, cf);
    uint32_t size = stride * (uint32_t)h + (uint32_t)LV_COLOR_INDEXED_PALETTE_SIZE(cf) * 4;
    if(cf == LV_COLOR_FORMAT_RGB565A8) size += stride / 2 * (uint32_t)h;
    drop_cached(canvas);
    lv_draw_buf_init(&canvas->static_buf, (uint32_t)w, (uint32_t)h, cf, stride, buf, size);
    // The modifiable flag is ORed in after lv_draw_buf_init has filled the header.
    canvas->static_buf.header.flags |= LV_IMAGE_FLAGS_MODIFIABLE;
    // The descriptor lives inside the canvas, but the pixel memory stays the caller's and must
    // outlive its use here.
    lv_canvas_set_draw_buf(obj, &canvas->static_buf);
}

void lv_canvas_set_px(lv_obj_t* obj, int32_t x, int32_t y, lv_color_t color, lv_opa_t opa)
{
    lv_canvas_t* canvas = (lv_canvas_t*)obj;
    lv_draw_buf_t* b = canvas->draw_buf;
    // Calls with no buffer or with coordinates outside the buffer are ignored.
    if(b == NULL || x < 0 || y < 0 || x >= (int32_t)b->header.w || y >= (int32_t)b->header.h) return;
    lv_color_format_t cf = (lv_color_format_t)b->header.cf;
    if(LV_COLOR_FORMAT_IS_INDEXED(cf)) {
        /* the colour's blue channel is the palette index */
        uint32_t bpp = lv_color_format_get_bpp(cf);
        uint8_t* row = (uint8_t*)lv_draw_buf_goto_xy(b, 0, (uint32_t)y);
        // Pixels are packed from the high bits of each byte; for a 4-bit format, x 2 gives bit 8,
        // byte 1 and shift 4 (mask 0xF0), while x 3 gives shift 0 (mask 0x0F).
        uint32_t bit = (uint32_t)x * bpp;
        uint32_t shift = 8 - bpp - (bit % 8);
        uint8_t mask = (uint8_t)(((1u << bpp) - 1) << shift);
        row[bit / 8] = (uint8_t)((row[bit / 8] & ~mask) | ((color.blue << shift) & mask));
    }
    else if(cf == LV_COLOR_FORMAT_ARGB8888) {
        uint8_t* p = (uint8_t*)lv_draw_buf_goto_xy(b, (uint32_t)x, (uint32_t)y);
        // ARGB8888 is stored in memory in the byte order blue, green, red, alpha.
        p[0] = color.blue;
        p[1] = color.green;
        p[2] = color.red;
        p[3] = opa;
    }
    else if(LV_COLOR_FORMAT_IS_ALPHA_ONLY(cf)) {
        uint32_t bpp = lv_color_format_get_bpp(cf);
        uint8_t* row = (uint8_t*)lv_draw_buf_goto_xy(b, 0, (uint32_t)y);
        uint32_t bit = (uint32_t)x * bpp;
        uint32_t shift = 8 - bpp - (bit % 8);
        uint8_t mask = (uint8_t)(((1u << bpp) - 1) << shift);
        // Only the top bpp bits of the opacity are kept; for example, a 4-bit alpha format stores
        // opa 200 as 12.
        row[bit / 8] = (uint8_t)((row[bit / 8] & ~mask) | (((uint32_t)opa >> (8 - bpp)) << shift & mask));
    }
    else {
        /* replace the pixel: draw opaque over it */
        lv_draw_sw_blend_pixel(b, x, y, color, LV_OPA_COVER, LV_BLEND_MODE_NORMAL);
    }
    // Each pixel write drops the cache and invalidates the whole object, so drawing many pixels
    // repeats this work once per pixel.
    drop_cached(canvas);
    lv_obj_invalidate(obj);
}

void lv_canvas_set_palette(lv_obj_t* obj, uint8_t index, lv_color32_t color)
{
    lv_canvas_t* canvas = (lv_canvas_t*)obj;
    if(canvas->draw_buf == NULL) return;
    lv_draw_buf_set_palette(canvas->draw_buf, index, color);
    drop_cached(canvas);
    lv_obj_invalidate(obj);
}

lv_draw_buf_t* lv_canvas_get_draw_buf(lv_obj_t* obj)
{
    return ((lv_canvas_t*)obj)->draw_buf;
}

lv_color32_t lv_canvas_get_px(lv_obj_t* obj, int32_t x, int32_t y)
{
    // Transparent black is returned for missing buffers, coordinates out of range and unsupported
    // formats.
    lv_color32_t ret = {0, 0, 0, 0};
    lv_draw_buf_t* b = ((lv_canvas_t*)obj)->draw_buf;
    if(b == NULL || x < 0 || y < 0 || x >= (int32_t)b->header.w || y >= (int32_t)b->header.h) return ret;
    lv_color_format_t cf = (lv_color_format_t)b->header.cf;
    const uint8_t* p = (const uint8_t*)lv_draw_buf_goto_xy(b, (uint32_t)x, (uint32_t)y);
    switch(cf) {
    case LV_COLOR_FORMAT_ARGB8888: return lv_color32_make(p[2], p[1], p[0], p[3]);
    case LV_COLOR_FORMAT_XRGB8888:
    case LV_COLOR_FORMAT_RGB888: return lv_color32_make(p[2], p[1], p[0], 0xFF);
    case LV_COLOR_FORMAT_L8: return lv_color32_make(p[0], p[0], p[0], 0xFF);
    case LV_COLOR_FORMAT_A8: return lv_color32_make(0, 0, 0, p[0]);
    case LV_COLOR_FORMAT_RGB565: {
        // RGB565 is read little-endian and each channel is widened by a shift alone, so 0xFFFF
        // reads as 248, 252, 248.
        uint16_t v = (uint16_t)(p[0] | (p[1] << 8));
        return lv_color32_make((uint8_t)(((v >> 11) & 0x1F) << 3), (uint8_t)(((v >> 5) & 0x3F) << 2),
                               (uint8_t)((v & 0x1F) << 3), 0xFF);
    }
    default: {
        if(!LV_COLOR_FORMAT_IS_INDEXED(cf)) return ret;
        uint32_t bpp = lv_color_format_get_bpp(cf);
        const uint8_t* row = (const uint8_t*)lv_draw_buf_goto_xy(b, 0, (uint32_t)y);
        uint32_t bit = (uint32_t)x * bpp;
        // The index is read with the same packing used for writing, and the palette entry is then
        // copied raw, 4 bytes per index, from the start of the buffer data.
        uint32_t idx = (row[bit / 8] >> (8 - bpp - (bit % 8))) & ((1u << bpp) - 1);
        lv_color32_t c;
        lv_memcpy(&c, b->data + idx * 4, 4);
        return c;
    }
    }
}

lv_image_dsc_t* lv_canvas_get_image(lv_obj_t* obj)
{
    // The cast relies on the draw buffer beginning with the image header.
    return (lv_image_dsc_t*)((lv_canvas_t*)obj)->draw_buf;
}

const void* lv_canvas_get_buf(lv_obj_t* obj)
{
    lv_draw_buf_t* b = ((lv_canvas_t*)obj)->draw_buf;
    return b ? b->unaligned_data : NULL;
}

void lv_canvas_fill_bg(lv_obj_t* obj, lv_color_t color, lv_opa_t opa)
{
    lv_canvas_t* canvas = (lv_canvas_t*)obj;
    lv_draw_buf_t* b = canvas->draw_buf;
    if(b == NULL) return;
    lv_color_format_t cf = (lv_color_format_t)b->header.cf;
    if(LV_COLOR_FORMAT_IS_INDEXED(cf)) {
        /* every index becomes the colour's blue channel */
        uint32_t bpp = lv_color_format_get_bpp(cf);
        uint8_t v = 0;
        // This builds one byte that repeats the index; with 2 bits per pixel and blue 1, the loop
        // makes 0x55, and each row is then filled across its whole stride.
        for(uint32_t i = 0; i < 8; i += bpp) v = (uint8_t)((v << bpp) | (color.blue & ((1u << bpp) - 1)));
        for(uint32_t y = 0; y < b->header.h; y++) lv_memset(lv_draw_buf_goto_xy(b, 0, y), v, b->header.stride);
    }
    else {
        for(uint32_t y = 0; y < b->header.h; y++) {
            for(uint32_t x = 0; x < b->header.w; x++) {
                // Only ARGB8888 stores the requested opacity; other formats are blended at full
                // cover, so opa has no effect for them.
                if(cf == LV_COLOR_FORMAT_ARGB8888) {
                    uint8_t* p = (uint8_t*)lv_draw_buf_goto_xy(b, x, y);
                    p[0] = color.blue;
                    p[1] = color.green;
                    p[2] = color.red;
                    p[3] = opa;
                }
                else {
                    lv_draw_sw_blend_pixel(b, (int32_t)x, (int32_t)y, color, LV_OPA_COVER, LV_BLEND_MODE_NORMAL);
                }
            }
        }
    }
    drop_cached(canvas);
    lv_obj_invalidate(obj);
}

void lv_canvas_init_layer(lv_obj_t* obj, lv_layer_t* layer)
{
    lv_canvas_t* canvas = (lv_canvas_t*)obj;
    lv_layer_init(layer);
    // Without a buffer the layer keeps its initial settings.
    if(canvas->draw_buf == NULL) return;
    layer->draw_buf = canvas->draw_buf;
    layer->color_format = (lv_color_format_t)canvas->draw_buf->header.cf;
    lv_area_set(&layer->buf_area, 0, 0, (int32_t)canvas->draw_buf->header.w - 1,
                (int32_t)canvas->draw_buf->header.h - 1);
    // The clip area equals the whole buffer in buffer coordinates starting at 0,0, so drawing
    // cannot spill outside it.
    layer->_clip_area = layer->buf_area;
}

void lv_canvas_finish_layer(lv_obj_t* obj, lv_layer_t* layer)
{
    // The draw tasks queued on the layer since lv_canvas_init_layer are rendered into the buffer;
    // the stale cache is then dropped and the canvas is redrawn.
    lv_draw_layer_render(layer);
    drop_cached((lv_canvas_t*)obj);
    lv_obj_invalidate(obj);
}
