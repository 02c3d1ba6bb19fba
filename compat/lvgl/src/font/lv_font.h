/**
 * @file lv_font.h
 * Fonts: a font is a record of two callbacks (glyph description, glyph
 * bitmap) and its line metrics. Glyphs missing from a font are looked up in
 * its fallback chain.
 *
 * Drawing a glyph: lv_font_get_glyph_dsc() fills an lv_font_glyph_dsc_t;
 * when its format is one of the LV_FONT_GLYPH_FORMAT_A* values the caller
 * gives lv_font_get_glyph_bitmap() an A8 draw buffer of at least box_w x
 * box_h pixels, which receives the glyph as 8-bit coverage (0 transparent,
 * 255 opaque) row by row at the buffer's stride; the call returns that draw
 * buffer (NULL when the glyph cannot be produced).
 */
#ifndef LV_FONT_H
#define LV_FONT_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "../lv_conf_internal.h"
#include "../misc/lv_types.h"
#include "../draw/lv_draw_buf.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    LV_FONT_GLYPH_FORMAT_NONE = 0,
    /** coverage bitmaps of 1, 2, 4 and 8 bits a pixel (handed out as A8) */
    LV_FONT_GLYPH_FORMAT_A1 = 0x01,
    LV_FONT_GLYPH_FORMAT_A2 = 0x02,
    LV_FONT_GLYPH_FORMAT_A4 = 0x04,
    LV_FONT_GLYPH_FORMAT_A8 = 0x08,
    LV_FONT_GLYPH_FORMAT_IMAGE = 0x09,
    LV_FONT_GLYPH_FORMAT_VECTOR = 0x0A,
    LV_FONT_GLYPH_FORMAT_SVG = 0x0B,
    LV_FONT_GLYPH_FORMAT_CUSTOM = 0xFF,
} lv_font_glyph_format_t;

typedef enum {
    LV_FONT_SUBPX_NONE,
    LV_FONT_SUBPX_HOR,
    LV_FONT_SUBPX_VER,
    LV_FONT_SUBPX_BOTH,
} lv_font_subpx_t;

typedef enum {
    LV_FONT_KERNING_NORMAL,
    LV_FONT_KERNING_NONE,
} lv_font_kerning_t;

typedef struct _lv_font_t lv_font_t;
struct _lv_cache_entry_t;

/** Where and how large a glyph is drawn; all values in pixels. */
typedef struct {
    /** the font of the chain that has the glyph (NULL: placeholder) */
    const lv_font_t* resolved_font;
    /** advance to the next glyph, kerning with the next letter included */
    uint16_t adv_w;
    /** bitmap width and height */
    uint16_t box_w;
    uint16_t box_h;
    /** bitmap left edge from the pen position */
    int16_t ofs_x;
    /** bitmap bottom edge above the base line */
    int16_t ofs_y;
    lv_font_glyph_format_t format;
    /** the font has no such glyph: draw a box of box_w x box_h instead */
    uint8_t is_placeholder : 1;
    union {
        uint32_t index;
        const void* src;
    } gid;
    struct _lv_cache_entry_t* entry;
} lv_font_glyph_dsc_t;


struct _lv_font_t {
    /** describe `letter` (followed by `letter_next`, for kerning); false: no glyph */
    bool (*get_glyph_dsc)(
        const lv_font_t* font,
        lv_font_glyph_dsc_t* dsc_out,
        uint32_t letter,
        uint32_t letter_next);
    /** write the glyph of `g_dsc` into the A8 draw buffer; returns it or NULL */
    const void* (*get_glyph_bitmap)(lv_font_glyph_dsc_t* g_dsc, lv_draw_buf_t* draw_buf);
    /** release what get_glyph_bitmap holds for the glyph (may be NULL) */
    void (*release_glyph)(const lv_font_t* font, lv_font_glyph_dsc_t* g_dsc);

    /** height of a line of text */
    int32_t line_height;
    /** distance of the base line from the bottom of the line */
    int32_t base_line;
    uint8_t subpx : 2;            /* lv_font_subpx_t */
    uint8_t kerning : 1;          /* lv_font_kerning_t */
    int8_t underline_position;    /* from the base line, negative below */
    int8_t underline_thickness;

    /** the format's own data (for example lv_font_fmt_txt_dsc_t) */
    const void* dsc;
    /** looked up when this font has no glyph for a letter */
    const lv_font_t* fallback;
    void* user_data;
};

/**
 * Describe the glyph of `letter` followed by `letter_next` (0: none), from
 * the font or its fallbacks. When no font of the chain has it, the result
 * is a placeholder box (is_placeholder set, resolved_font NULL) and the
 * call returns false.
 */
bool lv_font_get_glyph_dsc(
    const lv_font_t* font,
    lv_font_glyph_dsc_t* dsc_out,
    uint32_t letter,
    uint32_t letter_next);

/** Render a glyph described by lv_font_get_glyph_dsc() (see the file comment). */
const void* lv_font_get_glyph_bitmap(lv_font_glyph_dsc_t* g_dsc, lv_draw_buf_t* draw_buf);

/** Release what lv_font_get_glyph_bitmap() produced for a glyph. */
void lv_font_glyph_release_draw_data(lv_font_glyph_dsc_t* g_dsc);

/** Advance width of `letter` before `letter_next`, in pixels. */
uint16_t lv_font_get_glyph_width(const lv_font_t* font, uint32_t letter, uint32_t letter_next);

/** Height of a line of text in this font. */
int32_t lv_font_get_line_height(const lv_font_t* font);

/** Turn kerning on (LV_FONT_KERNING_NORMAL) or off. */
void lv_font_set_kerning(lv_font_t* font, lv_font_kerning_t kerning);

/** The configured default font (LV_FONT_DEFAULT). */
const lv_font_t* lv_font_default(void);

#define LV_FONT_DECLARE(font_name) extern const lv_font_t font_name;

/* Built-in font (DejaVu Sans 14 px, 4 bits a pixel, U+0020-U+007E and
 * U+00A0-U+00FF), the default unless lv_conf.h names another. Declared here
 * so that the generated definition has external linkage in C++ too. */
LV_FONT_DECLARE(lv_font_dejavu_sans_14)

#ifdef __cplusplus
}
#endif

#include "lv_font_fmt_txt.h"
#include "lv_binfont_loader.h"

#endif
