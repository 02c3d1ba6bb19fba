// What the two themes look like on the panels, through the GUI service on the
// simulated board (the display services are test doubles that keep what each
// panel shows: the front in RGB, the back packed to 4 bits a pixel as the
// OLED controller gets it), with the real font registry and the baked fonts.
// The label and progress bar are the GUI's widget modules; the QR-code card
// is stood in for by a class of its name (the themes only look at the name).

#include <display_double.h>
#include <gui_run.h>

#include <font_registry/font_registry.h>
#include <gui/gui.h>
#include <gui/modules/label.h>
#include <gui/modules/progress_bar.h>
#include <gui/widget.h>
#include <lvgl.h>

#include <gtest/gtest.h>

#include <stdio.h>

#include <string>

namespace {

lv_obj_class_t named_class(const char* name, const lv_obj_class_t* base, uint32_t size) {
    lv_obj_class_t cls{};
    cls.base_class = base;
    cls.name = name;
    cls.instance_size = size;
    cls.editable = LV_OBJ_CLASS_EDITABLE_INHERIT;
    cls.group_def = LV_OBJ_CLASS_GROUP_DEF_INHERIT;
    cls.theme_inheritable = LV_OBJ_CLASS_THEME_INHERITABLE_FALSE;
    return cls;
}

const lv_obj_class_t qr_card_class = named_class("widget-qr_code", &lv_obj_class, sizeof(lv_obj_t));

lv_obj_t* create(const lv_obj_class_t* cls, lv_obj_t* parent) {
    lv_obj_t* obj = lv_obj_class_create_obj(cls, parent);
    lv_obj_class_init_obj(obj);
    return obj;
}

lv_obj_t* root(Gui* gui, GuiDisplayId display) {
    return (lv_obj_t*)gui_layer_get_root_widget(gui_get_layer(gui, GuiLayerIdMain), display);
}

// A plain widget holding a library label (the theme's grey text) and a
// widget label (white), both with nothing set on them but text and place.
void texts(lv_obj_t* parent, int32_t x, int32_t y, int32_t w, int32_t h, const char* grey, const char* white,
           int32_t white_x, int32_t white_y) {
    lv_obj_t* widget = (lv_obj_t*)widget_alloc((Widget*)parent);
    lv_obj_set_pos(widget, x, y);
    lv_obj_set_size(widget, w, h);
    lv_obj_t* plain = lv_label_create(widget);
    lv_label_set_text(plain, grey);
    Label* label = label_alloc((Widget*)widget);
    label_set_text(label, white);
    widget_set_pos(label_get_base(label), white_x, white_y);
}

// A progress bar: a track and a fill.
void progress(lv_obj_t* parent, int32_t x, int32_t y, int32_t w, int32_t h, int32_t percent) {
    ProgressBar* bar = progress_bar_alloc((Widget*)parent);
    widget_set_pos(progress_bar_get_base(bar), x, y);
    widget_set_size(progress_bar_get_base(bar), w, h);
    progress_bar_set_value(bar, percent);
}

const char* qr_text = "https://tarvelo.example/u";

// Back (160 x 80, grey): at the top left "Installing" in grey and, below it,
// "Restarting" in white, both in the 9-pixel font; under them a 100 x 6
// progress bar at 42 %: a dim (20 % white) track with rounded ends and a
// white fill; at the right a white card with rounded corners holding a
// black-on-white QR code with a white margin of 4 pixels.
//
// Front (72 x 16, RGB): "Update" in 666666 grey and "42%" in white at the
// right, both in the 5-pixel font; along the bottom a 4-pixel progress bar at
// 42 %: a dark grey (333333) track and a fill that runs from dark green
// (104224) to green (16A34A).
TEST(ThemeShots, BothThemesOnThePanels) {
    storage_test::ImageRun run = gui_test::run_gui([&](Gui* gui, Storage*) {
        gui_lock(gui);
        lv_obj_t* back = root(gui, GuiDisplayIdBack);
        texts(back, 4, 4, 100, 30, "Installing", "Restarting", 0, 14);
        progress(back, 4, 40, 100, 6, 42);
        lv_obj_t* card = create(&qr_card_class, back);
        lv_obj_set_size(card, LV_SIZE_CONTENT, LV_SIZE_CONTENT);
        lv_obj_set_pos(card, 108, 4);
        lv_obj_t* qr = lv_qrcode_create(card);
        lv_qrcode_set_size(qr, 29);
        EXPECT_EQ(lv_qrcode_update(qr, qr_text, (uint32_t)strlen(qr_text)), LV_RESULT_OK);

        lv_obj_t* front = root(gui, GuiDisplayIdFront);
        texts(front, 1, 1, 72, 10, "Update", "42%", 54, 0);
        progress(front, 0, 12, 72, 4, 42);
        gui_unlock(gui);
        kivo_delay_ms(50);

        display_double::Panel back_panel = display_double::back();
        display_double::Panel front_panel = display_double::front();
        EXPECT_EQ(display_double::compare_with_reference("theme_back", back_panel), "");
        EXPECT_EQ(display_double::compare_with_reference("theme_front", front_panel), "");

        // the QR code on the back panel reads back (from a copy four times larger)
        display_double::Panel big = back_panel;
        big.width *= 4;
        big.height *= 4;
        big.pixels.assign((size_t)big.width * big.height, 0);
        for(int y = 0; y < big.height; y++)
            for(int x = 0; x < big.width; x++)
                big.pixels[(size_t)y * big.width + x] = back_panel.pixels[(size_t)(y / 4) * back_panel.width + x / 4];
        ASSERT_TRUE(display_double::write_png("theme_back_x4.png", big));
        FILE* p = popen("zbarimg --raw -q theme_back_x4.png 2>/dev/null", "r");
        ASSERT_NE(p, nullptr);
        char buf[256] = {0};
        size_t n = fread(buf, 1, sizeof(buf) - 1, p);
        pclose(p);
        std::string read(buf, n);
        while(!read.empty() && (read.back() == '\n' || read.back() == '\r')) read.pop_back();
        EXPECT_EQ(read, qr_text) << "zbarimg (zbar-tools) reads the back panel's QR code";

        // a few pixels a person would check, in the panel's own levels
        auto grey_at = [&](int x, int y) { return (int)back_panel.pixels[(size_t)y * back_panel.width + x]; };
        EXPECT_EQ(grey_at(4 + 99, 42), 0x33) << "the end of the 20 % track";
        EXPECT_EQ(grey_at(4 + 20, 42), 0xFF) << "the white fill";
        auto rgb_at = [&](int x, int y) {
            const uint8_t* q = &front_panel.pixels[((size_t)y * front_panel.width + x) * 3];
            return (q[0] << 16) | (q[1] << 8) | q[2];
        };
        EXPECT_EQ(rgb_at(70, 14), 0x333333) << "the front track";
        EXPECT_EQ(rgb_at(0, 14), 0x104224) << "the fill's start";
    });
    ASSERT_TRUE(run.finished()) << run.message << "\n" << run.log;
}

} // namespace
