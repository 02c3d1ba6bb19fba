/**
 * Image decoding: the built-in decoder for every format of the library's
 * image layout, from descriptors and from ".image" files, pixel by pixel;
 * its failures and their log lines; the header cache and the image cache.
 */
#include "media_support.h"

using namespace media_test;

namespace {

/* ARGB8888 in memory: blue, green, red, alpha */
struct Px {
    uint8_t b, g, r, a;
    // Field order matches the bytes of an ARGB8888 pixel, so a pixel can be memcpy'd straight into
    // a Px and compared with EXPECT_EQ.
    bool operator==(const Px& o) const { return b == o.b && g == o.g && r == o.r && a == o.a; }
};

std::ostream& operator<<(std::ostream& os, const Px& p) {
    char s[16];
    // Printed as aarrggbb, so failure messages read as ARGB values even though memory holds b, g,
    // r, a.
    snprintf(s, sizeof(s), "%02x%02x%02x%02x", p.a, p.r, p.g, p.b);
    return os << s;
}

/* Pack indices (or alpha values) of `bpp` bits, most significant first, rows of `stride` bytes. */
Bytes pack(const std::vector<std::vector<uint8_t>>& rows, int bpp, uint32_t stride) {
    // Each row is zero-filled to stride bytes first, so the padding bits stay 0. For bpp 2 and row
    // {0, 1, 2}, value 1 goes to shift 4 and value 2 to shift 2, giving the byte 0x18.
    Bytes out;
    for(const auto& row : rows) {
        Bytes line(stride, 0);
        for(size_t x = 0; x < row.size(); x++) {
            size_t bit = x * bpp;
            line[bit / 8] |= (uint8_t)(row[x] << (8 - bpp - bit % 8));
        }
        out.insert(out.end(), line.begin(), line.end());
    }
    return out;
}

// Each colour is written as 4 bytes in b, g, r, a order, the layout of a palette entry in the
// file.
Bytes palette_of(const std::vector<Px>& colors) {
    Bytes out;
    for(const Px& p : colors) out.insert(out.end(), {p.b, p.g, p.r, p.a});
    return out;
}

/* A palette of n distinct colours: index i -> (i, 255 - i, 3i, 255 or 0 for index 0). */
std::vector<Px> test_palette(int n) {
    std::vector<Px> p;
    // Blue equals the index, so no two entries match. Index 0 is the one transparent colour, which
    // checks that palette alpha is kept.
    for(int i = 0; i < n; i++) p.push_back({(uint8_t)i, (uint8_t)(255 - i), (uint8_t)(3 * i), (uint8_t)(i ? 255 : 0)});
    return p;
}

Bytes header_bytes(uint8_t magic, uint8_t cf, uint16_t flags, uint16_t w, uint16_t h, uint16_t stride) {
    // The header is 12 bytes: magic, colour format, then flags, width, height and stride as 16-bit
    // little-endian values, and two zero bytes.
    return {magic, cf, (uint8_t)flags, (uint8_t)(flags >> 8), (uint8_t)w, (uint8_t)(w >> 8), (uint8_t)h,
            (uint8_t)(h >> 8), (uint8_t)stride, (uint8_t)(stride >> 8), 0, 0};
}

/* One test picture of 3 x 2 pixels in a format. */
struct Picture {
    // Used in traces and in file names under /img.
    const char* name;
    lv_color_format_t cf;
    // Bytes per stored row, padding included.
    uint16_t stride;
    Bytes body;                       /* palette and rows, as in a file after the header */
    lv_color_format_t decoded_cf;     /* what the decoder hands out */
    std::vector<Px> argb;             /* expected pixels when decoded to ARGB8888 */
    Bytes raw;                        /* expected rows otherwise (stride of the decoded buffer) */
    bool from_file;                   /* decodable from a file */
};

// At a width of 3, no sub-byte format fills its last byte exactly: for example, I1 uses 3 of 8
// bits and I4 uses 12 of 16.
const uint16_t W = 3, H = 2;

// The order of the list matters, because tests pick pictures by index: 0-3 are I1, I2, I4 and I8;
// 4-6 are A1, A2 and A4; 7 is A8, 8 L8, 9 RGB565, 10 RGB888, then ARGB8888, XRGB8888, ARGB8565 and
// RGB565A8.
std::vector<Picture> pictures() {
    std::vector<Picture> v;
    // The body is the full palette of 1 << bpp entries followed by the packed rows. The expected
    // output is each index looked up in that palette, as ARGB8888.
    auto indexed = [&](const char* name, lv_color_format_t cf, int bpp, uint16_t stride,
                       std::vector<std::vector<uint8_t>> idx) {
        std::vector<Px> pal = test_palette(1 << bpp);
        Picture p{name, cf, stride, palette_of(pal), LV_COLOR_FORMAT_ARGB8888, {}, {}, true};
        Bytes rows = pack(idx, bpp, stride);
        p.body.insert(p.body.end(), rows.begin(), rows.end());
        for(auto& r : idx)
            for(uint8_t i : r) p.argb.push_back(pal[i]);
        v.push_back(p);
    };
    // Strides: I1 and I2 fit 3 pixels in one byte, I4 needs 2 bytes, and I8 uses 4 bytes for 3
    // pixels, so its rows carry one padding byte.
    indexed("I1", LV_COLOR_FORMAT_I1, 1, 1, {{1, 0, 1}, {0, 1, 1}});
    indexed("I2", LV_COLOR_FORMAT_I2, 2, 1, {{0, 1, 2}, {3, 2, 1}});
    indexed("I4", LV_COLOR_FORMAT_I4, 4, 2, {{1, 15, 7}, {0, 8, 3}});
    indexed("I8", LV_COLOR_FORMAT_I8, 8, 4, {{0, 200, 255}, {17, 34, 51}});

    // Alpha-only pictures are expected widened to A8, with each value scaled to 0-255: for A2, 1,
    // 2 and 3 become 0x55, 0xAA and 0xFF, and for A4, 0x5 becomes 0x55.
    auto alpha = [&](const char* name, lv_color_format_t cf, int bpp, std::vector<std::vector<uint8_t>> vals,
                     Bytes widened) {
        // Rows are packed with no spare byte: A1 and A2 take 1 byte, and A4 takes (12 + 7) / 8 =
        // 2.
        uint16_t stride = (uint16_t)((W * bpp + 7) / 8);
        v.push_back({name, cf, stride, pack(vals, bpp, stride), LV_COLOR_FORMAT_A8, {}, widened, true});
    };
    alpha("A1", LV_COLOR_FORMAT_A1, 1, {{1, 0, 1}, {0, 0, 1}}, {0xFF, 0, 0xFF, 0, 0, 0xFF});
    alpha("A2", LV_COLOR_FORMAT_A2, 2, {{1, 2, 3}, {0, 3, 1}}, {0x55, 0xAA, 0xFF, 0, 0xFF, 0x55});
    alpha("A4", LV_COLOR_FORMAT_A4, 4, {{0x5, 0xA, 0xF}, {0x0, 0x1, 0xE}}, {0x55, 0xAA, 0xFF, 0, 0x11, 0xEE});

    // The decoder should hand these out in their stored format and byte for byte, so the expected
    // raw rows are the body itself.
    auto direct = [&](const char* name, lv_color_format_t cf, uint16_t stride, uint32_t extra, bool from_file) {
        Bytes rows;
        // The multiplier of 37 makes neighbouring bytes differ, so a shifted or swapped byte shows
        // up.
        for(uint32_t i = 0; i < (uint32_t)stride * H + extra; i++) rows.push_back((uint8_t)(i * 37 + 11));
        v.push_back({name, cf, stride, rows, cf, {}, rows, from_file});
    };
    direct("A8", LV_COLOR_FORMAT_A8, 3, 0, true);
    // L8 is marked as not decodable from a file, and its stride of 4 gives one padding byte per
    // row.
    direct("L8", LV_COLOR_FORMAT_L8, 4, 0, false);
    direct("RGB565", LV_COLOR_FORMAT_RGB565, 6, 0, true);
    direct("RGB888", LV_COLOR_FORMAT_RGB888, 10, 0, true); /* rows padded by one byte */
    direct("ARGB8888", LV_COLOR_FORMAT_ARGB8888, 12, 0, true);
    direct("XRGB8888", LV_COLOR_FORMAT_XRGB8888, 12, 0, true);
    // ARGB8565 takes 3 bytes a pixel, so 9 bytes a row.
    direct("ARGB8565", LV_COLOR_FORMAT_ARGB8565, 9, 0, true);
    direct("RGB565A8", LV_COLOR_FORMAT_RGB565A8, 6, 3 * H, true); /* alpha plane of stride / 2 */
    return v;
}

// Drive 'C' has a cache larger than any test picture.
class ImageDecoder : public LvglTest {
  protected:
    MemDrive drive;
    void SetUp() override {
        LvglTest::SetUp();
        drive.install('C', 5120);
    }
    // Returns the path with the drive letter, as the decoder needs it.
    std::string put(const std::string& path, const Bytes& data) {
        drive.files[path] = data;
        return "C:" + path;
    }
    std::string put_image(const std::string& path, const Picture& p, uint8_t magic = LV_IMAGE_HEADER_MAGIC) {
        // The flags are always 0 here, so no picture is marked as compressed.
        Bytes file = header_bytes(magic, (uint8_t)p.cf, 0, W, H, p.stride);
        file.insert(file.end(), p.body.begin(), p.body.end());
        return put(path, file);
    }
};

/* Compare a decoded image with a picture's expected pixels. */
void expect_decoded(const lv_draw_buf_t* d, const Picture& p) {
    // Pictures decoded to ARGB8888 are checked pixel by pixel, and all others byte by byte over
    // the pixel bytes of each row. In both cases the decoded buffer's own stride is used, since it
    // may be wider than the data.
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->header.cf, (uint32_t)p.decoded_cf);
    ASSERT_EQ(d->header.w, W);
    ASSERT_EQ(d->header.h, H);
    if(p.decoded_cf == LV_COLOR_FORMAT_ARGB8888 && !p.argb.empty()) {
        for(uint32_t y = 0; y < H; y++)
            for(uint32_t x = 0; x < W; x++) {
                Px got;
                memcpy(&got, d->data + y * d->header.stride + x * 4, 4);
                EXPECT_EQ(got, p.argb[y * W + x]) << "pixel " << x << "," << y;
            }
        return;
    }
    uint32_t bpp = lv_color_format_get_bpp(p.decoded_cf);
    uint32_t row = (W * bpp + 7) / 8;
    // When the format is kept, the expected rows use the picture's stride. When widened, they are
    // packed tightly: for A2 to A8, row = 3 and in_stride = 3; for RGB888, row = 9 and in_stride =
    // 10, so the padding byte is never compared.
    uint32_t in_stride = p.decoded_cf == p.cf ? p.stride : row;
    for(uint32_t y = 0; y < H; y++)
        for(uint32_t x = 0; x < row; x++)
            EXPECT_EQ(d->data[y * d->header.stride + x], p.raw[y * in_stride + x]) << "byte " << x << "," << y;
    // The alpha plane starts after H rows at the decoded stride, with 3 bytes a row.
    if(p.cf == LV_COLOR_FORMAT_RGB565A8) {
        /* the alpha plane follows the colour rows */
        const uint8_t* a = d->data + d->header.stride * H;
        for(uint32_t i = 0; i < 3u * H; i++) EXPECT_EQ(a[i], p.raw[p.stride * H + i]);
    }
}

TEST_F(ImageDecoder, EveryFormatFromADescriptor) {
    /* descriptors live as long as the program: the image cache knows them by address */
    std::vector<Picture> all = pictures();
    // Sized once, before the loop, so no element moves while the image cache holds its address.
    std::vector<lv_image_dsc_t> descriptors(all.size());
    for(size_t i = 0; i < all.size(); i++) {
        const Picture& p = all[i];
        SCOPED_TRACE(p.name);
        lv_image_dsc_t& dsc = descriptors[i];
        dsc.header.magic = LV_IMAGE_HEADER_MAGIC;
        dsc.header.cf = p.cf;
        dsc.header.w = W;
        dsc.header.h = H;
        dsc.header.stride = p.stride;
        // The descriptor points into the picture's body without copying, which is why the
        // same-pointer check below can hold.
        dsc.data = p.body.data();
        dsc.data_size = (uint32_t)p.body.size();

        lv_image_header_t header;
        ASSERT_EQ(lv_image_decoder_get_info(&dsc, &header), LV_RESULT_OK);
        EXPECT_EQ(header.cf, (uint32_t)p.cf);
        EXPECT_EQ(header.w, W);

        lv_image_decoder_dsc_t d;
        ASSERT_EQ(lv_image_decoder_open(&d, &dsc, nullptr), LV_RESULT_OK) << LogRecorder::text();
        // Descriptors of every format go to the built-in decoder.
        EXPECT_STREQ(d.decoder->name, "BIN");
        expect_decoded(d.decoded, p);
        /* formats the renderer takes as they are are not copied */
        if(p.decoded_cf == p.cf) {
            EXPECT_EQ(d.decoded->data, p.body.data());
        }
        lv_image_decoder_close(&d);
    }
}

TEST_F(ImageDecoder, EveryFormatFromAFileWithOrWithoutTheDriveLetter) {
    for(const Picture& p : pictures()) {
        SCOPED_TRACE(p.name);
        std::string path = put_image(std::string("/img/") + p.name + ".image", p);
        // Dropping the first two characters removes "C:", so the same file is also reached through
        // the default drive.
        for(const std::string& src : {path, path.substr(2)}) {
            lv_image_decoder_dsc_t d;
            lv_image_decoder_args_t args{};
            args.no_cache = true;
            lv_result_t res = lv_image_decoder_open(&d, src.c_str(), &args);
            if(!p.from_file) {
                EXPECT_EQ(res, LV_RESULT_INVALID);
                // The file is refused with this line in the log, and the loop goes on to the next
                // path.
                EXPECT_TRUE(LogRecorder::has("Error color format: 6")) << LogRecorder::text();
                continue;
            }
            ASSERT_EQ(res, LV_RESULT_OK) << LogRecorder::text();
            expect_decoded(d.decoded, p);
            lv_image_decoder_close(&d);
        }
    }
}

// With use_indexed, I4 stays I4. The buffer holds the 16-entry palette of 4 bytes (64 bytes), then
// 2 rows of stride 2, the 4 bytes compared below.
TEST_F(ImageDecoder, IndexedImageKeptIndexedWhenAsked) {
    Picture p = pictures()[2]; /* I4 */
    std::string path = put_image("/img/i4.image", p);
    lv_image_decoder_args_t args{};
    args.use_indexed = true;
    lv_image_decoder_dsc_t d;
    ASSERT_EQ(lv_image_decoder_open(&d, path.c_str(), &args), LV_RESULT_OK);
    EXPECT_EQ(d.decoded->header.cf, (uint32_t)LV_COLOR_FORMAT_I4);
    ASSERT_EQ(d.palette_size, 16u);
    EXPECT_EQ(0, memcmp(d.palette, p.body.data(), 64));
    /* palette first, then the rows */
    EXPECT_EQ(0, memcmp(d.decoded->data + 64, p.body.data() + 64, 4));
    lv_image_decoder_close(&d);
}

/* edge cases of the layout */
TEST_F(ImageDecoder, LeftmostPixelIsTheMostSignificantBit) {
    // A 1 x 1 I1 picture whose only byte is 0x80. If the top bit is the first pixel, it is index
    // 1, opaque white (all 0xff); otherwise it would be index 0, all zero.
    Bytes file = header_bytes(0x19, LV_COLOR_FORMAT_I1, 0, 1, 1, 1);
    Bytes pal = palette_of({{0, 0, 0, 0}, {255, 255, 255, 255}});
    file.insert(file.end(), pal.begin(), pal.end());
    file.push_back(0x80);
    std::string path = put("/img/dot.image", file);
    lv_image_decoder_dsc_t d;
    ASSERT_EQ(lv_image_decoder_open(&d, path.c_str(), nullptr), LV_RESULT_OK);
    EXPECT_EQ(0, memcmp(d.decoded->data, "\xff\xff\xff\xff", 4));
    lv_image_decoder_close(&d);
}

// A valid header is not enough: a name that does not end in ".image" is refused, even "x.imagex"
// or "image" without a dot.
TEST_F(ImageDecoder, FilesOfOtherExtensionsAreNotTaken) {
    Picture p = pictures()[0];
    for(const char* name : {"/img/x.bin", "/img/x.png", "/img/x.imagex", "/img/image"}) {
        std::string path = put_image(name, p);
        lv_image_header_t header;
        EXPECT_EQ(lv_image_decoder_get_info(path.c_str(), &header), LV_RESULT_INVALID) << name;
    }
}

TEST_F(ImageDecoder, LegacyHeaderTakesTheFirstByteAsTheColourFormat) {
    Picture p = pictures()[7]; /* A8 */
    // The colour format goes in the magic's place and the second byte is 0. The decoder still
    // reads it as A8 and logs that it took the legacy layout.
    Bytes file = header_bytes(LV_COLOR_FORMAT_A8, 0, 0, W, H, p.stride);
    file.insert(file.end(), p.body.begin(), p.body.end());
    std::string path = put("/img/legacy.image", file);
    lv_image_decoder_dsc_t d;
    ASSERT_EQ(lv_image_decoder_open(&d, path.c_str(), nullptr), LV_RESULT_OK);
    expect_decoded(d.decoded, p);
    lv_image_decoder_close(&d);
    EXPECT_TRUE(LogRecorder::has("Legacy bin image detected: C:/img/legacy.image")) << LogRecorder::text();
}

/* Malformed files: each fails with its line in the log, none crashes. */
TEST_F(ImageDecoder, MalformedFilesFailWithTheirMessage) {
    struct Bad {
        const char* name;
        Bytes file;
        const char* message;
    };
    // Pixel data for ARGB8888: 12 bytes a row times 2 rows gives 24.
    Bytes argb_rows(12 * H, 0x42);
    auto with = [](Bytes a, const Bytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // After the header come three little-endian words: method 1, compressed length 4 and
    // decompressed length 24 (= 12 × 2), then the 4 data bytes.
    Bytes compressed_rle = with(header_bytes(0x19, LV_COLOR_FORMAT_ARGB8888, LV_IMAGE_FLAGS_COMPRESSED, W, H, 12),
                                {1, 0, 0, 0, 4, 0, 0, 0, 24, 0, 0, 0, 1, 2, 3, 4});
    Bytes compressed_lz4 = compressed_rle;
    // Method 2 gives the LZ4 message instead of the RLE one.
    compressed_lz4[12] = 2;
    Bytes compressed_bad = compressed_rle;
    // Byte 16 is the low byte of the compressed length, so 9 no longer matches the 4 bytes that
    // follow.
    compressed_bad[16] = 9;
    // Expected numbers: short rows want 12 × 2 = 24, a short palette wants 16 × 4 = 64, short
    // indices want stride 2 × 2 rows = 4, and stride 8 is below 3 × 4. Beyond the file: RGB565A8
    // needs 2000 × 1000 colour bytes plus 1000 × 1000 alpha bytes, and I8 leaves 4 bytes after its
    // 1024-byte palette. Huge but whole: 2-colour palette (8 bytes) plus 512 × 512.
    std::vector<Bad> cases = {
        {"short header", {0x19, 0x10, 0, 0}, "Read file header failed: 0 with len: 4, expected: 12"},
        {"unknown format", with(header_bytes(0x19, 0, 0, W, H, 12), argb_rows), "Image color format is unknown"},
        {"short rows", with(header_bytes(0x19, LV_COLOR_FORMAT_ARGB8888, 0, W, H, 12), Bytes(20, 1)),
         "Read rgb file failed: 0, with len: 20, expected: 24"},
        {"short palette", with(header_bytes(0x19, LV_COLOR_FORMAT_I4, 0, W, H, 2), Bytes(30, 1)),
         "Read palette failed: 0, with len: 30, expected: 64"},
        {"short indices", with(header_bytes(0x19, LV_COLOR_FORMAT_I4, 0, W, H, 2), Bytes(64 + 3, 1)),
         "Read indexed image failed: 0, with len: 3, expected: 4"},
        {"stride too small", with(header_bytes(0x19, LV_COLOR_FORMAT_ARGB8888, 0, W, H, 8), argb_rows),
         "Error color format: 16"},
        {"grey from a file", with(header_bytes(0x19, LV_COLOR_FORMAT_L8, 0, W, H, 3), Bytes(6, 1)),
         "Error color format: 6"},
        {"RLE", compressed_rle, "RLE decompress is not enabled"},
        {"LZ4", compressed_lz4, "LZ4 decompress is not enabled"},
        {"size mismatch", compressed_bad, "Compressed size mismatch: 9 != 4"},
        {"empty", header_bytes(0x19, LV_COLOR_FORMAT_ARGB8888, 0, 0, 0, 0), "Draw buffer alloc failed"},
        /* sizes far beyond the file are refused before anything is allocated */
        {"beyond the file", with(header_bytes(0x19, LV_COLOR_FORMAT_RGB565A8, 0, 1000, 1000, 2000), Bytes(4, 1)),
         "Read rgb file failed: 0, with len: 4, expected: 3000000"},
        {"indexed beyond the file", with(header_bytes(0x19, LV_COLOR_FORMAT_I8, 0, 1000, 1000, 1000), Bytes(1028, 1)),
         "Read indexed image failed: 0, with len: 4, expected: 1000000"},
        /* more pixels than LV_BIN_DECODER_MAX_PIXELS: refused even when the
         * file holds them all (1 bit a pixel would be 4 bytes once decoded) */
        {"huge", with(header_bytes(0x19, LV_COLOR_FORMAT_RGB565A8, 0, 0x7FFF, 0xFFFF, 0xFFFF), Bytes(4, 1)),
         "Draw buffer alloc failed"},
        {"huge but whole", with(header_bytes(0x19, LV_COLOR_FORMAT_I1, 0, 4096, 512, 512), Bytes(8 + 512 * 512, 1)),
         "Draw buffer alloc failed"},
    };
    for(const Bad& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the log makes the check see only this case's lines.
        LogRecorder::text().clear();
        std::string path = put("/img/bad.image", c.file);
        lv_image_decoder_dsc_t d;
        lv_image_decoder_args_t args{};
        args.no_cache = true;
        args.flush_cache = true;
        // Each case reuses one path, so every cache is bypassed or emptied; a header cached from
        // the previous case would otherwise be used.
        lv_image_header_cache_drop(NULL);
        EXPECT_EQ(lv_image_decoder_open(&d, path.c_str(), &args), LV_RESULT_INVALID);
        EXPECT_TRUE(LogRecorder::has(c.message)) << LogRecorder::text();
        // On failure, no decoded buffer is left behind.
        EXPECT_EQ(d.decoded, nullptr);
    }
}

TEST_F(ImageDecoder, EveryTruncationOfAFileFailsCleanly) {
    for(const Picture& p : pictures()) {
        if(!p.from_file) continue;
        Bytes file = header_bytes(0x19, (uint8_t)p.cf, 0, W, H, p.stride);
        file.insert(file.end(), p.body.begin(), p.body.end());
        // Every prefix shorter than the whole file, from empty to one byte short, must be refused.
        for(size_t len = 0; len < file.size(); len++) {
            std::string path = put("/img/cut.image", Bytes(file.begin(), file.begin() + len));
            // The same path holds a new length each time, so the cached header is dropped first.
            lv_image_header_cache_drop(NULL);
            lv_image_decoder_dsc_t d;
            lv_image_decoder_args_t args{};
            args.no_cache = true;
            EXPECT_EQ(lv_image_decoder_open(&d, path.c_str(), &args), LV_RESULT_INVALID) << p.name << " " << len;
        }
    }
}

TEST_F(ImageDecoder, IndexedDataLongerThanTheRowsIsIgnored) {
    Picture p = pictures()[3]; /* I8 */
    Bytes file = header_bytes(0x19, LV_COLOR_FORMAT_I8, 0, W, H, p.stride);
    file.insert(file.end(), p.body.begin(), p.body.end());
    // 4000 bytes past the rows must neither be read into the picture nor make it fail.
    file.insert(file.end(), 4000, 0xEE);
    std::string path = put("/img/long.image", file);
    lv_image_decoder_dsc_t d;
    ASSERT_EQ(lv_image_decoder_open(&d, path.c_str(), nullptr), LV_RESULT_OK);
    expect_decoded(d.decoded, p);
    lv_image_decoder_close(&d);
}

TEST_F(ImageDecoder, RowsByGetArea) {
    // get_area hands out one row at a time. The decoded buffer holds only the area's columns, so
    // column x is at offset x - 1.
    for(int which : {2, 10}) { /* I4 (to ARGB8888) and RGB888 */
        Picture p = pictures()[which];
        SCOPED_TRACE(p.name);
        std::string path = put_image("/img/rows.image", p);
        lv_image_decoder_dsc_t d;
        lv_image_decoder_args_t args{};
        args.no_cache = true;
        ASSERT_EQ(lv_image_decoder_open(&d, path.c_str(), &args), LV_RESULT_OK);
        // lv_area_t is x1, y1, x2, y2: columns 1 to 2 of both rows.
        lv_area_t full = {1, 0, 2, 1};
        // A y1 of LV_COORD_MIN marks the first call. Each later call gives the next row, until one
        // returns something other than OK.
        lv_area_t part = {0, LV_COORD_MIN, 0, LV_COORD_MIN};
        int rows = 0;
        while(lv_image_decoder_get_area(&d, &full, &part) == LV_RESULT_OK) {
            ASSERT_EQ(part.y1, rows);
            const lv_draw_buf_t* row = d.decoded;
            for(int x = 1; x <= 2; x++) {
                if(which == 2) {
                    Px got;
                    memcpy(&got, row->data + (x - 1) * 4, 4);
                    EXPECT_EQ(got, p.argb[rows * W + x]);
                } else {
                    EXPECT_EQ(0, memcmp(row->data + (x - 1) * 3, p.raw.data() + rows * p.stride + x * 3, 3));
                }
            }
            rows++;
        }
        EXPECT_EQ(rows, 2);
        lv_image_decoder_close(&d);
    }
}

/* A narrow area first, then a wider one: the row buffer grows with it. */
TEST_F(ImageDecoder, GetAreaOfAWiderAreaAfterANarrowOne) {
    // The row buffer sized for one pixel must be made large enough for the full width on the next
    // call.
    Picture p = pictures()[2]; /* I4, decoded to ARGB8888 */
    std::string path = put_image("/img/rows.image", p);
    lv_image_decoder_dsc_t d;
    lv_image_decoder_args_t args{};
    args.no_cache = true;
    ASSERT_EQ(lv_image_decoder_open(&d, path.c_str(), &args), LV_RESULT_OK);
    lv_area_t narrow = {1, 0, 1, 0};
    lv_area_t part = {0, LV_COORD_MIN, 0, LV_COORD_MIN};
    ASSERT_EQ(lv_image_decoder_get_area(&d, &narrow, &part), LV_RESULT_OK);
    lv_area_t wide = {0, 1, W - 1, 1};
    // part is reset, so the wide area starts from its first row (row 1) rather than following the
    // earlier call.
    part = {0, LV_COORD_MIN, 0, LV_COORD_MIN};
    ASSERT_EQ(lv_image_decoder_get_area(&d, &wide, &part), LV_RESULT_OK);
    ASSERT_GE(d.decoded->header.w, (uint32_t)W);
    for(int x = 0; x < W; x++) {
        Px got;
        memcpy(&got, d.decoded->data + x * 4, 4);
        EXPECT_EQ(got, p.argb[1 * W + x]) << x;
    }
    lv_image_decoder_close(&d);
}

/* caches */
TEST_F(ImageDecoder, HeaderCacheAnswersWithoutTheFile) {
    // The drive counts opens: a header found in the cache costs none, and after the header is
    // dropped the file is opened once more.
    std::string path = put_image("/img/h.image", pictures()[0]);
    lv_image_header_t header;
    ASSERT_EQ(lv_image_decoder_get_info(path.c_str(), &header), LV_RESULT_OK);
    size_t opens = drive.opens;
    ASSERT_EQ(lv_image_decoder_get_info(path.c_str(), &header), LV_RESULT_OK);
    EXPECT_EQ(drive.opens, opens);
    EXPECT_EQ(header.cf, (uint32_t)LV_COLOR_FORMAT_I1);
    lv_image_header_cache_drop(path.c_str());
    ASSERT_EQ(lv_image_decoder_get_info(path.c_str(), &header), LV_RESULT_OK);
    EXPECT_EQ(drive.opens, opens + 1);
}

TEST_F(ImageDecoder, ImageCacheSharesOneDecodedCopy) {
    // Both opens must share one decoded buffer, and the cache usage equals that one buffer's size.
    Picture p = pictures()[2];
    std::string path = put_image("/img/c.image", p);
    lv_image_decoder_dsc_t a, b;
    ASSERT_EQ(lv_image_decoder_open(&a, path.c_str(), nullptr), LV_RESULT_OK);
    size_t opens = drive.opens;
    ASSERT_EQ(lv_image_decoder_open(&b, path.c_str(), nullptr), LV_RESULT_OK);
    EXPECT_EQ(drive.opens, opens);
    EXPECT_EQ(a.decoded, b.decoded);
    EXPECT_EQ(lv_image_cache_get_usage(), a.decoded->data_size);
    /* dropped while in use: still valid until both are closed */
    lv_image_cache_drop(path.c_str());
    expect_decoded(b.decoded, p);
    lv_image_decoder_close(&a);
    lv_image_decoder_close(&b);
    EXPECT_EQ(lv_image_cache_get_usage(), 0u);
    lv_image_decoder_dsc_t c;
    ASSERT_EQ(lv_image_decoder_open(&c, path.c_str(), nullptr), LV_RESULT_OK);
    EXPECT_EQ(drive.opens, opens + 1);
    lv_image_decoder_close(&c);
}

TEST_F(ImageDecoder, ImageCacheEvictsTheLeastRecentlyUsedUnusedImage) {
    // The cache is shrunk to fit exactly one decoded picture. Opening the second picture evicts
    // the first, which is no longer in use, so the usage stays at one picture.
    Picture p = pictures()[4]; /* A1 -> A8 */
    std::string one = put_image("/img/1.image", p);
    std::string two = put_image("/img/2.image", p);
    lv_image_decoder_dsc_t d;
    ASSERT_EQ(lv_image_decoder_open(&d, one.c_str(), nullptr), LV_RESULT_OK);
    uint32_t size = d.decoded->data_size;
    lv_image_decoder_close(&d);
    lv_image_cache_resize(size, true); /* room for one */

    ASSERT_EQ(lv_image_decoder_open(&d, two.c_str(), nullptr), LV_RESULT_OK);
    lv_image_decoder_close(&d);
    EXPECT_EQ(lv_image_cache_get_usage(), size);
    size_t opens = drive.opens;
    ASSERT_EQ(lv_image_decoder_open(&d, two.c_str(), nullptr), LV_RESULT_OK); /* cached */
    EXPECT_EQ(drive.opens, opens);
    /* two is in use: one is decoded but not cached */
    lv_image_decoder_dsc_t e;
    // The second picture is still open and cannot be evicted, so the first is decoded from the
    // file without a cache entry. After both close, only the second remains cached.
    ASSERT_EQ(lv_image_decoder_open(&e, one.c_str(), nullptr), LV_RESULT_OK);
    EXPECT_EQ(drive.opens, opens + 1);
    EXPECT_EQ(e.cache_entry, nullptr);
    expect_decoded(e.decoded, p);
    lv_image_decoder_close(&e);
    lv_image_decoder_close(&d);
    EXPECT_EQ(lv_image_cache_get_usage(), size);
}

} // namespace
