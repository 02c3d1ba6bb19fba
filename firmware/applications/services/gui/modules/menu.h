#pragma once

// A scrolling column of items with an icon (a picture or an animation), a
// label, a sub label and an arrow; Up and Down move the focus (no
// wrap-around), Ok or Start reports the focused item's index.

#include "../widget.h"

typedef struct Menu Menu;

typedef void (*MenuItemCallback)(uint32_t index, void* context);

Menu* menu_alloc(Widget* parent);
void menu_free(Menu* instance);
Widget* menu_get_base(Menu* instance);

// `sub_label` and `icon_source` may be NULL; an icon source ending in
// ".anim" is played by an animation player while its item is focused.
void menu_add_item(Menu* instance, const char* label, const char* sub_label, const char* icon_source,
                   uint32_t index, MenuItemCallback callback, void* context);
void menu_reset(Menu* instance);
uint32_t menu_get_selected_item_index(Menu* instance);
void menu_set_selected_item_index(Menu* instance, uint32_t index);
