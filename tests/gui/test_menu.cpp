// The menu: its keys as a table (focus without wrap-around, the focused
// item's index to its callback, what is not consumed) and both panels
// scrolled to an item further down, with picture icons and sub labels.

#include <gui/modules/menu.h>
#include <gui/modules/widget_classes.h>
#include <gui/widget.h>
#include <internal_assets.h>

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

struct Key {
    InputKey key;
    InputType type;
    bool consumed;
    uint32_t selected_after;
    std::vector<uint32_t> chosen_after;
};

// Three items with indices 7, 8, 9, from the first (focused when added).
const Key keys[] = {
    {InputKeyUp, InputTypeShort, true, 8, {}}, // Up: the next item
    {InputKeyDown, InputTypeShort, true, 7, {}},
    {InputKeyDown, InputTypeShort, true, 7, {}}, // no wrap to the last
    {InputKeyOk, InputTypeShort, true, 7, {7}},
    {InputKeyUp, InputTypeShort, true, 8, {7}},
    {InputKeyUp, InputTypeShort, true, 9, {7}},
    {InputKeyUp, InputTypeShort, true, 9, {7}}, // no wrap to the first
    {InputKeyStart, InputTypeShort, true, 9, {7, 9}},
    {InputKeyOk, InputTypeLong, false, 9, {7, 9}},
    {InputKeyBack, InputTypeShort, false, 9, {7, 9}},
    {InputKeyRight, InputTypeShort, false, 9, {7, 9}},
};

Menu* make(Gui* gui, GuiDisplayId display) {
    Menu* menu = menu_alloc(root(gui, display));
    const void* icon = display == GuiDisplayIdBack ? (const void*)&I_install_back_12x12 : (const void*)&I_error_front_8x8;
    menu_add_item(menu, "Install", "v2", (const char*)icon, 7, on_item, &chosen);
    menu_add_item(menu, "Settings", "all", (const char*)icon, 8, on_item, &chosen);
    menu_add_item(menu, "About", nullptr, nullptr, 9, on_item, &chosen);
    return menu;
}

TEST(Menu, KeysMoveTheFocusAndChooseAnItem) {
    storage_test::ImageRun run = gui_test::run_gui([&](Gui* gui, Storage*) {
        for(GuiDisplayId display : {GuiDisplayIdBack, GuiDisplayIdFront}) {
            chosen.clear();
            gui_lock(gui);
            Menu* menu = make(gui, display);
            EXPECT_EQ(menu_get_selected_item_index(menu), 7u);
            uint32_t sequence = 1;
            for(const Key& k : keys) {
                InputEvent e = {k.key, k.type, 0, sequence};
                EXPECT_EQ(widget_input(menu_get_base(menu), &e), k.consumed) << display << " step " << sequence;
                EXPECT_EQ(menu_get_selected_item_index(menu), k.selected_after) << display << " step " << sequence;
                EXPECT_EQ(chosen, k.chosen_after) << display << " step " << sequence;
                sequence++;
            }
            menu_set_selected_item_index(menu, 8);
            EXPECT_EQ(menu_get_selected_item_index(menu), 8u);
            menu_reset(menu);
            EXPECT_EQ(lv_obj_get_child_count((lv_obj_t*)menu), 0u);
            menu_free(menu);
            gui_unlock(gui);
        }
    });
    ASSERT_TRUE(run.finished()) << run.message << "\n" << run.log;
}

// Back ("menu_back"): three rows in the 9-pixel font; "Install" and
// "Settings" grey, each with the chip picture recoloured grey by the theme,
// their sub labels and arrows invisible (shown only on the focused item);
// the focused last row "About" (no icon, no sub label) inverted in a white
// rounded bar with its arrow "›" at the right. Front ("menu_front"):
// scrolled to "About" in white with its arrow at the right edge; "Settings"
// grey above, cut by the panel's edge.
TEST(Menu, ScrolledToTheLastItemOnBothPanels) {
    storage_test::ImageRun run = gui_test::run_gui([&](Gui* gui, Storage*) {
        gui_lock(gui);
        Menu* back = make(gui, GuiDisplayIdBack);
        Menu* front = make(gui, GuiDisplayIdFront);
        InputEvent up = {InputKeyUp, InputTypeShort, 0, 1};
        for(int i = 0; i < 2; i++) {
            widget_input(menu_get_base(back), &up);
            widget_input(menu_get_base(front), &up);
        }
        gui_unlock(gui);
        kivo_delay_ms(60);
        EXPECT_EQ(display_double::compare_with_reference("menu_back", display_double::back()), "");
        EXPECT_EQ(display_double::compare_with_reference("menu_front", display_double::front()), "");
    });
    ASSERT_TRUE(run.finished()) << run.message << "\n" << run.log;
}

} // namespace
