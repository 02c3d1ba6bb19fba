// The value list: the editor's texts for each kind, its keys as a table
// (browsing and editing, steps bounded by the range, callbacks with the
// item), and both panels while an item is edited.

#include <gui/modules/var_item_list.h>
#include <gui/modules/widget_classes.h>
#include <gui/widget.h>

#include "display_double.h"
#include "gui_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

Widget* root(Gui* gui, GuiDisplayId display) {
    return gui_layer_get_root_widget(gui_get_layer(gui, GuiLayerIdMain), display);
}

TEST(VarItemList, EditorTexts) {
    storage_test::ImageRun run = gui_test::run_gui([&](Gui* gui, Storage*) {
        gui_lock(gui);
        VarItemList* list = var_item_list_alloc(root(gui, GuiDisplayIdBack));
        VarItem* time = var_item_list_add_timebox(list, "Sleep", 0, 240, 15, nullptr, nullptr);
        VarItem* spin = var_item_list_add_spinbox(list, "Volume", "%", 0, 100, 10, nullptr, nullptr);
        VarItem* bare = var_item_list_add_spinbox(list, "Count", nullptr, -5, 5, 1, nullptr, nullptr);
        const char* const choices[] = {"Low", "Mid", "High"};
        VarItem* sel = var_item_list_add_selector(list, "Level", "gain", choices, 3, nullptr, nullptr);
        VarItem* plain = var_item_list_add_selector(list, "Mode", nullptr, choices, 3, nullptr, nullptr);
        VarItem* sw = var_item_list_add_switch(list, "Wi-Fi", nullptr, nullptr);
        struct {
            VarItem* item;
            int32_t value;
            uint32_t flags;
            const char* text;
        } cases[] = {
            {time, 90, 0, "1:30"}, {time, 120, 0, "2 h"}, {time, 45, 0, "45 m"}, {time, 0, 0, "0 m"},
            {time, 240, VarItemFlagMaxIsInf, "\xE2\x88\x9E"}, {time, 0, VarItemFlagMinIsInf, "\xE2\x88\x9E"},
            {spin, 30, 0, "30 %"}, {spin, 100, VarItemFlagMinIsInf, "100 %"}, {bare, -5, 0, "-5"},
            {sel, 2, 0, "High gain"}, {plain, 1, 0, "Mid"}, {sw, 1, 0, "On"}, {sw, 0, 0, "Off"},
        };
        for(const auto& c : cases) {
            var_item_set_flags(c.item, c.flags);
            var_item_set_value(c.item, c.value);
            EXPECT_STREQ(var_item_get_text(c.item), c.text) << c.text;
        }
        gui_unlock(gui);
    });
    ASSERT_TRUE(run.finished()) << run.message << "\n" << run.log;
}

// A key-value selector shows its keys, stands for their values and is found by
// value; a value no choice has changes nothing.
TEST(VarItemList, KeyValueSelector) {
    storage_test::ImageRun run = gui_test::run_gui([&](Gui* gui, Storage*) {
        gui_lock(gui);
        VarItemList* list = var_item_list_alloc(root(gui, GuiDisplayIdBack));
        char k0[] = "Slow", k1[] = "Normal", k2[] = "Fast";
        const VarItemKeyValue choices[] = {{k0, 250}, {k1, 100}, {k2, 40}};
        VarItem* speed = var_item_list_add_selector_key_value(list, "Scroll", "ms", choices, 3, nullptr, nullptr);
        EXPECT_STREQ(var_item_get_text(speed), "Slow ms");
        EXPECT_EQ(var_item_get_value_key_value(speed), 250);
        struct {
            int32_t value;
            bool found;
            int32_t index;
            const char* text;
        } cases[] = {
            {40, true, 2, "Fast ms"}, {100, true, 1, "Normal ms"}, {41, false, 1, "Normal ms"},
            {250, true, 0, "Slow ms"}, {-1, false, 0, "Slow ms"},
        };
        for(const auto& c : cases) {
            EXPECT_EQ(var_item_set_value_key_value(speed, c.value), c.found) << c.value;
            EXPECT_EQ(var_item_get_value(speed), c.index) << c.value;
            EXPECT_STREQ(var_item_get_text(speed), c.text) << c.value;
        }
        var_item_set_value(speed, 2);
        EXPECT_EQ(var_item_get_value_key_value(speed), 40);
        var_item_list_free(list);
        gui_unlock(gui);
    });
    ASSERT_TRUE(run.finished()) << run.message << "\n" << run.log;
}

std::vector<std::string> changes; // "item=value" at each callback

void on_change(VarItem* item, void* context) {
    changes.push_back(std::string((const char*)context) + "=" + std::to_string(var_item_get_value(item)));
}

struct Key {
    InputKey key;
    InputType type;
    bool consumed;
    int32_t volume, wifi; // values after the key
    std::vector<std::string> changes_after;
};

// Items: "Volume" spinbox 0..100 step 10 (at 30), "Wi-Fi" switch (off).
const Key keys[] = {
    {InputKeyDown, InputTypeShort, true, 30, 0, {}}, // browsing, no wrap
    {InputKeyBack, InputTypeShort, false, 30, 0, {}}, // browsing: for the next consumer
    {InputKeyOk, InputTypeShort, true, 30, 0, {}}, // edit "Volume"
    {InputKeyUp, InputTypeShort, true, 40, 0, {"volume=40"}},
    {InputKeyDown, InputTypeShort, true, 30, 0, {"volume=40", "volume=30"}},
    {InputKeyDown, InputTypeLong, false, 30, 0, {"volume=40", "volume=30"}},
    {InputKeyRight, InputTypeShort, false, 30, 0, {"volume=40", "volume=30"}},
    {InputKeyOk, InputTypeShort, true, 30, 0, {"volume=40", "volume=30"}}, // stop editing
    {InputKeyUp, InputTypeShort, true, 30, 0, {"volume=40", "volume=30"}}, // focus "Wi-Fi"
    {InputKeyStart, InputTypeShort, true, 30, 0, {"volume=40", "volume=30"}}, // edit it
    {InputKeyDown, InputTypeShort, true, 30, 0, {"volume=40", "volume=30"}}, // at min: nothing
    {InputKeyUp, InputTypeShort, true, 30, 1, {"volume=40", "volume=30", "wifi=1"}},
    {InputKeyUp, InputTypeShort, true, 30, 1, {"volume=40", "volume=30", "wifi=1"}}, // at max
    {InputKeyBack, InputTypeShort, true, 30, 1, {"volume=40", "volume=30", "wifi=1", "wifi=1"}}, // stop, report
    {InputKeyBack, InputTypeShort, false, 30, 1, {"volume=40", "volume=30", "wifi=1", "wifi=1"}},
};

TEST(VarItemList, KeysBrowseAndEdit) {
    storage_test::ImageRun run = gui_test::run_gui([&](Gui* gui, Storage*) {
        for(GuiDisplayId display : {GuiDisplayIdBack, GuiDisplayIdFront}) {
            changes.clear();
            gui_lock(gui);
            VarItemList* list = var_item_list_alloc(root(gui, display));
            VarItem* volume = var_item_list_add_spinbox(list, "Volume", "%", 0, 100, 10, on_change, (void*)"volume");
            var_item_set_value(volume, 30);
            VarItem* wifi = var_item_list_add_switch(list, "Wi-Fi", on_change, (void*)"wifi");
            uint32_t sequence = 1;
            for(const Key& k : keys) {
                InputEvent e = {k.key, k.type, 0, sequence};
                EXPECT_EQ(widget_input(var_item_list_get_base(list), &e), k.consumed) << display << " step " << sequence;
                EXPECT_EQ(var_item_get_value(volume), k.volume) << display << " step " << sequence;
                EXPECT_EQ(var_item_get_value(wifi), k.wifi) << display << " step " << sequence;
                EXPECT_EQ(changes, k.changes_after) << display << " step " << sequence;
                sequence++;
            }
            // the edited look: on the editor while editing, back on the item after
            InputEvent ok = {InputKeyOk, InputTypeShort, 0, 100};
            widget_input(var_item_list_get_base(list), &ok);
            lv_obj_t* editor = lv_obj_get_child((lv_obj_t*)wifi, 2);
            EXPECT_TRUE(lv_obj_has_state(editor, LV_STATE_EDITED));
            EXPECT_FALSE(lv_obj_has_state((lv_obj_t*)wifi, LV_STATE_FOCUSED));
            widget_input(var_item_list_get_base(list), &ok);
            EXPECT_FALSE(lv_obj_has_state(editor, LV_STATE_EDITED));
            EXPECT_TRUE(lv_obj_has_state((lv_obj_t*)wifi, LV_STATE_FOCUSED));
            var_item_list_free(list);
            gui_unlock(gui);
        }
    });
    ASSERT_TRUE(run.finished()) << run.message << "\n" << run.log;
}

VarItemList* make(Gui* gui, GuiDisplayId display) {
    VarItemList* list = var_item_list_alloc(root(gui, display));
    VarItem* volume = var_item_list_add_spinbox(list, "Volume", "%", 0, 100, 10, nullptr, nullptr);
    var_item_set_value(volume, 30);
    VarItem* sleep = var_item_list_add_timebox(list, "Sleep", 0, 240, 15, nullptr, nullptr);
    var_item_set_value(sleep, 90);
    const char* const choices[] = {"Low", "Mid", "High"};
    VarItem* level = var_item_list_add_selector(list, "Level", nullptr, choices, 3, nullptr, nullptr);
    var_item_set_value(level, 1);
    var_item_list_add_switch(list, "Wi-Fi", nullptr, nullptr);
    return list;
}

// Back ("var_items_back"): four rows in the 9-pixel font, grey label at
// the left, grey value at the right between "‹" and "›": "Volume ‹ 30 % ›",
// "Sleep" with "‹ 1:30 ›" edited (inverted: black on a white rounded box;
// the row itself is not inverted while its value is edited), "Level ‹ Mid ›",
// "Wi-Fi ‹ Off ›". Front ("var_items_front"): the list scrolled to "Sleep",
// being edited: its cursor "▶" and label grey, "‹ 1:30 ›" white, the
// neighbours cut by the panel's edges.
TEST(VarItemList, BothPanelsWhileEditing) {
    storage_test::ImageRun run = gui_test::run_gui([&](Gui* gui, Storage*) {
        gui_lock(gui);
        VarItemList* back = make(gui, GuiDisplayIdBack);
        VarItemList* front = make(gui, GuiDisplayIdFront);
        InputEvent up = {InputKeyUp, InputTypeShort, 0, 1};
        InputEvent ok = {InputKeyOk, InputTypeShort, 0, 2};
        for(VarItemList* list : {back, front}) {
            widget_input(var_item_list_get_base(list), &up);
            widget_input(var_item_list_get_base(list), &ok);
        }
        gui_unlock(gui);
        kivo_delay_ms(60);
        EXPECT_EQ(display_double::compare_with_reference("var_items_back", display_double::back()), "");
        EXPECT_EQ(display_double::compare_with_reference("var_items_front", display_double::front()), "");
    });
    ASSERT_TRUE(run.finished()) << run.message << "\n" << run.log;
}

} // namespace
