#pragma once

// A scrolling list of value items: a label and an editor showing a number,
// a duration, one of several choices, or on/off. Browsing, Up and Down move
// the focus (no wrap-around) and Ok or Start edits the focused item;
// editing, Up and Down step the value, Ok stops, Back stops and reports.

#include "../widget.h"

typedef struct VarItemList VarItemList;
typedef struct VarItem VarItem;
typedef struct VarItemEditor VarItemEditor;

typedef enum {
    VarItemTypeSpinbox = 0,
    VarItemTypeTimebox = 1, // value in minutes
    VarItemTypeSelector = 2,
    VarItemTypeSwitch = 3,
} VarItemType;

typedef enum {
    VarItemFlagMinIsInf = 1, // the minimum shows as "∞"
    VarItemFlagMaxIsInf = 2, // the maximum shows as "∞"
} VarItemFlag;

typedef struct {
    char* key;
    int32_t value;
} VarItemKeyValue;

// Called when the value changed (stepping) and when editing ends with Back.
typedef void (*VarItemChangeCallback)(VarItem* item, void* context);

VarItemList* var_item_list_alloc(Widget* parent);
void var_item_list_free(VarItemList* instance);
Widget* var_item_list_get_base(VarItemList* instance);

// `suffix` may be NULL; `step` must not be 0.
VarItem* var_item_list_add_spinbox(VarItemList* instance, const char* label, const char* suffix, int32_t min,
                                   int32_t max, int32_t step, VarItemChangeCallback callback, void* context);
VarItem* var_item_list_add_timebox(VarItemList* instance, const char* label, int32_t min_mn, int32_t max_mn,
                                   int32_t step_mn, VarItemChangeCallback callback, void* context);
VarItem* var_item_list_add_selector(VarItemList* instance, const char* label, const char* suffix,
                                    const char* const* choice_text, uint32_t choice_count,
                                    VarItemChangeCallback callback, void* context);
// A selector whose choices show their keys and stand for their values; the
// item's value stays the index of the choice shown (as for any selector).
VarItem* var_item_list_add_selector_key_value(VarItemList* instance, const char* label, const char* suffix,
                                              const VarItemKeyValue* choice_key_val, uint32_t choice_count,
                                              VarItemChangeCallback callback, void* context);
VarItem* var_item_list_add_switch(VarItemList* instance, const char* label, VarItemChangeCallback callback,
                                  void* context);

void var_item_set_value(VarItem* item, int32_t value);
int32_t var_item_get_value(VarItem* item);
// Key-value selectors: shows the first choice whose value is `value`; false
// (and nothing changes) when no choice has it.
bool var_item_set_value_key_value(VarItem* item, int32_t value);
// Key-value selectors: the value of the choice shown.
int32_t var_item_get_value_key_value(VarItem* item);
void var_item_set_flags(VarItem* item, uint32_t flags);
// The text the editor shows.
const char* var_item_get_text(VarItem* item);
