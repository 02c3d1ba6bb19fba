/**
 * The PNG decoder: pictures written by libpng in the test (RGBA, RGB, grey,
 * grey with alpha, palette) come back as ARGB8888 pixel by pixel, from
 * files and from descriptors; damaged files fail without a crash.
 */
#include <png.h>

#include "media_support.h"

using namespace media_test;

namespace {

const uint32_t W = 5, H = 3;

/* RGBA of pixel (x, y) of the test picture */
void rgba_at(uint32_t x, uint32_t y, uint8_t out[4]) {
    // Channels vary with x and y so a swapped, shifted or misplaced pixel shows up. For example,
    // (2,1) gives R=103, G=97, B=90, A=215, and column 0 is fully transparent.
    out[0] = (uint8_t)(x * 50 + 3);
    out[1] = (uint8_t)(y * 90 + 7);
    out[2] = (uint8_t)((x + y) * 30);
    out[3] = (uint8_t)(x == 0 ? 0 : 255 - y * 40);
}

/* The picture in a libpng format, encoded by libpng. */
Bytes write_png(png_uint_32 format, std::vector<uint8_t>* expected_bgra) {
    png_image image;
    memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    image.width = W;
    image.height = H;
    image.format = format;
    // The channel count follows the format: 1 for grey, 2 for grey with alpha, 3 for RGB and 4 for
    // RGBA. Each pixel's bytes in the buffer are spaced by this count.
    uint32_t channels = PNG_IMAGE_SAMPLE_CHANNELS(format);
    std::vector<uint8_t> pixels(W * H * channels);
    expected_bgra->clear();
    for(uint32_t y = 0; y < H; y++)
        for(uint32_t x = 0; x < W; x++) {
            uint8_t c[4];
            rgba_at(x, y, c);
            uint8_t* p = &pixels[(y * W + x) * channels];
            // Grey pictures take the green channel. For grey with alpha, the alpha comes from
            // c[3].
            uint8_t grey = c[1];
            // Formats without an alpha flag are expected to decode as opaque (255), whatever
            // rgba_at gives.
            uint8_t alpha = (format & PNG_FORMAT_FLAG_ALPHA) ? c[3] : 255;
            if(format & PNG_FORMAT_FLAG_COLOR) {
                p[0] = c[0];
                p[1] = c[1];
                p[2] = c[2];
                if(channels == 4) p[3] = c[3];
                // Expected bytes are kept in B, G, R, A order, the per-pixel layout that
                // expect_pixels compares against the decoded ARGB8888 buffer.
                expected_bgra->insert(expected_bgra->end(), {c[2], c[1], c[0], alpha});
            } else {
                p[0] = grey;
                if(channels == 2) p[1] = c[3];
                expected_bgra->insert(expected_bgra->end(), {grey, grey, grey, alpha});
            }
        }
    png_alloc_size_t size = 0;
    // The first pass asks libpng only for the encoded size. The second pass writes into a buffer
    // of that size, then trims it to the final length.
    EXPECT_TRUE(png_image_write_get_memory_size(image, size, 0, pixels.data(), 0, nullptr));
    Bytes out(size);
    EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr));
    out.resize(size);
    return out;
}

/* A palette picture (with per-entry alpha) written with libpng's full interface. */
Bytes write_palette_png(std::vector<uint8_t>* expected_bgra) {
    struct Sink {
        static void write(png_structp png, png_bytep data, size_t len) {
            Bytes* out = static_cast<Bytes*>(png_get_io_ptr(png));
            out->insert(out->end(), data, data + len);
        }
        static void flush(png_structp) {}
    };
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, Sink::write, Sink::flush);
    // Bit depth 2 with Adam7 interlacing makes the decoder handle packed sub-byte indices and
    // interlace passes, not just plain 8-bit rows.
    png_set_IHDR(png, info, W, H, 2, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color palette[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {10, 20, 30}};
    // The tRNS entries give per-index alpha, so index 2 is fully transparent and index 0 is half
    // transparent.
    png_byte trans[4] = {128, 255, 0, 255};
    png_set_PLTE(png, info, palette, 4);
    png_set_tRNS(png, info, trans, 4, nullptr);
    png_write_info(png, info);
    // Five 2-bit pixels need 10 bits, so each row holds 2 bytes, zero-filled so the bits can be
    // ORed in.
    std::vector<std::vector<uint8_t>> rows(H, std::vector<uint8_t>(2));
    expected_bgra->clear();
    for(uint32_t y = 0; y < H; y++) {
        for(uint32_t x = 0; x < W; x++) {
            uint8_t idx = (uint8_t)((x + y) % 4);
            // Pixels are packed from the high bits down. For example, x=0 sits in bits 7–6 of byte
            // 0, x=3 in bits 1–0, and x=4 in bits 7–6 of byte 1.
            rows[y][x / 4] |= (uint8_t)(idx << (6 - 2 * (x % 4)));
            expected_bgra->insert(expected_bgra->end(),
                                  {palette[idx].blue, palette[idx].green, palette[idx].red, trans[idx]});
        }
    }
    std::vector<png_bytep> ptrs;
    for(auto& r : rows) ptrs.push_back(r.data());
    png_write_image(png, ptrs.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

class PngDecoder : public LvglTest {
  protected:
    MemDrive drive;
    void SetUp() override {
        LvglTest::SetUp();
        // Test files live in drive.files and are reached by paths prefixed with "C:".
        drive.install('C', 5120);
    }
    void expect_pixels(const lv_draw_buf_t* d, const std::vector<uint8_t>& bgra) {
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(d->header.cf, (uint32_t)LV_COLOR_FORMAT_ARGB8888);
        ASSERT_EQ(d->header.w, W);
        ASSERT_EQ(d->header.h, H);
        for(uint32_t y = 0; y < H; y++)
            for(uint32_t x = 0; x < W; x++)
                EXPECT_EQ(0, memcmp(d->data + y * d->header.stride + x * 4, &bgra[(y * W + x) * 4], 4))
                    << "pixel " << x << "," << y;
    }
};

TEST_F(PngDecoder, EveryPngColourTypeFromAFile) {
    struct Case {
        const char* name;
        png_uint_32 format;
    };
    const Case cases[] = {{"rgba", PNG_FORMAT_RGBA},
                          {"rgb", PNG_FORMAT_RGB},
                          {"grey", PNG_FORMAT_GRAY},
                          {"grey_alpha", PNG_FORMAT_GA},
                          {"palette", 0}};
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> expected;
        // PNG_FORMAT_GRAY is 0 like the palette case, so the name check keeps "grey" on write_png.
        // Only "palette" goes to write_palette_png.
        Bytes png = c.format || std::string(c.name) != "palette" ? write_png(c.format, &expected)
                                                                 : write_palette_png(&expected);
        std::string path = std::string("/img/") + c.name + ".png";
        drive.files[path] = png;

        lv_image_header_t header;
        ASSERT_EQ(lv_image_decoder_get_info(("C:" + path).c_str(), &header), LV_RESULT_OK);
        EXPECT_EQ(header.w, W);
        EXPECT_EQ(header.h, H);
        EXPECT_EQ(header.cf, (uint32_t)LV_COLOR_FORMAT_ARGB8888);

        lv_image_decoder_dsc_t d;
        ASSERT_EQ(lv_image_decoder_open(&d, ("C:" + path).c_str(), nullptr), LV_RESULT_OK) << LogRecorder::text();
        // Checking the decoder's name shows that the PNG decoder handled the file, not some other
        // decoder that accepts it.
        EXPECT_STREQ(d.decoder->name, "PNG");
        expect_pixels(d.decoded, expected);
        lv_image_decoder_close(&d);
    }
}

TEST_F(PngDecoder, PngInADescriptor) {
    std::vector<uint8_t> expected;
    Bytes png = write_png(PNG_FORMAT_RGBA, &expected);
    lv_image_dsc_t dsc{};
    dsc.header.magic = LV_IMAGE_HEADER_MAGIC;
    // This colour format marks the descriptor's bytes as an encoded picture to be decoded, not as
    // raw pixels.
    dsc.header.cf = LV_COLOR_FORMAT_RAW_ALPHA;
    dsc.data = png.data();
    dsc.data_size = (uint32_t)png.size();
    lv_image_decoder_dsc_t d;
    ASSERT_EQ(lv_image_decoder_open(&d, &dsc, nullptr), LV_RESULT_OK) << LogRecorder::text();
    expect_pixels(d.decoded, expected);
    lv_image_decoder_close(&d);
}

TEST_F(PngDecoder, DamagedFilesFailWithoutACrash) {
    std::vector<uint8_t> expected;
    Bytes png = write_png(PNG_FORMAT_RGBA, &expected);
    int opened = 0;
    /* every truncation, and every byte flipped in turn */
    for(size_t i = 0; i < png.size() * 2; i++) {
        Bytes bad = png;
        if(i < png.size())
            bad.resize(i);
        else
            bad[i - png.size()] ^= 0x5A;
        drive.files["/img/bad.png"] = bad;
        // Dropping the header cache, along with no_cache below, makes each damaged variant be
        // parsed anew instead of reusing what an earlier variant left behind.
        lv_image_header_cache_drop(NULL);
        lv_image_decoder_dsc_t d;
        lv_image_decoder_args_t args{};
        args.no_cache = true;
        if(lv_image_decoder_open(&d, "C:/img/bad.png", &args) == LV_RESULT_OK) {
            opened++;
            // A damaged file that still opens must report the picture's real width.
            EXPECT_EQ(d.decoded->header.w, W);
            lv_image_decoder_close(&d);
        }
    }
    /* only flips that libpng cannot see (ancillary bits, some data bytes) decode */
    EXPECT_LT(opened, (int)png.size());
}

TEST_F(PngDecoder, HugePicturesAreRefusedBeforeAllocating) {
    std::vector<uint8_t> expected;
    Bytes png = write_png(PNG_FORMAT_RGBA, &expected);
    /* IHDR width and height: 60000 x 60000 */
    for(int at : {16, 20}) {
        // Offsets 16 and 20 are the IHDR width and height fields: 8 signature bytes plus the
        // chunk's 4-byte length and 4-byte type put the width at 16. Each is a big-endian 32-bit
        // value.
        png[at] = 0;
        png[at + 1] = 0;
        png[at + 2] = 0xEA;
        png[at + 3] = 0x60;
    }
    drive.files["/img/huge.png"] = png;
    lv_image_header_t header;
    EXPECT_EQ(lv_image_decoder_get_info("C:/img/huge.png", &header), LV_RESULT_INVALID);
    // The log message shows that the refusal comes from the size check, and not from a later
    // failure such as an allocation.
    EXPECT_TRUE(LogRecorder::has("PNG image of 60000 x 60000 pixels not supported")) << LogRecorder::text();
}

} // namespace
