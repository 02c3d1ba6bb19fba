// tarvelo-pkg image: PNG to ".image" (see pkg_image.h).
//
// Palette formats (I1..I8) take the picture's own colours, transparent ones
// first (index 0 is what the built-in images use for "nothing"), and refuse a
// picture with more colours than the palette holds. Alpha formats (A1..A8)
// keep only coverage: the picture's alpha, or for an opaque picture its
// brightness, so a grey mask becomes an image a style recolours. The colour
// formats store the library's byte orders (blue first; RGB565 little-endian).
#include "pkg_image.h"

#include <png.h>

#include <string.h>

#include <map>

namespace pkg {

namespace {

// Codes written into the header's cf byte; the palette codes (0x07 to 0x0A) and the alpha codes
// (0x0B to 0x0E) are each contiguous, which is_indexed and is_alpha rely on.
enum : uint8_t {
    CfRgb888 = 0x0F,
    CfArgb8888 = 0x10,
    CfXrgb8888 = 0x11,
    CfRgb565 = 0x12,
    CfArgb8565 = 0x13,
    CfRgb565A8 = 0x14,
    CfI1 = 0x07,
    CfI2 = 0x08,
    CfI4 = 0x09,
    CfI8 = 0x0A,
    CfA1 = 0x0B,
    CfA2 = 0x0C,
    CfA4 = 0x0D,
    CfA8 = 0x0E,
};

const uint8_t kImageMagic = 0x19;

bool is_indexed(uint8_t cf) {
    return cf >= CfI1 && cf <= CfI8;
}

bool is_alpha(uint8_t cf) {
    return cf >= CfA1 && cf <= CfA8;
}

// ITU-R BT.601 brightness
uint8_t brightness(const uint8_t* p) {
    // Weights add up to 1000 and the added 500 rounds to nearest: white gives (255 * 1000 + 500) /
    // 1000 = 255, pure red (255, 0, 0) gives 76745 / 1000 = 76.
    return (uint8_t)((p[0] * 299u + p[1] * 587u + p[2] * 114u + 500u) / 1000u);
}

uint16_t rgb565(const uint8_t* p) {
    // Keeps the top 5, 6 and 5 bits of red, green and blue: (255, 128, 0) gives 0xF800 | (32 << 5)
    // = 0xFC00.
    return (uint16_t)(((p[0] >> 3) << 11) | ((p[1] >> 2) << 5) | (p[2] >> 3));
}

// Packs `value` (bpp bits) as pixel x of a row, leftmost pixel in the most
// significant bits.
void put_bits(uint8_t* row, uint32_t x, uint32_t bpp, uint32_t value) {
    uint32_t bit = x * bpp;
    // ORs into the row, so the row must start zeroed and value must fit in bpp bits; bpp 2, x = 5
    // gives bit 10, byte 1, shift 8 - 2 - 2 = 4.
    row[bit / 8] |= (uint8_t)(value << (8 - bpp - bit % 8));
}

} // namespace

const std::vector<ImageFormat>& image_formats() {
    // A function-local static, so the pointer image_format_by_name returns stays valid for the
    // program's life; the table's order is the order the --format choices are listed in.
    static const std::vector<ImageFormat> formats = {
        {"i1", CfI1, 1},           {"i2", CfI2, 2},
        {"i4", CfI4, 4},           {"i8", CfI8, 8},
        {"a1", CfA1, 1},           {"a2", CfA2, 2},
        {"a4", CfA4, 4},           {"a8", CfA8, 8},
        {"rgb565", CfRgb565, 16},  {"argb8565", CfArgb8565, 24},
        {"rgb565a8", CfRgb565A8, 16}, {"rgb888", CfRgb888, 24},
        {"argb8888", CfArgb8888, 32}, {"xrgb8888", CfXrgb8888, 32},
    };
    return formats;
}

const ImageFormat* image_format_by_name(const std::string& name) {
    for(const ImageFormat& f : image_formats()) {
        // Exact, case-sensitive match on the command-line name.
        if(name == f.name) return &f;
    }
    return nullptr;
}

bool image_read_png(const std::string& path, Rgba* out, std::string* error) {
    png_image image;
    memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    // Only the PNG header is read here; the pixel data comes from png_image_finish_read below.
    if(!png_image_begin_read_from_file(&image, path.c_str())) {
        *error = path + ": " + image.message;
        return false;
    }
    // Asks libpng to convert any PNG colour type to 8-bit RGBA; it must be set before
    // PNG_IMAGE_SIZE, which depends on the format.
    image.format = PNG_FORMAT_RGBA;
    out->w = image.width;
    out->h = image.height;
    // The header's w and h fields are 16 bits.
    if(out->w > 0xFFFF || out->h > 0xFFFF) {
        png_image_free(&image);
        *error = path + ": " + std::to_string(out->w) + " x " + std::to_string(out->h) +
                 " pixels is more than an image file holds (65535 x 65535)";
        return false;
    }
    // Width * height * 4 bytes; the row stride of 0 passed below means rows packed one after
    // another, which is what pixel() in image_encode assumes.
    out->px.assign(PNG_IMAGE_SIZE(image), 0);
    if(!png_image_finish_read(&image, nullptr, out->px.data(), 0, nullptr)) {
        *error = path + ": " + image.message;
        png_image_free(&image);
        return false;
    }
    return true;
}

bool image_encode(const Rgba& picture, const ImageFormat& format, std::vector<uint8_t>* out, std::string* error) {
    const uint32_t w = picture.w;
    const uint32_t h = picture.h;
    if(w == 0 || h == 0) {
        *error = "an empty picture";
        return false;
    }
    // Rounds bits up to whole bytes: 10 pixels at 1 bpp give (10 + 7) / 8 = 2 bytes; computed in
    // 64 bits so a wide picture cannot wrap before the check.
    uint64_t stride = ((uint64_t)w * format.bpp + 7) / 8;
    if(stride > 0xFFFF) {
        *error = std::to_string(w) + " pixels a row do not fit an image file's stride in " + format.name;
        return false;
    }
    auto pixel = [&](uint32_t x, uint32_t y) { return &picture.px[((size_t)y * w + x) * 4]; };

    // Flags and reserved stay 0; the struct's bytes are copied as they lie in memory, ahead of any
    // palette or pixel data.
    ImageFileHeader header = {kImageMagic, format.cf, 0, (uint16_t)w, (uint16_t)h, (uint16_t)stride, 0};
    out->assign((const uint8_t*)&header, (const uint8_t*)&header + sizeof(header));

    if(is_indexed(format.cf)) {
        // the palette: transparent first, then the colours in order of appearance
        uint32_t entries = 1u << format.bpp;
        std::vector<uint32_t> colours; // RGBA packed
        std::map<uint32_t, uint32_t> index_of;
        // Alpha sits in the low byte, so only a fully transparent pixel can have key 0; all such
        // pixels share one entry whatever their colour bytes.
        auto key = [](const uint8_t* p) {
            // every fully transparent pixel is the same entry
            if(p[3] == 0) return 0u;
            return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
        };
        // Scans first so transparency takes index 0 even when the first transparent pixel comes
        // after opaque colours.
        bool any_transparent = false;
        for(uint32_t y = 0; y < h && !any_transparent; y++)
            for(uint32_t x = 0; x < w; x++)
                if(pixel(x, y)[3] == 0) any_transparent = true;
        if(any_transparent) {
            index_of[0] = 0;
            colours.push_back(0);
        }
        for(uint32_t y = 0; y < h; y++) {
            for(uint32_t x = 0; x < w; x++) {
                uint32_t k = key(pixel(x, y));
                // Entries are numbered in order of first appearance, scanning rows top to bottom.
                if(index_of.count(k)) continue;
                index_of[k] = (uint32_t)colours.size();
                colours.push_back(k);
            }
        }
        // For example, a picture with 5 distinct colours fails for i2, which holds 4.
        if(colours.size() > entries) {
            *error = "the picture has " + std::to_string(colours.size()) + " colours, " + format.name + " holds " +
                     std::to_string(entries);
            return false;
        }
        // Unused entries are filled with 0, transparent black, so the palette is always entries *
        // 4 bytes.
        colours.resize(entries, 0);
        for(uint32_t c : colours) {
            // blue, green, red, alpha
            uint8_t entry[4] = {(uint8_t)(c >> 8), (uint8_t)(c >> 16), (uint8_t)(c >> 24), (uint8_t)c};
            out->insert(out->end(), entry, entry + 4);
        }
        for(uint32_t y = 0; y < h; y++) {
            std::vector<uint8_t> row(stride, 0);
            // Every pixel's key was entered by the loop above, so the lookup never adds a new
            // entry.
            for(uint32_t x = 0; x < w; x++) put_bits(row.data(), x, format.bpp, index_of[key(pixel(x, y))]);
            out->insert(out->end(), row.begin(), row.end());
        }
        return true;
    }

    if(is_alpha(format.cf)) {
        // A single pixel with alpha below 255 makes the whole picture use its alpha; only a fully
        // opaque picture is read by brightness.
        bool opaque = true;
        for(uint32_t y = 0; y < h && opaque; y++)
            for(uint32_t x = 0; x < w; x++)
                if(pixel(x, y)[3] != 0xFF) opaque = false;
        // Scales 0..255 to 0..max with rounding: a4 has max 15, so coverage 200 gives (3000 + 127)
        // / 255 = 12.
        uint32_t max = (1u << format.bpp) - 1;
        for(uint32_t y = 0; y < h; y++) {
            std::vector<uint8_t> row(stride, 0);
            for(uint32_t x = 0; x < w; x++) {
                const uint8_t* p = pixel(x, y);
                uint32_t coverage = opaque ? brightness(p) : p[3];
                put_bits(row.data(), x, format.bpp, (coverage * max + 127) / 255);
            }
            out->insert(out->end(), row.begin(), row.end());
        }
        return true;
    }

    // Filled only for rgb565a8, w bytes a row, and written after all colour rows.
    std::vector<uint8_t> alpha_plane;
    for(uint32_t y = 0; y < h; y++) {
        std::vector<uint8_t> row;
        for(uint32_t x = 0; x < w; x++) {
            const uint8_t* p = pixel(x, y);
            switch(format.cf) {
            case CfRgb888:
                // Rgba holds red, green, blue, alpha; these formats store blue first.
                row.insert(row.end(), {p[2], p[1], p[0]});
                break;
            case CfArgb8888:
                row.insert(row.end(), {p[2], p[1], p[0], p[3]});
                break;
            case CfXrgb8888:
                row.insert(row.end(), {p[2], p[1], p[0], 0xFF});
                break;
            case CfRgb565:
            case CfRgb565A8: {
                uint16_t v = rgb565(p);
                // Low byte first, so the 16-bit value is stored little-endian.
                row.insert(row.end(), {(uint8_t)v, (uint8_t)(v >> 8)});
                if(format.cf == CfRgb565A8) alpha_plane.push_back(p[3]);
                break;
            }
            case CfArgb8565: {
                uint16_t v = rgb565(p);
                row.insert(row.end(), {(uint8_t)v, (uint8_t)(v >> 8), p[3]});
                break;
            }
            // Reached only for a cf outside the colour formats handled above.
            default:
                *error = std::string("format ") + format.name + " cannot be written";
                return false;
            }
        }
        // Pads to the stride; for these whole-byte formats the row already has exactly stride
        // bytes.
        row.resize(stride, 0);
        out->insert(out->end(), row.begin(), row.end());
    }
    // RGB565A8: the alpha plane after the colour rows, stride / 2 bytes a row
    if(format.cf == CfRgb565A8) {
        for(uint32_t y = 0; y < h; y++) {
            // Row y of the alpha plane is bytes y*w to (y+1)*w; since rgb565a8's stride is 2*w,
            // stride / 2 is w, e.g. 10 bytes for a 10-pixel row.
            std::vector<uint8_t> row(alpha_plane.begin() + (size_t)y * w, alpha_plane.begin() + (size_t)(y + 1) * w);
            row.resize(stride / 2, 0);
            out->insert(out->end(), row.begin(), row.end());
        }
    }
    return true;
}

} // namespace pkg
