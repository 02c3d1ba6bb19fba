// tarvelo-pkg image: converts a PNG picture into a ".image" file, the
// graphics library's binary image layout, in one of the colour formats the
// image's decoder reads from files.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace pkg {

// The 12-byte header of a ".image" file, little-endian.
struct __attribute__((packed)) ImageFileHeader {
    uint8_t magic; // 0x19
    uint8_t cf; // colour format code
    uint16_t flags; // bit 0 premultiplied, bit 3 compressed: both 0 here
    uint16_t w;
    uint16_t h;
    uint16_t stride; // bytes a row
    uint16_t reserved_2;
};
static_assert(sizeof(ImageFileHeader) == 12, "the file header is 12 bytes");

// A picture as 8-bit red, green, blue, alpha, row after row.
struct Rgba {
    uint32_t w = 0;
    uint32_t h = 0;
    std::vector<uint8_t> px;
};

// Colour formats a ".image" file can carry for the image's decoder.
struct ImageFormat {
    const char* name; // as the command line takes it
    uint8_t cf; // the library's code
    uint32_t bpp; // bits a pixel in a row
};
const std::vector<ImageFormat>& image_formats();
const ImageFormat* image_format_by_name(const std::string& name);

// Reads a PNG file (any PNG colour type); false with `error` set.
bool image_read_png(const std::string& path, Rgba* out, std::string* error);

// The ".image" file's bytes for the picture; false with `error` set (too many
// colours for a palette, a picture too large for the header's fields).
bool image_encode(const Rgba& picture, const ImageFormat& format, std::vector<uint8_t>* out, std::string* error);

} // namespace pkg
