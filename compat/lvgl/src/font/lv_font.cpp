/**
 * @file lv_font.cpp
 * Glyph lookup through a font and its fallback chain.
 */
#include "lv_font.h"

#include "../misc/lv_assert.h"
#include "../stdlib/lv_string.h"

// Cleared first, so fields a callback leaves unset, such as entry and resolved_font, start at zero
// for each font tried.
bool lv_font_get_glyph_dsc(
    const lv_font_t* font,
    lv_font_glyph_dsc_t* dsc_out,
    uint32_t letter,
    uint32_t letter_next) {
    LV_ASSERT_NULL(font);
    LV_ASSERT_NULL(dsc_out);
    lv_memzero(dsc_out, sizeof(*dsc_out));

    // The first font of the chain whose callback reports the glyph wins. Fonts without a
    // get_glyph_dsc callback are skipped. The winner is stored as resolved_font, so the bitmap and
    // release calls below reach that same font.
    for(const lv_font_t* f = font; f != NULL; f = f->fallback) {
        if(f->get_glyph_dsc == NULL) continue;
        if(f->get_glyph_dsc(f, dsc_out, letter, letter_next)) {
            dsc_out->resolved_font = f;
            return true;
        }
    }

    /* no font of the chain has it: a placeholder box, none for control
     * characters and zero-width code points */
    lv_memzero(dsc_out, sizeof(*dsc_out));
    // Placeholder metrics come from the first font of the chain. With line_height 16 the box is 8
    // x 16 and the advance is 10. Code points below 0x20 and the listed ones get a zero-width box
    // instead.
    if(letter < 0x20 || letter == 0x200B || letter == 0x200C || letter == 0x200D ||
       letter == 0xFEFF || letter == 0xF8FF) {
        dsc_out->box_w = 0;
        dsc_out->adv_w = 0;
    } else {
        dsc_out->box_w = (uint16_t)(font->line_height / 2);
        dsc_out->adv_w = (uint16_t)(dsc_out->box_w + 2);
    }
    dsc_out->box_h = (uint16_t)font->line_height;
    dsc_out->ofs_x = 0;
    dsc_out->ofs_y = 0;
    dsc_out->format = LV_FONT_GLYPH_FORMAT_NONE;
    dsc_out->resolved_font = NULL;
    dsc_out->is_placeholder = 1;
    return false;
}

const void* lv_font_get_glyph_bitmap(lv_font_glyph_dsc_t* g_dsc, lv_draw_buf_t* draw_buf) {
    LV_ASSERT_NULL(g_dsc);
    const lv_font_t* font = g_dsc->resolved_font;
    // Placeholders have no resolved font, so they yield NULL instead of a bitmap.
    if(font == NULL || font->get_glyph_bitmap == NULL) return NULL;
    return font->get_glyph_bitmap(g_dsc, draw_buf);
}

void lv_font_glyph_release_draw_data(lv_font_glyph_dsc_t* g_dsc) {
    LV_ASSERT_NULL(g_dsc);
    const lv_font_t* font = g_dsc->resolved_font;
    if(font != NULL && font->release_glyph != NULL) font->release_glyph(font, g_dsc);
}

uint16_t lv_font_get_glyph_width(const lv_font_t* font, uint32_t letter, uint32_t letter_next) {
    LV_ASSERT_NULL(font);
    lv_font_glyph_dsc_t g;
    // The result is ignored on purpose: a missing glyph still leaves the placeholder advance in g.
    lv_font_get_glyph_dsc(font, &g, letter, letter_next);
    return g.adv_w;
}

int32_t lv_font_get_line_height(const lv_font_t* font) {
    LV_ASSERT_NULL(font);
    return font->line_height;
}

void lv_font_set_kerning(lv_font_t* font, lv_font_kerning_t kerning) {
    LV_ASSERT_NULL(font);
    font->kerning = kerning;
}

#ifndef LV_FONT_DEFAULT
#define LV_FONT_DEFAULT &lv_font_dejavu_sans_14
#endif

const lv_font_t* lv_font_default(void) {
    return LV_FONT_DEFAULT;
}
