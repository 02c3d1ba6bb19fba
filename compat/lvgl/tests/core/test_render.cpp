// Screenshot tests of the software renderer. Each scene is built from the
// library's calls, rendered on a 160 x 80 display in RGB888 and in L8 (grey,
// the back display's format), written to build/.../lvgl_shots/<name>.png and
// compared byte for byte with ref/<name>.png. The reference images were made
// once with LVGL_UPDATE_REFS=1 and looked at; what each one must show is
// written above its test.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <string>

#include "../media/media_support.h"
#include "lv_test_fixture.h"

namespace {

const char* kTtf = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::string font_converter()
{
    const char* env = getenv("TARVELO_LV_FONT_CONV");
    return env ? env : "/opt/tarvelo-npm/node_modules/.bin/lv_font_conv";
}

// A DejaVu Sans "bin" font made by lv_font_conv (ASCII and Latin-1).
std::string make_font(int size, int bpp)
{
    mkdir("lvgl_core_fonts", 0755);
    std::string path = "lvgl_core_fonts/dejavu_" + std::to_string(size) + "_" + std::to_string(bpp) + ".bin";
    struct stat st;
    if(stat(path.c_str(), &st) == 0) return path;
    std::string cmd = font_converter() + " --font " + kTtf + " -r 0x20-0x7E -r 0xA0-0xFF --size " +
                      std::to_string(size) + " --bpp " + std::to_string(bpp) +
                      " --format bin --no-compress -o " + path + " >/dev/null 2>&1";
    if(system(cmd.c_str()) != 0) return "";
    return path;
}

class LvglRender : public LvglTest {
protected:
    media_test::HostDrive host;
    void SetUp() override
    {
        LvglTest::SetUp();
        host.install('H');
    }
    // Build the scene on a fresh RGB888 and a fresh L8 display and compare both.
    template <typename Build>
    void check_scene(const std::string& name, Build build)
    {
        for(lv_color_format_t cf : {LV_COLOR_FORMAT_RGB888, LV_COLOR_FORMAT_L8}) {
            lvtest::Display* d = display(160, 80, cf);
            lv_display_set_default(d->disp);
            lv_obj_t* scr = lv_display_get_screen_active(d->disp);
            lv_obj_set_style_bg_color(scr, lv_color_black(), 0);
            lv_obj_set_style_bg_opa(scr, LV_OPA_COVER, 0);
            build(scr);
            lvtest::render(d);
            std::string shot = name + (cf == LV_COLOR_FORMAT_L8 ? "_l8" : "_rgb888");
            EXPECT_EQ(lvtest::compare_with_reference(shot, d), "") << shot;
            last_shot_ = "lvgl_shots/" + shot + ".png";
        }
    }
    std::string last_shot_;
};

lv_obj_t* box(lv_obj_t* parent, int32_t w, int32_t h, uint32_t color)
{
    lv_obj_t* o = lv_obj_create(parent);
    lv_obj_set_size(o, w, h);
    lv_obj_set_style_bg_color(o, lv_color_hex(color), 0);
    lv_obj_set_style_bg_opa(o, LV_OPA_COVER, 0);
    return o;
}

// Rectangles: a square, rounded boxes of radius 3 and 8, a border with a
// radius, a half-transparent white box over a red one, and the four blend
// modes other than normal over a mid-grey strip.
TEST_F(LvglRender, RectanglesRadiusOpacityBordersAndBlendModes)
{
    check_scene("rects", [](lv_obj_t* scr) {
        lv_obj_set_pos(box(scr, 20, 20, 0xFF0000), 2, 2);
        lv_obj_t* r3 = box(scr, 20, 20, 0x00FF00);
        lv_obj_set_pos(r3, 26, 2);
        lv_obj_set_style_radius(r3, 3, 0);
        lv_obj_t* r8 = box(scr, 30, 20, 0x0000FF);
        lv_obj_set_pos(r8, 50, 2);
        lv_obj_set_style_radius(r8, 8, 0);
        lv_obj_t* frame = lv_obj_create(scr);
        lv_obj_set_size(frame, 30, 20);
        lv_obj_set_pos(frame, 84, 2);
        lv_obj_set_style_border_width(frame, 2, 0);
        lv_obj_set_style_border_color(frame, lv_color_hex(0xFFFF00), 0);
        lv_obj_set_style_radius(frame, 6, 0);
        lv_obj_set_pos(box(scr, 30, 20, 0xFF0000), 118, 2);
        lv_obj_t* glass = box(scr, 30, 10, 0xFFFFFF);
        lv_obj_set_pos(glass, 124, 8);
        lv_obj_set_style_bg_opa(glass, LV_OPA_50, 0);
        lv_obj_set_pos(box(scr, 156, 20, 0x808080), 2, 30);
        const lv_blend_mode_t modes[] = {LV_BLEND_MODE_ADDITIVE, LV_BLEND_MODE_SUBTRACTIVE, LV_BLEND_MODE_MULTIPLY,
                                         LV_BLEND_MODE_DIFFERENCE};
        for(int i = 0; i < 4; i++) {
            lv_obj_t* b = box(scr, 30, 30, 0x40C0FF);
            lv_obj_set_pos(b, 6 + i * 38, 40);
            lv_obj_set_style_blend_mode(b, modes[i], 0);
        }
    });
}

// Flex: a row of three boxes where the middle one grows (red, green grown to
// fill, blue), a row with space-evenly (equal gaps at the ends and between), a
// row with space-between (first and last at the edges), and a column centred
// on both axes with space-around; each container has a dark outline box.
TEST_F(LvglRender, FlexRowsAndColumnsWithGrowAndSpaceAlignments)
{
    check_scene("flex", [](lv_obj_t* scr) {
        auto container = [&](int32_t x, int32_t y, int32_t w, int32_t h, lv_flex_flow_t flow) {
            lv_obj_t* c = box(scr, w, h, 0x202040);
            lv_obj_set_pos(c, x, y);
            lv_obj_set_style_pad_all(c, 2, 0);
            lv_obj_set_style_pad_gap(c, 2, 0);
            lv_obj_set_flex_flow(c, flow);
            return c;
        };
        lv_obj_t* grow = container(2, 2, 100, 14, LV_FLEX_FLOW_ROW);
        box(grow, 10, 10, 0xFF0000);
        lv_obj_set_flex_grow(box(grow, 10, 10, 0x00FF00), 1);
        box(grow, 10, 10, 0x0000FF);

        lv_obj_t* evenly = container(2, 20, 100, 14, LV_FLEX_FLOW_ROW);
        lv_obj_set_flex_align(evenly, LV_FLEX_ALIGN_SPACE_EVENLY, LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_START);
        for(uint32_t c : {0xFF0000u, 0x00FF00u, 0x0000FFu}) box(evenly, 10, 6, c);

        lv_obj_t* between = container(2, 38, 100, 14, LV_FLEX_FLOW_ROW);
        lv_obj_set_flex_align(between, LV_FLEX_ALIGN_SPACE_BETWEEN, LV_FLEX_ALIGN_END, LV_FLEX_ALIGN_START);
        for(uint32_t c : {0xFFFF00u, 0x00FFFFu, 0xFF00FFu}) box(between, 10, 6, c);

        lv_obj_t* column = container(108, 2, 50, 76, LV_FLEX_FLOW_COLUMN);
        lv_obj_set_flex_align(column, LV_FLEX_ALIGN_SPACE_AROUND, LV_FLEX_ALIGN_CENTER, LV_FLEX_ALIGN_START);
        box(column, 30, 8, 0xFF8000);
        box(column, 20, 8, 0x80FF00);
        box(column, 10, 8, 0x0080FF);
    });
}

// Gradient bar: a bar with a dark grey track (radius 3) whose indicator at
// 70 % is a horizontal gradient from dark green to bright green (the front
// display's progress bar), a vertical three-stop gradient box (red, white,
// blue), and a horizontal gradient that fades from opaque to transparent.
TEST_F(LvglRender, GradientBarAndGradientStops)
{
    static lv_grad_dsc_t stops3;
    static lv_grad_dsc_t fade;
    check_scene("gradient", [](lv_obj_t* scr) {
        lv_obj_t* bar = lv_bar_create(scr);
        lv_obj_set_size(bar, 120, 10);
        lv_obj_set_pos(bar, 4, 4);
        lv_obj_set_style_bg_color(bar, lv_color_hex(0x333333), 0);
        lv_obj_set_style_bg_opa(bar, LV_OPA_COVER, 0);
        lv_obj_set_style_radius(bar, 3, 0);
        lv_obj_set_style_bg_opa(bar, LV_OPA_COVER, LV_PART_INDICATOR);
        lv_obj_set_style_bg_color(bar, lv_color_hex(0x104224), LV_PART_INDICATOR);
        lv_obj_set_style_bg_grad_color(bar, lv_color_hex(0x16A34A), LV_PART_INDICATOR);
        lv_obj_set_style_bg_grad_dir(bar, LV_GRAD_DIR_HOR, LV_PART_INDICATOR);
        lv_obj_set_style_radius(bar, 3, LV_PART_INDICATOR);
        lv_bar_set_value(bar, 70, LV_ANIM_OFF);

        const lv_color_t colors[] = {lv_color_hex(0xFF0000), lv_color_hex(0xFFFFFF), lv_color_hex(0x0000FF)};
        const uint8_t fracs[] = {0, 100, 255};
        lv_grad_init_stops(&stops3, colors, nullptr, fracs, 3);
        stops3.dir = LV_GRAD_DIR_VER;
        lv_obj_t* v = box(scr, 30, 56, 0);
        lv_obj_set_pos(v, 126, 20);
        lv_obj_set_style_bg_grad(v, &stops3, 0);

        const lv_color_t black2[] = {lv_color_hex(0xFFFFFF), lv_color_hex(0xFFFFFF)};
        const lv_opa_t opas[] = {255, 0};
        lv_grad_init_stops(&fade, black2, opas, nullptr, 2);
        fade.dir = LV_GRAD_DIR_HOR;
        lv_obj_t* h = box(scr, 110, 20, 0);
        lv_obj_set_pos(h, 4, 30);
        lv_obj_set_style_bg_grad(h, &fade, 0);
    });
}

// Text in each glyph bit depth: DejaVu Sans 14 converted by lv_font_conv at 1,
// 2, 4 and 8 bits per pixel, one line each; the 1-bit line has hard edges,
// the others smooth edges. White text on black.
TEST_F(LvglRender, TextInEachGlyphBitDepth)
{
    lv_font_t* fonts[4] = {};
    const int bpps[4] = {1, 2, 4, 8};
    for(int i = 0; i < 4; i++) {
        std::string path = make_font(14, bpps[i]);
        ASSERT_FALSE(path.empty()) << "lv_font_conv failed (run tools/setup.sh)";
        fonts[i] = lv_binfont_create(("H:" + path).c_str());
        ASSERT_NE(fonts[i], nullptr);
    }
    check_scene("text_bpp", [&](lv_obj_t* scr) {
        for(int i = 0; i < 4; i++) {
            lv_obj_t* l = lv_label_create(scr);
            lv_obj_set_style_text_font(l, fonts[i], 0);
            lv_obj_set_style_text_color(l, lv_color_white(), 0);
            lv_label_set_text_fmt(l, "%d bpp: Agé 0%%", bpps[i]);
            lv_obj_set_pos(l, 2, i * 19);
        }
    });
    for(lv_font_t* f : fonts) lv_binfont_destroy(f);
}

// Labels: wrapping in a 70-pixel column (two lines); dots (cut with "...");
// clip (cut at the edge); centred and right-aligned text; recolouring of one
// word in red ("#ff0000 red#"), and underlined text. Default font (DejaVu 14, 4 bpp).
TEST_F(LvglRender, LabelLongModesAlignmentAndRecolour)
{
    check_scene("label", [](lv_obj_t* scr) {
        lv_obj_set_style_text_color(scr, lv_color_white(), 0);
        lv_obj_t* wrap = lv_label_create(scr);
        lv_obj_set_width(wrap, 70);
        lv_label_set_text(wrap, "Installing update");
        lv_obj_set_pos(wrap, 0, 0);
        lv_obj_t* dots = lv_label_create(scr);
        lv_obj_set_size(dots, 80, 18);
        lv_label_set_long_mode(dots, LV_LABEL_LONG_DOT);
        lv_label_set_text(dots, "Restarting device");
        lv_obj_set_pos(dots, 76, 0);
        lv_obj_t* clip = lv_label_create(scr);
        lv_obj_set_size(clip, 80, 18);
        lv_label_set_long_mode(clip, LV_LABEL_LONG_CLIP);
        lv_label_set_text(clip, "Restarting device");
        lv_obj_set_pos(clip, 76, 20);
        lv_obj_t* center = lv_label_create(scr);
        lv_obj_set_width(center, 80);
        lv_obj_set_style_text_align(center, LV_TEXT_ALIGN_CENTER, 0);
        lv_label_set_text(center, "mid");
        lv_obj_set_pos(center, 76, 40);
        lv_obj_t* right = lv_label_create(scr);
        lv_obj_set_width(right, 80);
        lv_obj_set_style_text_align(right, LV_TEXT_ALIGN_RIGHT, 0);
        lv_label_set_text(right, "99%");
        lv_obj_set_pos(right, 76, 60);
        lv_obj_t* recolor = lv_label_create(scr);
        lv_label_set_recolor(recolor, true);
        lv_label_set_text(recolor, "a #ff0000 red# word");
        lv_obj_set_pos(recolor, 0, 40);
        lv_obj_set_style_text_decor(recolor, LV_TEXT_DECOR_UNDERLINE, 0);
    });
}

// Scrolling labels: long texts in 80-pixel labels scroll; after 2 s of virtual
// time both have moved left by about 86 pixels (a third of the display's dpi
// a second, after the back-and-forth label's 300 ms start delay for the first)
// and are cut at the labels' right edge.
TEST_F(LvglRender, LabelScrollModesMoveWithTime)
{
    check_scene("label_scroll", [](lv_obj_t* scr) {
        lv_obj_set_style_text_color(scr, lv_color_white(), 0);
        lv_obj_t* s = lv_label_create(scr);
        lv_obj_set_width(s, 80);
        lv_label_set_long_mode(s, LV_LABEL_LONG_SCROLL);
        lv_label_set_text(s, "Update failed: error 12");
        lv_obj_t* c = lv_label_create(scr);
        lv_obj_set_width(c, 80);
        lv_obj_set_pos(c, 0, 30);
        lv_label_set_long_mode(c, LV_LABEL_LONG_SCROLL_CIRCULAR);
        lv_label_set_text(c, "Circular scrolling text");
        lvtest::advance(2000);
    });
}


// One image of every supported format, 10 x 10, in rows: as it is, recoloured
// 50 % towards red, and at 50 % opacity over a grey strip. Columns from the
// left: I1, I2, I4, I8 (palettes of distinct colours, entry 0 transparent),
// A1, A2, A4, A8 (alpha only: drawn in the recolour colour, white by default
// here), L8, RGB565, RGB565A8, ARGB8565, RGB888, ARGB8888, XRGB8888.
// Colours vary with x (red) and y (green); alpha falls towards the right.
struct TestImage {
    lv_image_dsc_t dsc{};
    std::vector<uint8_t> data;
};

TestImage make_image(lv_color_format_t cf)
{
    const uint32_t w = 10, h = 10;
    TestImage img;
    uint32_t bpp = lv_color_format_get_bpp(cf);
    uint32_t stride = (w * bpp + 7) / 8;
    uint32_t palette = LV_COLOR_FORMAT_IS_INDEXED(cf) ? (1u << bpp) : 0;
    size_t size = palette * 4 + stride * h + (cf == LV_COLOR_FORMAT_RGB565A8 ? stride / 2 * h : 0);
    img.data.assign(size, 0);
    for(uint32_t i = 0; i < palette; i++) {
        // entry 0 transparent, the others spread over hues
        uint8_t* p = &img.data[i * 4];
        lv_color_t c = lv_color_hsv_to_rgb((uint16_t)(i * 360 / palette), 100, 100);
        p[0] = c.blue;
        p[1] = c.green;
        p[2] = c.red;
        p[3] = i == 0 ? 0 : 255;
    }
    uint8_t* rows = img.data.data() + palette * 4;
    for(uint32_t y = 0; y < h; y++) {
        for(uint32_t x = 0; x < w; x++) {
            uint8_t r = (uint8_t)(x * 28);
            uint8_t g = (uint8_t)(y * 28);
            uint8_t b = 0x80;
            uint8_t a = (uint8_t)(255 - x * 20);
            uint16_t c565 = (uint16_t)(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3));
            uint8_t* row = rows + y * stride;
            switch(cf) {
            case LV_COLOR_FORMAT_I1:
            case LV_COLOR_FORMAT_I2:
            case LV_COLOR_FORMAT_I4:
            case LV_COLOR_FORMAT_I8:
            case LV_COLOR_FORMAT_A1:
            case LV_COLOR_FORMAT_A2:
            case LV_COLOR_FORMAT_A4: {
                uint32_t max = (1u << bpp) - 1;
                uint32_t v = LV_COLOR_FORMAT_IS_INDEXED(cf) ? (x + y) % (max + 1) : (max * (w - 1 - x)) / (w - 1);
                uint32_t bit = x * bpp;
                row[bit / 8] |= (uint8_t)(v << (8 - bpp - bit % 8));
                break;
            }
            case LV_COLOR_FORMAT_A8: row[x] = a; break;
            case LV_COLOR_FORMAT_L8: row[x] = (uint8_t)((x + y) * 14); break;
            case LV_COLOR_FORMAT_RGB565:
            case LV_COLOR_FORMAT_RGB565A8:
                row[x * 2] = (uint8_t)c565;
                row[x * 2 + 1] = (uint8_t)(c565 >> 8);
                if(cf == LV_COLOR_FORMAT_RGB565A8) rows[stride * h + y * (stride / 2) + x] = a;
                break;
            case LV_COLOR_FORMAT_ARGB8565:
                row[x * 3] = (uint8_t)c565;
                row[x * 3 + 1] = (uint8_t)(c565 >> 8);
                row[x * 3 + 2] = a;
                break;
            case LV_COLOR_FORMAT_RGB888:
                row[x * 3] = b;
                row[x * 3 + 1] = g;
                row[x * 3 + 2] = r;
                break;
            case LV_COLOR_FORMAT_ARGB8888:
            case LV_COLOR_FORMAT_XRGB8888:
                row[x * 4] = b;
                row[x * 4 + 1] = g;
                row[x * 4 + 2] = r;
                row[x * 4 + 3] = cf == LV_COLOR_FORMAT_ARGB8888 ? a : 0x5A; // X: ignored
                break;
            default: break;
            }
        }
    }
    img.dsc.header.magic = LV_IMAGE_HEADER_MAGIC;
    img.dsc.header.cf = cf;
    img.dsc.header.w = w;
    img.dsc.header.h = h;
    img.dsc.header.stride = stride;
    img.dsc.data_size = (uint32_t)size;
    img.dsc.data = img.data.data();
    return img;
}

TEST_F(LvglRender, ImagesOfEveryFormatWithRecolourAndOpacity)
{
    const lv_color_format_t formats[] = {
        LV_COLOR_FORMAT_I1,     LV_COLOR_FORMAT_I2,       LV_COLOR_FORMAT_I4,       LV_COLOR_FORMAT_I8,
        LV_COLOR_FORMAT_A1,     LV_COLOR_FORMAT_A2,       LV_COLOR_FORMAT_A4,       LV_COLOR_FORMAT_A8,
        LV_COLOR_FORMAT_L8,     LV_COLOR_FORMAT_RGB565,   LV_COLOR_FORMAT_RGB565A8, LV_COLOR_FORMAT_ARGB8565,
        LV_COLOR_FORMAT_RGB888, LV_COLOR_FORMAT_ARGB8888, LV_COLOR_FORMAT_XRGB8888,
    };
    static std::vector<TestImage> images;
    images.clear();
    for(lv_color_format_t cf : formats) images.push_back(make_image(cf));
    check_scene("images", [&](lv_obj_t* scr) {
        lv_obj_set_pos(box(scr, 160, 14, 0x808080), 0, 44);
        for(size_t i = 0; i < images.size(); i++) {
            for(int row = 0; row < 3; row++) {
                lv_obj_t* im = lv_image_create(scr);
                lv_image_set_src(im, &images[i].dsc);
                lv_obj_set_pos(im, (int32_t)(2 + i * 10 + (i / 4) * 2), 6 + row * 20);
                if(LV_COLOR_FORMAT_IS_ALPHA_ONLY(formats[i])) lv_obj_set_style_image_recolor(im, lv_color_white(), 0);
                if(row == 1) {
                    lv_obj_set_style_image_recolor(im, lv_color_hex(0xFF0000), 0);
                    lv_obj_set_style_image_recolor_opa(im, LV_OPA_50, 0);
                }
                if(row == 2) lv_obj_set_style_image_opa(im, LV_OPA_50, 0);
            }
        }
    });
    images.clear();
}

// QR code: a 60-pixel code of a URL on a white card (dark modules black);
// Debian's zbarimg must read the URL back from both screenshots.
TEST_F(LvglRender, QrCodeReadsBackWithZbar)
{
    const char* text = "https://tarvelo.example/update?v=1.2.3";
    check_scene("qrcode", [&](lv_obj_t* scr) {
        lv_obj_set_style_bg_color(scr, lv_color_white(), 0);
        lv_obj_t* qr = lv_qrcode_create(scr);
        lv_qrcode_set_size(qr, 60);
        EXPECT_EQ(lv_qrcode_update(qr, text, (uint32_t)strlen(text)), LV_RESULT_OK);
        lv_obj_center(qr);
        // too much data for the size is refused
        lv_obj_t* tiny = lv_qrcode_create(scr);
        lv_qrcode_set_size(tiny, 10);
        EXPECT_EQ(lv_qrcode_update(tiny, text, (uint32_t)strlen(text)), LV_RESULT_INVALID);
        lv_obj_add_flag(tiny, LV_OBJ_FLAG_HIDDEN);
    });
    for(const char* fmt : {"rgb888", "l8"}) {
        std::string cmd = std::string("zbarimg --raw -q lvgl_shots/qrcode_") + fmt + ".png 2>/dev/null";
        FILE* p = popen(cmd.c_str(), "r");
        ASSERT_NE(p, nullptr);
        char buf[256] = {0};
        size_t n = fread(buf, 1, sizeof(buf) - 1, p);
        pclose(p);
        std::string out(buf, n);
        while(!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
        EXPECT_EQ(out, text) << fmt << " (zbar-tools installed by tools/setup.sh)";
    }
}

// The updater's install scene on the real display sizes and formats. Front
// (72 x 16 RGB888, DejaVu 7 px 1 bpp): "Installing update" in grey that grows
// in a row, "42%" in white at the right, a 10-pixel black fader that fades from
// transparent to opaque just left of the percentage (placed with
// LV_ALIGN_OUT_LEFT_MID, floating), and below a 4-pixel bar: dark grey track,
// green gradient fill to 42 %. Back (160 x 80 L8, DejaVu 9 px 1 bpp): a column
// aligned to the bottom with the title row, a 6-pixel bar (20 % white track,
// white fill, radius 3) with a bottom margin of 15, and a grey detail text.
TEST_F(LvglRender, InstallSceneOnFrontAndBackDisplays)
{
    std::string f7 = make_font(7, 1);
    std::string f9 = make_font(9, 1);
    ASSERT_FALSE(f7.empty());
    ASSERT_FALSE(f9.empty());
    lv_font_t* small = lv_binfont_create(("H:" + f7).c_str());
    lv_font_t* title = lv_binfont_create(("H:" + f9).c_str());
    ASSERT_NE(small, nullptr);
    ASSERT_NE(title, nullptr);
    static lv_grad_dsc_t fade;
    const lv_color_t blacks[] = {lv_color_black(), lv_color_black()};
    const lv_opa_t opas[] = {0, 255};
    lv_grad_init_stops(&fade, blacks, opas, nullptr, 2);
    fade.dir = LV_GRAD_DIR_HOR;

    lvtest::Display* front = display(72, 16, LV_COLOR_FORMAT_RGB888);
    {
        lv_obj_t* scr = lv_display_get_screen_active(front->disp);
        lv_obj_set_style_bg_color(scr, lv_color_black(), 0);
        lv_obj_set_style_bg_opa(scr, LV_OPA_COVER, 0);
        lv_obj_set_style_text_font(scr, small, 0);
        lv_obj_t* col = lv_obj_create(scr);
        lv_obj_set_size(col, LV_PCT(100), LV_PCT(100));
        lv_obj_set_flex_flow(col, LV_FLEX_FLOW_COLUMN);
        lv_obj_set_style_pad_row(col, 1, 0);
        lv_obj_t* row = lv_obj_create(col);
        lv_obj_set_size(row, LV_PCT(100), 9);
        lv_obj_set_flex_flow(row, LV_FLEX_FLOW_ROW);
        lv_obj_t* text = lv_label_create(row);
        lv_label_set_text(text, "Installing update");
        lv_obj_set_style_text_color(text, lv_color_hex(0x666666), 0);
        lv_obj_set_flex_grow(text, 1);
        lv_label_set_long_mode(text, LV_LABEL_LONG_CLIP);
        lv_obj_t* pct = lv_label_create(row);
        lv_label_set_text(pct, "42%");
        lv_obj_set_style_text_color(pct, lv_color_white(), 0);
        lv_obj_t* fader = lv_obj_create(row);
        lv_obj_add_flag(fader, LV_OBJ_FLAG_FLOATING);
        lv_obj_set_size(fader, 10, LV_PCT(100));
        lv_obj_set_style_bg_opa(fader, LV_OPA_COVER, 0);
        lv_obj_set_style_bg_grad(fader, &fade, 0);
        lv_obj_align_to(fader, pct, LV_ALIGN_OUT_LEFT_MID, 0, 0);
        lv_obj_t* bar = lv_bar_create(col);
        lv_obj_set_size(bar, LV_PCT(100), 4);
        lv_obj_set_style_bg_color(bar, lv_color_hex(0x333333), 0);
        lv_obj_set_style_bg_opa(bar, LV_OPA_COVER, 0);
        lv_obj_set_style_bg_opa(bar, LV_OPA_COVER, LV_PART_INDICATOR);
        lv_obj_set_style_bg_color(bar, lv_color_hex(0x104224), LV_PART_INDICATOR);
        lv_obj_set_style_bg_grad_color(bar, lv_color_hex(0x16A34A), LV_PART_INDICATOR);
        lv_obj_set_style_bg_grad_dir(bar, LV_GRAD_DIR_HOR, LV_PART_INDICATOR);
        lv_bar_set_value(bar, 42, LV_ANIM_OFF);
        lvtest::render(front);
        // the fader ends where the percentage starts
        EXPECT_EQ(fader->coords.x2 + 1, pct->coords.x1);
        EXPECT_EQ(lvtest::compare_with_reference("install_front", front), "");
    }
    lvtest::Display* back = display(160, 80, LV_COLOR_FORMAT_L8);
    {
        lv_obj_t* scr = lv_display_get_screen_active(back->disp);
        lv_obj_set_style_bg_color(scr, lv_color_black(), 0);
        lv_obj_set_style_bg_opa(scr, LV_OPA_COVER, 0);
        lv_obj_t* col = lv_obj_create(scr);
        lv_obj_set_size(col, 148, LV_PCT(100));
        lv_obj_set_flex_flow(col, LV_FLEX_FLOW_COLUMN);
        lv_obj_set_flex_align(col, LV_FLEX_ALIGN_END, LV_FLEX_ALIGN_START, LV_FLEX_ALIGN_CENTER);
        lv_obj_set_style_pad_hor(col, 2, 0);
        lv_obj_t* row = lv_obj_create(col);
        lv_obj_set_size(row, LV_PCT(100), LV_SIZE_CONTENT);
        lv_obj_set_flex_flow(row, LV_FLEX_FLOW_ROW);
        lv_obj_set_style_margin_bottom(row, 7, 0);
        lv_obj_t* t = lv_label_create(row);
        lv_obj_set_style_text_font(t, title, 0);
        lv_obj_set_style_text_color(t, lv_color_white(), 0);
        lv_label_set_text(t, "Installing update");
        lv_obj_t* pct = lv_label_create(row);
        lv_obj_set_style_text_font(pct, title, 0);
        lv_obj_set_style_text_color(pct, lv_color_white(), 0);
        lv_label_set_text(pct, "42%");
        lv_obj_add_flag(pct, LV_OBJ_FLAG_IGNORE_LAYOUT);
        lv_obj_align(pct, LV_ALIGN_RIGHT_MID, 0, 0);
        lv_obj_t* bar = lv_bar_create(col);
        lv_obj_set_size(bar, LV_PCT(100), 6);
        lv_obj_set_style_margin_bottom(bar, 15, 0);
        lv_obj_set_style_bg_color(bar, lv_color_white(), 0);
        lv_obj_set_style_bg_opa(bar, 51, 0);
        lv_obj_set_style_radius(bar, 3, 0);
        lv_obj_set_style_bg_color(bar, lv_color_white(), LV_PART_INDICATOR);
        lv_obj_set_style_bg_opa(bar, LV_OPA_COVER, LV_PART_INDICATOR);
        lv_obj_set_style_radius(bar, 3, LV_PART_INDICATOR);
        lv_bar_set_value(bar, 42, LV_ANIM_OFF);
        lv_obj_t* detail = lv_label_create(col);
        lv_obj_set_style_text_font(detail, small, 0);
        lv_obj_set_style_text_color(detail, lv_color_hex(0x888888), 0);
        lv_obj_set_style_margin_bottom(detail, 8, 0);
        lv_label_set_text(detail, "Writing firmware");
        lvtest::render(back);
        EXPECT_EQ(bar->coords.y2, 80 - 1 - 8 - lv_obj_get_height(detail) - 15);
        EXPECT_EQ(lvtest::compare_with_reference("install_back", back), "");
    }
    for(auto* d : displays_) lvtest::destroy_display(d);
    displays_.clear();
    lv_binfont_destroy(small);
    lv_binfont_destroy(title);
}

} // namespace
