// Basic types of the graphics library: areas and alignment, coordinates,
// colours and colour formats, the allocator, draw buffers, log and assert.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lv_host_heap.h"
#include "lvgl.h"

namespace {

// The base is 40 x 20 and the area is 10 x 4. The offset (1,-1) is added to each expected corner.
// TOP_MID gives x = 100 + (40-10)/2 = 115, BOTTOM gives y = 69 - 4 + 1 = 66, LEFT_MID gives y = 50
// + (20-4)/2 = 58, OUT_TOP gives y = 50 - 4 = 46, and OUT_LEFT gives x = 100 - 10 = 90.
TEST(LvglArea, AlignPlacesAreaInsideAndOutsideBase)
{
    struct Case {
        lv_align_t align;
        int32_t x1, y1; // expected top-left of a 10 x 4 area on base (100,50)-(139,69)
    };
    const Case cases[] = {
        {LV_ALIGN_TOP_LEFT, 100, 50},         {LV_ALIGN_TOP_MID, 115, 50},
        {LV_ALIGN_TOP_RIGHT, 130, 50},        {LV_ALIGN_BOTTOM_LEFT, 100, 66},
        {LV_ALIGN_BOTTOM_MID, 115, 66},       {LV_ALIGN_BOTTOM_RIGHT, 130, 66},
        {LV_ALIGN_LEFT_MID, 100, 58},         {LV_ALIGN_RIGHT_MID, 130, 58},
        {LV_ALIGN_CENTER, 115, 58},           {LV_ALIGN_OUT_TOP_LEFT, 100, 46},
        {LV_ALIGN_OUT_TOP_MID, 115, 46},      {LV_ALIGN_OUT_TOP_RIGHT, 130, 46},
        {LV_ALIGN_OUT_BOTTOM_LEFT, 100, 70},  {LV_ALIGN_OUT_BOTTOM_MID, 115, 70},
        {LV_ALIGN_OUT_BOTTOM_RIGHT, 130, 70}, {LV_ALIGN_OUT_LEFT_TOP, 90, 50},
        {LV_ALIGN_OUT_LEFT_MID, 90, 58},      {LV_ALIGN_OUT_LEFT_BOTTOM, 90, 66},
        {LV_ALIGN_OUT_RIGHT_TOP, 140, 50},    {LV_ALIGN_OUT_RIGHT_MID, 140, 58},
        {LV_ALIGN_OUT_RIGHT_BOTTOM, 140, 66},
    };
    const lv_area_t base = {100, 50, 139, 69};
    for(const Case& c : cases) {
        lv_area_t a = {0, 0, 9, 3};
        lv_area_align(&base, &a, c.align, 1, -1);
        EXPECT_EQ(a.x1, c.x1 + 1) << "align " << c.align;
        EXPECT_EQ(a.y1, c.y1 - 1) << "align " << c.align;
        EXPECT_EQ(lv_area_get_width(&a), 10);
        EXPECT_EQ(lv_area_get_height(&a), 4);
    }
}

// c starts at x 10, one pixel right of a's x2 of 9, so the two do not meet, and the join is their
// bounding box. An area whose x2 is below its x1 has size 0.
TEST(LvglArea, IntersectJoinAndRoundedContainment)
{
    lv_area_t a = {0, 0, 9, 9};
    lv_area_t b = {5, 5, 14, 14};
    lv_area_t r;
    ASSERT_TRUE(lv_area_intersect(&r, &a, &b));
    EXPECT_TRUE((r.x1 == 5 && r.y1 == 5 && r.x2 == 9 && r.y2 == 9));
    lv_area_t c = {10, 0, 12, 3};
    EXPECT_FALSE(lv_area_intersect(&r, &a, &c));
    lv_area_join(&r, &a, &c);
    EXPECT_TRUE((r.x1 == 0 && r.x2 == 12 && r.y2 == 9));
    EXPECT_EQ(lv_area_get_size(&a), 100u);
    lv_area_t empty = {5, 5, 4, 5};
    EXPECT_EQ(lv_area_get_size(&empty), 0u);
    // a corner pixel is outside a rounded area, the middle of an edge is inside
    lv_point_t corner = {0, 0};
    lv_point_t edge = {5, 0};
    EXPECT_FALSE(lv_area_is_point_on(&a, &corner, 4));
    EXPECT_TRUE(lv_area_is_point_on(&a, &edge, 4));
    EXPECT_TRUE(lv_area_is_point_on(&a, &corner, 0));
}

// Percentages are encoded as special values that keep their sign. LV_SIZE_CONTENT is special but
// is not a percentage, and plain numbers, negative ones included, are pixels.
TEST(LvglCoord, PercentAndContentAreSpecialValues)
{
    EXPECT_TRUE(LV_COORD_IS_PCT(LV_PCT(50)));
    EXPECT_EQ(LV_COORD_GET_PCT(LV_PCT(50)), 50);
    EXPECT_EQ(LV_COORD_GET_PCT(LV_PCT(-20)), -20);
    EXPECT_EQ(LV_COORD_GET_PCT(LV_PCT(0)), 0);
    EXPECT_FALSE(LV_COORD_IS_PCT(LV_SIZE_CONTENT));
    EXPECT_TRUE(LV_COORD_IS_SPEC(LV_SIZE_CONTENT));
    EXPECT_TRUE(LV_COORD_IS_PX(-5));
    EXPECT_TRUE(LV_COORD_IS_PX(1000));
    EXPECT_FALSE(LV_COORD_IS_PCT(100));
}

// Indexed formats count as having alpha. RGB888 is native because lv_conf sets LV_COLOR_DEPTH to
// 24.
TEST(LvglColor, FormatCodesAndSizes)
{
    // the codes are those stored in image file headers
    struct Case {
        lv_color_format_t cf;
        int code, bpp;
        bool alpha;
    };
    const Case cases[] = {
        {LV_COLOR_FORMAT_L8, 6, 8, false},        {LV_COLOR_FORMAT_I1, 7, 1, true},
        {LV_COLOR_FORMAT_I2, 8, 2, true},         {LV_COLOR_FORMAT_I4, 9, 4, true},
        {LV_COLOR_FORMAT_I8, 10, 8, true},        {LV_COLOR_FORMAT_A1, 11, 1, true},
        {LV_COLOR_FORMAT_A2, 12, 2, true},        {LV_COLOR_FORMAT_A4, 13, 4, true},
        {LV_COLOR_FORMAT_A8, 14, 8, true},        {LV_COLOR_FORMAT_RGB888, 15, 24, false},
        {LV_COLOR_FORMAT_ARGB8888, 16, 32, true}, {LV_COLOR_FORMAT_XRGB8888, 17, 32, false},
        {LV_COLOR_FORMAT_RGB565, 18, 16, false},  {LV_COLOR_FORMAT_ARGB8565, 19, 24, true},
        {LV_COLOR_FORMAT_RGB565A8, 20, 16, true},
    };
    for(const Case& c : cases) {
        EXPECT_EQ((int)c.cf, c.code);
        EXPECT_EQ(lv_color_format_get_bpp(c.cf), c.bpp) << c.code;
        EXPECT_EQ(lv_color_format_has_alpha(c.cf), c.alpha) << c.code;
    }
    EXPECT_EQ(LV_COLOR_FORMAT_NATIVE, LV_COLOR_FORMAT_RGB888);
    EXPECT_EQ(sizeof(lv_color_t), 3u);
    EXPECT_EQ(sizeof(lv_color32_t), 4u);
    EXPECT_EQ(sizeof(lv_image_header_t), 12u);
}

TEST(LvglColor, HexMixAndLuminance)
{
    lv_color_t c = lv_color_hex(0x123456);
    EXPECT_EQ(c.red, 0x12);
    EXPECT_EQ(c.green, 0x34);
    EXPECT_EQ(c.blue, 0x56);
    // hex3 doubles each digit, so F80 becomes FF8800. A mix ratio of 255 yields the first colour,
    // 0 yields the second, and 128 between white and black gives 128.
    EXPECT_TRUE(lv_color_eq(lv_color_hex3(0xF80), lv_color_hex(0xFF8800)));
    EXPECT_TRUE(lv_color_eq(lv_color_mix(lv_color_white(), lv_color_black(), 255), lv_color_white()));
    EXPECT_TRUE(lv_color_eq(lv_color_mix(lv_color_white(), lv_color_black(), 0), lv_color_black()));
    EXPECT_EQ(lv_color_mix(lv_color_white(), lv_color_black(), 128).red, 128);
    EXPECT_EQ(lv_color_luminance(lv_color_white()), 255);
    EXPECT_EQ(lv_color_luminance(lv_color_black()), 0);
    // green looks brighter than blue at the same level
    EXPECT_GT(lv_color_luminance(lv_color_hex(0x00FF00)), lv_color_luminance(lv_color_hex(0x0000FF)));
}

TEST(LvglMem, ZeroSizeReallocAndStrdup)
{
    size_t before = lv_host_heap_bytes_in_use();
    // A zero-byte request still returns a non-null pointer, and freeing that pointer leaves the
    // heap count unchanged.
    void* zero = lv_malloc(0);
    EXPECT_NE(zero, nullptr);
    lv_free(zero); // must not reach the heap
    EXPECT_EQ(lv_host_heap_bytes_in_use(), before);

    auto* p = static_cast<uint8_t*>(lv_malloc_zeroed(16));
    for(int i = 0; i < 16; i++) EXPECT_EQ(p[i], 0);
    p[15] = 7;
    p = static_cast<uint8_t*>(lv_realloc(p, 64));
    EXPECT_EQ(p[15], 7);
    // The heap count grows by exactly the 64 bytes requested, and the realloc kept the old
    // contents.
    EXPECT_EQ(lv_host_heap_bytes_in_use(), before + 64);
    lv_free(p);
    char* s = lv_strdup("swdraw");
    EXPECT_STREQ(s, "swdraw");
    lv_free(s);
    EXPECT_EQ(lv_host_heap_bytes_in_use(), before);
}

// The stride is rounded up to whole bytes: 9 pixels of I1 need 2 bytes and 3 pixels of A4 need 2.
// The palette comes first, at 4 bytes per entry: 2 entries for I1 is 8 bytes, 16 for I4 is 64, and
// 256 for I8 is 1024. So row 2 begins after the palette.
TEST(LvglDrawBuf, StrideSizeAndPixelAddress)
{
    struct Case {
        lv_color_format_t cf;
        uint32_t w, stride, palette;
    };
    const Case cases[] = {
        {LV_COLOR_FORMAT_RGB888, 72, 216, 0}, {LV_COLOR_FORMAT_L8, 160, 160, 0},
        {LV_COLOR_FORMAT_I1, 9, 2, 8},        {LV_COLOR_FORMAT_I4, 8, 4, 64},
        {LV_COLOR_FORMAT_I8, 3, 3, 1024},     {LV_COLOR_FORMAT_ARGB8888, 5, 20, 0},
        {LV_COLOR_FORMAT_A4, 3, 2, 0},        {LV_COLOR_FORMAT_RGB565, 3, 6, 0},
    };
    for(const Case& c : cases) {
        lv_draw_buf_t* b = lv_draw_buf_create(c.w, 4, c.cf, 0);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->header.stride, c.stride) << (int)c.cf;
        EXPECT_EQ(b->header.magic, LV_IMAGE_HEADER_MAGIC);
        EXPECT_EQ(b->data_size, c.stride * 4 + c.palette) << (int)c.cf;
        EXPECT_EQ((uintptr_t)b->data % LV_DRAW_BUF_ALIGN, 0u);
        uint8_t* row2 = static_cast<uint8_t*>(lv_draw_buf_goto_xy(b, 0, 2));
        EXPECT_EQ(row2, b->data + c.palette + 2 * c.stride) << (int)c.cf;
        lv_draw_buf_destroy(b);
    }
    lv_draw_buf_t* rgb = lv_draw_buf_create(4, 2, LV_COLOR_FORMAT_RGB888, 0);
    // A 4 x 2 RGB888 buffer has a stride of 12, so pixel (3,1) sits at 12 + 3*3 = 21.
    EXPECT_EQ(static_cast<uint8_t*>(lv_draw_buf_goto_xy(rgb, 3, 1)), rgb->data + 12 + 9);
    // clearing an area touches only that area
    lv_memset(rgb->data, 0xAB, rgb->data_size);
    lv_area_t a = {1, 0, 2, 0};
    // Clearing x 1..2 of row 0 zeroes bytes 3..8, while bytes 2 and 9 keep their 0xAB fill.
    lv_draw_buf_clear(rgb, &a);
    EXPECT_EQ(rgb->data[2], 0xAB);
    EXPECT_EQ(rgb->data[3], 0);
    EXPECT_EQ(rgb->data[8], 0);
    EXPECT_EQ(rgb->data[9], 0xAB);
    lv_draw_buf_destroy(rgb);

    // a palette entry lands in the first bytes, blue first
    lv_draw_buf_t* idx = lv_draw_buf_create(8, 1, LV_COLOR_FORMAT_I1, 0);
    // Entry 1 takes bytes 4..7, in the order blue, green, red, alpha.
    lv_draw_buf_set_palette(idx, 1, lv_color32_make(0x11, 0x22, 0x33, 0xFF));
    EXPECT_EQ(idx->data[4], 0x33);
    EXPECT_EQ(idx->data[6], 0x11);
    EXPECT_EQ(idx->data[7], 0xFF);
    lv_draw_buf_destroy(idx);

    // static buffers and too small memory
    uint8_t mem[10];
    lv_draw_buf_t small;
    // A 4 x 1 RGB888 image needs 12 bytes, more than the 10 available; 3 x 1 needs only 9.
    EXPECT_EQ(lv_draw_buf_init(&small, 4, 1, LV_COLOR_FORMAT_RGB888, 0, mem, sizeof(mem)), LV_RESULT_INVALID);
    EXPECT_EQ(lv_draw_buf_init(&small, 3, 1, LV_COLOR_FORMAT_RGB888, 0, mem, sizeof(mem)), LV_RESULT_OK);
}

TEST(LvglDrawBuf, AdjustStrideMovesRows)
{
    // Made with a stride of 4, that is 2 pixels plus 2 padding bytes per row; adjusting the stride
    // to 2 packs the rows with no gaps.
    lv_draw_buf_t* b = lv_draw_buf_create(2, 3, LV_COLOR_FORMAT_L8, 4);
    for(uint32_t y = 0; y < 3; y++) {
        auto* row = static_cast<uint8_t*>(lv_draw_buf_goto_xy(b, 0, y));
        row[0] = (uint8_t)(10 * y);
        row[1] = (uint8_t)(10 * y + 1);
    }
    ASSERT_EQ(lv_draw_buf_adjust_stride(b, 2), LV_RESULT_OK);
    EXPECT_EQ(b->header.stride, 2u);
    const uint8_t expect[] = {0, 1, 10, 11, 20, 21};
    EXPECT_EQ(0, memcmp(b->data, expect, sizeof(expect)));
    EXPECT_EQ(lv_draw_buf_adjust_stride(b, 1), LV_RESULT_INVALID); // narrower than a row
    lv_draw_buf_destroy(b);
}

std::vector<std::pair<int, std::string>> log_lines;
void capture_log(lv_log_level_t level, const char* text)
{
    log_lines.emplace_back(level, text);
}

// LV_LOG_LEVEL_WARN in lv_conf drops the trace and info lines, while user lines still pass. Each
// line has the form "[Level] function: message", and the function is TestBody, the body generated
// by the gtest macro.
TEST(LvglLog, WarnAndAboveReachTheCallbackFormatted)
{
    log_lines.clear();
    lv_log_register_print_cb(capture_log);
    LV_LOG_TRACE("hidden %d", 1);
    LV_LOG_INFO("hidden %d", 2);
    LV_LOG_WARN("shown %d", 3);
    LV_LOG_ERROR("shown %s", "four");
    LV_LOG_USER("user");
    std::string long_text(400, 'x');
    LV_LOG_WARN("%s", long_text.c_str());
    lv_log_register_print_cb(nullptr);
    ASSERT_EQ(log_lines.size(), 4u);
    EXPECT_EQ(log_lines[0].first, LV_LOG_LEVEL_WARN);
    EXPECT_EQ(log_lines[0].second, "[Warn] TestBody: shown 3\n");
    EXPECT_EQ(log_lines[1].second, "[Error] TestBody: shown four\n");
    EXPECT_EQ(log_lines[2].first, LV_LOG_LEVEL_USER);
    EXPECT_EQ(log_lines[2].second, "[User] TestBody: user\n");
    // the message itself is cut to 255 characters
    EXPECT_EQ(log_lines[3].second, "[Warn] TestBody: " + std::string(255, 'x') + "\n");
}

// The death test expects the assert handler from lv_conf to end the process with output containing
// "LVGL Assert".
TEST(LvglAssertDeathTest, FailedCheckRunsTheHandler)
{
    EXPECT_DEATH(
        {
            void* p = nullptr;
            LV_ASSERT_NULL(p);
        },
        "LVGL Assert");
    EXPECT_DEATH(LV_ASSERT_MSG(1 == 2, "numbers"), "LVGL Assert");
}

} // namespace
