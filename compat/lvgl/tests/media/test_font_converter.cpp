/**
 * Fonts made by lv_font_conv (installed by tools/setup.sh from the npm
 * registry) from Debian's DejaVu Sans: every size and bit depth the GUI may
 * use is converted to the binary format, loaded with lv_binfont_create(),
 * and every glyph is compared with the converter's own "dump" output of the
 * same font (font_info.json for the metrics, one PNG per glyph).
 *
 * How a dump PNG shows a glyph (read off the converter's output): one
 * column per bitmap column (the glyph's bounding box), rows from the top of
 * the font's typographic box (typoAscent) or the glyph, whichever is
 * higher, down to the bottom of the box (typoDescent) or the glyph,
 * whichever is lower; the background is white inside the advance width and
 * the typographic box, pink (FF7FB8) outside, and ink darkens it: each
 * channel times (255 - level * 255 / (2^bpp - 1)) / 255.
 */
#include <cjson/cJSON.h>
#include <png.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>

#include "media_support.h"

using namespace media_test;

namespace {

const char* const kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
/* ASCII; Greek (a range with holes: a full character map); single symbols
 * of the GUI (a sparse map) */
const char* const kRanges = "-r 0x20-0x7E -r 0x370-0x3FF -r 0x410-0x44F --symbols '€→∞▶‹›√≈≠≤≥'";

std::string converter() {
    const char* env = getenv("TARVELO_LV_FONT_CONV");
    return env ? env : "/opt/tarvelo-npm/node_modules/.bin/lv_font_conv";
}

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

/* Run the converter; the test fails with its command line when it does. */
::testing::AssertionResult convert(const std::string& args) {
    if(!exists(converter()))
        return ::testing::AssertionFailure() << "lv_font_conv not found at " << converter()
                                             << ": run tools/setup.sh (it installs it from npm)";
    if(!exists(kFont))
        return ::testing::AssertionFailure() << kFont << " missing: run tools/setup.sh (fonts-dejavu-core)";
    std::string cmd = converter() + " --font " + kFont + " " + kRanges + " " + args + " >/dev/null 2>&1";
    int rc = system(cmd.c_str());
    if(rc != 0) return ::testing::AssertionFailure() << "failed (" << rc << "): " << cmd;
    return ::testing::AssertionSuccess();
}

struct Png {
    uint32_t w = 0, h = 0;
    std::vector<uint32_t> px; /* 0xRRGGBB */
};

bool read_png(const std::string& path, Png* out) {
    png_image image;
    memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if(!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> buf(PNG_IMAGE_SIZE(image));
    if(!png_image_finish_read(&image, nullptr, buf.data(), 0, nullptr)) return false;
    out->w = image.width;
    out->h = image.height;
    out->px.resize(out->w * out->h);
    for(size_t i = 0; i < out->px.size(); i++)
        out->px[i] = (buf[i * 3] << 16) | (buf[i * 3 + 1] << 8) | buf[i * 3 + 2];
    return true;
}

struct Case {
    int size;
    int bpp;
};

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
    return "size" + std::to_string(info.param.size) + "_bpp" + std::to_string(info.param.bpp);
}

class FontConverter : public LvglTest, public ::testing::WithParamInterface<Case> {
  protected:
    HostDrive host;
    void SetUp() override {
        LvglTest::SetUp();
        host.install('H');
    }
};

TEST_P(FontConverter, LoadedGlyphsMatchTheConvertersDump) {
    const Case c = GetParam();
    std::string dir = "lvgl_media_fonts/" + case_name({c, 0});
    ASSERT_EQ(0, system(("mkdir -p " + dir).c_str()));
    std::string common = "--size " + std::to_string(c.size) + " --bpp " + std::to_string(c.bpp);
    std::string bin = dir + "/dejavu.bin";
    ASSERT_TRUE(convert(common + " --format bin --no-compress -o " + bin));
    ASSERT_TRUE(convert(common + " --format dump -o " + dir + "/dump"));

    lv_font_t* font = lv_binfont_create(("H:" + bin).c_str());
    ASSERT_NE(font, nullptr) << LogRecorder::text();

    Bytes json_text = read_host_file(dir + "/dump/font_info.json");
    json_text.push_back(0);
    cJSON* info = cJSON_Parse((const char*)json_text.data());
    ASSERT_NE(info, nullptr);
    int typo_ascent = cJSON_GetObjectItem(info, "typoAscent")->valueint;
    int typo_descent = cJSON_GetObjectItem(info, "typoDescent")->valueint;
    EXPECT_EQ(font->line_height,
              cJSON_GetObjectItem(info, "ascent")->valueint - cJSON_GetObjectItem(info, "descent")->valueint);
    EXPECT_EQ(font->base_line, -cJSON_GetObjectItem(info, "descent")->valueint);

    int glyphs = 0;
    int bad_glyphs = 0;
    const cJSON* g;
    cJSON_ArrayForEach(g, cJSON_GetObjectItem(info, "glyphs")) {
        uint32_t code = (uint32_t)cJSON_GetObjectItem(g, "code")->valueint;
        const cJSON* bbox = cJSON_GetObjectItem(g, "bbox");
        int bx = cJSON_GetObjectItem(bbox, "x")->valueint;
        int by = cJSON_GetObjectItem(bbox, "y")->valueint;
        int bw = cJSON_GetObjectItem(bbox, "width")->valueint;
        int bh = cJSON_GetObjectItem(bbox, "height")->valueint;
        int adv = (int)lround(cJSON_GetObjectItem(g, "advanceWidth")->valuedouble);
        SCOPED_TRACE(::testing::Message() << "U+" << std::hex << code << std::dec);
        glyphs++;

        lv_font_glyph_dsc_t dsc;
        ASSERT_TRUE(lv_font_get_glyph_dsc(font, &dsc, code, 0));
        EXPECT_EQ(dsc.adv_w, adv);
        EXPECT_EQ(dsc.format, (lv_font_glyph_format_t)c.bpp);
        /* an empty glyph may have a box of 0 or 1 pixel without ink */
        if(bw > 0 && bh > 0 && dsc.box_w > 0) {
            EXPECT_EQ(dsc.box_w, bw);
            EXPECT_EQ(dsc.box_h, bh);
            EXPECT_EQ(dsc.ofs_x, bx);
            EXPECT_EQ(dsc.ofs_y, by);
        }

        /* our bitmap, as A8 */
        std::vector<uint8_t> a8;
        uint32_t box_w = dsc.box_w, box_h = dsc.box_h;
        if(box_w && box_h) {
            lv_draw_buf_t* buf = lv_draw_buf_create(box_w, box_h, LV_COLOR_FORMAT_A8, 0);
            ASSERT_EQ(lv_font_get_glyph_bitmap(&dsc, buf), buf);
            for(uint32_t y = 0; y < box_h; y++)
                for(uint32_t x = 0; x < box_w; x++) a8.push_back(buf->data[y * buf->header.stride + x]);
            lv_draw_buf_destroy(buf);
        }

        /* the picture the dump should show for it */
        int cols = box_w ? (int)box_w : 1;
        int x0 = box_w ? dsc.ofs_x : 0;
        int top = std::max<int>(typo_ascent, dsc.ofs_y + (int)box_h - 1);
        int bottom = std::min<int>(typo_descent, dsc.ofs_y);
        int rows = top - bottom + 1;
        uint32_t max = (1u << c.bpp) - 1;

        char png_name[32];
        snprintf(png_name, sizeof(png_name), "/dump/%x.png", code);
        Png png;
        ASSERT_TRUE(read_png(dir + png_name, &png)) << png_name;
        if(png.w != (uint32_t)cols || png.h != (uint32_t)rows) {
            ADD_FAILURE() << "dump is " << png.w << "x" << png.h << ", ours " << cols << "x" << rows;
            bad_glyphs++;
            continue;
        }
        int wrong = 0;
        for(int r = 0; r < rows; r++) {
            int y = top - r; /* pixel row, 0 = first above the base line */
            for(int col = 0; col < cols; col++) {
                int x = x0 + col;
                uint32_t level = 0;
                int gy = dsc.ofs_y + (int)box_h - 1 - y; /* row in our bitmap */
                if(box_w && gy >= 0 && gy < (int)box_h) level = a8[gy * box_w + col] * max / 255;
                bool outside = x < 0 || x >= adv || y > typo_ascent || y < typo_descent;
                uint32_t background = outside ? 0xFF7FB8 : 0xFFFFFF;
                /* ink darkens the background */
                uint32_t cover = 255 - level * 255 / max;
                uint32_t expect = 0;
                for(int shift = 0; shift <= 16; shift += 8)
                    expect |= (((background >> shift) & 0xFF) * cover / 255) << shift;
                if(png.px[r * cols + col] != expect) {
                    if(wrong < 4)
                        ADD_FAILURE() << png_name << " x " << x << " y " << y << " level " << level << " expect "
                                      << std::hex << expect << " dump " << png.px[r * cols + col] << std::dec
                                      << " (adv " << adv << ")";
                    wrong++;
                }
            }
        }
        EXPECT_EQ(wrong, 0) << "pixels differ from " << png_name;
        if(wrong) bad_glyphs++;
    }
    cJSON_Delete(info);
    EXPECT_GT(glyphs, 150);
    EXPECT_EQ(bad_glyphs, 0);
    lv_binfont_destroy(font);
}

INSTANTIATE_TEST_SUITE_P(
    DejaVuSans,
    FontConverter,
    ::testing::Values(Case{5, 1}, Case{5, 2}, Case{5, 4}, Case{5, 8}, Case{7, 1}, Case{7, 2}, Case{7, 4},
                      Case{7, 8}, Case{9, 1}, Case{9, 2}, Case{9, 4}, Case{9, 8}, Case{14, 1}, Case{14, 2},
                      Case{14, 4}, Case{14, 8}),
    case_name);

/* The library is built without compressed-font support. */
TEST_F(LvglTest, CompressedBinaryFontIsRefusedWithTheLibrarysMessage) {
    HostDrive host;
    host.install('H');
    ASSERT_EQ(0, system("mkdir -p lvgl_media_fonts"));
    ASSERT_TRUE(convert("--size 9 --bpp 4 --format bin -o lvgl_media_fonts/compressed.bin"));
    EXPECT_EQ(lv_binfont_create("H:lvgl_media_fonts/compressed.bin"), nullptr);
    EXPECT_TRUE(LogRecorder::has(
        "Compressed fonts is used but LV_USE_FONT_COMPRESSED is not enabled in lv_conf.h"))
        << LogRecorder::text();
}

} // namespace
