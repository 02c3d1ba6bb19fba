/*
 * Builds a submenu: a column widget whose items are row objects, each holding a cursor label and a
 * text label. Every item is both a child of the column and a member of a private focus group. The
 * widget-layer input callback drives that group: Up and Down move the focus, and Ok or Start call
 * the focused item's callback with its index and context. A focused item marks its cursor and
 * scrolls into view, and a scroll-begin handler on the column removes any scroll animation.
 */
#include "submenu.h"

#include "widget_classes.h"

#include <kivo.h>

struct Submenu {
    lv_obj_t base; // "widget": a column
    // Owned by the submenu: it is created in the constructor and deleted in the destructor, and it
    // is never the library's default group.
    lv_group_t* group; // focus over the items, no wrap-around
};

typedef struct {
    lv_obj_t base;
    lv_obj_t* cursor; // "submenu-cursor"
    lv_obj_t* label;
    // The caller's own number, which is passed to the callback and matched by the index getter and
    // setter; it need not equal the item's position and may repeat.
    uint32_t index;
    SubmenuItemCallback callback;
    void* context;
} SubmenuItem;

const lv_obj_class_t submenu_cursor_class = {
    .base_class = &lv_label_class,
    .constructor_cb = NULL,
    .destructor_cb = NULL,
    .event_cb = NULL,
    .user_data = NULL,
    .name = "submenu-cursor",
    .width_def = LV_SIZE_CONTENT,
    .height_def = LV_SIZE_CONTENT,
    .editable = 0,
    .group_def = 0,
    .instance_size = sizeof(lv_label_t),
    .theme_inheritable = 0,
};

static void submenu_item_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    KIVO_UNUSED(class_p);
    SubmenuItem* item = (SubmenuItem*)obj;
    lv_obj_set_flex_flow(obj, LV_FLEX_FLOW_ROW);
    lv_obj_remove_flag(obj, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_add_flag(obj, LV_OBJ_FLAG_SCROLL_ON_FOCUS);
    item->cursor = lv_obj_class_create_obj(&submenu_cursor_class, obj);
    lv_obj_class_init_obj(item->cursor);
    lv_label_set_text(item->cursor, "\xE2\x96\xB6"); // the cursor
    item->label = lv_label_create(obj);
    lv_label_set_long_mode(item->label, LV_LABEL_LONG_CLIP);
    lv_obj_set_flex_grow(item->label, 1);
}

// the focus shows on the cursor; the focused item comes into view at once
static void submenu_item_event(const lv_obj_class_t* class_p, lv_event_t* e) {
    KIVO_UNUSED(class_p);
    // The base class handles the event first, and any result other than OK returns before the item
    // is touched.
    if(lv_obj_event_base(&submenu_item_class, e) != LV_RESULT_OK) return;
    lv_event_code_t code = lv_event_get_code(e);
    if(code != LV_EVENT_FOCUSED && code != LV_EVENT_DEFOCUSED) return;
    SubmenuItem* item = (SubmenuItem*)lv_event_get_current_target_obj(e);
    // The cursor, not the row, takes the focused state, so the cursor's styling follows the focus.
    lv_obj_set_state(item->cursor, LV_STATE_FOCUSED, code == LV_EVENT_FOCUSED);
    if(code == LV_EVENT_FOCUSED) lv_obj_scroll_to_view((lv_obj_t*)item, LV_ANIM_OFF);
}

const lv_obj_class_t submenu_item_class = {
    .base_class = &lv_obj_class,
    .constructor_cb = submenu_item_constructor,
    .destructor_cb = NULL,
    .event_cb = submenu_item_event,
    .user_data = NULL,
    .name = "submenu-item",
    .width_def = LV_PCT(100),
    .height_def = LV_SIZE_CONTENT,
    .editable = 0,
    .group_def = 0,
    .instance_size = sizeof(SubmenuItem),
    .theme_inheritable = 0,
};

static bool submenu_input_callback(Widget* widget, const InputEvent* event) {
    Submenu* submenu = (Submenu*)widget;
    // Only short presses are handled; any other input type returns false and is left unhandled.
    if(event->type != InputTypeShort) return false;
    switch(event->key) {
    case InputKeyUp:
        lv_group_focus_next(submenu->group);
        return true;
    case InputKeyDown:
        lv_group_focus_prev(submenu->group);
        return true;
    case InputKeyOk:
    case InputKeyStart: {
        SubmenuItem* item = (SubmenuItem*)lv_group_get_focused(submenu->group);
        // With no focused item, or an item whose callback is NULL, the key is still reported as
        // handled.
        if(item && item->callback) item->callback(item->index, item->context);
        return true;
    }
    default:
        return false;
    }
}

// The input callback reaches the widget layer through this struct, which is placed in the class's
// user_data below; both other slots stay NULL.
static const WidgetClassData submenu_class_data = {submenu_input_callback, {NULL, NULL}};

// focus changes scroll at once
static void submenu_scroll_begin(lv_event_t* e) {
    lv_anim_t* anim = lv_event_get_scroll_anim(e);
    // A zero duration makes any scroll of the column land at once instead of animating.
    if(anim) lv_anim_set_duration(anim, 0);
}

static void submenu_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    KIVO_UNUSED(class_p);
    Submenu* submenu = (Submenu*)obj;
    lv_obj_set_flex_flow(obj, LV_FLEX_FLOW_COLUMN);
    lv_obj_add_event_cb(obj, submenu_scroll_begin, LV_EVENT_SCROLL_BEGIN, NULL);
    submenu->group = lv_group_create();
    // Without wrap, moving past either end of the group leaves the focus where it is.
    lv_group_set_wrap(submenu->group, false);
}

static void submenu_destructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    KIVO_UNUSED(class_p);
    Submenu* submenu = (Submenu*)obj;
    lv_group_delete(submenu->group);
    submenu->group = NULL;
}

const lv_obj_class_t submenu_class = {
    .base_class = &widget_class,
    .constructor_cb = submenu_constructor,
    .destructor_cb = submenu_destructor,
    .event_cb = NULL,
    .user_data = (void*)&submenu_class_data,
    .name = "widget-submenu",
    .width_def = LV_PCT(100),
    .height_def = LV_PCT(100),
    .editable = 0,
    .group_def = 0,
    .instance_size = sizeof(Submenu),
    .theme_inheritable = 0,
};

Submenu* submenu_alloc(Widget* parent) {
    kivo_check(parent);
    lv_obj_t* obj = lv_obj_class_create_obj(&submenu_class, (lv_obj_t*)parent);
    lv_obj_class_init_obj(obj);
    return (Submenu*)obj;
}

void submenu_free(Submenu* instance) {
    kivo_check(instance);
    lv_obj_delete((lv_obj_t*)instance);
}

Widget* submenu_get_base(Submenu* instance) {
    kivo_check(instance);
    return (Widget*)instance;
}

void submenu_add_item(
    Submenu* instance, const char* label, uint32_t index, SubmenuItemCallback callback, void* context) {
    kivo_check(instance);
    kivo_check(label);
    lv_obj_t* obj = lv_obj_class_create_obj(&submenu_item_class, (lv_obj_t*)instance);
    lv_obj_class_init_obj(obj);
    SubmenuItem* item = (SubmenuItem*)obj;
    lv_label_set_text(item->label, label);
    item->index = index;
    item->callback = callback;
    item->context = context;
    lv_group_add_obj(instance->group, obj);
}

void submenu_reset(Submenu* instance) {
    kivo_check(instance);
    // The group is emptied before the children are deleted, so it holds no entries for the deleted
    // items. The group itself survives, so items can be added again afterwards.
    lv_group_remove_all_objs(instance->group);
    lv_obj_clean((lv_obj_t*)instance);
}

uint32_t submenu_get_selected_item_index(Submenu* instance) {
    kivo_check(instance);
    SubmenuItem* item = (SubmenuItem*)lv_group_get_focused(instance->group);
    // A missing focus also yields 0, so a caller cannot tell an empty submenu from a focused item
    // whose index is 0.
    return item ? item->index : 0;
}

void submenu_set_selected_item_index(Submenu* instance, uint32_t index) {
    kivo_check(instance);
    uint32_t count = lv_group_get_obj_count(instance->group);
    // The search is linear in the order items were added. When indexes repeat, the first match
    // wins; an unknown index leaves the focus unchanged.
    for(uint32_t i = 0; i < count; i++) {
        SubmenuItem* item = (SubmenuItem*)lv_group_get_obj_by_index(instance->group, i);
        if(item->index == index) {
            lv_group_focus_obj((lv_obj_t*)item);
            return;
        }
    }
}
