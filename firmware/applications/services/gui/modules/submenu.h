#pragma once

// A scrolling column of text items with a cursor; Up and Down move the
// focus (no wrap-around) and scroll it into view, Ok or Start reports the
// focused item's index.

#include "../widget.h"

typedef struct Submenu Submenu;

typedef void (*SubmenuItemCallback)(uint32_t index, void* context);

Submenu* submenu_alloc(Widget* parent);
void submenu_free(Submenu* instance);
Widget* submenu_get_base(Submenu* instance);

// Adds an item at the end; `callback` may be NULL.
void submenu_add_item(
    Submenu* instance, const char* label, uint32_t index, SubmenuItemCallback callback, void* context);
// Removes every item.
void submenu_reset(Submenu* instance);
// The focused item's index (0 without items).
uint32_t submenu_get_selected_item_index(Submenu* instance);
// Focuses the item carrying `index`, if there is one.
void submenu_set_selected_item_index(Submenu* instance, uint32_t index);
