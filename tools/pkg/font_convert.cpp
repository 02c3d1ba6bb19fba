#include "font_convert.h"

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace font_convert {

namespace {

// Glyph with its box cropped to the ink (an empty glyph has a 0 x 0 box).
Glyph crop(int advance, int w, int h, int xoff, int yoff, const std::vector<uint8_t>& px) {
    Glyph g;
    g.advance = advance;
    int min_x = w, max_x = -1, min_r = h, max_r = -1;
    for(int r = 0; r < h; r++) {
        for(int x = 0; x < w; x++) {
            if(!px[r * w + x]) continue;
            min_x = std::min(min_x, x);
            max_x = std::max(max_x, x);
            min_r = std::min(min_r, r);
            max_r = std::max(max_r, r);
        }
    }
    if(max_x < 0) return g;
    g.box_w = max_x - min_x + 1;
    g.box_h = max_r - min_r + 1;
    g.ofs_x = xoff + min_x;
    // row r of the BDF box sits at yoff + (h - 1 - r) above the base line
    g.ofs_y = yoff + (h - 1 - max_r);
    g.pixels.resize(g.box_w * g.box_h);
    for(int r = 0; r < g.box_h; r++)
        for(int x = 0; x < g.box_w; x++) g.pixels[r * g.box_w + x] = px[(min_r + r) * w + min_x + x];
    return g;
}

bool fail(std::string* error, const std::string& text) {
    if(error) *error = text;
    return false;
}

std::string hex_cp(uint32_t cp) {
    char buf[16];
    snprintf(buf, sizeof(buf), "U+%04X", (unsigned)cp);
    return buf;
}

} // namespace

bool bdf_read(const std::string& path, BdfFont* font, std::string* error) {
    std::ifstream in(path);
    if(!in) return fail(error, path + ": cannot be read");
    font->path = path;
    font->glyphs.clear();
    std::string line;
    bool have_ascent = false, have_descent = false;
    int line_no = 0;
    auto bad = [&](const std::string& what) {
        return fail(error, path + ":" + std::to_string(line_no) + ": " + what);
    };
    while(std::getline(in, line)) {
        line_no++;
        std::istringstream ls(line);
        std::string key;
        ls >> key;
        if(key == "FONT_ASCENT") {
            if(!(ls >> font->ascent)) return bad("bad FONT_ASCENT");
            have_ascent = true;
        } else if(key == "FONT_DESCENT") {
            if(!(ls >> font->descent)) return bad("bad FONT_DESCENT");
            have_descent = true;
        } else if(key == "STARTCHAR") {
            long encoding = -1;
            int advance = -1, w = -1, h = -1, xoff = 0, yoff = 0;
            std::vector<uint8_t> px;
            bool done = false;
            while(std::getline(in, line)) {
                line_no++;
                std::istringstream cs(line);
                std::string k;
                cs >> k;
                if(k == "ENCODING") {
                    cs >> encoding;
                } else if(k == "DWIDTH") {
                    if(!(cs >> advance)) return bad("bad DWIDTH");
                } else if(k == "BBX") {
                    if(!(cs >> w >> h >> xoff >> yoff) || w < 0 || h < 0 || w > 255 || h > 255 ||
                       xoff < -1000 || xoff > 1000 || yoff < -1000 || yoff > 1000)
                        return bad("bad BBX");
                } else if(k == "BITMAP") {
                    if(w < 0) return bad("BITMAP before BBX");
                    px.assign((size_t)w * h, 0);
                    size_t row_bytes = (w + 7) / 8;
                    for(int r = 0; r < h; r++) {
                        if(!std::getline(in, line)) return bad("bitmap cut short");
                        line_no++;
                        if(line.size() < row_bytes * 2) return bad("bitmap row too short");
                        for(int x = 0; x < w; x++) {
                            char c = line[x / 4];
                            int nibble = isdigit((unsigned char)c) ? c - '0' : (toupper(c) - 'A' + 10);
                            if(nibble < 0 || nibble > 15) return bad("bad bitmap digit");
                            px[r * w + x] = (nibble >> (3 - x % 4)) & 1;
                        }
                    }
                } else if(k == "ENDCHAR") {
                    done = true;
                    break;
                }
            }
            if(!done) return bad("STARTCHAR without ENDCHAR");
            if(encoding < 0) continue; // unencoded glyph
            if(advance < 0 || w < 0) return bad("glyph without DWIDTH or BBX");
            if(px.size() != (size_t)w * h) return bad("glyph without BITMAP");
            Glyph g = crop(advance, w, h, xoff, yoff, px);
            g.origin = path;
            font->glyphs[(uint32_t)encoding] = g;
        }
    }
    if(!have_ascent || !have_descent) return fail(error, path + ": no FONT_ASCENT or FONT_DESCENT");
    if(font->glyphs.empty()) return fail(error, path + ": no glyphs");
    return true;
}

bool parse_ranges(const std::string& text, std::vector<uint32_t>* out, std::string* error) {
    out->clear();
    std::stringstream ss(text);
    std::string item;
    while(std::getline(ss, item, ',')) {
        if(item.empty()) continue;
        size_t dash = item.find('-');
        char* end = nullptr;
        unsigned long first = strtoul(item.c_str(), &end, 0);
        unsigned long last = first;
        if(dash == std::string::npos) {
            if(*end != '\0') return fail(error, "bad code point \"" + item + "\"");
        } else {
            if(end != item.c_str() + dash) return fail(error, "bad range \"" + item + "\"");
            std::string tail = item.substr(dash + 1);
            last = strtoul(tail.c_str(), &end, 0);
            if(tail.empty() || *end != '\0' || last < first)
                return fail(error, "bad range \"" + item + "\"");
        }
        if(last > 0x10FFFF) return fail(error, "code point above U+10FFFF in \"" + item + "\"");
        for(unsigned long cp = first; cp <= last; cp++) out->push_back((uint32_t)cp);
    }
    std::sort(out->begin(), out->end());
    out->erase(std::unique(out->begin(), out->end()), out->end());
    if(out->empty()) return fail(error, "no code points");
    return true;
}

namespace {

const Glyph* find_glyph(const std::vector<BdfFont>& sources, uint32_t cp) {
    for(const BdfFont& s : sources) {
        auto it = s.glyphs.find(cp);
        if(it != s.glyphs.end()) return &it->second;
    }
    return nullptr;
}

// The rouble sign: 'P' with a bar across its stem below the bowl.
bool derive_rouble(const Glyph& p, Glyph* out) {
    if(p.box_w < 2 || p.box_h < 4) return false;
    // the stem is the left-most column with ink
    int stem = -1;
    for(int x = 0; x < p.box_w && stem < 0; x++)
        for(int r = 0; r < p.box_h; r++)
            if(p.pixels[r * p.box_w + x]) {
                stem = x;
                break;
            }
    // the bowl's last row: ink right of the stem's neighbour
    int bowl_bottom = -1;
    for(int r = 0; r < p.box_h; r++)
        for(int x = stem + 2; x < p.box_w; x++)
            if(p.pixels[r * p.box_w + x]) bowl_bottom = r;
    if(bowl_bottom < 0) return false;
    int bar = std::min(bowl_bottom + 2, p.box_h - 2);
    if(bar <= bowl_bottom) bar = bowl_bottom + 1;
    if(bar >= p.box_h) return false;
    // one column left of the stem, so the box grows by one when the stem is at 0
    int grow = stem == 0 ? 1 : 0;
    *out = p;
    out->box_w = p.box_w + grow;
    out->ofs_x = p.ofs_x - grow;
    out->pixels.assign(out->box_w * out->box_h, 0);
    for(int r = 0; r < p.box_h; r++)
        for(int x = 0; x < p.box_w; x++) out->pixels[r * out->box_w + x + grow] = p.pixels[r * p.box_w + x];
    int s = stem + grow;
    for(int x = s - 1; x <= s + 2 && x < out->box_w; x++) out->pixels[bar * out->box_w + x] = 1;
    return true;
}

bool derive(const std::vector<BdfFont>& sources, uint32_t cp, Glyph* out) {
    const Glyph* space = find_glyph(sources, ' ');
    switch(cp) {
        case 0x00A0: // no-break space: a space
            if(!space) return false;
            *out = *space;
            out->origin = "derived: U+0020";
            return true;
        case 0x200A: // hair space: one pixel
        case 0x205F: // medium mathematical space: about 4/18 em, half a space
            *out = Glyph();
            out->advance = cp == 0x200A ? 1 : std::max(1, space ? (space->advance + 1) / 2 : 2);
            out->origin = "derived: blank";
            return true;
        case 0xFF0F: { // full-width solidus: the solidus
            const Glyph* slash = find_glyph(sources, '/');
            if(!slash) return false;
            *out = *slash;
            out->origin = "derived: U+002F";
            return true;
        }
        case 0x20BD: { // rouble sign: P with a bar
            const Glyph* p = find_glyph(sources, 'P');
            if(!p || !derive_rouble(*p, out)) return false;
            out->origin = "derived: U+0050 with a bar";
            return true;
        }
        default: return false;
    }
}

} // namespace

bool font_build(
    const std::vector<BdfFont>& sources,
    const std::vector<uint32_t>& code_points,
    int line_height,
    int base_line,
    Font* font,
    std::string* error) {
    if(sources.empty()) return fail(error, "no source font");
    if(line_height <= 0 || base_line < 0 || base_line >= line_height)
        return fail(error, "bad line height or base line");
    font->line_height = line_height;
    font->base_line = base_line;
    font->glyphs.clear();
    int ascent = line_height - base_line;
    std::string missing;
    for(uint32_t cp : code_points) {
        Glyph g;
        const Glyph* found = find_glyph(sources, cp);
        if(found)
            g = *found;
        else if(!derive(sources, cp, &g)) {
            missing += (missing.empty() ? "" : " ") + hex_cp(cp);
            continue;
        }
        if(g.box_h && (g.ofs_y < -base_line || g.ofs_y + g.box_h > ascent))
            return fail(error, hex_cp(cp) + " from " + g.origin + " reaches outside the line");
        if(g.advance < 0 || g.advance > 255 || g.ofs_x < -128 || g.ofs_x > 127)
            return fail(error, hex_cp(cp) + " from " + g.origin + " is too wide");
        font->glyphs[cp] = g;
    }
    if(!missing.empty()) return fail(error, "no glyph for " + missing);
    // glyph ids are 16 bits
    if(font->glyphs.size() > 0xFFFE) return fail(error, "more than 65534 glyphs");
    return true;
}

/*--------------------------------------------------------------------------*/
/* character maps shared by both writers */

namespace {

enum CmapType { CmapFormat0Tiny = 2, CmapSparseTiny = 3 };

struct Cmap {
    uint32_t range_start;
    uint32_t range_length;
    uint32_t glyph_id_start;
    CmapType type;
    std::vector<uint16_t> unicode_list; // sparse: code points relative to range_start
};

// Runs of at least four consecutive code points get a range map; the rest
// are gathered into sparse maps between them. Maps do not overlap, and glyph
// ids follow the code points' order from 1.
std::vector<Cmap> make_cmaps(const std::vector<uint32_t>& cps) {
    std::vector<Cmap> cmaps;
    uint32_t next_id = 1;
    std::vector<uint32_t> pending; // code points waiting for a sparse map
    auto flush = [&]() {
        if(pending.empty()) return;
        Cmap m{pending.front(), pending.back() - pending.front() + 1, next_id, CmapSparseTiny, {}};
        for(uint32_t cp : pending) m.unicode_list.push_back((uint16_t)(cp - m.range_start));
        next_id += (uint32_t)pending.size();
        cmaps.push_back(m);
        pending.clear();
    };
    size_t i = 0;
    while(i < cps.size()) {
        size_t j = i;
        while(j + 1 < cps.size() && cps[j + 1] == cps[j] + 1) j++;
        size_t run = j - i + 1;
        if(run >= 4) {
            flush();
            Cmap m{cps[i], (uint32_t)run, next_id, CmapFormat0Tiny, {}};
            next_id += (uint32_t)run;
            cmaps.push_back(m);
        } else {
            for(size_t k = i; k <= j; k++) {
                if(!pending.empty() && cps[k] - pending.front() > 0xFFFE) flush();
                pending.push_back(cps[k]);
            }
        }
        i = j + 1;
    }
    flush();
    return cmaps;
}

std::vector<uint32_t> code_points_of(const Font& font) {
    std::vector<uint32_t> cps;
    for(const auto& kv : font.glyphs) cps.push_back(kv.first);
    return cps;
}

/* bits that hold 0..v */
int bits_unsigned(int v) {
    int n = 1;
    while((1 << n) <= v) n++;
    return n;
}

/* bits that hold v as two's complement */
int bits_signed(int v) {
    int n = 2;
    while(v < -(1 << (n - 1)) || v > (1 << (n - 1)) - 1) n++;
    return n;
}

struct BitWriter {
    std::vector<uint8_t> bytes;
    int bit = 0; // bits used in the last byte (0: start a new one)
    void put(uint32_t value, int n) {
        for(int i = n - 1; i >= 0; i--) {
            if(bit == 0) bytes.push_back(0);
            if((value >> i) & 1) bytes.back() |= (uint8_t)(0x80 >> bit);
            bit = (bit + 1) % 8;
        }
    }
};

void put_u16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back((uint8_t)v);
    out.push_back((uint8_t)(v >> 8));
}

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    put_u16(out, v & 0xFFFF);
    put_u16(out, v >> 16);
}

void patch_u32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for(int i = 0; i < 4; i++) out[at + i] = (uint8_t)(v >> (8 * i));
}

// Starts a table: its length (patched by end_table) and tag.
size_t begin_table(std::vector<uint8_t>& out, const char* tag) {
    size_t at = out.size();
    put_u32(out, 0);
    out.insert(out.end(), tag, tag + 4);
    return at;
}

void end_table(std::vector<uint8_t>& out, size_t at) {
    patch_u32(out, at, (uint32_t)(out.size() - at));
}

} // namespace

std::vector<uint8_t> font_write_binary(const Font& font) {
    std::vector<uint32_t> cps = code_points_of(font);
    std::vector<Cmap> cmaps = make_cmaps(cps);

    int max_adv = 0, max_w = 0, max_h = 0, min_xy = 0, max_xy = 0, min_y = 0, max_y = 0;
    for(const auto& kv : font.glyphs) {
        const Glyph& g = kv.second;
        max_adv = std::max(max_adv, g.advance);
        max_w = std::max(max_w, g.box_w);
        max_h = std::max(max_h, g.box_h);
        min_xy = std::min({min_xy, g.ofs_x, g.ofs_y});
        max_xy = std::max({max_xy, g.ofs_x, g.ofs_y});
        if(g.box_h) {
            min_y = std::min(min_y, g.ofs_y);
            max_y = std::max(max_y, g.ofs_y + g.box_h);
        }
    }
    int adv_bits = bits_unsigned(max_adv);
    int wh_bits = bits_unsigned(std::max(max_w, max_h));
    int xy_bits = std::max(bits_signed(min_xy), bits_signed(max_xy));

    std::vector<uint8_t> out;
    // head
    size_t head = begin_table(out, "head");
    put_u32(out, 1); // version
    put_u16(out, 4); // tables: head, cmap, loca, glyf
    put_u16(out, (uint32_t)font.size);
    put_u16(out, (uint32_t)(font.line_height - font.base_line)); // ascent
    put_u16(out, (uint32_t)(uint16_t)(int16_t)-font.base_line); // descent
    put_u16(out, (uint32_t)(font.line_height - font.base_line)); // typo ascent
    put_u16(out, (uint32_t)(uint16_t)(int16_t)-font.base_line); // typo descent
    put_u16(out, 0); // typo line gap
    put_u16(out, (uint32_t)(uint16_t)(int16_t)min_y);
    put_u16(out, (uint32_t)(uint16_t)(int16_t)max_y);
    put_u16(out, 0); // default advance width: every glyph has its own
    put_u16(out, 0); // kerning scale: no kerning
    out.push_back(1); // loca offsets of 32 bits
    out.push_back(0); // kerning glyph ids of 8 bits (unused)
    out.push_back(0); // advance widths in whole pixels
    out.push_back(1); // bits a pixel
    out.push_back((uint8_t)xy_bits);
    out.push_back((uint8_t)wh_bits);
    out.push_back((uint8_t)adv_bits);
    out.push_back(0); // no compression
    out.push_back(0); // no sub-pixel rendering
    out.push_back(0); // padding
    put_u16(out, (uint32_t)(uint16_t)(int16_t)-1); // underline position
    put_u16(out, 1); // underline thickness
    end_table(out, head);

    // cmap: sub-tables, then the sparse maps' code point lists
    size_t cmap = begin_table(out, "cmap");
    put_u32(out, (uint32_t)cmaps.size());
    size_t data_at = 8 + 4 + 16 * cmaps.size();
    std::vector<uint8_t> data;
    for(const Cmap& m : cmaps) {
        uint32_t offset = m.unicode_list.empty() ? 0 : (uint32_t)(data_at + data.size());
        put_u32(out, offset);
        put_u32(out, m.range_start);
        put_u16(out, m.range_length);
        put_u16(out, m.glyph_id_start);
        put_u16(out, (uint32_t)m.unicode_list.size());
        out.push_back((uint8_t)m.type);
        out.push_back(0);
        for(uint16_t u : m.unicode_list) put_u16(data, u);
    }
    out.insert(out.end(), data.begin(), data.end());
    end_table(out, cmap);

    // glyf first in memory, so loca can point into it
    std::vector<uint8_t> glyf;
    std::vector<uint32_t> loca;
    loca.push_back(8); // glyph 0: reserved, empty
    for(uint32_t cp : cps) {
        const Glyph& g = font.glyphs.at(cp);
        loca.push_back((uint32_t)(8 + glyf.size()));
        BitWriter w;
        w.put((uint32_t)g.advance, adv_bits);
        w.put((uint32_t)g.ofs_x & ((1u << xy_bits) - 1), xy_bits);
        w.put((uint32_t)g.ofs_y & ((1u << xy_bits) - 1), xy_bits);
        w.put((uint32_t)g.box_w, wh_bits);
        w.put((uint32_t)g.box_h, wh_bits);
        for(uint8_t p : g.pixels) w.put(p, 1);
        glyf.insert(glyf.end(), w.bytes.begin(), w.bytes.end());
    }

    size_t loca_table = begin_table(out, "loca");
    put_u32(out, (uint32_t)loca.size());
    for(uint32_t v : loca) put_u32(out, v);
    end_table(out, loca_table);

    size_t glyf_table = begin_table(out, "glyf");
    out.insert(out.end(), glyf.begin(), glyf.end());
    end_table(out, glyf_table);
    return out;
}

std::string font_write_source(const Font& font, const std::string& name, const std::string& comment) {
    std::vector<uint32_t> cps = code_points_of(font);
    std::vector<Cmap> cmaps = make_cmaps(cps);
    std::ostringstream s;
    char buf[64];
    s << "// Generated by the build (tarvelo-pkg font); do not edit.\n";
    s << "// " << comment << "\n";
    s << "// " << cps.size() << " glyphs, 1 bit a pixel, line height " << font.line_height
      << ", base line " << font.base_line << ".\n\n";
    s << "#include \"lvgl.h\"\n\n";

    // bitmaps: each glyph's pixels packed row after row, from a byte boundary
    std::vector<uint32_t> index;
    s << "static const uint8_t glyph_bitmap[] = {";
    size_t total = 0;
    for(uint32_t cp : cps) {
        const Glyph& g = font.glyphs.at(cp);
        index.push_back((uint32_t)total);
        BitWriter w;
        for(uint8_t p : g.pixels) w.put(p, 1);
        snprintf(buf, sizeof(buf), "U+%04X", (unsigned)cp);
        s << "\n    /* " << buf << " */";
        for(uint8_t b : w.bytes) {
            snprintf(buf, sizeof(buf), " 0x%02x,", b);
            s << buf;
        }
        total += w.bytes.size();
    }
    if(total == 0) s << " 0";
    s << "\n};\n\n";

    s << "static const lv_font_fmt_txt_glyph_dsc_t glyph_dsc[] = {\n";
    s << "    {.bitmap_index = 0, .adv_w = 0, .box_w = 0, .box_h = 0, .ofs_x = 0, .ofs_y = 0},\n";
    for(size_t i = 0; i < cps.size(); i++) {
        const Glyph& g = font.glyphs.at(cps[i]);
        s << "    {.bitmap_index = " << index[i] << ", .adv_w = " << g.advance * 16 << ", .box_w = " << g.box_w
          << ", .box_h = " << g.box_h << ", .ofs_x = " << g.ofs_x << ", .ofs_y = " << g.ofs_y << "},\n";
    }
    s << "};\n\n";

    for(size_t i = 0; i < cmaps.size(); i++) {
        if(cmaps[i].unicode_list.empty()) continue;
        s << "static const uint16_t unicode_list_" << i << "[] = {";
        for(uint16_t u : cmaps[i].unicode_list) s << " " << u << ",";
        s << " };\n";
    }
    s << "\nstatic const lv_font_fmt_txt_cmap_t cmaps[] = {\n";
    for(size_t i = 0; i < cmaps.size(); i++) {
        const Cmap& m = cmaps[i];
        s << "    {.range_start = " << m.range_start << ", .range_length = " << m.range_length
          << ", .glyph_id_start = " << m.glyph_id_start << ", .unicode_list = ";
        if(m.unicode_list.empty())
            s << "NULL";
        else
            s << "unicode_list_" << i;
        s << ", .glyph_id_ofs_list = NULL, .list_length = " << m.unicode_list.size() << ", .type = "
          << (m.type == CmapFormat0Tiny ? "LV_FONT_FMT_TXT_CMAP_FORMAT0_TINY" : "LV_FONT_FMT_TXT_CMAP_SPARSE_TINY")
          << "},\n";
    }
    s << "};\n\n";

    s << "static const lv_font_fmt_txt_dsc_t font_dsc = {\n"
         "    .glyph_bitmap = glyph_bitmap,\n"
         "    .glyph_dsc = glyph_dsc,\n"
         "    .cmaps = cmaps,\n"
         "    .kern_dsc = NULL,\n"
         "    .kern_scale = 0,\n"
      << "    .cmap_num = " << cmaps.size() << ",\n"
      << "    .bpp = 1,\n"
         "    .kern_classes = 0,\n"
         "    .bitmap_format = LV_FONT_FMT_TXT_PLAIN,\n"
         "};\n\n";

    s << "extern const lv_font_t " << name << ";\n";
    s << "const lv_font_t " << name << " = {\n"
      << "    .get_glyph_dsc = lv_font_get_glyph_dsc_fmt_txt,\n"
         "    .get_glyph_bitmap = lv_font_get_bitmap_fmt_txt,\n"
         "    .release_glyph = NULL,\n"
      << "    .line_height = " << font.line_height << ",\n"
      << "    .base_line = " << font.base_line << ",\n"
      << "    .subpx = LV_FONT_SUBPX_NONE,\n"
         "    .kerning = LV_FONT_KERNING_NONE,\n"
         "    .underline_position = -1,\n"
         "    .underline_thickness = 1,\n"
         "    .dsc = &font_dsc,\n"
         "    .fallback = NULL,\n"
         "    .user_data = NULL,\n"
         "};\n";
    return s.str();
}

} // namespace font_convert
