// tarvelo-pkg image, run as its users run it: each PNG it converts opens in
// the graphics library's image decoder (the product's ".image" reader) with
// the pixels of the picture in every colour format, within what the format
// keeps; pictures a format cannot hold and unreadable files are refused with
// one line. The ".image" fuzz target's seeds are this tool's output.

#include "../../compat/lvgl/tests/media/media_support.h"

#include <png.h>

#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/wait.h>

#include <string>
#include <vector>

using namespace media_test;

namespace {

struct Result {
    int status;
    std::string output;
};

Result run(const std::string& command) {
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    Result result{-1, ""};
    char buffer[4096];
    size_t n;
    while((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) result.output.append(buffer, n);
    int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// A picture of w x h RGBA pixels, written as a PNG by libpng.
struct Picture {
    uint32_t w, h;
    std::vector<uint8_t> rgba;
    const uint8_t* at(uint32_t x, uint32_t y) const { return &rgba[(y * w + x) * 4]; }
};

void write_png(const std::string& path, const Picture& p) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = p.w;
    image.height = p.h;
    image.format = PNG_FORMAT_RGBA;
    ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, p.rgba.data(), 0, nullptr)) << image.message;
}

// 7 x 3 (rows of an odd width, so strides are padded) from a list of colours
// used in turn.
Picture picture_of(const std::vector<uint32_t>& colours_rgba) {
    Picture p{7, 3, {}};
    for(uint32_t i = 0; i < p.w * p.h; i++) {
        uint32_t c = colours_rgba[(i * 3 + i / 7) % colours_rgba.size()];
        p.rgba.insert(p.rgba.end(), {(uint8_t)(c >> 24), (uint8_t)(c >> 16), (uint8_t)(c >> 8), (uint8_t)c});
    }
    return p;
}

class PkgImage : public LvglTest {
protected:
    void SetUp() override {
        LvglTest::SetUp();
        host_.install('H');
        char tmpl[] = "/tmp/pkg_image_XXXXXX";
        dir_ = mkdtemp(tmpl);
    }
    void TearDown() override {
        LvglTest::TearDown();
        run("rm -rf " + dir_);
    }
    // converts and opens through the decoder; the decoded buffer's bytes
    Result convert(const Picture& p, const std::string& format, const std::string& name) {
        write_png(dir_ + "/" + name + ".png", p);
        return run(std::string(TARVELO_PKG_PATH) + " image " + dir_ + "/" + name + ".png " + dir_ + "/" + name +
                   ".image --format " + format);
    }
    HostDrive host_;
    std::string dir_;
};

uint8_t widen(uint32_t v, uint32_t bpp) {
    return (uint8_t)(v * 255 / ((1u << bpp) - 1));
}

TEST_F(PkgImage, EveryFormatOpensInTheDecoderWithThePicturesPixels) {
    const std::vector<uint32_t> four = {0x00000000, 0xFF0000FF, 0x00FF0080, 0x2040FFFF};
    const std::vector<uint32_t> two = {0x00000000, 0xFFFFFFFF};
    const std::vector<uint32_t> opaque = {0xFF0000FF, 0x00FF00FF, 0x0000FFFF, 0x808080FF, 0x123456FF};
    const std::vector<uint32_t> greys = {0x000000FF, 0x555555FF, 0xAAAAAAFF, 0xFFFFFFFF, 0x777777FF};
    const struct {
        const char* format;
        const std::vector<uint32_t>* colours;
        lv_color_format_t decoded_cf; // what the decoder hands to the renderer
    } cases[] = {
        {"i1", &two, LV_COLOR_FORMAT_ARGB8888},       {"i2", &four, LV_COLOR_FORMAT_ARGB8888},
        {"i4", &four, LV_COLOR_FORMAT_ARGB8888},      {"i8", &opaque, LV_COLOR_FORMAT_ARGB8888},
        {"a1", &four, LV_COLOR_FORMAT_A8},            {"a2", &four, LV_COLOR_FORMAT_A8},
        {"a4", &greys, LV_COLOR_FORMAT_A8},           {"a8", &four, LV_COLOR_FORMAT_A8},
        {"rgb565", &opaque, LV_COLOR_FORMAT_RGB565},  {"argb8565", &four, LV_COLOR_FORMAT_ARGB8565},
        {"rgb565a8", &four, LV_COLOR_FORMAT_RGB565A8}, {"rgb888", &opaque, LV_COLOR_FORMAT_RGB888},
        {"argb8888", &four, LV_COLOR_FORMAT_ARGB8888}, {"xrgb8888", &opaque, LV_COLOR_FORMAT_XRGB8888},
    };
    for(const auto& c : cases) {
        SCOPED_TRACE(c.format);
        Picture p = picture_of(*c.colours);
        Result r = convert(p, c.format, c.format);
        ASSERT_EQ(r.status, 0) << r.output;
        std::string path = "H:" + dir_ + "/" + c.format + ".image";
        lv_image_decoder_dsc_t d;
        lv_image_decoder_args_t args{};
        args.no_cache = true;
        ASSERT_EQ(lv_image_decoder_open(&d, path.c_str(), &args), LV_RESULT_OK) << LogRecorder::text();
        const lv_draw_buf_t* b = d.decoded;
        ASSERT_EQ(b->header.cf, c.decoded_cf);
        ASSERT_EQ(b->header.w, p.w);
        ASSERT_EQ(b->header.h, p.h);
        std::string format = c.format;
        bool opaque_picture = c.colours == &opaque || c.colours == &greys;
        for(uint32_t y = 0; y < p.h; y++) {
            const uint8_t* row = b->data + y * b->header.stride;
            for(uint32_t x = 0; x < p.w; x++) {
                SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
                const uint8_t* s = p.at(x, y);
                if(c.decoded_cf == LV_COLOR_FORMAT_ARGB8888) {
                    const uint8_t* o = row + x * 4;
                    if(s[3] == 0) {
                        EXPECT_EQ(o[3], 0); // every transparent pixel is palette entry 0
                    } else {
                        EXPECT_EQ((int)o[0], s[2]);
                        EXPECT_EQ((int)o[1], s[1]);
                        EXPECT_EQ((int)o[2], s[0]);
                        EXPECT_EQ((int)o[3], s[3]);
                    }
                } else if(c.decoded_cf == LV_COLOR_FORMAT_A8) {
                    uint32_t bpp = format[1] - '0';
                    uint32_t max = (1u << bpp) - 1;
                    // an opaque picture gives its brightness, else its alpha
                    uint32_t coverage = opaque_picture ? (s[0] * 299u + s[1] * 587u + s[2] * 114u + 500u) / 1000u : s[3];
                    EXPECT_EQ((int)row[x], widen((coverage * max + 127) / 255, bpp));
                } else if(c.decoded_cf == LV_COLOR_FORMAT_RGB888 || c.decoded_cf == LV_COLOR_FORMAT_XRGB8888) {
                    uint32_t px = c.decoded_cf == LV_COLOR_FORMAT_RGB888 ? 3 : 4;
                    const uint8_t* o = row + x * px;
                    EXPECT_EQ((int)o[0], s[2]);
                    EXPECT_EQ((int)o[1], s[1]);
                    EXPECT_EQ((int)o[2], s[0]);
                } else {
                    // RGB565 little-endian, alpha after it or in a plane after the rows
                    uint32_t px = c.decoded_cf == LV_COLOR_FORMAT_ARGB8565 ? 3 : 2;
                    const uint8_t* o = row + x * px;
                    uint16_t v = (uint16_t)(o[0] | (o[1] << 8));
                    EXPECT_EQ(v >> 11, s[0] >> 3);
                    EXPECT_EQ((v >> 5) & 0x3F, s[1] >> 2);
                    EXPECT_EQ(v & 0x1F, s[2] >> 3);
                    if(c.decoded_cf == LV_COLOR_FORMAT_ARGB8565) {
                        EXPECT_EQ((int)o[2], s[3]);
                    }
                    if(c.decoded_cf == LV_COLOR_FORMAT_RGB565A8) {
                        const uint8_t* alpha = b->data + b->header.stride * p.h + y * (b->header.stride / 2);
                        EXPECT_EQ((int)alpha[x], s[3]);
                    }
                }
            }
        }
        lv_image_decoder_close(&d);
    }
}

TEST_F(PkgImage, PicturesAFormatCannotHoldAndBadFilesAreRefused) {
    Result r = convert(picture_of({0x00000000, 0xFF0000FF, 0x00FF00FF}), "i1", "three");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("the picture has 3 colours, i1 holds 2"), std::string::npos) << r.output;

    FILE* f = fopen((dir_ + "/damaged.png").c_str(), "wb");
    fputs("\x89PNG\r\n\x1a\nnot really", f);
    fclose(f);
    for(const std::string& in : {dir_ + "/damaged.png", dir_ + "/missing.png"}) {
        r = run(std::string(TARVELO_PKG_PATH) + " image " + in + " " + dir_ + "/out.image --format a8");
        EXPECT_EQ(r.status, 1) << in;
        EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
        EXPECT_EQ(r.output.rfind("tarvelo-pkg: image: ", 0), 0u) << r.output;
    }
    r = run(std::string(TARVELO_PKG_PATH) + " image " + dir_ + "/three.png " + dir_ + "/o.image --format l8");
    EXPECT_EQ(r.status, 1) << r.output;
}

// The starting inputs of the ".image" fuzz target (compat/lvgl/tests/media/corpus/image/
// tool_<format>, behind the target's selector byte 0) are what the tool makes
// of our two pictures tools/pkg/image_sample.png (a battery, six colours) and
// image_sample_mark.png (a white check mark): remade here, they must not differ.
TEST_F(PkgImage, FuzzCorpusIsTheToolsOutput) {
    const char* src = getenv("TARVELO_SOURCE_DIR");
    ASSERT_NE(src, nullptr);
    for(const char* format : {"i1", "i4", "i8", "a2", "a8", "rgb565a8", "argb8565", "argb8888"}) {
        SCOPED_TRACE(format);
        bool mark = std::string(format) == "i1" || format[0] == 'a';
        std::string sample_png = std::string(src) + "/tools/pkg/" + (mark ? "image_sample_mark.png" : "image_sample.png");
        std::string out = dir_ + "/sample.image";
        Result r = run(std::string(TARVELO_PKG_PATH) + " image " + sample_png + " " + out + " --format " + format);
        ASSERT_EQ(r.status, 0) << r.output;
        Bytes made = read_host_file(out);
        made.insert(made.begin(), 0); // the fuzz target's selector: the ".image" decoder
        Bytes expected = read_host_file(std::string(src) + "/compat/lvgl/tests/media/corpus/image/tool_" + format);
        if(getenv("TARVELO_UPDATE_CORPUS")) {
            FILE* f = fopen((std::string(src) + "/compat/lvgl/tests/media/corpus/image/tool_" + format).c_str(), "wb");
            fwrite(made.data(), 1, made.size(), f);
            fclose(f);
            continue;
        }
        EXPECT_EQ(expected, made) << "run with TARVELO_UPDATE_CORPUS=1 to remake the starting inputs";
    }
}

} // namespace
