/**
 * @file lv_font_fmt_txt.cpp
 * Glyph lookup, kerning and bitmap expansion of the plain compiled-in font
 * format.
 */
#include "lv_font_fmt_txt.h"

#include "../draw/lv_draw_buf.h"
#include "../misc/lv_assert.h"
#include "../misc/lv_log.h"
#include "../stdlib/lv_string.h"

/* index of `key` in a sorted uint16 list, or -1 */
static int32_t fmt_txt_find_u16(const uint16_t* list, uint32_t count, uint32_t key) {
    // Binary search over [lo, hi); an empty list returns -1 at once. Example: list {1, 5, 9} with
    // key 5 matches at mid 1.
    uint32_t lo = 0;
    uint32_t hi = count;
    while(lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if(list[mid] == key) return (int32_t)mid;
        if(list[mid] < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return -1;
}

/* glyph id of a code point, 0 when the font has none */
static uint32_t fmt_txt_glyph_id(const lv_font_fmt_txt_dsc_t* fdsc, uint32_t letter) {
    // Code point 0, which callers pass as "no next letter", maps to glyph id 0, meaning no glyph.
    if(letter == 0) return 0;
    // The first map whose range holds the letter decides. A miss inside that map returns 0 without
    // trying later maps.
    for(uint32_t i = 0; i < fdsc->cmap_num; i++) {
        const lv_font_fmt_txt_cmap_t* cmap = &fdsc->cmaps[i];
        if(letter < cmap->range_start) continue;
        uint32_t rcp = letter - cmap->range_start;
        if(rcp >= cmap->range_length) continue;

        switch(cmap->type) {
            case LV_FONT_FMT_TXT_CMAP_FORMAT0_TINY:
                // Example: range_start 0x20 and glyph_id_start 1 map 'A' (0x41) to rcp 33 and
                // glyph id 34.
                return cmap->glyph_id_start + rcp;
            case LV_FONT_FMT_TXT_CMAP_FORMAT0_FULL: {
                if(cmap->glyph_id_ofs_list == NULL || rcp >= cmap->list_length) return 0;
                const uint8_t* ofs = (const uint8_t*)cmap->glyph_id_ofs_list;
                return cmap->glyph_id_start + ofs[rcp];
            }
            case LV_FONT_FMT_TXT_CMAP_SPARSE_TINY: {
                if(cmap->unicode_list == NULL) return 0;
                // unicode_list is relative to range_start, so it is searched with rcp. The index
                // found is the glyph offset.
                int32_t at = fmt_txt_find_u16(cmap->unicode_list, cmap->list_length, rcp);
                if(at < 0) return 0;
                return cmap->glyph_id_start + (uint32_t)at;
            }
            case LV_FONT_FMT_TXT_CMAP_SPARSE_FULL: {
                if(cmap->unicode_list == NULL || cmap->glyph_id_ofs_list == NULL) return 0;
                int32_t at = fmt_txt_find_u16(cmap->unicode_list, cmap->list_length, rcp);
                if(at < 0) return 0;
                const uint16_t* ofs = (const uint16_t*)cmap->glyph_id_ofs_list;
                return cmap->glyph_id_start + ofs[at];
            }
        }
        return 0;
    }
    return 0;
}

/* kerning between two glyphs, in the font's kerning units */
static int8_t fmt_txt_kern_value(const lv_font_fmt_txt_dsc_t* fdsc, uint32_t left, uint32_t right) {
    // Each pair is packed into one key that sorts like (left, right), so a single binary search
    // finds it.
    if(fdsc->kern_classes == 0) {
        const lv_font_fmt_txt_kern_pair_t* kdsc = (const lv_font_fmt_txt_kern_pair_t*)fdsc->kern_dsc;
        uint32_t lo = 0;
        uint32_t hi = kdsc->pair_cnt;
        if(kdsc->glyph_ids_size == 0) {
            // One-byte ids cannot name glyphs above 255, so such pairs get no kerning. Example:
            // left 3 and right 7 give key 0x0307.
            if(left > 0xFF || right > 0xFF) return 0;
            const uint8_t* ids = (const uint8_t*)kdsc->glyph_ids;
            uint32_t key = (left << 8) | right;
            while(lo < hi) {
                uint32_t mid = lo + (hi - lo) / 2;
                uint32_t k = ((uint32_t)ids[mid * 2] << 8) | ids[mid * 2 + 1];
                if(k == key) return kdsc->values[mid];
                if(k < key)
                    lo = mid + 1;
                else
                    hi = mid;
            }
        } else {
            if(left > 0xFFFF || right > 0xFFFF) return 0;
            const uint16_t* ids = (const uint16_t*)kdsc->glyph_ids;
            uint32_t key = (left << 16) | right;
            while(lo < hi) {
                uint32_t mid = lo + (hi - lo) / 2;
                uint32_t k = ((uint32_t)ids[mid * 2] << 16) | ids[mid * 2 + 1];
                if(k == key) return kdsc->values[mid];
                if(k < key)
                    lo = mid + 1;
                else
                    hi = mid;
            }
        }
        return 0;
    }

    const lv_font_fmt_txt_kern_classes_t* kdsc = (const lv_font_fmt_txt_kern_classes_t*)fdsc->kern_dsc;
    uint8_t left_class = kdsc->left_class_mapping[left];
    uint8_t right_class = kdsc->right_class_mapping[right];
    /* class 0: the glyph takes no part in kerning */
    if(left_class == 0 || right_class == 0) return 0;
    if(left_class > kdsc->left_class_cnt || right_class > kdsc->right_class_cnt) return 0;
    // Rows are per left class and columns per right class, both counted from 1. Left 2 and right 3
    // with right_class_cnt 5 read entry 1 * 5 + 2 = 7.
    return kdsc->class_pair_values[(left_class - 1) * kdsc->right_class_cnt + (right_class - 1)];
}

bool lv_font_get_glyph_dsc_fmt_txt(
    const lv_font_t* font,
    lv_font_glyph_dsc_t* dsc_out,
    uint32_t unicode_letter,
    uint32_t unicode_letter_next) {
    const lv_font_fmt_txt_dsc_t* fdsc = (const lv_font_fmt_txt_dsc_t*)font->dsc;
    /* a tab is drawn as two spaces */
    bool is_tab = unicode_letter == '\t';
    // The space glyph is used instead, with its advance and box width doubled below.
    if(is_tab) unicode_letter = ' ';

    uint32_t gid = fmt_txt_glyph_id(fdsc, unicode_letter);
    if(gid == 0) return false;

    int32_t kvalue = 0;
    if(fdsc->kern_dsc != NULL && font->kerning == LV_FONT_KERNING_NORMAL) {
        // Kerning needs a table, kerning switched on, and a next letter that has a glyph in this
        // same font.
        uint32_t gid_next = fmt_txt_glyph_id(fdsc, unicode_letter_next);
        if(gid_next != 0) kvalue = fmt_txt_kern_value(fdsc, gid, gid_next);
    }

    const lv_font_fmt_txt_glyph_dsc_t* gdsc = &fdsc->glyph_dsc[gid];
    /* everything in 1/16 pixels, rounded to whole pixels at the end */
    int32_t kv = (kvalue * (int32_t)fdsc->kern_scale) >> 4;
    int32_t adv_w = (int32_t)gdsc->adv_w;
    if(is_tab) adv_w *= 2;
    adv_w += kv;
    // Rounds to the nearest pixel. adv_w 112 plus kv -16 is 96, and (96 + 8) >> 4 = 6. A tab with
    // adv_w 112 and no kerning gives (224 + 8) >> 4 = 14.
    adv_w = (adv_w + 8) >> 4;
    // Strong negative kerning is clamped at 0 before the uint16 store.
    if(adv_w < 0) adv_w = 0;

    dsc_out->adv_w = (uint16_t)adv_w;
    dsc_out->box_h = gdsc->box_h;
    dsc_out->box_w = (uint16_t)(is_tab ? gdsc->box_w * 2 : gdsc->box_w);
    dsc_out->ofs_x = gdsc->ofs_x;
    dsc_out->ofs_y = gdsc->ofs_y;
    // The bpp values 1, 2, 4 and 8 equal the A1 to A8 format codes.
    dsc_out->format = (lv_font_glyph_format_t)fdsc->bpp;
    dsc_out->is_placeholder = 0;
    dsc_out->gid.index = gid;
    return true;
}

const void* lv_font_get_bitmap_fmt_txt(lv_font_glyph_dsc_t* g_dsc, lv_draw_buf_t* draw_buf) {
    if(g_dsc == NULL || draw_buf == NULL || g_dsc->resolved_font == NULL) return NULL;
    const lv_font_fmt_txt_dsc_t* fdsc = (const lv_font_fmt_txt_dsc_t*)g_dsc->resolved_font->dsc;
    uint32_t gid = g_dsc->gid.index;
    if(gid == 0) return NULL;
    if(fdsc->bitmap_format != LV_FONT_FMT_TXT_PLAIN) {
        LV_LOG_WARN("Compressed fonts is used but LV_USE_FONT_COMPRESSED is not enabled in lv_conf.h");
        return NULL;
    }
    uint32_t bpp = fdsc->bpp;
    if(bpp != 1 && bpp != 2 && bpp != 4 && bpp != 8) return NULL;

    const lv_font_fmt_txt_glyph_dsc_t* gdsc = &fdsc->glyph_dsc[gid];
    // The size is read from the glyph table again, so a tab's doubled box_w from the descriptor is
    // not used here.
    uint32_t w = gdsc->box_w;
    uint32_t h = gdsc->box_h;
    uint32_t stride = draw_buf->header.stride;
    /* the caller's buffer must hold the glyph */
    if(w > stride || (uint64_t)stride * h > draw_buf->data_size) return NULL;
    if(w == 0 || h == 0) return draw_buf;

    const uint8_t* in = &fdsc->glyph_bitmap[gdsc->bitmap_index];
    uint8_t* out = (uint8_t*)draw_buf->data;
    uint32_t max = (1u << bpp) - 1;
    // bit keeps running across rows because rows are packed without padding.
    uint32_t bit = 0;
    for(uint32_t y = 0; y < h; y++) {
        uint8_t* row = out + y * stride;
        for(uint32_t x = 0; x < w; x++) {
            // Most significant bits come first. At bpp 4, bit 0 gives shift 4 (the high nibble)
            // and bit 4 gives shift 0.
            uint32_t shift = 8 - bpp - (bit & 7);
            uint32_t v = (in[bit >> 3] >> shift) & max;
            // Coverage is scaled to 0..255. At bpp 4 the value 7 gives 7 * 255 / 15 = 119; at bpp
            // 2 the value 1 gives 85.
            row[x] = (uint8_t)(v * 255 / max);
            bit += bpp;
        }
    }
    return draw_buf;
}
