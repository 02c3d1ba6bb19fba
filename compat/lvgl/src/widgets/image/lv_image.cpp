/* Image. */
#include "lv_image.h"

#include "../../font/lv_font.h"
#include "../../stdlib/lv_mem.h"

// Used both to create image objects and to let the base class handle each event before this file's
// handler does.
#define MY_CLASS (&lv_image_class)

static void lv_image_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj);
static void lv_image_destructor(const lv_obj_class_t* class_p, lv_obj_t* obj);
static void lv_image_event(const lv_obj_class_t* class_p, lv_event_t* e);

// Images size to their content by default. The object allocator reserves sizeof(lv_image_t) per
// instance, so the image fields sit directly after the base object.
const lv_obj_class_t lv_image_class = {
    .base_class = &lv_obj_class,
    .constructor_cb = lv_image_constructor,
    .destructor_cb = lv_image_destructor,
    .event_cb = lv_image_event,
    .user_data = NULL,
    .name = "image",
    .width_def = LV_SIZE_CONTENT,
    .height_def = LV_SIZE_CONTENT,
    .editable = LV_OBJ_CLASS_EDITABLE_INHERIT,
    .group_def = LV_OBJ_CLASS_GROUP_DEF_INHERIT,
    .instance_size = sizeof(lv_image_t),
    .theme_inheritable = LV_OBJ_CLASS_THEME_INHERITABLE_FALSE,
};

// Creation is two steps: allocate the object, then init it, which runs the constructor chain.
lv_obj_t* lv_image_create(lv_obj_t* parent)
{
    lv_obj_t* obj = lv_obj_class_create_obj(MY_CLASS, parent);
    lv_obj_class_init_obj(obj);
    return obj;
}

static void lv_image_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj)
{
    LV_UNUSED(class_p);
    lv_image_t* img = (lv_image_t*)obj;
    img->src = NULL;
    img->src_type = LV_IMAGE_SRC_UNKNOWN;
    img->cf = LV_COLOR_FORMAT_UNKNOWN;
    img->scale_x = LV_SCALE_NONE;
    img->scale_y = LV_SCALE_NONE;
    img->antialias = 1;
    // An image is not clickable by default, but it keeps the advanced hit-test flag.
    lv_obj_remove_flag(obj, LV_OBJ_FLAG_CLICKABLE);
    lv_obj_add_flag(obj, LV_OBJ_FLAG_ADV_HITTEST);
}

// Only file paths and symbol texts are heap copies made by lv_strdup in lv_image_set_src. Variable
// sources stay the caller's and are never freed. Resetting to NULL/UNKNOWN makes a second call
// free nothing.
static void free_src(lv_image_t* img)
{
    if(img->src_type == LV_IMAGE_SRC_FILE || img->src_type == LV_IMAGE_SRC_SYMBOL) lv_free((void*)img->src);
    img->src = NULL;
    img->src_type = LV_IMAGE_SRC_UNKNOWN;
}

static void lv_image_destructor(const lv_obj_class_t* class_p, lv_obj_t* obj)
{
    LV_UNUSED(class_p);
    free_src((lv_image_t*)obj);
}

void lv_image_set_src(lv_obj_t* obj, const void* src)
{
    lv_image_t* img = (lv_image_t*)obj;
    // Invalidates the old area first; the final invalidate covers the area after the size may have
    // changed.
    lv_obj_invalidate(obj);
    if(src == NULL) {
        free_src(img);
        img->w = 0;
        img->h = 0;
        lv_obj_refresh_self_size(obj);
        return;
    }
    lv_image_src_t type = lv_image_src_get_type(src);
    lv_image_header_t header;
    // On failure it returns before touching any field, so the previously shown source stays in
    // place.
    if(lv_image_decoder_get_info(src, &header) != LV_RESULT_OK) {
        LV_LOG_WARN("failed to get image info: %s",
                    type == LV_IMAGE_SRC_FILE ? (const char*)src : (type == LV_IMAGE_SRC_VARIABLE ? "variable" : "unknown"));
        return;
    }
    const void* stored = src;
    if(type == LV_IMAGE_SRC_FILE || type == LV_IMAGE_SRC_SYMBOL) {
        /* the same text again: keep the copy */
        if(img->src_type == type && img->src && lv_strcmp((const char*)img->src, (const char*)src) == 0) stored = img->src;
        else stored = lv_strdup((const char*)src);
    }
    // Skipped when the copy was reused, because freeing it would free the string just stored.
    if(stored != img->src) free_src(img);
    img->src = stored;
    img->src_type = type;
    img->cf = header.cf;
    img->w = header.w;
    img->h = header.h;
    // For a symbol, the measured text size in the current font replaces the decoder's width and
    // height.
    if(type == LV_IMAGE_SRC_SYMBOL) {
        /* a symbol is text in the object's font */
        lv_point_t size;
        const lv_font_t* font = lv_obj_get_style_text_font(obj, LV_PART_MAIN);
        if(font == NULL) font = lv_font_default();
        lv_text_get_size(&size, (const char*)src, font, 0, 0, LV_COORD_MAX, LV_TEXT_FLAG_NONE);
        img->w = size.x;
        img->h = size.y;
    }
    lv_obj_refresh_self_size(obj);
    lv_obj_invalidate(obj);
}

const void* lv_image_get_src(lv_obj_t* obj)
{
    return ((lv_image_t*)obj)->src;
}

void lv_image_set_offset_x(lv_obj_t* obj, int32_t x)
{
    ((lv_image_t*)obj)->offset.x = x;
    lv_obj_invalidate(obj);
}

void lv_image_set_offset_y(lv_obj_t* obj, int32_t y)
{
    ((lv_image_t*)obj)->offset.y = y;
    lv_obj_invalidate(obj);
}

void lv_image_set_rotation(lv_obj_t* obj, int32_t angle)
{
    ((lv_image_t*)obj)->rotation = angle;
}

void lv_image_set_pivot(lv_obj_t* obj, int32_t x, int32_t y)
{
    lv_image_t* img = (lv_image_t*)obj;
    img->pivot.x = x;
    img->pivot.y = y;
}

// Both axes get the same factor; lv_image_get_scale reports only scale_x, which equals scale_y
// when set through here.
void lv_image_set_scale(lv_obj_t* obj, uint32_t zoom)
{
    lv_image_t* img = (lv_image_t*)obj;
    img->scale_x = (int32_t)zoom;
    img->scale_y = (int32_t)zoom;
}

void lv_image_set_antialias(lv_obj_t* obj, bool antialias)
{
    ((lv_image_t*)obj)->antialias = antialias;
}

void lv_image_set_inner_align(lv_obj_t* obj, lv_image_align_t align)
{
    ((lv_image_t*)obj)->align = align;
    lv_obj_invalidate(obj);
}

void lv_image_set_blend_mode(lv_obj_t* obj, lv_blend_mode_t blend_mode)
{
    ((lv_image_t*)obj)->blend_mode = blend_mode;
    lv_obj_invalidate(obj);
}

int32_t lv_image_get_offset_x(lv_obj_t* obj)
{
    return ((lv_image_t*)obj)->offset.x;
}

int32_t lv_image_get_offset_y(lv_obj_t* obj)
{
    return ((lv_image_t*)obj)->offset.y;
}

int32_t lv_image_get_rotation(lv_obj_t* obj)
{
    return ((lv_image_t*)obj)->rotation;
}

int32_t lv_image_get_scale(lv_obj_t* obj)
{
    return ((lv_image_t*)obj)->scale_x;
}

lv_image_align_t lv_image_get_inner_align(lv_obj_t* obj)
{
    return (lv_image_align_t)((lv_image_t*)obj)->align;
}

int32_t lv_image_get_src_width(lv_obj_t* obj)
{
    return ((lv_image_t*)obj)->w;
}

int32_t lv_image_get_src_height(lv_obj_t* obj)
{
    return ((lv_image_t*)obj)->h;
}

static void draw_main(lv_event_t* e)
{
    lv_obj_t* obj = lv_event_get_current_target_obj(e);
    lv_image_t* img = (lv_image_t*)obj;
    lv_layer_t* layer = lv_event_get_layer(e);
    // An empty or failed source draws nothing.
    if(img->src == NULL || img->w <= 0 || img->h <= 0) return;
    lv_area_t content;
    lv_obj_get_content_coords(obj, &content);
    // The image's own box starts at the origin and is then placed inside the content area.
    // Example: a 100x50 content box at (10,20) holding a 40x30 image with CENTER gives x1 = 10 +
    // 50 - 20 = 40 and y1 = 20 + 25 - 15 = 30, before the offsets are added.
    lv_area_t a = {0, 0, img->w - 1, img->h - 1};
    lv_align_t align = img->align == LV_IMAGE_ALIGN_DEFAULT ? LV_ALIGN_TOP_LEFT : (lv_align_t)img->align;
    lv_area_align(&content, &a, align, img->offset.x, img->offset.y);
    // The clip is narrowed to the content box, so offsets or alignment cannot paint outside it. It
    // is restored at the end so later drawing on the layer sees the original clip.
    lv_area_t clip_saved = layer->_clip_area;
    lv_area_t clip;
    if(!lv_area_intersect(&clip, &clip_saved, &content)) return;
    layer->_clip_area = clip;
    if(img->src_type == LV_IMAGE_SRC_SYMBOL) {
        lv_draw_label_dsc_t ld;
        lv_draw_label_dsc_init(&ld);
        lv_obj_init_draw_label_dsc(obj, LV_PART_MAIN, &ld);
        if(ld.font == NULL) ld.font = lv_font_default();
        ld.text = (const char*)img->src;
        ld.flag = LV_TEXT_FLAG_EXPAND;
        lv_draw_label(layer, &ld, &a);
    }
    else {
        lv_draw_image_dsc_t dsc;
        lv_draw_image_dsc_init(&dsc);
        lv_obj_init_draw_image_dsc(obj, LV_PART_MAIN, &dsc);
        // Only a non-normal blend mode overrides the one the style put in the descriptor.
        if(img->blend_mode != LV_BLEND_MODE_NORMAL) dsc.blend_mode = (lv_blend_mode_t)img->blend_mode;
        dsc.src = img->src;
        dsc.rotation = img->rotation;
        dsc.scale_x = img->scale_x;
        dsc.scale_y = img->scale_y;
        dsc.antialias = img->antialias;
        lv_draw_image(layer, &dsc, &a);
    }
    layer->_clip_area = clip_saved;
}

static void lv_image_event(const lv_obj_class_t* class_p, lv_event_t* e)
{
    LV_UNUSED(class_p);
    // The base class handles the event first; a result other than OK stops processing here.
    if(lv_obj_event_base(MY_CLASS, e) != LV_RESULT_OK) return;
    lv_obj_t* obj = lv_event_get_current_target_obj(e);
    lv_image_t* img = (lv_image_t*)obj;
    switch(lv_event_get_code(e)) {
    case LV_EVENT_GET_SELF_SIZE: {
        lv_point_t* p = lv_event_get_self_size_info(e);
        // Taking the maximum keeps a larger size already reported for the object.
        p->x = LV_MAX(p->x, img->w);
        p->y = LV_MAX(p->y, img->h);
        break;
    }
    case LV_EVENT_DRAW_MAIN: draw_main(e); break;
    default: break;
    }
}
