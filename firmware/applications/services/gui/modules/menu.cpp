/*
 * Builds a menu as a column widget whose children are items, each a row of icon, animated icon,
 * label, sub label and arrow. Each added item also joins the menu's own focus group, which has
 * wrap-around off. The widget input callback, reached through menu_class_data, moves the focus in
 * that group and calls the focused item's callback with its stored index. Focus events on an item
 * pass the focused state to its parts, play or pause an animated icon and scroll the item into
 * view, while scroll animations are cut to zero length.
 */
#include "menu.h"

#include "anim_player.h"
#include "widget_classes.h"

#include <kivo.h>

#include <string.h>

struct Menu {
    lv_obj_t base; // "widget": a column
    lv_group_t* group; // focus over the items, no wrap-around
};

// Item object: the library base comes first so an item pointer casts to MenuItem; index, callback
// and context are what Ok or Start reports.
typedef struct {
    lv_obj_t base;
    lv_obj_t* icon; // "menu-icon"
    AnimPlayer* icon_animated; // "menu-icon-animated", hidden unless the icon is an animation
    lv_obj_t* label;
    lv_obj_t* sub_label; // "menu-sublabel"
    lv_obj_t* arrow; // "menu-arrow"
    uint32_t index;
    MenuItemCallback callback;
    void* context;
} MenuItem;

// Defines a part class with no callbacks of its own, adding only a distinct name and content size
// to its base.
#define MENU_CLASS(var, class_name, base, size)                                                               \
    const lv_obj_class_t var = {                                                                               \
        .base_class = base,                                                                                    \
        .constructor_cb = NULL,                                                                                \
        .destructor_cb = NULL,                                                                                 \
        .event_cb = NULL,                                                                                      \
        .user_data = NULL,                                                                                     \
        .name = class_name,                                                                                    \
        .width_def = LV_SIZE_CONTENT,                                                                          \
        .height_def = LV_SIZE_CONTENT,                                                                         \
        .editable = 0,                                                                                         \
        .group_def = 0,                                                                                        \
        .instance_size = size,                                                                                 \
        .theme_inheritable = 0,                                                                                \
    }

MENU_CLASS(menu_icon_class, "menu-icon", &lv_image_class, sizeof(lv_image_t));
MENU_CLASS(menu_icon_animated_class, "menu-icon-animated", &anim_player_class, 0);
MENU_CLASS(menu_sublabel_class, "menu-sublabel", &lv_label_class, sizeof(lv_label_t));
MENU_CLASS(menu_arrow_class, "menu-arrow", &lv_label_class, sizeof(lv_label_t));

// Creates and initialises an object of the given class; used for the parts, the items and the menu
// itself.
static lv_obj_t* menu_create(const lv_obj_class_t* cls, lv_obj_t* parent) {
    lv_obj_t* obj = lv_obj_class_create_obj(cls, parent);
    lv_obj_class_init_obj(obj);
    return obj;
}

static void menu_item_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    KIVO_UNUSED(class_p);
    MenuItem* item = (MenuItem*)obj;
    lv_obj_set_flex_flow(obj, LV_FLEX_FLOW_ROW);
    // Parts start at the left of the row and are centered across it.
    lv_obj_set_flex_align(obj, LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_START);
    lv_obj_remove_flag(obj, LV_OBJ_FLAG_SCROLLABLE);
    // SCROLL_ON_FOCUS makes the column scroll to the item when it gains focus.
    lv_obj_add_flag(obj, LV_OBJ_FLAG_SCROLL_ON_FOCUS);
    item->icon = menu_create(&menu_icon_class, obj);
    item->icon_animated = (AnimPlayer*)menu_create(&menu_icon_animated_class, obj);
    // Hidden until menu_add_item is given a ".anim" source; the static icon shows by default.
    lv_obj_add_flag((lv_obj_t*)item->icon_animated, LV_OBJ_FLAG_HIDDEN);
    item->label = lv_label_create(obj);
    // The label takes the row's spare width, pushing the sub label and arrow to the right end.
    lv_obj_set_flex_grow(item->label, 1);
    item->sub_label = menu_create(&menu_sublabel_class, obj);
    // Clipped so a long sub label is cut, and empty so an item without one shows nothing there.
    lv_label_set_long_mode(item->sub_label, LV_LABEL_LONG_CLIP);
    lv_label_set_text(item->sub_label, "");
    item->arrow = menu_create(&menu_arrow_class, obj);
    lv_label_set_text(item->arrow, "\xE2\x80\xBA"); // ›
}

// the focus shows on the icon, sub label and arrow; an animated icon plays only then
static void menu_item_event(const lv_obj_class_t* class_p, lv_event_t* e) {
    KIVO_UNUSED(class_p);
    // The base class runs first; a non-OK result means the item is gone.
    if(lv_obj_event_base(&menu_item_class, e) != LV_RESULT_OK) return;
    lv_event_code_t code = lv_event_get_code(e);
    if(code != LV_EVENT_FOCUSED && code != LV_EVENT_DEFOCUSED) return;
    MenuItem* item = (MenuItem*)lv_event_get_current_target_obj(e);
    bool focused = code == LV_EVENT_FOCUSED;
    // Each part gets the focused state itself so its own styles can follow the item's focus.
    lv_obj_set_state(item->icon, LV_STATE_FOCUSED, focused);
    lv_obj_set_state((lv_obj_t*)item->icon_animated, LV_STATE_FOCUSED, focused);
    lv_obj_set_state(item->sub_label, LV_STATE_FOCUSED, focused);
    lv_obj_set_state(item->arrow, LV_STATE_FOCUSED, focused);
    if(focused) {
        anim_player_start(item->icon_animated);
        // Scrolls at once; menu_scroll_begin also zeroes any scroll animation the column starts.
        lv_obj_scroll_to_view((lv_obj_t*)item, LV_ANIM_OFF);
    } else {
        anim_player_pause(item->icon_animated);
    }
}

const lv_obj_class_t menu_item_class = {
    .base_class = &lv_obj_class,
    .constructor_cb = menu_item_constructor,
    .destructor_cb = NULL,
    .event_cb = menu_item_event,
    .user_data = NULL,
    .name = "menu-item",
    .width_def = LV_PCT(100),
    .height_def = LV_SIZE_CONTENT,
    .editable = 0,
    .group_def = 0,
    .instance_size = sizeof(MenuItem),
    .theme_inheritable = 0,
};

static bool menu_input_callback(Widget* widget, const InputEvent* event) {
    Menu* menu = (Menu*)widget;
    // Only short presses act; any other input type is returned unhandled.
    if(event->type != InputTypeShort) return false;
    switch(event->key) {
    // Group order is the order items were added: Up moves to the next item, Down to the previous,
    // and both stop at the ends.
    case InputKeyUp:
        lv_group_focus_next(menu->group);
        return true;
    case InputKeyDown:
        lv_group_focus_prev(menu->group);
        return true;
    case InputKeyOk:
    case InputKeyStart: {
        // Only items are ever added to the group, so the cast holds; with no items the result is
        // NULL and the key is still consumed.
        MenuItem* item = (MenuItem*)lv_group_get_focused(menu->group);
        if(item && item->callback) item->callback(item->index, item->context);
        return true;
    }
    default:
        return false;
    }
}

// Hands menu_input_callback to the widget class through user_data; the second pair is left NULL.
static const WidgetClassData menu_class_data = {menu_input_callback, {NULL, NULL}};

// Sets any animation a scroll starts to zero length, so scrolling jumps at once.
static void menu_scroll_begin(lv_event_t* e) {
    lv_anim_t* anim = lv_event_get_scroll_anim(e);
    if(anim) lv_anim_set_duration(anim, 0);
}

static void menu_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    KIVO_UNUSED(class_p);
    Menu* menu = (Menu*)obj;
    lv_obj_set_flex_flow(obj, LV_FLEX_FLOW_COLUMN);
    lv_obj_add_event_cb(obj, menu_scroll_begin, LV_EVENT_SCROLL_BEGIN, NULL);
    menu->group = lv_group_create();
    // Focus stops at the first and last item instead of wrapping.
    lv_group_set_wrap(menu->group, false);
}

static void menu_destructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    KIVO_UNUSED(class_p);
    Menu* menu = (Menu*)obj;
    // Each menu creates its own group, so it is deleted with the menu.
    lv_group_delete(menu->group);
    menu->group = NULL;
}

const lv_obj_class_t menu_class = {
    .base_class = &widget_class,
    .constructor_cb = menu_constructor,
    .destructor_cb = menu_destructor,
    .event_cb = NULL,
    .user_data = (void*)&menu_class_data,
    .name = "widget-menu",
    .width_def = LV_PCT(100),
    .height_def = LV_PCT(100),
    .editable = 0,
    .group_def = 0,
    .instance_size = sizeof(Menu),
    .theme_inheritable = 0,
};

Menu* menu_alloc(Widget* parent) {
    kivo_check(parent);
    return (Menu*)menu_create(&menu_class, (lv_obj_t*)parent);
}

void menu_free(Menu* instance) {
    kivo_check(instance);
    lv_obj_delete((lv_obj_t*)instance);
}

Widget* menu_get_base(Menu* instance) {
    kivo_check(instance);
    return (Widget*)instance;
}

static bool menu_is_animation(const char* source) {
    size_t n = strlen(source);
    // Needs more than the five suffix characters, so ".anim" alone does not count; "a.anim" (6)
    // compares its last five and matches.
    return n > 5 && strcmp(source + n - 5, ".anim") == 0;
}

void menu_add_item(Menu* instance, const char* label, const char* sub_label, const char* icon_source,
                   uint32_t index, MenuItemCallback callback, void* context) {
    kivo_check(instance);
    kivo_check(label);
    MenuItem* item = (MenuItem*)menu_create(&menu_item_class, (lv_obj_t*)instance);
    lv_label_set_text(item->label, label);
    if(sub_label) lv_label_set_text(item->sub_label, sub_label);
    // Animation: swap the static icon for the player and load the source, paused until the item is
    // focused.
    if(icon_source && menu_is_animation(icon_source)) {
        lv_obj_add_flag(item->icon, LV_OBJ_FLAG_HIDDEN);
        lv_obj_remove_flag((lv_obj_t*)item->icon_animated, LV_OBJ_FLAG_HIDDEN);
        anim_player_set_source(item->icon_animated, icon_source);
        anim_player_pause(item->icon_animated);
    } else if(icon_source) {
        // Any other source goes to the static image as a path or descriptor.
        lv_image_set_src(item->icon, icon_source);
    }
    item->index = index;
    item->callback = callback;
    item->context = context;
    // Added last, after the fields are set; focus order follows the order of calls.
    lv_group_add_obj(instance->group, (lv_obj_t*)item);
}

void menu_reset(Menu* instance) {
    kivo_check(instance);
    // The group is emptied before lv_obj_clean deletes the items, so it keeps no pointer to a
    // deleted item.
    lv_group_remove_all_objs(instance->group);
    lv_obj_clean((lv_obj_t*)instance);
}

uint32_t menu_get_selected_item_index(Menu* instance) {
    kivo_check(instance);
    MenuItem* item = (MenuItem*)lv_group_get_focused(instance->group);
    // 0 when nothing is focused, the same as an item whose index is 0.
    return item ? item->index : 0;
}

void menu_set_selected_item_index(Menu* instance, uint32_t index) {
    kivo_check(instance);
    uint32_t count = lv_group_get_obj_count(instance->group);
    // A linear search on the stored index, not the position: with duplicate indexes the first
    // match wins, and an unknown index leaves the focus as it was.
    for(uint32_t i = 0; i < count; i++) {
        MenuItem* item = (MenuItem*)lv_group_get_obj_by_index(instance->group, i);
        if(item->index == index) {
            lv_group_focus_obj((lv_obj_t*)item);
            return;
        }
    }
}
