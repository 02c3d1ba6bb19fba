/*
 * Wraps a library label in a widget that owns the shown text and an optional registry font. The
 * constructor opens the font registry record and points the inner label at the widget's own string
 * without copying, so every text change goes through kivo_string_set_str and then label_show_text.
 * The size-changed handler switches the inner label between content size and 100% of the widget.
 * The destructor releases the font, the string and finally the registry record.
 */
#include "label.h"

#include "widget_classes.h"

#include <font_registry/font_registry.h>
#include <kivo.h>

#include <stdarg.h>

struct Label {
    lv_obj_t base; // "widget"
    lv_obj_t* label; // the library label, the only child
    KivoString* text; // what the library label shows (not copied again)
    FontRegistry* font_registry;
    const lv_font_t* loaded_font; // held from the registry, or NULL
};

static void label_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    KIVO_UNUSED(class_p);
    Label* label = (Label*)obj;
    lv_obj_remove_flag(obj, LV_OBJ_FLAG_SCROLLABLE);
    label->font_registry = (FontRegistry*)kivo_record_open(RECORD_FONT_REGISTRY);
    label->label = lv_label_create(obj);
    label->text = kivo_string_alloc();
    // The label points at the empty owned string from the start, so it shows nothing until the
    // first set and never keeps a copy of its own.
    lv_label_set_text_static(label->label, kivo_string_get_cstr(label->text));
}

static void label_destructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    KIVO_UNUSED(class_p);
    Label* label = (Label*)obj;
    // The font is released only if one was loaded, and before the registry record is closed at the
    // end.
    if(label->loaded_font) font_registry_unload_font(label->font_registry, label->loaded_font);
    label->loaded_font = NULL;
    // the library label, a child, was deleted before this runs: the text can go
    label->label = NULL;
    kivo_string_free(label->text);
    label->text = NULL;
    kivo_record_close(RECORD_FONT_REGISTRY);
}

// the inner label fills a dimension the widget was given, else sizes to its text
static void label_event(const lv_obj_class_t* class_p, lv_event_t* e) {
    KIVO_UNUSED(class_p);
    // The base class runs first; a non-OK result means the object is gone, so nothing else may be
    // touched.
    if(lv_obj_event_base(&label_class, e) != LV_RESULT_OK) return;
    if(lv_event_get_code(e) != LV_EVENT_SIZE_CHANGED) return;
    lv_obj_t* obj = lv_event_get_current_target_obj(e);
    Label* label = (Label*)obj;
    // The inner label is NULL once the destructor has run, so a late size event does nothing.
    if(label->label == NULL) return;
    // A side counts as content-sized only if its style asks for content and no layout has set it;
    // e.g. a label grown in a flex row has w_layout set, so its text gets LV_PCT(100) of the
    // width.
    bool width_content = lv_obj_get_style_width(obj, LV_PART_MAIN) == LV_SIZE_CONTENT && !obj->w_layout;
    bool height_content = lv_obj_get_style_height(obj, LV_PART_MAIN) == LV_SIZE_CONTENT && !obj->h_layout;
    lv_obj_set_size(
        label->label, width_content ? LV_SIZE_CONTENT : LV_PCT(100), height_content ? LV_SIZE_CONTENT : LV_PCT(100));
}

const lv_obj_class_t label_class = {
    .base_class = &widget_class,
    .constructor_cb = label_constructor,
    .destructor_cb = label_destructor,
    .event_cb = label_event,
    .user_data = NULL,
    .name = "widget-label",
    .width_def = LV_SIZE_CONTENT,
    .height_def = LV_SIZE_CONTENT,
    .editable = 0,
    .group_def = 0,
    .instance_size = sizeof(Label),
    .theme_inheritable = 1,
};

Label* label_alloc(Widget* parent) {
    kivo_check(parent);
    lv_obj_t* obj = lv_obj_class_create_obj(&label_class, (lv_obj_t*)parent);
    lv_obj_class_init_obj(obj);
    return (Label*)obj;
}

void label_free(Label* instance) {
    kivo_check(instance);
    lv_obj_delete((lv_obj_t*)instance);
}

Widget* label_get_base(Label* instance) {
    kivo_check(instance);
    return (Widget*)instance;
}

// the library shows the label's own string
static void label_show_text(Label* label) {
    // Called after every change to the string, so the label picks up the string's current C
    // pointer and redraws.
    lv_label_set_text_static(label->label, kivo_string_get_cstr(label->text));
}

void label_set_text(Label* instance, const char* text) {
    kivo_check(instance);
    kivo_check(text);
    // the string copies before it frees: its own text may come back
    kivo_string_set_str(instance->text, text);
    label_show_text(instance);
}

void label_set_text_fmt(Label* instance, const char* fmt, ...) {
    kivo_check(instance);
    kivo_check(fmt);
    va_list args;
    va_start(args, fmt);
    KivoString* formatted = kivo_string_alloc_vprintf(fmt, args);
    va_end(args);
    // formatted apart: the arguments may point into the current text
    kivo_string_set_str(instance->text, kivo_string_get_cstr(formatted));
    kivo_string_free(formatted);
    label_show_text(instance);
}

const char* label_get_text(Label* instance) {
    kivo_check(instance);
    return kivo_string_get_cstr(instance->text);
}

void label_set_text_color(Label* instance, Color color) {
    kivo_check(instance);
    lv_obj_set_style_text_color(instance->label, lv_color_make(color.r, color.g, color.b), LV_PART_MAIN);
    lv_obj_set_style_text_opa(instance->label, color.a, LV_PART_MAIN);
}

void label_set_font(Label* instance, const char* font_path) {
    kivo_check(instance);
    kivo_check(font_path);
    // The old font goes back to the registry before the new one is loaded, so the label holds at
    // most one registry font.
    if(instance->loaded_font) font_registry_unload_font(instance->font_registry, instance->loaded_font);
    instance->loaded_font = font_registry_load_font(instance->font_registry, font_path);
    lv_obj_set_style_text_font(instance->label, instance->loaded_font, LV_PART_MAIN);
}

void label_set_text_font_size(Label* instance, LabelFontSize size) {
    kivo_check(instance);
    kivo_check(size <= LabelFontSizeLarge);
    lv_theme_t* theme = lv_theme_get_from_obj((lv_obj_t*)instance);
    kivo_check(theme);
    // Indexed by LabelFontSize (Small 0, Normal 1, Large 2), which the check above bounds.
    const lv_font_t* fonts[] = {theme->font_small, theme->font_normal, theme->font_large};
    lv_obj_set_style_text_font(instance->label, fonts[size], LV_PART_MAIN);
}

void label_set_text_align(Label* instance, TextAlign align) {
    kivo_check(instance);
    kivo_check(align <= TextAlignRight);
    // The cast relies on TextAlign's values 0 to 3 matching the library's auto, left, center and
    // right.
    lv_obj_set_style_text_align(instance->label, (lv_text_align_t)align, LV_PART_MAIN);
}

void label_set_line_spacing(Label* instance, int32_t spacing) {
    kivo_check(instance);
    lv_obj_set_style_text_line_space(instance->label, spacing, LV_PART_MAIN);
}

void label_set_inline_text_color_formatting(Label* instance, bool enabled) {
    kivo_check(instance);
    lv_label_set_recolor(instance->label, enabled);
}

void label_set_long_content_mode(Label* instance, LabelLongContentMode mode, uint32_t speed) {
    kivo_check(instance);
    kivo_check(mode <= LabelLongContentModeClip);
    // Indexed by LabelLongContentMode, so both lists must keep the same order.
    static const lv_label_long_mode_t modes[] = {
        LV_LABEL_LONG_WRAP, LV_LABEL_LONG_DOT, LV_LABEL_LONG_SCROLL, LV_LABEL_LONG_SCROLL_CIRCULAR, LV_LABEL_LONG_CLIP};
    // the library reads a label's animation duration as its scrolling speed
    lv_obj_set_style_anim_duration(instance->label, speed, LV_PART_MAIN);
    lv_label_set_long_mode(instance->label, modes[mode]);
}

uint32_t label_calculate_scroll_duration(Label* instance, uint32_t speed) {
    kivo_check(instance);
    kivo_check(speed > 0);
    // The layout is brought up to date first so the content width read below is current.
    lv_obj_update_layout((lv_obj_t*)instance);
    const lv_font_t* font = lv_obj_get_style_text_font(instance->label, LV_PART_MAIN);
    lv_point_t size;
    // LV_COORD_MAX as the width limit measures the text on a single unwrapped line.
    lv_text_get_size(
        &size,
        kivo_string_get_cstr(instance->text),
        font,
        lv_obj_get_style_text_letter_space(instance->label, LV_PART_MAIN),
        lv_obj_get_style_text_line_space(instance->label, LV_PART_MAIN),
        LV_COORD_MAX,
        LV_TEXT_FLAG_NONE);
    // How many pixels the text runs past the inner label's content width.
    int32_t overflow = size.x - lv_obj_get_content_width(instance->label);
    if(overflow <= 0) return 0;
    // Pixels over pixels a second, times 1000 for milliseconds, in 64 bits so the product cannot
    // overflow; e.g. 150 px over at 50 px/s gives 150 * 1000 / 50 = 3000 ms.
    return (uint32_t)((uint64_t)overflow * 1000 / speed);
}
