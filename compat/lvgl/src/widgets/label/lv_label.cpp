/* Label. */
#include "lv_label.h"

#include <stdarg.h>

#include "../../display/lv_display.h"
#include "../../font/lv_font.h"
#include "../../misc/lv_anim.h"
#include "../../misc/lv_text.h"
#include "../../stdlib/lv_mem.h"
#include "../../stdlib/lv_sprintf.h"

// Used both to create labels and to let the base class handle each event first.
#define MY_CLASS (&lv_label_class)

static void lv_label_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj);
static void lv_label_destructor(const lv_obj_class_t* class_p, lv_obj_t* obj);
static void lv_label_event(const lv_obj_class_t* class_p, lv_event_t* e);
static void label_refr_text(lv_obj_t* obj);

const lv_obj_class_t lv_label_class = {
    .base_class = &lv_obj_class,
    .constructor_cb = lv_label_constructor,
    .destructor_cb = lv_label_destructor,
    .event_cb = lv_label_event,
    .user_data = NULL,
    .name = "label",
    .width_def = LV_SIZE_CONTENT,
    .height_def = LV_SIZE_CONTENT,
    .editable = LV_OBJ_CLASS_EDITABLE_INHERIT,
    .group_def = LV_OBJ_CLASS_GROUP_DEF_INHERIT,
    .instance_size = sizeof(lv_label_t),
    .theme_inheritable = LV_OBJ_CLASS_THEME_INHERITABLE_FALSE,
};

lv_obj_t* lv_label_create(lv_obj_t* parent)
{
    lv_obj_t* obj = lv_obj_class_create_obj(MY_CLASS, parent);
    lv_obj_class_init_obj(obj);
    return obj;
}

// Falls back to the default font when the style gives none.
static const lv_font_t* label_font(const lv_obj_t* obj)
{
    const lv_font_t* f = lv_obj_get_style_text_font(obj, LV_PART_MAIN);
    return f ? f : lv_font_default();
}

static lv_text_flag_t label_flags(const lv_obj_t* obj)
{
    const lv_label_t* label = (const lv_label_t*)obj;
    uint32_t flag = LV_TEXT_FLAG_NONE;
    if(label->recolor) flag |= LV_TEXT_FLAG_RECOLOR;
    // The text is laid out as one unwrapped line in three cases: the width is content-sized and
    // not set by a layout, the mode is circular scrolling, or label_refr_text set expand for a
    // too-wide scrolling text.
    bool content_w = lv_obj_get_style_width(obj, LV_PART_MAIN) == LV_SIZE_CONTENT && !obj->w_layout;
    if(content_w || label->long_mode == LV_LABEL_LONG_SCROLL_CIRCULAR) flag |= LV_TEXT_FLAG_EXPAND;
    if(label->long_mode == LV_LABEL_LONG_SCROLL && label->expand) flag |= LV_TEXT_FLAG_EXPAND;
    return (lv_text_flag_t)flag;
}

static void get_text_size(const lv_obj_t* obj, lv_point_t* size, lv_text_flag_t flag)
{
    const lv_label_t* label = (const lv_label_t*)obj;
    // With EXPAND the width is unlimited, so the measured size is that of the unwrapped text.
    // Otherwise lines wrap at the content width. A NULL text measures as an empty string.
    int32_t max_w = lv_obj_get_content_width(obj);
    if(flag & LV_TEXT_FLAG_EXPAND) max_w = LV_COORD_MAX;
    lv_text_get_size(size, label->text ? label->text : "", label_font(obj),
                     lv_obj_get_style_text_letter_space(obj, LV_PART_MAIN),
                     lv_obj_get_style_text_line_space(obj, LV_PART_MAIN), max_w, flag);
}

static void lv_label_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj)
{
    LV_UNUSED(class_p);
    lv_label_t* label = (lv_label_t*)obj;
    // NULL before the first lv_label_set_text means that call has no old buffer to free.
    label->text = NULL;
    label->long_mode = LV_LABEL_LONG_WRAP;
    lv_obj_remove_flag(obj, LV_OBJ_FLAG_CLICKABLE);
    lv_label_set_text(obj, "Text");
}

static void lv_label_destructor(const lv_obj_class_t* class_p, lv_obj_t* obj)
{
    LV_UNUSED(class_p);
    lv_label_t* label = (lv_label_t*)obj;
    // A static text belongs to the caller and is never freed.
    if(!label->static_txt) lv_free(label->text);
    label->text = NULL;
}

void lv_label_set_text(lv_obj_t* obj, const char* text)
{
    lv_label_t* label = (lv_label_t*)obj;
    lv_obj_invalidate(obj);
    // NULL means "lay out the current text again"; lv_label_ins_text and lv_label_cut_text rely on
    // this after editing the buffer in place.
    if(text == NULL) text = label->text;
    if(text == NULL) text = "";
    if(label->text == text && !label->static_txt) {
        /* the label's own text: already in place */
    }
    else {
        // The copy is made before the old buffer is freed, so text pointing into that buffer is
        // still readable. A static text equal to label->text also takes this path and becomes an
        // owned copy.
        char* copy = lv_strdup(text);
        LV_ASSERT_MALLOC(copy);
        if(!label->static_txt) lv_free(label->text);
        label->text = copy;
        label->static_txt = 0;
    }
    label_refr_text(obj);
}

void lv_label_set_text_fmt(lv_obj_t* obj, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    va_list copy;
    // The first lv_vsnprintf only measures and consumes its va_list, so it works on a copy and
    // keeps args for the real write. Example: "%d" with 42 gives n = 2 and a 3-byte buffer. A
    // negative n still allocates 1 byte.
    va_copy(copy, args);
    int n = lv_vsnprintf(NULL, 0, fmt, copy);
    va_end(copy);
    char* text = (char*)lv_malloc((size_t)(n < 0 ? 0 : n) + 1);
    LV_ASSERT_MALLOC(text);
    lv_vsnprintf(text, (size_t)(n < 0 ? 0 : n) + 1, fmt, args);
    va_end(args);
    lv_label_t* label = (lv_label_t*)obj;
    if(!label->static_txt) lv_free(label->text);
    label->text = text;
    label->static_txt = 0;
    label_refr_text(obj);
}

void lv_label_set_text_static(lv_obj_t* obj, const char* text)
{
    lv_label_t* label = (lv_label_t*)obj;
    if(!label->static_txt) lv_free(label->text);
    // The caller's pointer is kept as-is and must stay valid while shown. A NULL becomes a literal
    // "" that is never freed.
    label->static_txt = 1;
    label->text = (char*)(text ? text : "");
    label_refr_text(obj);
}

void lv_label_set_long_mode(lv_obj_t* obj, lv_label_long_mode_t long_mode)
{
    lv_label_t* label = (lv_label_t*)obj;
    label->long_mode = long_mode;
    // Offsets are zeroed here; label_refr_text also stops any running scroll for the old mode.
    label->offset.x = 0;
    label->offset.y = 0;
    label_refr_text(obj);
}

void lv_label_set_recolor(lv_obj_t* obj, bool en)
{
    lv_label_t* label = (lv_label_t*)obj;
    label->recolor = en;
    label_refr_text(obj);
}

char* lv_label_get_text(const lv_obj_t* obj)
{
    return ((const lv_label_t*)obj)->text;
}

lv_label_long_mode_t lv_label_get_long_mode(const lv_obj_t* obj)
{
    return ((const lv_label_t*)obj)->long_mode;
}

bool lv_label_get_recolor(const lv_obj_t* obj)
{
    return ((const lv_label_t*)obj)->recolor;
}

void lv_label_ins_text(lv_obj_t* obj, uint32_t pos, const char* txt)
{
    lv_label_t* label = (lv_label_t*)obj;
    // A static text is first turned into an owned heap copy, because the buffer is realloc'd and
    // written in place.
    if(label->static_txt) lv_label_set_text(obj, label->text);
    size_t old = lv_strlen(label->text);
    size_t ins = lv_strlen(txt);
    // Room for both texts plus the terminator. Example: "abc" with "XY" inserted at 1 needs 6
    // bytes and gives "aXYbc".
    label->text = (char*)lv_realloc(label->text, old + ins + 1);
    LV_ASSERT_MALLOC(label->text);
    // Positions count encoded characters, not bytes, so LV_LABEL_POS_LAST becomes the character
    // count.
    if(pos == LV_LABEL_POS_LAST) pos = lv_text_get_encoded_length(label->text);
    lv_text_ins(label->text, pos, txt);
    lv_label_set_text(obj, NULL);
}

void lv_label_cut_text(lv_obj_t* obj, uint32_t pos, uint32_t cnt)
{
    lv_label_t* label = (lv_label_t*)obj;
    if(label->static_txt) lv_label_set_text(obj, label->text);
    // Cutting only shortens the string, so the buffer needs no resizing.
    lv_text_cut(label->text, pos, cnt);
    lv_label_set_text(obj, NULL);
}

/*--------------------------------------------------------------------------
 * Scrolling long texts
 *------------------------------------------------------------------------*/
static void set_ofs_x_anim(void* obj, int32_t v)
{
    // Exec callback of the scroll animation. Each step redraws the label with the new offset.
    lv_label_t* label = (lv_label_t*)obj;
    label->offset.x = v;
    lv_obj_invalidate((lv_obj_t*)obj);
}

static void set_ofs_y_anim(void* obj, int32_t v)
{
    lv_label_t* label = (lv_label_t*)obj;
    label->offset.y = v;
    lv_obj_invalidate((lv_obj_t*)obj);
}

static int32_t circular_gap(const lv_obj_t* obj)
{
    // Space between the end of the text and its repeated copy in circular mode. With a 5 px space
    // glyph and a count of 3, the gap would be 15 px.
    return lv_font_get_glyph_width(label_font(obj), ' ', ' ') * LV_LABEL_WAIT_CHAR_COUNT;
}

static void label_refr_text(lv_obj_t* obj)
{
    lv_label_t* label = (lv_label_t*)obj;
    // With no text there is nothing to lay out.
    if(label->text == NULL) return;
    // Running scroll animations are deleted before the offsets are zeroed, so a later step cannot
    // overwrite the reset.
    lv_anim_delete(obj, set_ofs_x_anim);
    lv_anim_delete(obj, set_ofs_y_anim);
    label->offset.x = 0;
    label->offset.y = 0;
    label->expand = 0;
    lv_obj_refresh_self_size(obj);
    lv_obj_invalidate(obj);

    if(label->long_mode != LV_LABEL_LONG_SCROLL && label->long_mode != LV_LABEL_LONG_SCROLL_CIRCULAR) return;
    /* the size of the object must be known to decide about scrolling */
    int32_t cw = lv_obj_get_content_width(obj);
    int32_t ch = lv_obj_get_content_height(obj);
    // Before the object has a width nothing can be decided; the SIZE_CHANGED event runs this again
    // once it has one.
    if(cw <= 0) return;
    lv_point_t size;
    // Measured as one unwrapped line to learn the full text width.
    lv_text_flag_t flag = (lv_text_flag_t)(label_flags(obj) | LV_TEXT_FLAG_EXPAND);
    get_text_size(obj, &size, flag);
    /* scroll speed in pixels a second: the style's anim_duration, which a
     * label reads as a speed; without one a third of the display's dpi */
    uint32_t speed = lv_obj_get_style_anim_duration(obj, LV_PART_MAIN);
    if(speed == 0) {
        lv_display_t* disp = lv_obj_get_display(obj);
        // Example: a dpi of 130 gives 43 px/s. LV_MAX keeps the speed at least 1 when dpi is below
        // 3.
        speed = (uint32_t)LV_MAX(1, lv_display_get_dpi(disp) / 3);
    }
    lv_anim_t a;
    lv_anim_init(&a);
    lv_anim_set_var(&a, obj);
    lv_anim_set_repeat_count(&a, LV_ANIM_REPEAT_INFINITE);
    if(label->long_mode == LV_LABEL_LONG_SCROLL) {
        if(size.x > cw) {
            // Setting expand makes label_flags lay the text out as one line, matching the width
            // just measured. Example: a 100 px box with 250 px of text scrolls from 0 to -150 and
            // plays back, pausing at each end.
            label->expand = 1;
            lv_anim_set_values(&a, 0, cw - size.x);
            lv_anim_set_exec_cb(&a, set_ofs_x_anim);
            uint32_t d = lv_anim_speed_to_time(speed, 0, cw - size.x);
            lv_anim_set_duration(&a, d);
            lv_anim_set_playback_duration(&a, d);
            lv_anim_set_playback_delay(&a, LV_LABEL_SCROLL_DELAY);
            lv_anim_set_repeat_delay(&a, LV_LABEL_SCROLL_DELAY);
            lv_anim_set_delay(&a, LV_LABEL_SCROLL_DELAY);
            lv_anim_start(&a);
        }
        else {
            /* wrapped text taller than the label scrolls vertically */
            lv_point_t wrapped;
            // Measured again with the label's normal flags, so the height is that of the wrapped
            // text.
            get_text_size(obj, &wrapped, label_flags(obj));
            // The ch > 0 check skips vertical scrolling while the height is still unknown.
            if(wrapped.y > ch && ch > 0) {
                lv_anim_set_values(&a, 0, ch - wrapped.y);
                lv_anim_set_exec_cb(&a, set_ofs_y_anim);
                uint32_t d = lv_anim_speed_to_time(speed, 0, ch - wrapped.y);
                lv_anim_set_duration(&a, d);
                lv_anim_set_playback_duration(&a, d);
                lv_anim_set_playback_delay(&a, LV_LABEL_SCROLL_DELAY);
                lv_anim_set_repeat_delay(&a, LV_LABEL_SCROLL_DELAY);
                lv_anim_start(&a);
            }
        }
    }
    else if(size.x > cw) {
        // There is no playback: at the end the animation repeats from 0. At that moment the second
        // copy drawn by draw_main (offset + width + gap) sits exactly where the first began.
        // Example: 200 px text and a 15 px gap end at -215, where the copy is at 0, so the loop
        // has no visible jump.
        int32_t end = -(size.x + circular_gap(obj));
        lv_anim_set_values(&a, 0, end);
        lv_anim_set_exec_cb(&a, set_ofs_x_anim);
        lv_anim_set_duration(&a, lv_anim_speed_to_time(speed, 0, end));
        lv_anim_start(&a);
    }
}

/*--------------------------------------------------------------------------
 * Events and drawing
 *------------------------------------------------------------------------*/
/* the text cut to what fits in `max_lines` lines, ending with "..." */
static char* make_dot_text(const lv_obj_t* obj, const char* text, int32_t max_w, int32_t max_h, lv_text_flag_t flag)
{
    const lv_font_t* font = label_font(obj);
    int32_t ls = lv_obj_get_style_text_letter_space(obj, LV_PART_MAIN);
    int32_t line_space = lv_obj_get_style_text_line_space(obj, LV_PART_MAIN);
    int32_t line_h = lv_font_get_line_height(font);
    // Number of lines that fit, at least one. Example: a 50 px box, 16 px lines and a line space
    // of 2 give (50 + 2) / 18 = 2 lines.
    int32_t lines = LV_MAX(1, (max_h + line_space) / (line_h + line_space));
    uint32_t start = 0;
    // All lines but the last are kept whole. lv_text_get_next_line returns each line's byte
    // length, and 0 stops the loop.
    for(int32_t l = 0; l < lines - 1 && text[start]; l++) {
        uint32_t n = lv_text_get_next_line(&text[start], LV_TEXT_LEN_MAX, font, ls, max_w, NULL, flag);
        if(n == 0) break;
        start += n;
    }
    /* the last line: as many letters as fit with the dots */
    int32_t dots_w = lv_text_get_width("...", 3, font, ls) + ls;
    uint32_t i = start;
    int32_t w = 0;
    // Letters are added only while they and the dots still fit; the last line also ends at a
    // newline.
    while(text[i] && text[i] != '\n') {
        uint32_t j = i;
        uint32_t c = lv_text_encoded_next(text, &j);
        int32_t cw = lv_font_get_glyph_width(font, c, 0) + ls;
        if(w + cw + dots_w > max_w) break;
        w += cw;
        i = j;
    }
    // i bytes of text, then "..." and its terminator copied as 4 bytes.
    char* out = (char*)lv_malloc(i + 4);
    LV_ASSERT_MALLOC(out);
    lv_memcpy(out, text, i);
    lv_memcpy(out + i, "...", 4);
    return out;
}

static void draw_main(lv_event_t* e)
{
    lv_obj_t* obj = lv_event_get_current_target_obj(e);
    lv_label_t* label = (lv_label_t*)obj;
    lv_layer_t* layer = lv_event_get_layer(e);
    // An empty text draws nothing.
    if(label->text == NULL || label->text[0] == '\0') return;
    lv_area_t txt_coords;
    lv_obj_get_content_coords(obj, &txt_coords);
    lv_draw_label_dsc_t dsc;
    lv_draw_label_dsc_init(&dsc);
    lv_obj_init_draw_label_dsc(obj, LV_PART_MAIN, &dsc);
    if(dsc.font == NULL) dsc.font = lv_font_default();
    dsc.flag = label_flags(obj);
    if(dsc.align == LV_TEXT_ALIGN_AUTO) dsc.align = LV_TEXT_ALIGN_LEFT;
    dsc.ofs_x = label->offset.x;
    dsc.ofs_y = label->offset.y;
    dsc.text = label->text;

    // The clip is narrowed to the content box and restored after drawing, so offsets cannot paint
    // outside the label.
    lv_area_t clip_saved = layer->_clip_area;
    lv_area_t clip;
    if(!lv_area_intersect(&clip, &clip_saved, &txt_coords)) return;
    layer->_clip_area = clip;

    char* dot_text = NULL;
    if(label->long_mode == LV_LABEL_LONG_DOT) {
        lv_point_t size;
        get_text_size(obj, &size, dsc.flag);
        // Dots are used only when the full text overflows the box in either direction. The
        // shortened copy is freed once drawing is done.
        if(size.y > lv_area_get_height(&txt_coords) || size.x > lv_area_get_width(&txt_coords)) {
            dot_text = make_dot_text(obj, label->text, lv_area_get_width(&txt_coords),
                                     lv_area_get_height(&txt_coords), dsc.flag);
            dsc.text = dot_text;
            dsc.text_local = 1;
        }
    }
    if(dsc.flag & LV_TEXT_FLAG_EXPAND) {
        /* one long line: the area is as wide as the text */
        lv_point_t size;
        get_text_size(obj, &size, dsc.flag);
        // For one-line text wider than the box, the area grows to the text width, so the text
        // starts at the box's left edge, where the scroll offsets count from.
        if(lv_area_get_width(&txt_coords) < size.x) {
            if(dsc.align == LV_TEXT_ALIGN_CENTER || dsc.align == LV_TEXT_ALIGN_RIGHT) dsc.align = LV_TEXT_ALIGN_LEFT;
            txt_coords.x2 = txt_coords.x1 + size.x - 1;
        }
    }
    lv_draw_label(layer, &dsc, &txt_coords);
    // While circular scrolling runs, a second copy follows the first by the text width plus the
    // gap, filling the space the first one leaves.
    if(label->long_mode == LV_LABEL_LONG_SCROLL_CIRCULAR && lv_anim_get(obj, set_ofs_x_anim)) {
        lv_point_t size;
        get_text_size(obj, &size, dsc.flag);
        lv_draw_label_dsc_t second = dsc;
        second.ofs_x = label->offset.x + size.x + circular_gap(obj);
        lv_area_t a2 = txt_coords;
        lv_draw_label(layer, &second, &a2);
    }
    lv_free(dot_text);
    layer->_clip_area = clip_saved;
}

static void lv_label_event(const lv_obj_class_t* class_p, lv_event_t* e)
{
    LV_UNUSED(class_p);
    if(lv_obj_event_base(MY_CLASS, e) != LV_RESULT_OK) return;
    lv_event_code_t code = lv_event_get_code(e);
    lv_obj_t* obj = lv_event_get_current_target_obj(e);
    if(code == LV_EVENT_GET_SELF_SIZE) {
        lv_point_t* p = lv_event_get_self_size_info(e);
        lv_point_t size;
        get_text_size(obj, &size, label_flags(obj));
        p->x = LV_MAX(p->x, size.x);
        p->y = LV_MAX(p->y, size.y);
    }
    else if(code == LV_EVENT_SIZE_CHANGED) {
        // A new size can change whether and how far the text scrolls, so layout and animation are
        // redone.
        label_refr_text(obj);
    }
    else if(code == LV_EVENT_STYLE_CHANGED) {
        // A style change such as a new font can change the text size.
        lv_obj_refresh_self_size(obj);
    }
    else if(code == LV_EVENT_DRAW_MAIN) {
        draw_main(e);
    }
}
