/* QR code over qrcodegen (which allocates nothing: its two work buffers are
 * ours, sized for the largest version that fits the canvas and freed after
 * the encoding): an I1 canvas, palette 0 light, 1 dark. */
#include "lv_qrcode.h"

#if LV_USE_QRCODE

#include <qrcodegen/qrcodegen.h>

#include "../../stdlib/lv_mem.h"

#define MY_CLASS (&lv_qrcode_class)

static void lv_qrcode_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj);
static void lv_qrcode_destructor(const lv_obj_class_t* class_p, lv_obj_t* obj);

// The object extends the canvas class, so the QR code is drawn into the canvas's draw buffer.
// instance_size reserves room for the two colours.
const lv_obj_class_t lv_qrcode_class = {
    .base_class = &lv_canvas_class,
    .constructor_cb = lv_qrcode_constructor,
    .destructor_cb = lv_qrcode_destructor,
    .event_cb = NULL,
    .user_data = NULL,
    .name = "qrcode",
    .width_def = 0,
    .height_def = 0,
    .editable = LV_OBJ_CLASS_EDITABLE_INHERIT,
    .group_def = LV_OBJ_CLASS_GROUP_DEF_INHERIT,
    .instance_size = sizeof(lv_qrcode_t),
    .theme_inheritable = LV_OBJ_CLASS_THEME_INHERITABLE_FALSE,
};

lv_obj_t* lv_qrcode_create(lv_obj_t* parent)
{
    // Creation and initialisation are separate steps in this library. The constructor below runs
    // while the object is initialised.
    lv_obj_t* obj = lv_obj_class_create_obj(MY_CLASS, parent);
    lv_obj_class_init_obj(obj);
    return obj;
}

static void lv_qrcode_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj)
{
    LV_UNUSED(class_p);
    lv_qrcode_t* qr = (lv_qrcode_t*)obj;
    // The colours must be set before lv_qrcode_set_size, because it writes them into the palette.
    qr->dark_color = lv_color_black();
    qr->light_color = lv_color_white();
    lv_qrcode_set_size(obj, 100);
}

static void lv_qrcode_destructor(const lv_obj_class_t* class_p, lv_obj_t* obj)
{
    LV_UNUSED(class_p);
    lv_draw_buf_t* b = lv_canvas_get_draw_buf(obj);
    // The canvas is detached from the buffer before the buffer is destroyed, so it never points at
    // freed memory.
    lv_canvas_set_draw_buf(obj, NULL);
    lv_draw_buf_destroy(b);
}

static void set_palette(lv_obj_t* obj)
{
    lv_qrcode_t* qr = (lv_qrcode_t*)obj;
    // Index 0 is the light colour and index 1 the dark one, both fully opaque. update sets the bit
    // of each dark module.
    lv_canvas_set_palette(obj, 0, lv_color_to_32(qr->light_color, LV_OPA_COVER));
    lv_canvas_set_palette(obj, 1, lv_color_to_32(qr->dark_color, LV_OPA_COVER));
}

void lv_qrcode_set_size(lv_obj_t* obj, int32_t size)
{
    lv_draw_buf_t* old = lv_canvas_get_draw_buf(obj);
    // The new buffer is made first. If that fails, the old buffer and its picture stay as they
    // were.
    lv_draw_buf_t* b = lv_draw_buf_create((uint32_t)size, (uint32_t)size, LV_COLOR_FORMAT_I1, 0);
    LV_ASSERT_MALLOC(b);
    if(b == NULL) return;
    lv_canvas_set_draw_buf(obj, b);
    // The old buffer is destroyed only after the canvas has switched to the new one.
    lv_draw_buf_destroy(old);
    set_palette(obj);
    // A new buffer needs its palette again, and it is cleared with the same fill update uses. Any
    // earlier code is lost until update runs again.
    lv_canvas_fill_bg(obj, lv_color_make(0, 0, 0), LV_OPA_COVER);
}

void lv_qrcode_set_dark_color(lv_obj_t* obj, lv_color_t color)
{
    ((lv_qrcode_t*)obj)->dark_color = color;
    // Only the palette changes: the module bits stay, so the current code takes the new colour
    // without being encoded again.
    set_palette(obj);
}

void lv_qrcode_set_light_color(lv_obj_t* obj, lv_color_t color)
{
    ((lv_qrcode_t*)obj)->light_color = color;
    set_palette(obj);
}

lv_result_t lv_qrcode_update(lv_obj_t* obj, const void* data, uint32_t data_len)
{
    lv_draw_buf_t* b = lv_canvas_get_draw_buf(obj);
    if(b == NULL || data == NULL || data_len == 0) return LV_RESULT_INVALID;
    /* light everywhere (index 0) */
    lv_canvas_fill_bg(obj, lv_color_make(0, 0, 0), LV_OPA_COVER);
    int32_t size = (int32_t)b->header.w;
    /* the largest version whose modules fit the canvas at one pixel each */
    int32_t max_version = LV_MIN((size - 17) / 4, qrcodegen_VERSION_MAX);
    if(max_version < qrcodegen_VERSION_MIN) {
        LV_LOG_WARN("QR code does not fit %d pixels", (int)size);
        return LV_RESULT_INVALID;
    }
    size_t buf_len = qrcodegen_BUFFER_LEN_FOR_VERSION(max_version);
    // The data is copied into a buffer of buf_len bytes, and qrcodegen needs it at least data_len
    // long, so longer data is refused here.
    if(data_len > buf_len) {
        LV_LOG_WARN("QR code encoding failed");
        return LV_RESULT_INVALID;
    }
    uint8_t* code = (uint8_t*)lv_malloc(buf_len);
    uint8_t* data_and_temp = (uint8_t*)lv_malloc(buf_len);
    LV_ASSERT_MALLOC(code);
    LV_ASSERT_MALLOC(data_and_temp);
    lv_memcpy(data_and_temp, data, data_len);
    // Uses low error correction, any version up to max_version and automatic masking. true lets
    // qrcodegen raise the correction level when the data still fits in the same version.
    bool ok = qrcodegen_encodeBinary(data_and_temp, data_len, code, qrcodegen_Ecc_LOW, qrcodegen_VERSION_MIN,
                                     max_version, qrcodegen_Mask_AUTO, true);
    // Only code is needed after encoding; the copy of the data and the work area are freed at
    // once.
    lv_free(data_and_temp);
    if(!ok) {
        LV_LOG_WARN("QR code encoding failed");
        lv_free(code);
        return LV_RESULT_INVALID;
    }
    int32_t modules = qrcodegen_getSize(code);
    int32_t scale = size / modules;
    // With a 100-pixel canvas and 97 modules, scale is 100 / 97 = 1 and margin (100 - 97) / 2 = 1,
    // which centres the code.
    int32_t margin = (size - modules * scale) / 2;
    for(int32_t my = 0; my < modules; my++) {
        for(int32_t mx = 0; mx < modules; mx++) {
            if(!qrcodegen_getModule(code, mx, my)) continue;
            // Each dark module becomes a square of scale x scale pixels. The canvas was cleared to
            // light, so light modules are skipped.
            for(int32_t dy = 0; dy < scale; dy++) {
                uint8_t* row = (uint8_t*)lv_draw_buf_goto_xy(b, 0, (uint32_t)(margin + my * scale + dy));
                for(int32_t dx = 0; dx < scale; dx++) {
                    int32_t x = margin + mx * scale + dx;
                    // I1 packs 8 pixels per byte, highest bit first: x = 10 sets 0x20 in byte 1.
                    row[x / 8] = (uint8_t)(row[x / 8] | (0x80 >> (x % 8)));
                }
            }
        }
    }
    lv_free(code);
    // The bits were written straight into the buffer, so the canvas must be told to redraw.
    lv_canvas_invalidate_buf(obj);
    return LV_RESULT_OK;
}

#endif
