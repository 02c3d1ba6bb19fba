// The built-in images, drawn by the library on the simulated board: each
// picture's pixels as the table of built-in images gives them (palette index
// per pixel, index 0 transparent), and a screenshot of all four.

#include "runtime_harness.h"

#include <internal_assets.h>
#include <lvgl.h>

#include "lv_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Expected {
    const lv_image_dsc_t* image;
    const char* name;
    lv_color_format_t cf;
    std::vector<uint32_t> palette; // colour of index 1, 2, ... as 0xRRGGBB
    std::vector<std::string> rows; // one character a pixel: '.' index 0, else the index
};

// The pictures, written out pixel by pixel from the table of built-in images.
const Expected expected[] = {
    {&I_load_error_9x9, "I_load_error_9x9", LV_COLOR_FORMAT_I1, {0xFF00FF},
     {"111111111", "1.......1", "1.1...1.1", "1..1.1..1", "1...1...1", "1..1.1..1", "1.1...1.1", "1.......1",
      "111111111"}},
    {&I_error_back_11x11, "I_error_back_11x11", LV_COLOR_FORMAT_I1, {0xFFFFFF},
     {"....111....", "..11...11..", ".1.......1.", ".1...1...1.", "1....1....1", "1....1....1", "1.........1",
      ".1...1...1.", ".1.......1.", "..11...11..", "....111...."}},
    {&I_install_back_12x12, "I_install_back_12x12", LV_COLOR_FORMAT_I1, {0xFFFFFF},
     {"..1.1.1.1...", ".111111111..", "11.......11.", ".1.11111.1..", "11.11111.11.", ".1.11111.1..",
      "11.11111.11.", ".1.11111.1..", "11.......11.", ".111111111..", "..1.1.1.1...", "............"}},
    {&I_error_front_8x8, "I_error_front_8x8", LV_COLOR_FORMAT_I4, {0xED0018, 0xB91C1C, 0xFFFFFF, 0xF87171},
     {"..111...", ".11314..", "2113114.", "2113111.", "2111111.", ".21311..", "..211...", "........"}},
};

uint32_t pixel(const lvtest::Display* d, int32_t x, int32_t y) {
    const uint8_t* p = &d->buf[(static_cast<size_t>(y) * d->w + x) * 3];
    return (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
}

TEST(InternalAssets, EachPictureIsDrawnAsTheTableGivesIt) {
    RuntimeHarnessRun run = runtime_harness_capture([] {
        lv_init();
        lvtest::Display* d = lvtest::make_display(72, 16, LV_COLOR_FORMAT_RGB888);
        lv_obj_t* scr = lv_display_get_screen_active(d->disp);
        // a screen colour no picture uses: transparent pixels show it
        const uint32_t background = 0x204060;
        lv_obj_set_style_bg_color(scr, lv_color_hex(background), 0);
        lv_obj_set_style_bg_opa(scr, LV_OPA_COVER, 0);
        int32_t x = 1;
        std::vector<int32_t> xs;
        for(const Expected& e : expected) {
            EXPECT_EQ(e.image->header.magic, LV_IMAGE_HEADER_MAGIC) << e.name;
            EXPECT_EQ(e.image->header.cf, e.cf) << e.name;
            EXPECT_EQ(e.image->header.w, e.rows[0].size()) << e.name;
            EXPECT_EQ(e.image->header.h, e.rows.size()) << e.name;
            // palette entry 0: fully transparent
            EXPECT_EQ(e.image->data[3], 0) << e.name;
            lv_obj_t* img = lv_image_create(scr);
            lv_image_set_src(img, e.image);
            lv_obj_set_pos(img, x, 1);
            xs.push_back(x);
            x += (int32_t)e.image->header.w + 2;
        }
        lvtest::render(d);
        for(size_t i = 0; i < std::size(expected); i++) {
            const Expected& e = expected[i];
            for(size_t row = 0; row < e.rows.size(); row++) {
                for(size_t col = 0; col < e.rows[row].size(); col++) {
                    char c = e.rows[row][col];
                    uint32_t want = c == '.' ? background : e.palette[c - '1'];
                    EXPECT_EQ(pixel(d, xs[i] + (int32_t)col, 1 + (int32_t)row), want)
                        << e.name << " pixel " << col << "," << row;
                }
            }
        }
        // what a person sees (front display size): the load-error frame in
        // magenta, the two white back-display icons, the red disc
        lvtest::reference_folder = "tests/lvgl_addons/ref";
        EXPECT_EQ(lvtest::compare_with_reference("internal_assets", d), "");
    });
    EXPECT_EQ(run.status, SimRunStatusReturned) << run.message << run.log;
}

} // namespace
