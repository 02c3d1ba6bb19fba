// The submenu: its keys as a table (focus without wrap-around, the focused
// item's index to its callback, what is not consumed) and both panels
// scrolled to an item further down.

#include <gui/modules/submenu.h>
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

std::vector<uint32_t> chosen;

void on_item(uint32_t index, void* context) {
    EXPECT_EQ(context, (void*)&chosen);
    chosen.push_back(index);
}

const char* const labels[] = {"Wi-Fi", "Bluetooth", "Display", "Sound", "About"};

struct Key {
    InputKey key;
    InputType type;
    bool consumed;
    uint32_t selected_after; // the item's index (10 x position)
    std::vector<uint32_t> chosen_after;
};

// From the first item (focused when added). Items carry indices 0, 10, ..., 40.
const Key keys[] = {
    {InputKeyDown, InputTypeShort, true, 0, {}}, // no wrap to the last
    {InputKeyUp, InputTypeShort, true, 10, {}},
    {InputKeyOk, InputTypeShort, true, 10, {10}},
    {InputKeyUp, InputTypeShort, true, 20, {10}},
    {InputKeyUp, InputTypeShort, true, 30, {10}},
    {InputKeyUp, InputTypeShort, true, 40, {10}},
    {InputKeyUp, InputTypeShort, true, 40, {10}}, // no wrap to the first
    {InputKeyStart, InputTypeShort, true, 40, {10, 40}},
    {InputKeyUp, InputTypeLong, false, 40, {10, 40}},
    {InputKeyBack, InputTypeShort, false, 40, {10, 40}},
    {InputKeyLeft, InputTypeShort, false, 40, {10, 40}},
    {InputKeyDown, InputTypeShort, true, 30, {10, 40}},
    {InputKeyOk, InputTypeRelease, false, 30, {10, 40}},
};

Submenu* make(Gui* gui, GuiDisplayId display) {
    Submenu* submenu = submenu_alloc(root(gui, display));
    for(uint32_t i = 0; i < 5; i++) submenu_add_item(submenu, labels[i], i * 10, on_item, &chosen);
    return submenu;
}

TEST(Submenu, KeysMoveTheFocusAndChooseAnItem) {
    storage_test::ImageRun run = gui_test::run_gui([&](Gui* gui, Storage*) {
        for(GuiDisplayId display : {GuiDisplayIdBack, GuiDisplayIdFront}) {
            chosen.clear();
            gui_lock(gui);
            Submenu* submenu = make(gui, display);
            EXPECT_EQ(submenu_get_selected_item_index(submenu), 0u);
            uint32_t sequence = 1;
            for(const Key& k : keys) {
                InputEvent e = {k.key, k.type, 0, sequence};
                EXPECT_EQ(widget_input(submenu_get_base(submenu), &e), k.consumed) << display << " step " << sequence;
                EXPECT_EQ(submenu_get_selected_item_index(submenu), k.selected_after) << display << " step " << sequence;
                EXPECT_EQ(chosen, k.chosen_after) << display << " step " << sequence;
                sequence++;
            }
            submenu_set_selected_item_index(submenu, 20);
            EXPECT_EQ(submenu_get_selected_item_index(submenu), 20u);
            submenu_set_selected_item_index(submenu, 99); // none: unchanged
            EXPECT_EQ(submenu_get_selected_item_index(submenu), 20u);
            // an empty submenu consumes Ok and calls nobody
            submenu_reset(submenu);
            chosen.clear();
            InputEvent ok = {InputKeyOk, InputTypeShort, 0, 99};
            EXPECT_TRUE(widget_input(submenu_get_base(submenu), &ok));
            EXPECT_TRUE(chosen.empty());
            EXPECT_EQ(submenu_get_selected_item_index(submenu), 0u);
            submenu_free(submenu);
            gui_unlock(gui);
        }
    });
    ASSERT_TRUE(run.finished()) << run.message << "\n" << run.log;
}

// Back ("submenu_back"): five items in the 9-pixel font in a column,
// focused on the last, "About", so the list is scrolled up: "Wi-Fi" partly
// out at the top, "About" inverted (white rounded bar, black text) at the
// bottom, the others grey; the back theme's cursor has no width, and a
// widget's scroll bar is off. Front ("submenu_front"): focused on the fourth,
// "Sound", scrolled to the middle of the 16 rows, white with its "▶" cursor,
// its grey neighbours cut by the panel's edges.
TEST(Submenu, ScrolledToAnItemOnBothPanels) {
    storage_test::ImageRun run = gui_test::run_gui([&](Gui* gui, Storage*) {
        gui_lock(gui);
        Submenu* back = make(gui, GuiDisplayIdBack);
        Submenu* front = make(gui, GuiDisplayIdFront);
        InputEvent up = {InputKeyUp, InputTypeShort, 0, 1};
        for(int i = 0; i < 3; i++) {
            widget_input(submenu_get_base(back), &up);
            widget_input(submenu_get_base(front), &up);
        }
        widget_input(submenu_get_base(back), &up);
        lv_obj_update_layout((lv_obj_t*)back);
        EXPECT_GT(lv_obj_get_scroll_y((lv_obj_t*)back), 0);
        EXPECT_GT(lv_obj_get_scroll_y((lv_obj_t*)front), 0);
        gui_unlock(gui);
        kivo_delay_ms(60);
        EXPECT_EQ(display_double::compare_with_reference("submenu_back", display_double::back()), "");
        EXPECT_EQ(display_double::compare_with_reference("submenu_front", display_double::front()), "");
    });
    ASSERT_TRUE(run.finished()) << run.message << "\n" << run.log;
}

} // namespace
