#pragma once

// Bitmap fonts for the device: glyphs taken from BDF fonts (for example the
// X11 misc-fixed fonts, converted from PCF by pcf2bdf) and written as
//  - lv_font_conv's binary font format (".font", 1 bit a pixel, no
//    compression, no kerning), read by the graphics library's binary loader;
//  - a C++ source in the library's compiled-in text-font format, for the
//    fonts baked into the image.
// Host code (tarvelo-pkg font and the build's font generator).

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

namespace font_convert {

// One glyph, cropped to its ink.
struct Glyph {
    int advance = 0; // pixels
    int box_w = 0;
    int box_h = 0;
    int ofs_x = 0; // left edge of the box from the pen position
    int ofs_y = 0; // bottom edge of the box above the base line
    std::vector<uint8_t> pixels; // box_w * box_h, row by row from the top, 0 or 1
    std::string origin; // where it came from (for the report)
};

struct BdfFont {
    std::string path;
    int ascent = 0;
    int descent = 0; // positive: pixels below the base line
    std::map<uint32_t, Glyph> glyphs; // by code point
};

// Reads a BDF file; false with a one-line reason in `error`.
bool bdf_read(const std::string& path, BdfFont* font, std::string* error);

struct Font {
    int line_height = 0;
    int base_line = 0; // pixels from the bottom of the line to the base line
    int size = 0; // nominal pixel size (the head table's font size)
    std::map<uint32_t, Glyph> glyphs;
};

// Parses "0x20-0x5F,0x61,65-70" into code points; false on a bad list.
bool parse_ranges(const std::string& text, std::vector<uint32_t>* out, std::string* error);

// Takes each code point from the first source that has it. Code points none
// of them has are made by the built-in derivations (spaces, the full-width
// solidus from '/', the rouble sign from 'P'); one that cannot be made is an
// error naming it. Glyphs that reach outside the line (line_height,
// base_line) are an error too.
bool font_build(
    const std::vector<BdfFont>& sources,
    const std::vector<uint32_t>& code_points,
    int line_height,
    int base_line,
    Font* font,
    std::string* error);

// lv_font_conv's binary format.
std::vector<uint8_t> font_write_binary(const Font& font);

// A C++ source defining `const lv_font_t <name>` in the compiled-in format.
std::string font_write_source(const Font& font, const std::string& name, const std::string& comment);

} // namespace font_convert
