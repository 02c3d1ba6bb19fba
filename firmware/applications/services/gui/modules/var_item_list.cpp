/*
 * Builds a value list: a column widget of rows, each holding a cursor label, a text label and an
 * editor. The editor keeps the value with its range, step, type, flags, owned suffix and choice
 * texts, and draws its arrows and text from them. All rows sit in a private focus group, and the
 * list's edited pointer switches input between browsing, which moves the focus, and editing, which
 * steps the edited row's value. Each add function creates a row, fills its editor through
 * var_item_list_add, attaches type-specific data and only then renders it. Every setter
 * re-renders, and the editor's destructor frees its owned strings when the row is deleted.
 */
#include "var_item_list.h"

#include "widget_classes.h"

#include <kivo.h>

#include <stdlib.h>
#include <string.h>

struct VarItemList {
    lv_obj_t base; // "widget": a column
    lv_group_t* group; // focus over the items, no wrap-around
    // This is non-NULL only while a row is being edited. The editor's parent object is its row,
    // which is how the input callback finds the row again.
    VarItemEditor* edited; // the editor being edited, or NULL
};

struct VarItemEditor {
    lv_obj_t base;
    lv_obj_t* arrow_left;
    lv_obj_t* text;
    lv_obj_t* arrow_right;
    int32_t min;
    int32_t max;
    int32_t step;
    // For selectors this is the index into choices and choice_values, for switches 0 or 1, and for
    // timeboxes a number of minutes.
    int32_t value;
    uint32_t flags; // VarItemFlag
    char* suffix; // owned, or NULL
    char** choices; // owned texts of a selector, or NULL
    int32_t* choice_values; // owned values of a key-value selector, or NULL
    uint32_t choice_count;
    VarItemChangeCallback callback;
    void* context;
    VarItemType type;
};

struct VarItem {
    lv_obj_t base;
    lv_obj_t* cursor;
    lv_obj_t* label;
    VarItemEditor* editor;
};

#define VAR_ITEM_LABEL_CLASS(var, class_name)                                                                 \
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

VAR_ITEM_LABEL_CLASS(var_item_cursor_class, "var-item-cursor");
VAR_ITEM_LABEL_CLASS(var_item_arrow_class, "var-item-arrow");

// Creation and initialisation happen in one step; the constructors run during initialisation, so
// the returned object already has its children.
static lv_obj_t* var_item_create(const lv_obj_class_t* cls, lv_obj_t* parent) {
    lv_obj_t* obj = lv_obj_class_create_obj(cls, parent);
    lv_obj_class_init_obj(obj);
    return obj;
}

// --- the editor ------------------------------------------------------------

static void var_item_editor_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    KIVO_UNUSED(class_p);
    VarItemEditor* editor = (VarItemEditor*)obj;
    lv_obj_remove_flag(obj, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_set_flex_flow(obj, LV_FLEX_FLOW_ROW);
    // The row layout, with children centred on the cross axis, puts the left arrow, the text and
    // the right arrow on one line.
    lv_obj_set_flex_align(obj, LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_START);
    editor->arrow_left = var_item_create(&var_item_arrow_class, obj);
    lv_label_set_text(editor->arrow_left, "\xE2\x80\xB9"); // ‹
    editor->text = lv_label_create(obj);
    editor->arrow_right = var_item_create(&var_item_arrow_class, obj);
    lv_label_set_text(editor->arrow_right, "\xE2\x80\xBA"); // ›
}

static void var_item_editor_destructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    KIVO_UNUSED(class_p);
    VarItemEditor* editor = (VarItemEditor*)obj;
    free(editor->suffix);
    editor->suffix = NULL;
    // The choices test skips the loop for editors that never got a choices array, and free does
    // nothing when given NULL.
    for(uint32_t i = 0; editor->choices && i < editor->choice_count; i++) free(editor->choices[i]);
    free(editor->choices);
    editor->choices = NULL;
    free(editor->choice_values);
    editor->choice_values = NULL;
}

const lv_obj_class_t var_item_editor_class = {
    .base_class = &lv_obj_class,
    .constructor_cb = var_item_editor_constructor,
    .destructor_cb = var_item_editor_destructor,
    .event_cb = NULL,
    .user_data = NULL,
    .name = "var-item-editor",
    .width_def = LV_SIZE_CONTENT,
    .height_def = LV_SIZE_CONTENT,
    .editable = 0,
    .group_def = 0,
    .instance_size = sizeof(VarItemEditor),
    .theme_inheritable = 0,
};

// the arrows and the text from the value
static void var_item_editor_update(VarItemEditor* editor) {
    // An arrow is disabled only when the value sits exactly on that end. For example, a 0..10
    // spinbox with step 5 disables the left arrow at 0 and the right arrow at 10.
    lv_obj_set_state(editor->arrow_left, LV_STATE_DISABLED, editor->value == editor->min);
    lv_obj_set_state(editor->arrow_right, LV_STATE_DISABLED, editor->value == editor->max);
    // At the matching end, the infinity flags replace the text whatever the editor's type, and the
    // formatting below is skipped.
    if((editor->value == editor->min && (editor->flags & VarItemFlagMinIsInf)) ||
       (editor->value == editor->max && (editor->flags & VarItemFlagMaxIsInf))) {
        lv_label_set_text(editor->text, "\xE2\x88\x9E"); // ∞
        return;
    }
    // The value is widened to long to match the %ld conversions.
    long value = editor->value;
    switch(editor->type) {
    case VarItemTypeSpinbox:
        if(editor->suffix)
            lv_label_set_text_fmt(editor->text, "%ld %s", value, editor->suffix);
        else
            lv_label_set_text_fmt(editor->text, "%ld", value);
        break;
    case VarItemTypeTimebox: {
        // Minutes are split into hours and minutes: 90 gives "1:30", 120 gives "2 h", 45 gives "45
        // m" and 0 gives "0 m".
        long hh = value / 60, mm = value % 60;
        if(hh != 0 && mm != 0)
            lv_label_set_text_fmt(editor->text, "%ld:%02ld", hh, mm);
        else if(hh != 0)
            lv_label_set_text_fmt(editor->text, "%ld h", hh);
        else
            lv_label_set_text_fmt(editor->text, "%ld m", mm);
        break;
    }
    case VarItemTypeSelector:
        // var_item_set_value stores any value, so this is where an index outside the choices is
        // caught before it is used to read the array.
        kivo_check(editor->value >= 0 && (uint32_t)editor->value < editor->choice_count);
        if(editor->suffix)
            lv_label_set_text_fmt(editor->text, "%s %s", editor->choices[editor->value], editor->suffix);
        else
            lv_label_set_text(editor->text, editor->choices[editor->value]);
        break;
    case VarItemTypeSwitch:
        // Any nonzero value shows as On.
        lv_label_set_text(editor->text, editor->value != 0 ? "On" : "Off");
        break;
    default:
        kivo_check(false);
    }
}

static void var_item_editor_step(VarItem* item, bool up) {
    VarItemEditor* editor = item->editor;
    // Stepping stops once the value has reached the end it moves toward. At max, Up changes
    // nothing and neither calls the callback nor redraws.
    if(up ? editor->value >= editor->max : editor->value <= editor->min) return;
    editor->value += up ? editor->step : -editor->step;
    // The callback runs before the redraw, so inside it var_item_get_value already gives the new
    // value while var_item_get_text still returns the old text.
    if(editor->callback) editor->callback(item, editor->context);
    var_item_editor_update(editor);
}

// editing: the editor shows it, the item and its cursor leave the focused look
static void var_item_editor_set_edited(VarItem* item, bool set) {
    // While a row is edited, it loses its focused state even though the group still focuses it,
    // and its cursor swaps focused for edited. Ending the edit restores the focused state on both.
    lv_obj_set_state((lv_obj_t*)item->editor, LV_STATE_EDITED, set);
    lv_obj_set_state((lv_obj_t*)item, LV_STATE_FOCUSED, !set);
    lv_obj_set_state(item->cursor, LV_STATE_EDITED, set);
    lv_obj_set_state(item->cursor, LV_STATE_FOCUSED, !set);
}

// --- items -------------------------------------------------------------------

static void var_item_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    KIVO_UNUSED(class_p);
    VarItem* item = (VarItem*)obj;
    lv_obj_set_flex_flow(obj, LV_FLEX_FLOW_ROW);
    lv_obj_set_flex_align(obj, LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_START);
    lv_obj_remove_flag(obj, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_add_flag(obj, LV_OBJ_FLAG_SCROLL_ON_FOCUS);
    item->cursor = var_item_create(&var_item_cursor_class, obj);
    lv_label_set_text(item->cursor, "\xE2\x96\xB6"); // ▶
    item->label = lv_label_create(obj);
    lv_label_set_long_mode(item->label, LV_LABEL_LONG_CLIP);
    lv_obj_set_flex_grow(item->label, 1);
    // The editor is the row's last child, after the label that grows to take the remaining width.
    item->editor = (VarItemEditor*)var_item_create(&var_item_editor_class, obj);
}

static void var_item_event(const lv_obj_class_t* class_p, lv_event_t* e) {
    KIVO_UNUSED(class_p);
    if(lv_obj_event_base(&var_item_class, e) != LV_RESULT_OK) return;
    lv_event_code_t code = lv_event_get_code(e);
    if(code != LV_EVENT_FOCUSED && code != LV_EVENT_DEFOCUSED) return;
    VarItem* item = (VarItem*)lv_event_get_current_target_obj(e);
    lv_obj_set_state(item->cursor, LV_STATE_FOCUSED, code == LV_EVENT_FOCUSED);
    // Focus marks the cursor and scrolls the row into view with no animation; defocus only clears
    // the cursor's state.
    if(code == LV_EVENT_FOCUSED) lv_obj_scroll_to_view((lv_obj_t*)item, LV_ANIM_OFF);
}

const lv_obj_class_t var_item_class = {
    .base_class = &lv_obj_class,
    .constructor_cb = var_item_constructor,
    .destructor_cb = NULL,
    .event_cb = var_item_event,
    .user_data = NULL,
    .name = "var-item",
    .width_def = LV_PCT(100),
    .height_def = LV_SIZE_CONTENT,
    .editable = 0,
    .group_def = 0,
    .instance_size = sizeof(VarItem),
    .theme_inheritable = 0,
};

// --- the list ----------------------------------------------------------------

static bool var_item_list_input_callback(Widget* widget, const InputEvent* event) {
    VarItemList* list = (VarItemList*)widget;
    if(event->type != InputTypeShort) return false;
    // The focused row is read before the mode check, but only browsing uses it.
    VarItem* focused = (VarItem*)lv_group_get_focused(list->group);
    if(list->edited == NULL) {
        switch(event->key) {
        case InputKeyUp:
            lv_group_focus_next(list->group);
            return true;
        case InputKeyDown:
            lv_group_focus_prev(list->group);
            return true;
        case InputKeyOk:
        case InputKeyStart:
            // With no focused row, Ok and Start are consumed without entering edit mode.
            if(focused) {
                var_item_editor_set_edited(focused, true);
                list->edited = focused->editor;
            }
            return true;
        default:
            return false;
        }
    }
    // The edited editor's parent is its row, because the row constructor created the editor as its
    // child.
    VarItem* item = (VarItem*)lv_obj_get_parent((lv_obj_t*)list->edited);
    switch(event->key) {
    case InputKeyUp:
        var_item_editor_step(item, true);
        return true;
    case InputKeyDown:
        var_item_editor_step(item, false);
        return true;
    case InputKeyOk:
    case InputKeyStart:
        // Ok ends editing without a callback, since each step has already reported its own change.
        var_item_editor_set_edited(item, false);
        list->edited = NULL;
        return true;
    case InputKeyBack:
        var_item_editor_set_edited(item, false);
        list->edited = NULL;
        // Back ends editing and then reports once more, even if the value did not change during
        // this edit.
        if(item->editor->callback) item->editor->callback(item, item->editor->context);
        return true;
    default:
        return false;
    }
}

// The input callback reaches the widget layer through the class's user_data below.
static const WidgetClassData var_item_list_class_data = {var_item_list_input_callback, {NULL, NULL}};

static void var_item_list_scroll_begin(lv_event_t* e) {
    lv_anim_t* anim = lv_event_get_scroll_anim(e);
    // A zero duration makes focus-driven scrolling of the list jump at once.
    if(anim) lv_anim_set_duration(anim, 0);
}

static void var_item_list_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    KIVO_UNUSED(class_p);
    VarItemList* list = (VarItemList*)obj;
    lv_obj_set_flex_flow(obj, LV_FLEX_FLOW_COLUMN);
    lv_obj_add_event_cb(obj, var_item_list_scroll_begin, LV_EVENT_SCROLL_BEGIN, NULL);
    list->group = lv_group_create();
    // Without wrap, moving past the first or last row leaves the focus in place.
    lv_group_set_wrap(list->group, false);
}

static void var_item_list_destructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    KIVO_UNUSED(class_p);
    VarItemList* list = (VarItemList*)obj;
    lv_group_delete(list->group);
    list->group = NULL;
}

const lv_obj_class_t var_item_list_class = {
    .base_class = &widget_class,
    .constructor_cb = var_item_list_constructor,
    .destructor_cb = var_item_list_destructor,
    .event_cb = NULL,
    .user_data = (void*)&var_item_list_class_data,
    .name = "widget-var-item-list",
    .width_def = LV_PCT(100),
    .height_def = LV_PCT(100),
    .editable = 0,
    .group_def = 0,
    .instance_size = sizeof(VarItemList),
    .theme_inheritable = 0,
};

VarItemList* var_item_list_alloc(Widget* parent) {
    kivo_check(parent);
    return (VarItemList*)var_item_create(&var_item_list_class, (lv_obj_t*)parent);
}

void var_item_list_free(VarItemList* instance) {
    kivo_check(instance);
    lv_obj_delete((lv_obj_t*)instance);
}

Widget* var_item_list_get_base(VarItemList* instance) {
    kivo_check(instance);
    return (Widget*)instance;
}

static VarItem* var_item_list_add(VarItemList* list, const char* label, VarItemType type, int32_t min, int32_t max,
                                  int32_t step, VarItemChangeCallback callback, void* context) {
    kivo_check(list);
    kivo_check(label);
    // A zero step is refused here; the sign of step is not checked.
    kivo_check(step != 0);
    VarItem* item = (VarItem*)var_item_create(&var_item_class, (lv_obj_t*)list);
    lv_label_set_text(item->label, label);
    VarItemEditor* editor = item->editor;
    editor->type = type;
    editor->min = min;
    editor->max = max;
    editor->step = step;
    // Every row starts at its minimum, which is the first choice for selectors and Off for
    // switches.
    editor->value = min;
    editor->callback = callback;
    editor->context = context;
    // Joining the group is what lets Up, Down, Ok and Start reach the row.
    lv_group_add_obj(list->group, (lv_obj_t*)item);
    return item;
}

VarItem* var_item_list_add_spinbox(VarItemList* instance, const char* label, const char* suffix, int32_t min,
                                   int32_t max, int32_t step, VarItemChangeCallback callback, void* context) {
    VarItem* item = var_item_list_add(instance, label, VarItemTypeSpinbox, min, max, step, callback, context);
    // The suffix is copied with strdup, so the caller's string need not outlive the call; the
    // editor's destructor frees the copy.
    if(suffix) item->editor->suffix = strdup(suffix);
    // Each add function renders only after its type-specific fields are filled, because the update
    // reads them.
    var_item_editor_update(item->editor);
    return item;
}

VarItem* var_item_list_add_timebox(VarItemList* instance, const char* label, int32_t min_mn, int32_t max_mn,
                                   int32_t step_mn, VarItemChangeCallback callback, void* context) {
    VarItem* item = var_item_list_add(instance, label, VarItemTypeTimebox, min_mn, max_mn, step_mn, callback, context);
    var_item_editor_update(item->editor);
    return item;
}

VarItem* var_item_list_add_selector(VarItemList* instance, const char* label, const char* suffix,
                                    const char* const* choice_text, uint32_t choice_count,
                                    VarItemChangeCallback callback, void* context) {
    kivo_check(choice_text);
    kivo_check(choice_count > 0);
    VarItem* item = var_item_list_add(
        instance, label, VarItemTypeSelector, 0, (int32_t)choice_count - 1, 1, callback, context);
    VarItemEditor* editor = item->editor;
    if(suffix) editor->suffix = strdup(suffix);
    editor->choices = (char**)malloc(sizeof(char*) * choice_count);
    for(uint32_t i = 0; i < choice_count; i++) {
        kivo_check(choice_text[i]);
        editor->choices[i] = strdup(choice_text[i]);
    }
    // The update's range check reads choice_count, so it is set before the first render.
    editor->choice_count = choice_count;
    var_item_editor_update(editor);
    return item;
}

VarItem* var_item_list_add_selector_key_value(VarItemList* instance, const char* label, const char* suffix,
                                              const VarItemKeyValue* choice_key_val, uint32_t choice_count,
                                              VarItemChangeCallback callback, void* context) {
    kivo_check(choice_key_val);
    kivo_check(choice_count > 0);
    VarItem* item = var_item_list_add(
        instance, label, VarItemTypeSelector, 0, (int32_t)choice_count - 1, 1, callback, context);
    VarItemEditor* editor = item->editor;
    if(suffix) editor->suffix = strdup(suffix);
    editor->choices = (char**)malloc(sizeof(char*) * choice_count);
    editor->choice_values = (int32_t*)malloc(sizeof(int32_t) * choice_count);
    for(uint32_t i = 0; i < choice_count; i++) {
        kivo_check(choice_key_val[i].key);
        editor->choices[i] = strdup(choice_key_val[i].key);
        // Keys and values stay parallel: entry i's text is what is shown, and value i is what the
        // key-value getter returns.
        editor->choice_values[i] = choice_key_val[i].value;
    }
    editor->choice_count = choice_count;
    var_item_editor_update(editor);
    return item;
}

VarItem* var_item_list_add_switch(VarItemList* instance, const char* label, VarItemChangeCallback callback,
                                  void* context) {
    VarItem* item = var_item_list_add(instance, label, VarItemTypeSwitch, 0, 1, 1, callback, context);
    var_item_editor_update(item->editor);
    return item;
}

void var_item_set_value(VarItem* item, int32_t value) {
    kivo_check(item);
    // The value is stored as given, with no clamping to min and max; for selectors it must be a
    // valid index, because the redraw checks it.
    item->editor->value = value;
    var_item_editor_update(item->editor);
}

int32_t var_item_get_value(VarItem* item) {
    kivo_check(item);
    return item->editor->value;
}

bool var_item_set_value_key_value(VarItem* item, int32_t value) {
    kivo_check(item);
    VarItemEditor* editor = item->editor;
    kivo_check(editor->choice_values);
    // When values repeat, the first choice in order that matches wins.
    for(uint32_t i = 0; i < editor->choice_count; i++) {
        if(editor->choice_values[i] == value) {
            editor->value = (int32_t)i;
            var_item_editor_update(editor);
            return true;
        }
    }
    return false;
}

int32_t var_item_get_value_key_value(VarItem* item) {
    kivo_check(item);
    VarItemEditor* editor = item->editor;
    kivo_check(editor->choice_values);
    // Maps the shown index to its value: for choices A=10 and B=20, index 1 returns 20.
    return editor->choice_values[editor->value];
}

void var_item_set_flags(VarItem* item, uint32_t flags) {
    kivo_check(item);
    // The flags replace the previous set rather than being added to it, and the redraw applies
    // them at once.
    item->editor->flags = flags;
    var_item_editor_update(item->editor);
}

const char* var_item_get_text(VarItem* item) {
    kivo_check(item);
    // This returns the label's own buffer, whose contents change on this editor's next redraw.
    return lv_label_get_text(item->editor->text);
}
