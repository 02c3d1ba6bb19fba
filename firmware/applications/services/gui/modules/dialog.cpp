/*
 * Builds a two-choice dialog from two containers. The text container holds a wrapped main text and
 * a one-line sub text. The options container holds exactly two option rows, each a cursor label
 * followed by a scrolling text. Focus over the options lives in the dialog's own library group;
 * each focus change reaches the option's event handler, which copies the focused state onto its
 * cursor and text. Key presses come in through dialog_input_callback, which the class hands over
 * through its user_data: Up and Down move the group focus, and Ok and Start pass the focused
 * option's index to the dialog callback. Options are looked up by child position, so indexes 0 and
 * 1 mean the first and second child of the options container.
 */
#include "dialog.h"

#include "widget_classes.h"

#include <kivo.h>

struct Dialog {
    lv_obj_t base; // "widget"
    lv_obj_t* text_cont; // the texts
    lv_obj_t* text_main; // "dialog-text"
    lv_obj_t* text_sub; // "dialog-text-sub", hidden while empty
    lv_obj_t* options_cont; // the two options, a column
    lv_group_t* options_group; // focus over the options, no wrap-around
    DialogCallback callback;
    void* context;
};

// index is the value handed to the DialogCallback. It is set right after creation and equals the
// option's child position.
typedef struct {
    lv_obj_t base;
    lv_obj_t* label; // the option's text
    lv_obj_t* arrow; // the cursor in front of it
    uint8_t index;
} DialogOption;

// Plain label classes that differ only by their names.
#define DIALOG_LABEL_CLASS(var, class_name)                                                                   \
    const lv_obj_class_t var = {                                                                               \
        .base_class = &lv_label_class,                                                                         \
        .constructor_cb = NULL,                                                                                \
        .destructor_cb = NULL,                                                                                 \
        .event_cb = NULL,                                                                                      \
        .user_data = NULL,                                                                                     \
        .name = class_name,                                                                                    \
        .width_def = LV_SIZE_CONTENT,                                                                          \
        .height_def = LV_SIZE_CONTENT,                                                                         \
        .editable = 0,                                                                                         \
        .group_def = 0,                                                                                        \
        .instance_size = sizeof(lv_label_t),                                                                   \
        .theme_inheritable = 0,                                                                                \
    }

DIALOG_LABEL_CLASS(dialog_text_class, "dialog-text");
DIALOG_LABEL_CLASS(dialog_text_sub_class, "dialog-text-sub");
DIALOG_LABEL_CLASS(dialog_cursor_class, "dialog-cursor");

static lv_obj_t* dialog_create(const lv_obj_class_t* cls, lv_obj_t* parent) {
    lv_obj_t* obj = lv_obj_class_create_obj(cls, parent);
    lv_obj_class_init_obj(obj);
    return obj;
}

// --- options ---------------------------------------------------------------

static void dialog_option_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    KIVO_UNUSED(class_p);
    DialogOption* option = (DialogOption*)obj;
    lv_obj_set_flex_flow(obj, LV_FLEX_FLOW_ROW);
    lv_obj_set_flex_align(obj, LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_START);
    // The option row itself never scrolls.
    lv_obj_remove_flag(obj, LV_OBJ_FLAG_SCROLLABLE);
    option->arrow = dialog_create(&dialog_cursor_class, obj);
    lv_label_set_text(option->arrow, "\xE2\x96\xB6"); // the cursor
    option->label = lv_label_create(obj);
    lv_label_set_long_mode(option->label, LV_LABEL_LONG_SCROLL_CIRCULAR);
    lv_obj_set_width(option->label, LV_SIZE_CONTENT);
}

// the focus shows on the option's cursor and text
static void dialog_option_event(const lv_obj_class_t* class_p, lv_event_t* e) {
    KIVO_UNUSED(class_p);
    // The base class handles the event first. A result other than OK means the object was deleted,
    // and then nothing more may touch it.
    if(lv_obj_event_base(&dialog_option_class, e) != LV_RESULT_OK) return;
    lv_event_code_t code = lv_event_get_code(e);
    if(code != LV_EVENT_FOCUSED && code != LV_EVENT_DEFOCUSED) return;
    DialogOption* option = (DialogOption*)lv_event_get_current_target_obj(e);
    bool focused = code == LV_EVENT_FOCUSED;
    // The state is copied onto the children because focus sets it only on the option object
    // itself.
    lv_obj_set_state(option->arrow, LV_STATE_FOCUSED, focused);
    lv_obj_set_state(option->label, LV_STATE_FOCUSED, focused);
}

const lv_obj_class_t dialog_option_class = {
    .base_class = &lv_obj_class,
    .constructor_cb = dialog_option_constructor,
    .destructor_cb = NULL,
    .event_cb = dialog_option_event,
    .user_data = NULL,
    .name = "dialog-option",
    .width_def = LV_SIZE_CONTENT,
    .height_def = LV_SIZE_CONTENT,
    .editable = 0,
    .group_def = 0,
    .instance_size = sizeof(DialogOption),
    .theme_inheritable = 0,
};

// --- the dialog --------------------------------------------------------------

static bool dialog_input_callback(Widget* widget, const InputEvent* event) {
    Dialog* dialog = (Dialog*)widget;
    // Only short presses are handled. Press, release, long and repeat events return false and are
    // left unhandled.
    if(event->type != InputTypeShort) return false;
    switch(event->key) {
    case InputKeyUp:
        // The group follows creation order, option 0 then option 1, and does not wrap. So Up from
        // option 1 and Down from option 0 change nothing.
        lv_group_focus_next(dialog->options_group);
        return true;
    case InputKeyDown:
        lv_group_focus_prev(dialog->options_group);
        return true;
    case InputKeyOk:
    case InputKeyStart: {
        // option is NULL only if the group holds no focus. The key is still reported as handled,
        // just as it is when no callback is set.
        DialogOption* option = (DialogOption*)lv_group_get_focused(dialog->options_group);
        if(option && dialog->callback) dialog->callback(option->index, dialog->context);
        return true;
    }
    default:
        return false;
    }
}

// dialog_class points its user_data here. The first member is the input handler; the pair after it
// is left NULL.
static const WidgetClassData dialog_class_data = {dialog_input_callback, {NULL, NULL}};

static void dialog_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    KIVO_UNUSED(class_p);
    Dialog* dialog = (Dialog*)obj;
    lv_obj_set_scrollbar_mode(obj, LV_SCROLLBAR_MODE_OFF);

    dialog->text_cont = lv_obj_create(obj);
    lv_obj_set_style_pad_all(dialog->text_cont, 0, LV_PART_MAIN);
    dialog->text_main = dialog_create(&dialog_text_class, dialog->text_cont);
    lv_label_set_long_mode(dialog->text_main, LV_LABEL_LONG_WRAP);
    lv_label_set_text(dialog->text_main, "");
    dialog->text_sub = dialog_create(&dialog_text_sub_class, dialog->text_cont);
    lv_label_set_long_mode(dialog->text_sub, LV_LABEL_LONG_DOT);
    lv_label_set_text(dialog->text_sub, "");
    const lv_font_t* sub_font = lv_obj_get_style_text_font(dialog->text_sub, LV_PART_MAIN);
    // Capping the sub text at one line of its font makes dot mode cut it to a single line ending
    // in dots. Without a font, no cap is set.
    if(sub_font) lv_obj_set_style_max_height(dialog->text_sub, lv_font_get_line_height(sub_font), LV_PART_MAIN);
    // Hidden until dialog_set_text_sub receives a non-empty text.
    lv_obj_add_flag(dialog->text_sub, LV_OBJ_FLAG_HIDDEN);

    dialog->options_cont = lv_obj_create(obj);
    lv_obj_set_flex_flow(dialog->options_cont, LV_FLEX_FLOW_COLUMN);

    // the theme decides: texts over options (column) or beside them
    if(lv_obj_get_style_flex_flow(obj, LV_PART_MAIN) == LV_FLEX_FLOW_COLUMN) {
        // In a column dialog, the texts run side by side across the full width, sized to their
        // content, and the full-width options sit below them.
        lv_obj_set_flex_flow(dialog->text_cont, LV_FLEX_FLOW_ROW);
        lv_obj_set_flex_align(dialog->text_cont, LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_START);
        lv_obj_set_size(dialog->text_cont, LV_PCT(100), LV_SIZE_CONTENT);
        lv_obj_set_size(dialog->options_cont, LV_PCT(100), LV_SIZE_CONTENT);
    } else {
        // Otherwise the texts stack in a full-size column, and the options container shrinks to
        // its content beside them. The -2 row gap overlaps the two option rows by 2 pixels.
        lv_obj_set_flex_flow(dialog->text_cont, LV_FLEX_FLOW_COLUMN);
        lv_obj_set_flex_align(dialog->text_cont, LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_START);
        lv_obj_set_size(dialog->text_cont, LV_PCT(100), LV_PCT(100));
        lv_obj_set_size(dialog->options_cont, LV_SIZE_CONTENT, LV_SIZE_CONTENT);
        lv_obj_set_style_pad_row(dialog->options_cont, -2, LV_PART_MAIN);
    }

    // The group belongs to the dialog and is deleted in its destructor. The first option added
    // takes the group's focus, so option 0 starts focused.
    dialog->options_group = lv_group_create();
    lv_group_set_wrap(dialog->options_group, false);
    // Exactly two options, created in order so that child position equals index.
    for(uint8_t i = 0; i < 2; i++) {
        DialogOption* option = (DialogOption*)dialog_create(&dialog_option_class, dialog->options_cont);
        option->index = i;
        lv_group_add_obj(dialog->options_group, (lv_obj_t*)option);
    }
}

static void dialog_destructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    KIVO_UNUSED(class_p);
    Dialog* dialog = (Dialog*)obj;
    // Only the group needs freeing here; the library deletes the child objects together with the
    // dialog.
    lv_group_delete(dialog->options_group);
    dialog->options_group = NULL;
}

const lv_obj_class_t dialog_class = {
    .base_class = &widget_class,
    .constructor_cb = dialog_constructor,
    .destructor_cb = dialog_destructor,
    .event_cb = NULL,
    .user_data = (void*)&dialog_class_data,
    .name = "widget-dialog",
    .width_def = LV_PCT(100),
    .height_def = LV_PCT(100),
    .editable = 0,
    .group_def = 0,
    .instance_size = sizeof(Dialog),
    .theme_inheritable = 0,
};

Dialog* dialog_alloc(Widget* parent) {
    kivo_check(parent);
    return (Dialog*)dialog_create(&dialog_class, (lv_obj_t*)parent);
}

void dialog_free(Dialog* instance) {
    kivo_check(instance);
    lv_obj_delete((lv_obj_t*)instance);
}

Widget* dialog_get_base(Dialog* instance) {
    kivo_check(instance);
    return (Widget*)instance;
}

void dialog_set_text(Dialog* instance, const char* text) {
    kivo_check(instance);
    kivo_check(text);
    lv_label_set_text(instance->text_main, text);
}

void dialog_set_text_sub(Dialog* instance, const char* text) {
    kivo_check(instance);
    kivo_check(text);
    lv_label_set_text(instance->text_sub, text);
    // An empty text hides the sub text and any other text shows it, so the hidden line takes no
    // room in the text container's flex layout.
    lv_obj_update_flag(instance->text_sub, LV_OBJ_FLAG_HIDDEN, text[0] == '\0');
}

static DialogOption* dialog_option(Dialog* dialog, uint8_t index) {
    // Relies on the two options being the only children of options_cont, in creation order. Any
    // other child added there would shift these indexes.
    return (DialogOption*)lv_obj_get_child(dialog->options_cont, index);
}

void dialog_set_options(Dialog* instance, const char* text_0, const char* text_1) {
    kivo_check(instance);
    kivo_check(text_0);
    kivo_check(text_1);
    lv_label_set_text(dialog_option(instance, 0)->label, text_0);
    lv_label_set_text(dialog_option(instance, 1)->label, text_1);
}

void dialog_set_option_colors(Dialog* instance, Color color_0, Color color_1) {
    kivo_check(instance);
    const Color colors[2] = {color_0, color_1};
    for(uint8_t i = 0; i < 2; i++) {
        lv_obj_t* label = dialog_option(instance, i)->label;
        // The colour's alpha becomes the label's text opacity: 255 is opaque, and 0 hides the text
        // while its cursor stays visible.
        lv_obj_set_style_text_color(label, lv_color_make(colors[i].r, colors[i].g, colors[i].b), LV_PART_MAIN);
        lv_obj_set_style_text_opa(label, colors[i].a, LV_PART_MAIN);
    }
}

void dialog_select_option(Dialog* instance, uint8_t index) {
    kivo_check(instance);
    kivo_check(index < 2);
    // Focusing through the group sends the focus events, so the cursor moves along with the focus.
    lv_group_focus_obj((lv_obj_t*)dialog_option(instance, index));
}

void dialog_set_callback(Dialog* instance, DialogCallback callback, void* context) {
    kivo_check(instance);
    // The callback and context are not checked as a pair. A NULL callback makes Ok and Start do
    // nothing, though the keys still count as handled.
    instance->callback = callback;
    instance->context = context;
}
