/**
 * Fonts beyond what the converter test covers: the character-map types and
 * both kerning layouts, in the compiled-in format and in binary files made
 * by a small independent writer here; fallback fonts, placeholders, tabs;
 * the built-in default font against the converter's binary of the same
 * glyphs; damaged font files.
 */
#include <sys/stat.h>

#include <cstdlib>

#include "media_support.h"

using namespace media_test;

namespace {

/* Bits, most significant first. */
struct BitWriter {
    // A new zero byte is pushed whenever bits reaches a byte boundary. bits % 8 is therefore the
    // position inside out.back(), and unused low bits of the last byte stay 0.
    Bytes out;
    uint32_t bits = 0;
    // Writes the low n bits of value, highest first. For example, put(5, 3) then put(1, 2) writes
    // 10101 and gives the byte 0xA8.
    void put(uint32_t value, uint32_t n) {
        for(uint32_t i = n; i-- > 0;) {
            if(bits % 8 == 0) out.push_back(0);
            if((value >> i) & 1) out.back() |= (uint8_t)(0x80 >> (bits % 8));
            bits++;
        }
    }
};

// Little-endian, like every multi-byte field of the font file written here.
void put16(Bytes& b, uint32_t v) { b.insert(b.end(), {(uint8_t)v, (uint8_t)(v >> 8)}); }
void put32(Bytes& b, uint32_t v) { b.insert(b.end(), {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)}); }

// The length counts the table's own 8-byte header, so a 4-byte body gives a length of 12.
Bytes table(const char* tag, const Bytes& body) {
    Bytes t;
    put32(t, (uint32_t)body.size() + 8);
    t.insert(t.end(), tag, tag + 4);
    t.insert(t.end(), body.begin(), body.end());
    return t;
}

/* level of pixel (x, y) of glyph `id` */
uint32_t level_of(uint32_t id, uint32_t x, uint32_t y, uint32_t max) {
    // Levels cycle through 0..max, so every pixel has a value the test can recompute. At 2 bpp,
    // row 0 of glyph 1 is 1, 2, 3.
    return (x + y * 2 + id) % (max + 1);
}
// Odd ids are 3 pixels wide and even ids 2, so rows of both widths, some not ending on a byte
// boundary, are decoded.
uint32_t width_of(uint32_t id) { return 2 + id % 2; }
const uint32_t kGlyphH = 3;
const uint32_t kGlyphs = 6; /* id 0 reserved */
const uint32_t kAdv16 = 104;  /* 6.5 pixels */

/*
 * A font file of 5 glyphs reached through one character map of each type:
 *   'A'-'C'  format 0 tiny  -> 1, 2, 3
 *   U+0100, U+0105 sparse tiny -> 4, 5
 *   'a'-'d'  format 0 full  -> 3, 2, 1, 2
 *   U+2000, U+2010 sparse full -> 5, 4
 * kerning (in 1/16 pixels): glyph 1 before 2: -8; glyph 2 before 3: +5.
 */
Bytes make_font_file(uint32_t bpp, int kern_format, bool compressed = false) {
    Bytes head;
    put32(head, 1);           /* version */
    put16(head, 4);           /* tables */
    put16(head, 10);          /* size */
    put16(head, 9);           /* ascent */
    put16(head, (uint16_t)-3); /* descent */
    put16(head, 8);
    put16(head, (uint16_t)-2);
    put16(head, 1);
    put16(head, (uint16_t)-3);
    put16(head, 9);
    put16(head, 0);           /* default advance */
    put16(head, 16);          /* kerning scale 1.0 */
    // A 32-bit loca matches the put32 entries below, and 8-bit glyph ids match the one-byte ids of
    // kerning format 0.
    head.push_back(1);        /* 32-bit loca */
    head.push_back(0);        /* 8-bit glyph ids */
    head.push_back(1);        /* advance with 4 fraction bits */
    head.push_back((uint8_t)bpp);
    // A 5-bit x/y field is signed, and a 5-bit width/height field is unsigned. The 8-bit advance
    // with 4 fraction bits holds 104 as 6.5 px. The glyph writer below uses these same widths.
    head.push_back(5);        /* xy bits */
    head.push_back(5);        /* wh bits */
    head.push_back(8);        /* advance bits */
    head.push_back(compressed ? 1 : 0);
    head.push_back(0);        /* subpixels */
    head.push_back(0);
    put16(head, (uint16_t)-2); /* underline position */
    put16(head, 1);            /* underline thickness */

    // type is the map format as listed above: 0 is format 0 full, 1 sparse full, 2 format 0 tiny
    // and 3 sparse tiny. unicode holds code offsets from start for the sparse types, ofs8 the
    // glyph id offsets for format 0 full, and ofs16 those for sparse full.
    struct Sub {
        uint32_t start, length, gid_start, type;
        std::vector<uint16_t> unicode;
        Bytes ofs8;
        std::vector<uint16_t> ofs16;
    };
    std::vector<Sub> subs = {{'A', 3, 1, 2, {}, {}, {}},
                             {0x100, 6, 4, 3, {0, 5}, {}, {}},
                             {'a', 4, 1, 0, {}, {2, 1, 0, 1}, {}},
                             {0x2000, 17, 4, 1, {0, 0x10}, {}, {1, 0}}};
    Bytes cmap;
    put32(cmap, (uint32_t)subs.size());
    // Data offsets count from the table start, including its 8-byte header. That header, a 4-byte
    // count and 16-byte entries give 12 + 16 * 4 = 76 for the first data.
    uint32_t data_at = 12 + 16 * (uint32_t)subs.size();
    Bytes data;
    for(const Sub& s : subs) {
        uint32_t entries = s.type == 0 ? (uint32_t)s.ofs8.size() : (uint32_t)s.unicode.size();
        // Tiny format 0 carries no data, so its offset is 0 and its entry count is the range
        // length.
        if(s.type == 2) entries = s.length;
        put32(cmap, s.type == 2 ? 0 : data_at + (uint32_t)data.size());
        put32(cmap, s.start);
        put16(cmap, s.length);
        put16(cmap, s.gid_start);
        put16(cmap, entries);
        cmap.push_back((uint8_t)s.type);
        cmap.push_back(0);
        for(uint16_t u : s.unicode) put16(data, u);
        data.insert(data.end(), s.ofs8.begin(), s.ofs8.end());
        for(uint16_t o : s.ofs16) put16(data, o);
        // Keeps each sub's data an even size, so the next sub's 16-bit arrays start on a 2-byte
        // boundary.
        if(data.size() % 2) data.push_back(0);
    }
    cmap.insert(cmap.end(), data.begin(), data.end());

    Bytes glyf;
    std::vector<uint32_t> loca;
    uint32_t max = (1u << bpp) - 1;
    for(uint32_t id = 0; id < kGlyphs; id++) {
        // Offsets are relative to the glyf table start, past its 8-byte header. Glyph 0 gets an
        // entry but no data, so it shares glyph 1's offset.
        loca.push_back(8 + (uint32_t)glyf.size());
        if(id == 0) continue;
        BitWriter w;
        w.put(kAdv16, 8);
        // For id 3, (0 - 1) & 0x1F = 31, which the signed 5-bit field reads as -1.
        w.put(((uint32_t)(id % 3) - 1) & 0x1F, 5); /* x: -1, 0, 1 */
        w.put((uint32_t)(-(int32_t)(id % 2)) & 0x1F, 5);   /* y: 0 or -1 */
        w.put(width_of(id), 5);
        w.put(kGlyphH, 5);
        for(uint32_t y = 0; y < kGlyphH; y++)
            for(uint32_t x = 0; x < width_of(id); x++) w.put(level_of(id, x, y, max), bpp);
        // Each glyph uses a fresh BitWriter, so every glyph starts on a byte boundary.
        glyf.insert(glyf.end(), w.out.begin(), w.out.end());
    }
    Bytes loca_body;
    put32(loca_body, (uint32_t)loca.size());
    for(uint32_t o : loca) put32(loca_body, o);

    Bytes kern;
    // Format byte followed by 3 padding bytes.
    kern.insert(kern.end(), {(uint8_t)kern_format, 0, 0, 0});
    if(kern_format == 0) {
        // Format 0 holds the pair count, then the left and right ids of each pair as bytes (1,2
        // and 2,3), then one signed value per pair.
        put32(kern, 2);
        kern.insert(kern.end(), {1, 2, 2, 3});
        kern.insert(kern.end(), {(uint8_t)-8, 5});
    } else {
        put16(kern, kGlyphs);
        kern.push_back(2); /* left classes */
        kern.push_back(2); /* right classes */
        // One class per glyph id 0..5 for each side, followed by a left-by-right value matrix in
        // row order. Class pair (1,1) gets -8 and (2,2) gets +5.
        kern.insert(kern.end(), {0, 1, 2, 0, 0, 0});  /* left: glyph 1 -> 1, 2 -> 2 */
        kern.insert(kern.end(), {0, 0, 1, 2, 0, 0});  /* right: glyph 2 -> 1, 3 -> 2 */
        kern.insert(kern.end(), {(uint8_t)-8, 0, 0, 5});
    }

    // The kern table is written last, so the file cut at its start is still complete without
    // kerning, which the damaged-file test relies on.
    Bytes file = table("head", head);
    for(const Bytes& t : {table("cmap", cmap), table("loca", loca_body), table("glyf", glyf), table("kern", kern)})
        file.insert(file.end(), t.begin(), t.end());
    return file;
}

class Fonts : public LvglTest {
  protected:
    MemDrive drive;
    void SetUp() override {
        LvglTest::SetUp();
        // Each test gets drive 'C' with a 5120-byte cache size.
        drive.install('C', 5120);
    }
};

// Checks one code point against what make_font_file stored for glyph id, recomputing the metrics
// and each pixel as level * 255 / max. For example, level 2 at 2 bpp gives 170.
void expect_glyph(const lv_font_t* font, uint32_t code, uint32_t id, uint32_t bpp) {
    SCOPED_TRACE(::testing::Message() << "U+" << std::hex << code);
    lv_font_glyph_dsc_t g;
    ASSERT_TRUE(lv_font_get_glyph_dsc(font, &g, code, 0));
    // Equal to font shows that no fallback font supplied the glyph.
    EXPECT_EQ(g.resolved_font, font);
    EXPECT_EQ(g.box_w, width_of(id));
    EXPECT_EQ(g.box_h, kGlyphH);
    EXPECT_EQ(g.ofs_x, (int)(id % 3) - 1);
    EXPECT_EQ(g.ofs_y, -(int)(id % 2));
    EXPECT_EQ(g.adv_w, 7); /* 6.5 rounds up */
    // An 8x8 buffer holds the largest glyph (3x3), and pixels are read through its stride.
    lv_draw_buf_t* buf = lv_draw_buf_create(8, 8, LV_COLOR_FORMAT_A8, 0);
    ASSERT_EQ(lv_font_get_glyph_bitmap(&g, buf), buf);
    uint32_t max = (1u << bpp) - 1;
    for(uint32_t y = 0; y < kGlyphH; y++)
        for(uint32_t x = 0; x < width_of(id); x++)
            EXPECT_EQ(buf->data[y * buf->header.stride + x], level_of(id, x, y, max) * 255 / max) << x << "," << y;
    lv_draw_buf_destroy(buf);
}

TEST_F(Fonts, BinaryFileWithEveryMapTypeAndKerningLayout) {
    for(uint32_t bpp : {1u, 2u, 4u, 8u})
        for(int kern_format : {0, 3}) {
            SCOPED_TRACE(::testing::Message() << "bpp " << bpp << " kern " << kern_format);
            // Each of the 8 files (4 depths times 2 kerning layouts) replaces the previous one
            // under the same path.
            drive.files["/f.font"] = make_font_file(bpp, kern_format);
            lv_font_t* font = lv_binfont_create("C:/f.font");
            ASSERT_NE(font, nullptr) << LogRecorder::text();
            // 12 = ascent 9 - descent -3, and the base line is -descent.
            EXPECT_EQ(lv_font_get_line_height(font), 12);
            EXPECT_EQ(font->base_line, 3);
            EXPECT_EQ(font->underline_position, -2);
            EXPECT_EQ(font->underline_thickness, 1);
            const std::pair<uint32_t, uint32_t> map[] = {{'A', 1},    {'B', 2},    {'C', 3},    {0x100, 4},
                                                         {0x105, 5},  {'a', 3},    {'b', 2},    {'c', 1},
                                                         {'d', 2},    {0x2000, 5}, {0x2010, 4}};
            for(auto [code, id] : map) expect_glyph(font, code, id, bpp);
            lv_font_glyph_dsc_t g;
            // These cover a code before 'A', one past 'C', a hole in each sparse map, one past the
            // 17-code sparse range and one beyond every map.
            for(uint32_t missing : {0x40u, 0x44u, 0x101u, 0x2001u, 0x2011u, 0x10000u})
                EXPECT_FALSE(lv_font_get_glyph_dsc(font, &g, missing, 0)) << missing;

            /* kerning: 6.5 - 0.5 = 6 before the pair's right glyph; 6.5 + 5/16 = 6.8 -> 7 */
            EXPECT_EQ(lv_font_get_glyph_width(font, 'A', 'B'), 6);
            // Through format 0 full, 'c' maps to glyph 1 and 'b' to glyph 2.
            EXPECT_EQ(lv_font_get_glyph_width(font, 'c', 'b'), 6); /* same glyphs through another map */
            EXPECT_EQ(lv_font_get_glyph_width(font, 'B', 'A'), 7);
            lv_font_set_kerning(font, LV_FONT_KERNING_NONE);
            EXPECT_EQ(lv_font_get_glyph_width(font, 'A', 'B'), 7);
            lv_binfont_destroy(font);
        }
}

TEST_F(Fonts, DamagedFontFilesGiveNullNeverACrash) {
    Bytes good = make_font_file(4, 3);
    drive.files["/f.font"] = good;
    lv_font_t* font = lv_binfont_create("C:/f.font");
    ASSERT_NE(font, nullptr);
    lv_binfont_destroy(font);
    /* where the optional kerning table starts: a file cut there is a font without kerning */
    size_t kern_at = 0;
    // Walks tables by the low 16 bits of each length, since every table here is smaller than 64
    // KB. The tag sits 4 bytes after each table start.
    while(kern_at < good.size() && memcmp(&good[kern_at + 4], "kern", 4) != 0)
        kern_at += good[kern_at] | (good[kern_at + 1] << 8);
    // Every prefix from 0 bytes up must fail, except the one that ends right before the kern
    // table.
    for(size_t len = 0; len < good.size(); len++) {
        drive.files["/f.font"] = Bytes(good.begin(), good.begin() + len);
        lv_font_t* cut = lv_binfont_create("C:/f.font");
        if(len == kern_at) {
            ASSERT_NE(cut, nullptr);
            // Without kerning, the pair gets the whole 6.5 px, rounded to 7.
            EXPECT_EQ(lv_font_get_glyph_width(cut, 'A', 'B'), 7);
            lv_binfont_destroy(cut);
            continue;
        }
        EXPECT_EQ(cut, nullptr) << "cut at " << len;
    }
    /* every byte replaced by values that break lengths, counts and ids */
    for(size_t at = 0; at < good.size(); at++)
        for(uint8_t v : {0x00, 0x7F, 0x80, 0xFF}) {
            Bytes bad = good;
            bad[at] = v;
            drive.files["/f.font"] = bad;
            lv_font_t* f = lv_binfont_create("C:/f.font");
            if(f == nullptr) continue;
            /* whatever loaded must be usable */
            lv_draw_buf_t* buf = lv_draw_buf_create(255, 255, LV_COLOR_FORMAT_A8, 0);
            for(uint32_t code : {0x41u, 0x42u, 0x43u, 0x61u, 0x64u, 0x100u, 0x105u, 0x2000u, 0x2010u}) {
                lv_font_glyph_dsc_t g;
                // Passing 'B' as the next letter also runs the kerning lookup on the damaged
                // tables.
                if(lv_font_get_glyph_dsc(f, &g, code, 'B')) lv_font_get_glyph_bitmap(&g, buf);
            }
            lv_draw_buf_destroy(buf);
            lv_binfont_destroy(f);
        }
    EXPECT_EQ(lv_binfont_create("C:/missing.font"), nullptr);
}

TEST_F(Fonts, CompressedFlagInAHandMadeFileIsRefused) {
    // Same file as a good one except the compression byte in head.
    drive.files["/f.font"] = make_font_file(4, 0, true);
    EXPECT_EQ(lv_binfont_create("C:/f.font"), nullptr);
    EXPECT_TRUE(LogRecorder::has("Compressed fonts is used but LV_USE_FONT_COMPRESSED is not enabled in lv_conf.h"));
}

/* compiled-in format */
const uint8_t kBitmap[] = {0xF0, 0x0F}; /* 2 x 4 glyph at 2 bpp: 3,3,0,0 / 0,0,3,3 */
const lv_font_fmt_txt_glyph_dsc_t kGlyphDsc[] = {
    {0, 0, 0, 0, 0, 0},
    {0, 80, 2, 4, 0, 1},  /* 'x': 5 px */
    {0, 40, 2, 4, 1, 0},  /* 'y': 2.5 px */
};
// Range 'x'..'y' starting at glyph 1, with no list, maps 'x' to 1 and 'y' to 2.
const lv_font_fmt_txt_cmap_t kCmaps[] = {
    {'x', 2, 1, nullptr, nullptr, 0, LV_FONT_FMT_TXT_CMAP_FORMAT0_TINY},
};
// Pairs (1,2) and (2,1), with values -16 and +16.
const uint16_t kPairIds[] = {1, 2, 2, 1};
const int8_t kPairValues[] = {-16, 16};
const lv_font_fmt_txt_kern_pair_t kPairs = {kPairIds, kPairValues, 2, 1};
// A kerning scale of 32 doubles the pair values, since 16 is 1.0 in the file format above. The
// font has one cmap, 2 bpp and pair kerning rather than classes.
const lv_font_fmt_txt_dsc_t kFontDsc = {kBitmap, kGlyphDsc, kCmaps, &kPairs, 32, 1, 2, 0, 0};

TEST_F(Fonts, CompiledInFontWithFallbackPlaceholderAndTab) {
    lv_font_t small{};
    small.get_glyph_dsc = lv_font_get_glyph_dsc_fmt_txt;
    small.get_glyph_bitmap = lv_font_get_bitmap_fmt_txt;
    small.line_height = 6;
    small.base_line = 1;
    small.dsc = &kFontDsc;
    // Letters this font lacks are looked up in the built-in default font.
    small.fallback = lv_font_default();

    lv_font_glyph_dsc_t g;
    ASSERT_TRUE(lv_font_get_glyph_dsc(&small, &g, 'x', 0));
    EXPECT_EQ(g.adv_w, 5);
    EXPECT_EQ(g.format, LV_FONT_GLYPH_FORMAT_A2);
    lv_draw_buf_t* buf = lv_draw_buf_create(4, 4, LV_COLOR_FORMAT_A8, 0);
    ASSERT_EQ(lv_font_get_glyph_bitmap(&g, buf), buf);
    // 0xF0 is 11 11 00 00, so row 0 is 3,3 and row 1 is 0,0. 0x0F gives rows 2 and 3. Level 3 at 2
    // bpp expands to 255.
    const uint8_t expect[4][2] = {{255, 255}, {0, 0}, {0, 0}, {255, 255}};
    for(int y = 0; y < 4; y++)
        for(int x = 0; x < 2; x++) EXPECT_EQ(buf->data[y * buf->header.stride + x], expect[y][x]);
    /* a buffer too small for the glyph is refused, not overrun */
    lv_draw_buf_t* tiny = lv_draw_buf_create(1, 1, LV_COLOR_FORMAT_A8, 0);
    EXPECT_EQ(lv_font_get_glyph_bitmap(&g, tiny), nullptr);
    lv_draw_buf_destroy(tiny);
    lv_draw_buf_destroy(buf);

    /* pair kerning with 16-bit ids, scaled by 2: 5 - 2 = 3; 2.5 + 2 = 4.5 -> 5 */
    EXPECT_EQ(lv_font_get_glyph_width(&small, 'x', 'y'), 3);
    EXPECT_EQ(lv_font_get_glyph_width(&small, 'y', 'x'), 5);

    /* 'A' comes from the fallback (the default font) */
    ASSERT_TRUE(lv_font_get_glyph_dsc(&small, &g, 'A', 0));
    EXPECT_EQ(g.resolved_font, lv_font_default());
    /* a letter no font has: a placeholder box, none for control characters */
    EXPECT_FALSE(lv_font_get_glyph_dsc(&small, &g, 0x4E2D, 0));
    EXPECT_TRUE(g.is_placeholder);
    // The placeholder's height equals this font's line height of 6.
    EXPECT_EQ(g.box_h, 6);
    EXPECT_EQ(g.box_w, 3);
    EXPECT_FALSE(lv_font_get_glyph_dsc(&small, &g, '\n', 0));
    EXPECT_EQ(g.adv_w, 0);
    /* a tab is two spaces wide (rounded once, from 1/16 pixels) */
    int space = lv_font_get_glyph_width(lv_font_default(), ' ', 0);
    EXPECT_NEAR(lv_font_get_glyph_width(lv_font_default(), '\t', 0), 2 * space, 1);
    EXPECT_GT(lv_font_get_glyph_width(lv_font_default(), '\t', 0), space);
}

/* The built-in default font is what lv_font_conv makes of the same glyphs. */
TEST_F(Fonts, DefaultFontMatchesTheConvertersBinaryFont) {
    HostDrive host;
    host.install('H');
    const char* conv_env = getenv("TARVELO_LV_FONT_CONV");
    std::string conv = conv_env ? conv_env : "/opt/tarvelo-npm/node_modules/.bin/lv_font_conv";
    struct stat st;
    ASSERT_EQ(stat(conv.c_str(), &st), 0) << "lv_font_conv not found at " << conv << ": run tools/setup.sh";
    ASSERT_EQ(0, system("mkdir -p lvgl_media_fonts"));
    // Same size and depth as the default font (14 px, 4 bpp, uncompressed), covering ASCII and
    // 0xA0-0xFF.
    std::string cmd = conv +
                      " --size 14 --bpp 4 --format bin --no-compress --font "
                      "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf -r 0x20-0x7E -r 0xA0-0xFF "
                      "-o lvgl_media_fonts/default.bin >/dev/null 2>&1";
    ASSERT_EQ(0, system(cmd.c_str())) << cmd;
    lv_font_t* bin = lv_binfont_create("H:lvgl_media_fonts/default.bin");
    ASSERT_NE(bin, nullptr);
    const lv_font_t* def = lv_font_default();
    EXPECT_EQ(def->line_height, bin->line_height);
    EXPECT_EQ(def->base_line, bin->base_line);
    // Both buffers are cleared before each glyph, so the memcmp over data_size also compares the
    // bytes outside the glyph box.
    lv_draw_buf_t* a = lv_draw_buf_create(32, 32, LV_COLOR_FORMAT_A8, 0);
    lv_draw_buf_t* b = lv_draw_buf_create(32, 32, LV_COLOR_FORMAT_A8, 0);
    int glyphs = 0;
    for(uint32_t code = 0x20; code <= 0xFF; code++) {
        if(code > 0x7E && code < 0xA0) continue;
        lv_font_glyph_dsc_t ga, gb;
        ASSERT_TRUE(lv_font_get_glyph_dsc(def, &ga, code, 0)) << code;
        ASSERT_TRUE(lv_font_get_glyph_dsc(bin, &gb, code, 0)) << code;
        /* the compiled-in format keeps advances in 1/16 pixels and rounds
         * them when used; the binary file holds whole pixels */
        EXPECT_NEAR(ga.adv_w, gb.adv_w, 1);
        EXPECT_EQ(ga.box_w, gb.box_w);
        EXPECT_EQ(ga.box_h, gb.box_h);
        EXPECT_EQ(ga.ofs_x, gb.ofs_x);
        EXPECT_EQ(ga.ofs_y, gb.ofs_y);
        lv_draw_buf_clear(a, nullptr);
        lv_draw_buf_clear(b, nullptr);
        lv_font_get_glyph_bitmap(&ga, a);
        lv_font_get_glyph_bitmap(&gb, b);
        EXPECT_EQ(0, memcmp(a->data, b->data, a->data_size)) << "U+" << std::hex << code;
        glyphs++;
    }
    // 95 codes from 0x20 to 0x7E plus 96 codes from 0xA0 to 0xFF.
    EXPECT_EQ(glyphs, 95 + 96);
    lv_draw_buf_destroy(a);
    lv_draw_buf_destroy(b);
    lv_binfont_destroy(bin);
}

} // namespace
