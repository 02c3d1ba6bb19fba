// The image's fonts: the three baked fonts have every code point the GUI's
// texts may use, with their line heights and base lines; the generated .font
// files load through the graphics library's binary loader with the same
// glyphs as the baked ones; a compressed file is refused; tarvelo-pkg font
// fails with one line on bad input.

#include <font_registry/font_registry.h>

#include "media_support.h"

#include <gtest/gtest.h>
#include <png.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>

#include <string>
#include <vector>

namespace {

using media_test::Bytes;
using media_test::LogRecorder;

// The code points every font covers.
std::vector<uint32_t> dova_code_points() {
    // Ranges and single code points in no particular order: 64 + 30 + 64 + 53 + 6 + 10 + 10 = 237.
    // The first two ranges skip 0x60, which the baked-font test expects to be absent.
    std::vector<uint32_t> cps;
    for(uint32_t c = 0x20; c <= 0x5F; c++) cps.push_back(c);
    for(uint32_t c = 0x61; c <= 0x7E; c++) cps.push_back(c);
    for(uint32_t c = 0x410; c <= 0x44F; c++) cps.push_back(c);
    const uint32_t singles[] = {
        0xA0,   0xA1,   0xA3,   0xA5,   0xA6,   0xA7,   0xA9,   0xAB,   0xAE,   0xB0,   0xB1,   0xB2,
        0xB3,   0xB6,   0xB7,   0xB9,   0xBB,   0xBF,   0xD7,   0xF7,   0x401,  0x451,  0x200A, 0x2013,
        0x2014, 0x2018, 0x2019, 0x201A, 0x201C, 0x201D, 0x201E, 0x2020, 0x2021, 0x2022, 0x2026, 0x2039,
        0x203A, 0x205F, 0x2070, 0x20AC, 0x20BD, 0x2122, 0x2211, 0x2212, 0x221A, 0x221E, 0x2248, 0x2260,
        0x2264, 0x2265, 0x25B6, 0x25C0, 0xFF0F};
    for(uint32_t c : singles) cps.push_back(c);
    for(uint32_t c = 0x2074; c <= 0x2079; c++) cps.push_back(c);
    for(uint32_t c = 0x2080; c <= 0x2089; c++) cps.push_back(c);
    for(uint32_t c = 0x2190; c <= 0x2199; c++) cps.push_back(c);
    return cps;
}

// These code points must have an advance but no ink.
bool is_blank(uint32_t cp) {
    return cp == 0x20 || cp == 0xA0 || cp == 0x200A || cp == 0x205F;
}

// A glyph as the renderer gets it: metrics and its A8 pixels.
struct Rendered {
    // True when the font's lookup returned a glyph.
    bool found = false;
    bool placeholder = false;
    int adv = 0, w = 0, h = 0, x = 0, y = 0;
    std::vector<uint8_t> pixels;
    // Count of nonzero pixels, used to tell drawn glyphs from blank ones.
    int ink = 0;
    // Leaves out placeholder and ink: ink follows from pixels, and callers check placeholder on
    // their own.
    bool operator==(const Rendered& o) const {
        return found == o.found && adv == o.adv && w == o.w && h == o.h && x == o.x && y == o.y &&
               pixels == o.pixels;
    }
};

Rendered render(const lv_font_t* font, uint32_t cp) {
    Rendered r;
    lv_font_glyph_dsc_t g;
    // Zeroed so that is_placeholder and resolved_font read as clear when the lookup does not set
    // them.
    memset(&g, 0, sizeof(g));
    r.found = lv_font_get_glyph_dsc(font, &g, cp, 0);
    // a glyph from a fallback or a placeholder box is not the font's own
    r.placeholder = g.is_placeholder || g.resolved_font != font;
    r.adv = g.adv_w;
    r.w = g.box_w;
    r.h = g.box_h;
    r.x = g.ofs_x;
    r.y = g.ofs_y;
    // Missing or empty glyphs return with metrics only and no pixels.
    if(!r.found || r.w == 0 || r.h == 0) return r;
    // A fixed 64 x 64 buffer; only the glyph's own box is read back from it.
    lv_draw_buf_t* buf = lv_draw_buf_create(64, 64, LV_COLOR_FORMAT_A8, 0);
    const void* out = lv_font_get_glyph_bitmap(&g, buf);
    if(out) {
        for(int row = 0; row < r.h; row++)
            for(int col = 0; col < r.w; col++) {
                // The buffer's stride can be wider than the glyph, so rows are found by stride,
                // not by width.
                uint8_t v = buf->data[row * buf->header.stride + col];
                r.pixels.push_back(v);
                if(v) r.ink++;
            }
    }
    lv_draw_buf_destroy(buf);
    return r;
}

// At least four hex digits: 0x41 gives "U+0041", 0x20AC gives "U+20AC".
std::string hex(uint32_t cp) {
    char b[16];
    snprintf(b, sizeof(b), "U+%04X", (unsigned)cp);
    return b;
}

class Fonts : public media_test::LvglTest {};

struct Baked {
    const char* name;
    const lv_font_t* font;
    int line_height;
    int base_line;
};

// Expected line height and base line for each baked font.
const Baked baked[] = {
    {"dova_regular_5", &lv_font_dova_regular_5, 9, 2},
    {"dova_regular_7", &lv_font_dova_regular_7, 11, 2},
    {"dova_regular_9", &lv_font_dova_regular_9, 13, 2},
};

TEST_F(Fonts, EveryCodePointOfEachBakedFontRendersInsideItsLine) {
    std::vector<uint32_t> cps = dova_code_points();
    // The list's count, checked before any font so that a change to the list shows up first.
    ASSERT_EQ(cps.size(), 237u);
    for(const Baked& b : baked) {
        SCOPED_TRACE(b.name);
        EXPECT_EQ(b.font->line_height, b.line_height);
        EXPECT_EQ(b.font->base_line, b.base_line);
        // Baked fonts are checked to be self-contained and plain: no fallback, 1 bit a pixel, no
        // kerning table, uncompressed bitmaps.
        EXPECT_EQ(b.font->fallback, nullptr);
        const lv_font_fmt_txt_dsc_t* dsc = (const lv_font_fmt_txt_dsc_t*)b.font->dsc;
        EXPECT_EQ(dsc->bpp, 1);
        EXPECT_EQ(dsc->kern_dsc, nullptr);
        EXPECT_EQ(dsc->bitmap_format, LV_FONT_FMT_TXT_PLAIN);
        for(uint32_t cp : cps) {
            Rendered r = render(b.font, cp);
            ASSERT_TRUE(r.found && !r.placeholder) << hex(cp);
            EXPECT_GT(r.adv, 0) << hex(cp);
            if(is_blank(cp)) {
                EXPECT_EQ(r.ink, 0) << hex(cp);
                continue;
            }
            EXPECT_GT(r.ink, 0) << hex(cp) << " has no ink";
            // 1 bit a pixel: only fully on or off
            for(uint8_t v : r.pixels) EXPECT_TRUE(v == 0 || v == 0xFF) << hex(cp);
            EXPECT_GE(r.y, -b.base_line) << hex(cp) << " below the line";
            EXPECT_LE(r.y + r.h, b.line_height - b.base_line) << hex(cp) << " above the line";
        }
        // U+0060 is deliberately absent
        EXPECT_FALSE(render(b.font, 0x60).found && !render(b.font, 0x60).placeholder);
    }
}

// Every glyph of a font on a grid, 16 a row, as white on black: a sheet to
// look at. Cells are the font's line high and its widest advance (+1) wide.
std::vector<uint8_t> glyph_sheet(const lv_font_t* font, int* width, int* height) {
    // Sorted so the sheet layout depends only on the set of code points, not on the list's order.
    std::vector<uint32_t> cps = dova_code_points();
    std::sort(cps.begin(), cps.end());
    int cell_w = 1;
    // One column wider than the widest advance, so neighbouring glyphs never touch.
    for(uint32_t cp : cps) cell_w = std::max(cell_w, render(font, cp).adv + 1);
    int cell_h = font->line_height + 1;
    int cols = 16;
    // Rounds up: 237 glyphs in rows of 16 give 15 rows.
    int rows = (int)(cps.size() + cols - 1) / cols;
    *width = cols * cell_w;
    *height = rows * cell_h;
    std::vector<uint8_t> px((size_t)*width * *height, 0);
    for(size_t i = 0; i < cps.size(); i++) {
        Rendered r = render(font, cps[i]);
        int left = (int)(i % cols) * cell_w + r.x;
        int top = (int)(i / cols) * cell_h + (font->line_height - font->base_line) - (r.y + r.h);
        for(int y = 0; y < r.h; y++)
            for(int x = 0; x < r.w; x++) {
                int X = left + x, Y = top + y;
                // Pixels that fall outside the sheet are dropped.
                if(X >= 0 && X < *width && Y >= 0 && Y < *height) px[(size_t)Y * *width + X] = r.pixels[y * r.w + x];
            }
    }
    return px;
}

// Writes 8-bit grey with tightly packed rows (row stride 0 means w bytes a row).
bool write_grey_png(const std::string& path, const std::vector<uint8_t>& px, int w, int h) {
    png_image image;
    memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    image.width = (png_uint_32)w;
    image.height = (png_uint_32)h;
    image.format = PNG_FORMAT_GRAY;
    return png_image_write_to_file(&image, path.c_str(), 0, px.data(), 0, nullptr) != 0;
}

bool read_grey_png(const std::string& path, std::vector<uint8_t>* px, int* w, int* h) {
    png_image image;
    memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if(!png_image_begin_read_from_file(&image, path.c_str())) return false;
    // Set after the header is read, so the library converts the file to 8-bit grey whatever its
    // stored format.
    image.format = PNG_FORMAT_GRAY;
    *w = (int)image.width;
    *h = (int)image.height;
    px->assign(PNG_IMAGE_SIZE(image), 0);
    return png_image_finish_read(&image, nullptr, px->data(), 0, nullptr) != 0;
}

// What a person sees of each baked font (the references were looked at: the
// misc-fixed shapes, Latin, Cyrillic and the symbols, crisp, each glyph
// inside its cell; the rouble sign a P with a bar; U+FF0F a plain solidus).
TEST_F(Fonts, GlyphSheetsMatchTheReferences) {
    std::string shots = std::string(GUI_SHOTS_DIR);
    // The result of mkdir is not checked; the write below fails if the directory is not there.
    mkdir(shots.c_str(), 0755);
    for(const Baked& b : baked) {
        SCOPED_TRACE(b.name);
        int w = 0, h = 0;
        std::vector<uint8_t> px = glyph_sheet(b.font, &w, &h);
        std::string name = std::string("glyphs_") + b.name + ".png";
        ASSERT_TRUE(write_grey_png(shots + "/" + name, px, w, h));
        std::string ref = std::string(GUI_REF_DIR) + "/" + name;
        const char* update = getenv("GUI_UPDATE_REFS");
        // With GUI_UPDATE_REFS=1 the reference is overwritten first, so the comparison that
        // follows matches by construction.
        if(update && strcmp(update, "1") == 0) write_grey_png(ref, px, w, h);
        std::vector<uint8_t> want;
        int rw = 0, rh = 0;
        ASSERT_TRUE(read_grey_png(ref, &want, &rw, &rh)) << "no reference " << ref;
        // Sizes are checked first, so the byte comparison only runs on sheets of the same shape.
        ASSERT_EQ(rw, w);
        ASSERT_EQ(rh, h);
        EXPECT_TRUE(want == px) << "differs from " << ref << " (see " << shots << "/" << name << ")";
    }
}

TEST_F(Fonts, BakedFontsGrowWithTheirSize) {
    // the capital H: 5, 7 and 9 pixels high
    EXPECT_EQ(render(&lv_font_dova_regular_5, 'H').h, 5);
    EXPECT_EQ(render(&lv_font_dova_regular_7, 'H').h, 7);
    EXPECT_EQ(render(&lv_font_dova_regular_9, 'H').h, 9);
}

std::string font_file(const char* name) {
    return std::string(TARVELO_FONTS_DIR) + "/" + name + ".font";
}

TEST_F(Fonts, GeneratedFilesLoadWithTheSameGlyphsAsTheBakedFonts) {
    media_test::HostDrive drive;
    // Host files are reached through the graphics library's file system as drive H, hence the "H:"
    // prefix.
    drive.install('H');
    for(const Baked& b : baked) {
        SCOPED_TRACE(b.name);
        std::string path = "H:" + font_file(b.name);
        lv_font_t* loaded = lv_binfont_create(path.c_str());
        ASSERT_NE(loaded, nullptr) << LogRecorder::text();
        EXPECT_EQ(loaded->line_height, b.line_height);
        EXPECT_EQ(loaded->base_line, b.base_line);
        int compared = 0;
        for(uint32_t cp : dova_code_points()) {
            Rendered want = render(b.font, cp);
            Rendered got = render(loaded, cp);
            // Same metrics and pixels as the baked font, through Rendered's equality.
            EXPECT_TRUE(got == want) << hex(cp) << ": loaded " << got.w << "x" << got.h << "@" << got.x << ","
                                     << got.y << " adv " << got.adv << ", baked " << want.w << "x" << want.h
                                     << "@" << want.x << "," << want.y << " adv " << want.adv;
            compared++;
        }
        // Every code point of the list was compared.
        EXPECT_EQ(compared, 237);
        lv_binfont_destroy(loaded);
    }
}

TEST_F(Fonts, FilesWithoutABakedTwinCoverEveryCodePoint) {
    media_test::HostDrive drive;
    drive.install('H');
    struct {
        const char* name;
        int line_height;
        // Height of the capital H.
        int cap_height;
    } files[] = {{"dova_regular_14", 20, 13}, {"dova_bold_10", 14, 10}};
    for(const auto& f : files) {
        SCOPED_TRACE(f.name);
        std::string path = "H:" + font_file(f.name);
        lv_font_t* font = lv_binfont_create(path.c_str());
        ASSERT_NE(font, nullptr) << LogRecorder::text();
        EXPECT_EQ(font->line_height, f.line_height);
        EXPECT_EQ(render(font, 'H').h, f.cap_height);
        for(uint32_t cp : dova_code_points()) {
            Rendered r = render(font, cp);
            EXPECT_TRUE(r.found && !r.placeholder) << hex(cp);
            if(!is_blank(cp)) {
                EXPECT_GT(r.ink, 0) << hex(cp);
            }
        }
        lv_binfont_destroy(font);
    }
}

TEST_F(Fonts, ACompressedFileIsRefusedWithTheLibrarysMessage) {
    Bytes data = media_test::read_host_file(font_file("dova_regular_9"));
    // Long enough that the byte at offset 41 lies inside the data.
    ASSERT_GT(data.size(), 48u);
    // head table: 8 bytes of length and tag, then compression_id at 33
    ASSERT_EQ(std::string(data.begin() + 4, data.begin() + 8), "head");
    // The unmodified file is uncompressed; setting the field to 1 marks it compressed without
    // changing anything else.
    ASSERT_EQ(data[8 + 33], 0);
    data[8 + 33] = 1;
    media_test::MemDrive drive;
    // Served from memory as "/f.font" on drive M.
    drive.files["/f.font"] = data;
    drive.install('M', 0);
    EXPECT_EQ(lv_binfont_create("M:/f.font"), nullptr);
    EXPECT_TRUE(LogRecorder::has("Compressed fonts is used but LV_USE_FONT_COMPRESSED is not enabled in lv_conf.h"))
        << LogRecorder::text();
}

// A fuzz finding: a full character map without entries used to leave its
// offset list null and have the loader copy zero bytes to it.
TEST_F(Fonts, AFullCharacterMapWithoutEntriesIsRefused) {
    // A stored input whose character map is full but has no entries must be refused, with the cmap
    // message.
    Bytes data = media_test::read_host_file(std::string(LVGL_MEDIA_TEST_DIR) + "/regressions/font/empty_full_cmap");
    ASSERT_FALSE(data.empty());
    media_test::MemDrive drive;
    drive.files["/f.font"] = data;
    drive.install('M', 0);
    EXPECT_EQ(lv_binfont_create("M:/f.font"), nullptr);
    EXPECT_TRUE(LogRecorder::has("Font file: bad \"cmap\" table")) << LogRecorder::text();
}

// tarvelo-pkg font as a user runs it.
int run(const std::string& cmd, std::string* out) {
    // Stderr is merged into the output, so error lines are captured. The return value is the exit
    // status, or -1 if the process did not exit normally.
    std::string full = cmd + " 2>&1";
    FILE* p = popen(full.c_str(), "r");
    char buf[512];
    out->clear();
    while(fgets(buf, sizeof(buf), p)) *out += buf;
    int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(FontTool, BadInputGivesOneLineAndStatusOne) {
    std::string tool = TARVELO_FONTGEN;
    std::string out;
    std::string tmp = testing::TempDir() + "/fonttool";
    mkdir(tmp.c_str(), 0700);
    // A BDF holding only its first line, so its header has no FONT_ASCENT.
    media_test::Bytes bad_bdf = {'S', 'T', 'A', 'R', 'T', 'F', 'O', 'N', 'T', '\n'};
    FILE* f = fopen((tmp + "/bad.bdf").c_str(), "wb");
    fwrite(bad_bdf.data(), 1, bad_bdf.size(), f);
    fclose(f);
    struct {
        std::string args;
        std::string message;
    } cases[] = {
        {"font " + tmp + "/x.font --bdf " + tmp + "/none.bdf --range 0x41 --line-height 9 --base-line 2",
         "none.bdf: cannot be read"},
        {"font " + tmp + "/x.font --bdf " + tmp + "/bad.bdf --range 0x41 --line-height 9 --base-line 2",
         "no FONT_ASCENT"},
        {"font " + tmp + "/x.font --bdf " + tmp + "/bad.bdf --range 0x41-0x20 --line-height 9 --base-line 2",
         "bad range"},
        {"font " + tmp + "/x.txt --bdf " + tmp + "/bad.bdf --range 0x41 --line-height 9 --base-line 2",
         "must end in .font or .cpp"},
    };
    for(const auto& c : cases) {
        EXPECT_EQ(run(tool + " " + c.args, &out), 1) << c.args;
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        // Exactly one line of output for each failure.
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    }
    // a code point no source has and none can be derived from
    std::string bdf = std::string(TARVELO_BDF_DIR) + "/6x13.bdf";
    // A code point the 6x13 source lacks must fail with a message naming it.
    EXPECT_EQ(run(tool + " font " + tmp + "/x.font --bdf " + bdf + " --range 0x4E00 --line-height 13 --base-line 2", &out),
              1);
    EXPECT_NE(out.find("no glyph for U+4E00"), std::string::npos) << out;
    // a glyph taller than the line
    EXPECT_EQ(run(tool + " font " + tmp + "/x.font --bdf " + bdf + " --range 0x41 --line-height 6 --base-line 2", &out), 1);
    EXPECT_NE(out.find("U+0041"), std::string::npos) << out;
}

} // namespace
