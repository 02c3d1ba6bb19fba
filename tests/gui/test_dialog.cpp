// The dialog: its keys as a table (focus moves without wrap-around, the
// chosen option's index reaches the callback, what is not consumed), and
// what both panels show with the cursor on each option.

#include <gui/modules/dialog.h>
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

std::vector<int> chosen;

void on_choice(uint8_t option, void* context) {
    EXPECT_EQ(context, (void*)&chosen);
    chosen.push_back(option);
}

int focused_option(Dialog* dialog) {
    lv_obj_t* focused = lv_group_get_focused(lv_obj_get_group(lv_obj_get_child(lv_obj_get_child((lv_obj_t*)dialog, 1), 0)));
    if(focused == nullptr) return -1;
    return lv_obj_get_index(focused);
}

struct Key {
    InputKey key;
    InputType type;
    bool consumed;
    int focused_after; // option index
    std::vector<int> chosen_after;
};

// From option 0 (focused when the dialog is made).
const Key keys[] = {
    {InputKeyDown, InputTypeShort, true, 0, {}}, // no wrap to the last
    {InputKeyUp, InputTypeShort, true, 1, {}},
    {InputKeyUp, InputTypeShort, true, 1, {}}, // no wrap to the first
    {InputKeyOk, InputTypeShort, true, 1, {1}},
    {InputKeyUp, InputTypeLong, false, 1, {1}},
    {InputKeyOk, InputTypePress, false, 1, {1}},
    {InputKeyBack, InputTypeShort, false, 1, {1}},
    {InputKeyRight, InputTypeShort, false, 1, {1}},
    {InputKeyLeft, InputTypeShort, false, 1, {1}},
    {InputKeyDown, InputTypeShort, true, 0, {1}},
    {InputKeyStart, InputTypeShort, true, 0, {1, 0}},
    {InputKeyDown, InputTypeRepeat, false, 0, {1, 0}},
};

TEST(Dialog, KeysMoveTheFocusAndChooseAnOption) {
    storage_test::ImageRun run = gui_test::run_gui([&](Gui* gui, Storage*) {
        for(GuiDisplayId display : {GuiDisplayIdBack, GuiDisplayIdFront}) {
            chosen.clear();
            gui_lock(gui);
            Dialog* dialog = dialog_alloc(root(gui, display));
            dialog_set_options(dialog, "Yes", "No");
            EXPECT_EQ(focused_option(dialog), 0);
            // without a callback Ok is still consumed
            InputEvent ok = {InputKeyOk, InputTypeShort, 0, 0};
            EXPECT_TRUE(widget_input(dialog_get_base(dialog), &ok));
            dialog_set_callback(dialog, on_choice, &chosen);
            uint32_t sequence = 1;
            for(const Key& k : keys) {
                InputEvent e = {k.key, k.type, 0, sequence};
                EXPECT_EQ(widget_input(dialog_get_base(dialog), &e), k.consumed) << display << " step " << sequence;
                EXPECT_EQ(focused_option(dialog), k.focused_after) << display << " step " << sequence;
                EXPECT_EQ(chosen, k.chosen_after) << display << " step " << sequence;
                sequence++;
            }
            dialog_free(dialog);
            gui_unlock(gui);
        }
    });
    ASSERT_TRUE(run.finished()) << run.message << "\n" << run.log;
}

// Through the GUI's input queue: the dialog on the back main layer gets Up
// and its callback the option chosen with Ok.
TEST(Dialog, ReachedThroughTheGuisInput) {
    storage_test::ImageRun run = gui_test::run_gui([&](Gui* gui, Storage*) {
        chosen.clear();
        gui_lock(gui);
        Dialog* dialog = dialog_alloc(root(gui, GuiDisplayIdBack));
        dialog_set_callback(dialog, on_choice, &chosen);
        gui_unlock(gui);
        InputEvent up = {InputKeyUp, InputTypeShort, 0, 1};
        InputEvent ok = {InputKeyOk, InputTypeShort, 0, 2};
        EXPECT_EQ(gui_input_put(gui, &up, 0), KivoStatusOk);
        EXPECT_EQ(gui_input_put(gui, &ok, 0), KivoStatusOk);
        kivo_delay_ms(20);
        EXPECT_EQ(chosen, std::vector<int>{1});
    });
    ASSERT_TRUE(run.finished()) << run.message << "\n" << run.log;
}

// Back, cursor on option 0 ("dialog_back_0"): "Install now?" in white in
// the 7-pixel font at the top left, wrapped over two lines ("Install",
// "now?") beside "Takes a minute" in grey (the sub text takes up to 60 % of
// the width); below, the options "Install" and "Later" in the 9-pixel font,
// "Install" inverted (a white bar with rounded corners, black text) with the
// "▶" cursor, "Later" grey on black. "dialog_back_1": the same with "Later"
// inverted and "Install" grey.
// Front, cursor on option 0 ("dialog_front_0"): "Update?" in white in the
// 5-pixel font at the left, the options "Yes" over "No" at the right, "Yes"
// white with its "▶" cursor, "No" grey; "dialog_front_1": "No" white with
// the cursor, "Yes" grey.
TEST(Dialog, BothPanelsWithTheCursorOnEachOption) {
    storage_test::ImageRun run = gui_test::run_gui([&](Gui* gui, Storage*) {
        gui_lock(gui);
        Dialog* back = dialog_alloc(root(gui, GuiDisplayIdBack));
        dialog_set_text(back, "Install now?");
        dialog_set_text_sub(back, "Takes a minute");
        dialog_set_options(back, "Install", "Later");
        Dialog* front = dialog_alloc(root(gui, GuiDisplayIdFront));
        dialog_set_text(front, "Update?");
        dialog_set_options(front, "Yes", "No");
        gui_unlock(gui);
        kivo_delay_ms(60);
        EXPECT_EQ(display_double::compare_with_reference("dialog_back_0", display_double::back()), "");
        EXPECT_EQ(display_double::compare_with_reference("dialog_front_0", display_double::front()), "");
        gui_lock(gui);
        dialog_select_option(back, 1);
        dialog_select_option(front, 1);
        gui_unlock(gui);
        kivo_delay_ms(60);
        EXPECT_EQ(display_double::compare_with_reference("dialog_back_1", display_double::back()), "");
        EXPECT_EQ(display_double::compare_with_reference("dialog_front_1", display_double::front()), "");
    });
    ASSERT_TRUE(run.finished()) << run.message << "\n" << run.log;
}

} // namespace
