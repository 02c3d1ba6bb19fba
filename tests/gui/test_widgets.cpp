// The widget modules on both panels through the GUI service: labels in
// their long modes with fonts from the registry, images from files, the
// built-in pictures and the load-error picture, progress bar values, the
// overlap fader next to a label placed by a flex layout; flex layouts and
// boxes, input to hidden and scrollable widgets, and misuse.

#include <gui/modules/flex_box.h>
#include <gui/modules/flex_layout.h>
#include <gui/modules/image.h>
#include <gui/modules/label.h>
#include <gui/modules/overlap_fader.h>
#include <gui/modules/progress_bar.h>
#include <gui/modules/widget_classes.h>
#include <gui/widget.h>
#include <font_registry/font_registry.h>
#include <internal_assets.h>

#include "display_double.h"
#include "gui_run.h"
#include "storage_cards.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

const Color white = color_from_argb(0xFFFFFFFF);

Widget* root(Gui* gui, GuiDisplayId display) {
    return gui_layer_get_root_widget(gui_get_layer(gui, GuiLayerIdMain), display);
}

// The GUI's tick has drawn what changed.
void settle(void) {
    kivo_delay_ms(60);
}

// The build's pictures and the sources of one of them, onto the card.
void put_pictures(Storage* storage) {
    storage_common_mkdir(storage, "/ext/apps_assets/shared/images");
    for(const char* name : {"checkmark_front_8x8.image", "checkmark_back_11x11.image"}) {
        std::string data = storage_test::read_file(std::string(TARVELO_ASSETS_DIR) + "/images/" + name);
        ASSERT_FALSE(data.empty()) << name;
        ASSERT_TRUE(storage_test::put_file(storage, (std::string("/ext/apps_assets/shared/images/") + name).c_str(), data));
    }
    std::string png = storage_test::read_file(std::string(TARVELO_ASSET_SOURCES) + "/images/checkmark_back_11x11.png");
    ASSERT_FALSE(png.empty());
    ASSERT_TRUE(storage_test::put_file(storage, "/ext/apps_assets/shared/images/checkmark_back_11x11.png", png));
}

Label* label_at(Widget* parent, const char* text, const char* font, int32_t x, int32_t y) {
    Label* label = label_alloc(parent);
    if(font) label_set_font(label, font);
    label_set_text(label, text);
    widget_set_pos(label_get_base(label), x, y);
    return label;
}

// Back: "Wrapped in the nine-pixel font" in dova_regular_9 wrapped over
// four lines ("Wrapped", "in the", "nine-", "pixel font") in a 64-pixel-wide
// label at the top left; right of it "Dots cut this line" in dova_bold_10
// cut to "Dots cu..." in 70 x 14; below it "Clip cuts this line" in
// dova_regular_7 in 60 x 11: only its first line "Clip cuts" shows, the
// rest is cut off below; bottom left "Large 14" in dova_regular_14; at
// (80, 48) "grey" in the 9-pixel font in mid grey (local text colour 808080).
// Front: "Dots on the front" in the 5-pixel font cut to "Dots on..." in
// 40 x 9 on the top row, "Wrap me now" in a 30-pixel-wide label at (42, 0)
// over two lines ("Wrap", "me now", its foot cut by the panel's edge), and
// "Seven" in the 7-pixel font at the bottom left. All white (the themes'
// label colour) except the grey word.
TEST(Widgets, LabelsInTheirLongModesWithRegistryFonts) {
    storage_test::ImageRun run = gui_test::run_gui([&](Gui* gui, Storage*) {
        gui_lock(gui);
        Widget* back = root(gui, GuiDisplayIdBack);
        Label* wrap = label_at(back, "Wrapped in the nine-pixel font", FONT_REGISTRY_PATH_DOVA_REGULAR_9, 0, 0);
        widget_set_width(label_get_base(wrap), 64);
        label_set_long_content_mode(wrap, LabelLongContentModeWrap, 0);
        Label* dots = label_at(back, "Dots cut this line", FONT_REGISTRY_PATH_DOVA_BOLD_10, 72, 0);
        widget_set_size(label_get_base(dots), 70, 14); // one line of the font
        label_set_long_content_mode(dots, LabelLongContentModeDots, 0);
        Label* clip = label_at(back, "Clip cuts this line", FONT_REGISTRY_PATH_DOVA_REGULAR_7, 72, 20);
        widget_set_size(label_get_base(clip), 60, 11);
        label_set_long_content_mode(clip, LabelLongContentModeClip, 0);
        label_at(back, "Large 14", FONT_REGISTRY_PATH_DOVA_REGULAR_14, 0, 58);
        Label* grey = label_at(back, "grey", FONT_REGISTRY_PATH_DOVA_REGULAR_9, 80, 48);
        label_set_text_color(grey, color_from_argb(0xFF808080));

        Widget* front = root(gui, GuiDisplayIdFront);
        Label* fdots = label_at(front, "Dots on the front", FONT_REGISTRY_PATH_DOVA_REGULAR_5, 0, 0);
        widget_set_size(label_get_base(fdots), 40, 9);
        label_set_long_content_mode(fdots, LabelLongContentModeDots, 0);
        Label* fwrap = label_at(front, "Wrap me now", FONT_REGISTRY_PATH_DOVA_REGULAR_5, 42, 0);
        widget_set_width(label_get_base(fwrap), 30);
        label_at(front, "Seven", FONT_REGISTRY_PATH_DOVA_REGULAR_7, 0, 8);

        // a content-sized label's inner text is as wide as the widget; a
        // label given a width lets its text fill it
        lv_obj_update_layout((lv_obj_t*)back);
        EXPECT_EQ(widget_get_width(label_get_base(wrap)), 64);
        EXPECT_EQ(lv_obj_get_width(lv_obj_get_child((lv_obj_t*)wrap, 0)), 64);
        EXPECT_GT(widget_get_height(label_get_base(wrap)), 20); // three lines
        gui_unlock(gui);
        settle();
        EXPECT_EQ(display_double::compare_with_reference("widgets_labels_back", display_double::back()), "");
        EXPECT_EQ(display_double::compare_with_reference("widgets_labels_front", display_double::front()), "");
    });
    ASSERT_TRUE(run.finished()) << run.message << "\n" << run.log;
}

// A label whose text scrolls round at 20 pixels a second: virtual time
// makes the position exact. After 600 ms: back, "Scrolling round and round"
// in dova_regular_9 in a 60-pixel window at (0, 0) shows "rolling ro" (its
// start moved out to the left); front, the same in the 5-pixel font in a
// 40-pixel window shows "olling rou".
TEST(Widgets, ACircularScrollIsWhereVirtualTimePutsIt) {
    storage_test::ImageRun run = gui_test::run_gui([&](Gui* gui, Storage*) {
        gui_lock(gui);
        Label* back = label_at(root(gui, GuiDisplayIdBack), "Scrolling round and round", FONT_REGISTRY_PATH_DOVA_REGULAR_9, 0, 0);
        widget_set_width(label_get_base(back), 60);
        label_set_long_content_mode(back, LabelLongContentModeScrollCircular, 20);
        Label* front = label_at(root(gui, GuiDisplayIdFront), "Scrolling round and round", FONT_REGISTRY_PATH_DOVA_REGULAR_5, 0, 0);
        widget_set_width(label_get_base(front), 40);
        label_set_long_content_mode(front, LabelLongContentModeScrollCircular, 20);
        // at 20 pixels a second the text's overflow takes its share of seconds
        EXPECT_GT(label_calculate_scroll_duration(back, 20), 1000u);
        gui_unlock(gui);
        kivo_delay_ms(600);
        EXPECT_EQ(display_double::compare_with_reference("widgets_label_scroll_back", display_double::back()), "");
        EXPECT_EQ(display_double::compare_with_reference("widgets_label_scroll_front", display_double::front()), "");
    });
    ASSERT_TRUE(run.finished()) << run.message << "\n" << run.log;
}

// Back, left to right on the top row: the white 11 x 11 tick from its
// ".image" file (0, 0), the same tick from the PNG source (15, 0), the
// magenta 9 x 9 load-error frame with its cross for a missing file
// (30, 0), the built-in white error circle (45, 0); below at (0, 20) an
// image that failed first and then got the ".image" tick: a tick.
// Front: the green tick from its file (0, 0), the load-error frame (10, 0),
// the built-in red error disc (22, 0).
TEST(Widgets, ImagesFromFilesBuiltInPicturesAndTheLoadErrorPicture) {
    storage_test::ImageRun run = gui_test::run_gui([&](Gui* gui, Storage* storage) {
        put_pictures(storage);
        gui_lock(gui);
        Widget* back = root(gui, GuiDisplayIdBack);
        struct {
            Widget* parent;
            const void* source;
            int32_t x, y;
            bool accepted;
            int32_t width;
        } cases[] = {
            {back, "/ext/apps_assets/shared/images/checkmark_back_11x11.image", 0, 0, true, 11},
            {back, "/ext/apps_assets/shared/images/checkmark_back_11x11.png", 15, 0, true, 11},
            {back, "/ext/apps_assets/shared/images/missing.image", 30, 0, false, 9},
            {back, &I_error_back_11x11, 45, 0, true, 11},
            {root(gui, GuiDisplayIdFront), "C:/ext/apps_assets/shared/images/checkmark_front_8x8.image", 0, 0, true, 8},
            {root(gui, GuiDisplayIdFront), "/ext/apps_assets/shared/images/broken.png", 10, 0, false, 9},
            {root(gui, GuiDisplayIdFront), &I_error_front_8x8, 22, 0, true, 8},
        };
        for(const auto& c : cases) {
            Image* image = image_alloc(c.parent);
            widget_set_pos(image_get_base(image), c.x, c.y);
            EXPECT_EQ(image_set_source(image, (const char*)c.source), c.accepted) << c.x;
            EXPECT_EQ(widget_get_width(image_get_base(image)), c.width) << c.x;
        }
        Image* again = image_alloc(back);
        widget_set_pos(image_get_base(again), 0, 20);
        EXPECT_FALSE(image_set_source(again, "/ext/nothing/here.image"));
        EXPECT_TRUE(image_set_source(again, "/ext/apps_assets/shared/images/checkmark_back_11x11.image"));
        gui_unlock(gui);
        settle();
        EXPECT_EQ(display_double::compare_with_reference("widgets_images_back", display_double::back()), "");
        EXPECT_EQ(display_double::compare_with_reference("widgets_images_front", display_double::front()), "");
    });
    ASSERT_TRUE(run.finished()) << run.message << "\n" << run.log;
}

// Back: four 100 x 8 bars at x 4, y 4, 18, 32, 46 with values 0 (the 20 %
// white track only), 40, 100 (all white) and 130 (all white: the fill runs
// past the track and is cut at its edge); rounded ends. Front: a 72 x 6
// bar at 25 % and one at 75 %, dark grey track, green gradient fill.
TEST(Widgets, ProgressBarValues) {
    storage_test::ImageRun run = gui_test::run_gui([&](Gui* gui, Storage*) {
        gui_lock(gui);
        const int32_t values[] = {0, 40, 100, 130};
        for(int i = 0; i < 4; i++) {
            ProgressBar* bar = progress_bar_alloc(root(gui, GuiDisplayIdBack));
            widget_set_size(progress_bar_get_base(bar), 100, 8);
            widget_set_pos(progress_bar_get_base(bar), 4, 4 + 14 * i);
            progress_bar_set_value(bar, values[i]);
            lv_obj_update_layout((lv_obj_t*)bar);
            lv_obj_t* fill = lv_obj_get_child((lv_obj_t*)bar, 0);
            EXPECT_EQ(lv_obj_get_class(fill), &progress_bar_fill_class);
            EXPECT_EQ(lv_obj_get_width(fill), values[i]) << values[i]; // a 100-pixel track
            EXPECT_EQ(lv_obj_get_height(fill), 8);
            EXPECT_EQ(lv_obj_get_x(fill), 0);
        }
        const int32_t front_values[] = {25, 75};
        for(int i = 0; i < 2; i++) {
            ProgressBar* bar = progress_bar_alloc(root(gui, GuiDisplayIdFront));
            widget_set_size(progress_bar_get_base(bar), 72, 6);
            widget_set_pos(progress_bar_get_base(bar), 0, 1 + 8 * i);
            progress_bar_set_value(bar, front_values[i]);
        }
        gui_unlock(gui);
        settle();
        EXPECT_EQ(display_double::compare_with_reference("widgets_progress_back", display_double::back()), "");
        EXPECT_EQ(display_double::compare_with_reference("widgets_progress_front", display_double::front()), "");
    });
    ASSERT_TRUE(run.finished()) << run.message << "\n" << run.log;
}

// A row flex layout holds a long text (grown over the free width, clipped)
// and a percentage; a 10-pixel fader is aligned left of the percentage
// before the layout has placed it, and ends next to it once it has. The
// text scrolls round (not yet moved after 60 ms). Back (row of 14 pixels at
// y 30): "A long text that runs" with its last letter dimmed by the fader,
// then "42%" at the right end. Front (8 pixels at y 4): "A long text tha"
// in the 5-pixel font, "tha" fading from white to black into "42%".
TEST(Widgets, FaderEndsNextToALabelPlacedByALayout) {
    storage_test::ImageRun run = gui_test::run_gui([&](Gui* gui, Storage*) {
        gui_lock(gui);
        struct Row {
            GuiDisplayId display;
            int32_t y, height;
            const char* font;
        } rows[] = {
            {GuiDisplayIdBack, 30, 14, FONT_REGISTRY_PATH_DOVA_REGULAR_9},
            {GuiDisplayIdFront, 4, 8, FONT_REGISTRY_PATH_DOVA_REGULAR_5},
        };
        for(const Row& r : rows) {
            FlexLayout* row = flex_layout_alloc(root(gui, r.display), FlexLayoutTypeRow);
            widget_set_height(flex_layout_get_base(row), r.height);
            widget_set_pos_y(flex_layout_get_base(row), r.y);
            flex_layout_set_align(row, FlexLayoutAlignStart, FlexLayoutAlignCenter, FlexLayoutAlignStart);
            Label* text = label_alloc(flex_layout_get_base(row));
            label_set_font(text, r.font);
            label_set_text(text, "A long text that runs on and on");
            label_set_long_content_mode(text, LabelLongContentModeScrollCircular, 20);
            flex_layout_set_child_widget_grow(row, label_get_base(text), 1);
            Label* percent = label_alloc(flex_layout_get_base(row));
            label_set_font(percent, r.font);
            label_set_text(percent, "42%");
            OverlapFader* fader = overlap_fader_alloc(flex_layout_get_base(row));
            widget_set_width(overlap_fader_get_base(fader), 10);
            overlap_fader_align_to(fader, label_get_base(percent), OverlapFaderSideLeft);
            uint32_t hooks = lv_obj_get_event_count((lv_obj_t*)row);
            EXPECT_EQ(hooks, 1u);

            lv_obj_update_layout((lv_obj_t*)row);
            lv_area_t f, p, t;
            lv_obj_get_coords((lv_obj_t*)fader, &f);
            lv_obj_get_coords((lv_obj_t*)percent, &p);
            lv_obj_get_coords((lv_obj_t*)text, &t);
            EXPECT_EQ(f.x2 + 1, p.x1) << r.display;
            EXPECT_EQ(lv_area_get_width(&f), 10);
            EXPECT_EQ((f.y1 + f.y2) / 2, (p.y1 + p.y2) / 2);
            EXPECT_EQ(t.x2 + 1, p.x1); // the text grew up to the percentage
            // the hook went with its one use
            EXPECT_EQ(lv_obj_get_event_count((lv_obj_t*)row), 0u);
        }
        gui_unlock(gui);
        settle();
        EXPECT_EQ(display_double::compare_with_reference("widgets_fader_back", display_double::back()), "");
        EXPECT_EQ(display_double::compare_with_reference("widgets_fader_front", display_double::front()), "");
    });
    ASSERT_TRUE(run.finished()) << run.message << "\n" << run.log;
}

TEST(Widgets, FlexLayoutsStretchTheirOwnChildrenAndGrowOnlyThem) {
    storage_test::ImageRun run = gui_test::run_gui([&](Gui* gui, Storage*) {
        gui_lock(gui);
        Widget* back = root(gui, GuiDisplayIdBack);
        FlexLayout* column = flex_layout_alloc(back, FlexLayoutTypeColumn);
        Widget* in_column = widget_alloc(flex_layout_get_base(column));
        widget_set_height(in_column, 10);
        FlexLayout* row = flex_layout_alloc(back, FlexLayoutTypeRow);
        Widget* in_row = widget_alloc(flex_layout_get_base(row));
        widget_set_width(in_row, 10);
        Widget* grandchild = widget_alloc(in_row);
        flex_layout_set_child_widget_grow(row, grandchild, 3);
        flex_layout_set_child_widget_grow(row, in_row, 2);
        lv_obj_update_layout((lv_obj_t*)back);
        EXPECT_EQ(lv_obj_get_style_width((lv_obj_t*)in_column, LV_PART_MAIN), LV_PCT(100));
        EXPECT_EQ(widget_get_width(in_column), 148);
        EXPECT_EQ(lv_obj_get_style_height((lv_obj_t*)in_row, LV_PART_MAIN), LV_PCT(100));
        EXPECT_EQ(widget_get_height(in_row), 80);
        EXPECT_EQ(lv_obj_get_style_flex_grow((lv_obj_t*)grandchild, LV_PART_MAIN), 0);
        EXPECT_EQ(lv_obj_get_style_flex_grow((lv_obj_t*)in_row, LV_PART_MAIN), 2);
        EXPECT_EQ(widget_get_width(in_row), 148); // grown over the row

        // a box: column flow, its gap is the row gap; a row's the column gap
        FlexBox* box = flex_box_alloc(back);
        flex_box_set_flow(box, FlexBoxFlowColumn);
        flex_box_set_spacing(box, 5);
        flex_box_set_align(box, FlexBoxAlignStart, FlexBoxAlignEnd);
        Widget* a = widget_alloc(flex_box_get_base(box));
        widget_set_size(a, 10, 4);
        Widget* b = widget_alloc(flex_box_get_base(box));
        widget_set_size(b, 20, 4);
        EXPECT_EQ(widget_get_height(flex_box_get_base(box)), 13);
        EXPECT_EQ(widget_get_width(flex_box_get_base(box)), 20);
        EXPECT_EQ(lv_obj_get_x((lv_obj_t*)a), 10); // cross end
        EXPECT_EQ(lv_obj_get_y((lv_obj_t*)b), 9);
        flex_box_set_flow(box, FlexBoxFlowRow);
        flex_box_set_spacing(box, 3);
        EXPECT_EQ(widget_get_width(flex_box_get_base(box)), 33);
        gui_unlock(gui);
    });
    ASSERT_TRUE(run.finished()) << run.message << "\n" << run.log;
}

TEST(Widgets, LabelTakesItsOwnTextAndReleasesItsFont) {
    storage_test::ImageRun run = gui_test::run_gui([&](Gui* gui, Storage*) {
        gui_lock(gui);
        Label* label = label_alloc(root(gui, GuiDisplayIdBack));
        label_set_text(label, "same words");
        label_set_text(label, label_get_text(label));
        EXPECT_STREQ(label_get_text(label), "same words");
        label_set_text(label, label_get_text(label) + 5); // its own tail
        EXPECT_STREQ(label_get_text(label), "words");
        label_set_text_fmt(label, "%s and %d", label_get_text(label), 7);
        EXPECT_STREQ(label_get_text(label), "words and 7");
        EXPECT_STREQ(lv_label_get_text(lv_obj_get_child((lv_obj_t*)label, 0)), "words and 7");
        // the library shows the label's string, not a copy of it
        EXPECT_EQ(lv_label_get_text(lv_obj_get_child((lv_obj_t*)label, 0)), label_get_text(label));
        label_set_font(label, FONT_REGISTRY_PATH_DOVA_REGULAR_14);
        label_set_font(label, FONT_REGISTRY_PATH_DOVA_REGULAR_14);
        widget_free(label_get_base(label));
        gui_unlock(gui);
    });
    ASSERT_TRUE(run.finished()) << run.message << "\n" << run.log;
}

// Input: a hidden widget's subtree is not asked; a plain widget (scroll bar
// off) does not scroll; with its scroll bar on, Up and Down short presses
// scroll by an eighth of the panel, bounded; other keys and types pass.
TEST(Widgets, InputSkipsHiddenWidgetsAndScrollsOnlyWithAScrollBar) {
    storage_test::ImageRun run = gui_test::run_gui([&](Gui* gui, Storage*) {
        gui_lock(gui);
        Widget* list = widget_alloc(root(gui, GuiDisplayIdBack));
        widget_set_size(list, 100, 40);
        Widget* tall = widget_alloc(list);
        widget_set_size(tall, 100, 100);
        lv_obj_update_layout((lv_obj_t*)list);
        InputEvent down = {InputKeyDown, InputTypeShort, 0, 1};
        InputEvent up = {InputKeyUp, InputTypeShort, 0, 2};
        InputEvent long_down = {InputKeyDown, InputTypeLong, 0, 3};
        InputEvent ok = {InputKeyOk, InputTypeShort, 0, 4};
        EXPECT_FALSE(widget_input(list, &down)); // scroll bar off
        widget_set_scrollbar_mode(list, WidgetScrollBarModeAuto);
        struct {
            const InputEvent* event;
            bool consumed;
            int32_t scroll_y;
        } steps[] = {
            {&up, true, 0}, // at the top already
            {&down, true, 10},
            {&down, true, 20},
            {&long_down, false, 20},
            {&ok, false, 20},
            {&down, true, 30},
            {&down, true, 40},
            {&down, true, 50},
            {&down, true, 60}, // the end: 100 - 40
            {&down, true, 60},
            {&up, true, 50},
        };
        for(const auto& s : steps) {
            EXPECT_EQ(widget_input(list, s.event), s.consumed) << s.event->sequence_number;
            EXPECT_EQ(lv_obj_get_scroll_y((lv_obj_t*)list), s.scroll_y) << s.event->sequence_number;
        }
        widget_set_visible(list, false);
        EXPECT_FALSE(widget_is_visible(list));
        EXPECT_FALSE(widget_input(list, &down));
        EXPECT_EQ(lv_obj_get_scroll_y((lv_obj_t*)list), 50);
        gui_unlock(gui);
    });
    ASSERT_TRUE(run.finished()) << run.message << "\n" << run.log;
}

TEST(WidgetsMisuse, FatalChecks) {
    struct {
        const char* name;
        std::function<void(Widget*)> body;
    } cases[] = {
        {"box align before flow", [](Widget* r) { flex_box_set_align(flex_box_alloc(r), FlexBoxAlignStart, FlexBoxAlignStart); }},
        {"box spacing before flow", [](Widget* r) { flex_box_set_spacing(flex_box_alloc(r), 2); }},
        {"box flow 2", [](Widget* r) { flex_box_set_flow(flex_box_alloc(r), (FlexBoxFlow)2); }},
        {"box align 3",
         [](Widget* r) {
             FlexBox* b = flex_box_alloc(r);
             flex_box_set_flow(b, FlexBoxFlowRow);
             flex_box_set_align(b, FlexBoxAlignStart, (FlexBoxAlign)3);
         }},
        {"layout type 2", [](Widget* r) { flex_layout_alloc(r, (FlexLayoutType)2); }},
        {"layout cross space-evenly",
         [](Widget* r) {
             flex_layout_set_align(flex_layout_alloc(r, FlexLayoutTypeRow), FlexLayoutAlignStart,
                                   FlexLayoutAlignSpaceEvenly, FlexLayoutAlignStart);
         }},
        {"align max", [](Widget* r) { widget_set_align(widget_alloc(r), AlignMax); }},
        {"null parent", [](Widget*) { label_alloc(nullptr); }},
        {"null text", [](Widget* r) { label_set_text(label_alloc(r), nullptr); }},
        {"null format", [](Widget* r) { label_set_text_fmt(label_alloc(r), nullptr); }},
        {"null image source", [](Widget* r) { image_set_source(image_alloc(r), nullptr); }},
        {"fader without target", [](Widget* r) { overlap_fader_realign(overlap_fader_alloc(r)); }},
        {"null progress bar", [](Widget*) { progress_bar_set_value(nullptr, 1); }},
    };
    for(const auto& c : cases) {
        storage_test::ImageRun run = gui_test::run_gui([&](Gui* gui, Storage*) {
            gui_lock(gui);
            c.body(root(gui, GuiDisplayIdBack));
            gui_unlock(gui);
        });
        EXPECT_FALSE(run.finished()) << c.name;
        EXPECT_NE(run.log.find("kivo_check failed"), std::string::npos) << c.name << "\n" << run.log;
    }
}

} // namespace
