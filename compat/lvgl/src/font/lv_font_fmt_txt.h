/**
 * @file lv_font_fmt_txt.h
 * The plain compiled-in font format (what lv_font_conv writes with
 * "--format lvgl"): glyph descriptors, a packed bitmap of all glyphs,
 * character maps from code points to glyph ids, and kerning.
 *
 * Glyph bitmaps are bpp bits a pixel (1, 2, 4 or 8), rows packed one after
 * another without padding, most significant bits first; glyph_dsc[0] is
 * reserved, glyph ids start at 1.
 */
#ifndef LV_FONT_FMT_TXT_H
#define LV_FONT_FMT_TXT_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "lv_font.h"

#ifdef __cplusplus
extern "C" {
#endif

/** One glyph. Advance in 1/16 pixels; box and offsets in pixels. */
typedef struct {
    uint32_t bitmap_index : 20; /* byte offset of the glyph in glyph_bitmap */
    uint32_t adv_w : 12;        /* advance width, 1/16 pixels (8.4 fixed point) */
    uint8_t box_w;
    uint8_t box_h;
    int8_t ofs_x;
    int8_t ofs_y;
} lv_font_fmt_txt_glyph_dsc_t;

/** How a character map turns a code point into a glyph id. */
typedef enum {
    /** glyph_id_start + glyph_id_ofs_list[code - range_start] (uint8 list) */
    LV_FONT_FMT_TXT_CMAP_FORMAT0_FULL,
    /** code found at index i of unicode_list: glyph_id_start + glyph_id_ofs_list[i] (uint16) */
    LV_FONT_FMT_TXT_CMAP_SPARSE_FULL,
    /** glyph_id_start + code - range_start */
    LV_FONT_FMT_TXT_CMAP_FORMAT0_TINY,
    /** code found at index i of unicode_list: glyph_id_start + i */
    LV_FONT_FMT_TXT_CMAP_SPARSE_TINY,
} lv_font_fmt_txt_cmap_type_t;

/** A character map over the code points range_start .. range_start + range_length - 1. */
typedef struct {
    uint32_t range_start;
    uint16_t range_length;
    uint16_t glyph_id_start;
    /** sparse maps: sorted code points, relative to range_start */
    const uint16_t* unicode_list;
    /** full maps: glyph id offsets (uint8 for FORMAT0_FULL, uint16 for SPARSE_FULL) */
    const void* glyph_id_ofs_list;
    /** entries of unicode_list / glyph_id_ofs_list */
    uint16_t list_length;
    lv_font_fmt_txt_cmap_type_t type;
} lv_font_fmt_txt_cmap_t;

/** Kerning by glyph pairs, sorted by (left, right). */
typedef struct {
    /** pairs of glyph ids: uint8 [left, right] (glyph_ids_size 0) or uint16 (1) */
    const void* glyph_ids;
    /** kerning of each pair (scaled by kern_scale) */
    const int8_t* values;
    uint32_t pair_cnt : 30;
    uint32_t glyph_ids_size : 2;
} lv_font_fmt_txt_kern_pair_t;

/** Kerning by classes: glyph -> class on each side, a value per class pair. */
typedef struct {
    /** left_class_cnt x right_class_cnt values, row per left class (class 1 first) */
    const int8_t* class_pair_values;
    /** class of each glyph id as a left / right glyph (0: no kerning) */
    const uint8_t* left_class_mapping;
    const uint8_t* right_class_mapping;
    uint8_t left_class_cnt;
    uint8_t right_class_cnt;
} lv_font_fmt_txt_kern_classes_t;

typedef enum {
    LV_FONT_FMT_TXT_PLAIN = 0,
    LV_FONT_FMT_TXT_COMPRESSED = 1,
    LV_FONT_FMT_TXT_COMPRESSED_NO_PREFILTER = 2,
} lv_font_fmt_txt_bitmap_format_t;

/** The format's data behind lv_font_t.dsc. */
typedef struct {
    const uint8_t* glyph_bitmap;
    const lv_font_fmt_txt_glyph_dsc_t* glyph_dsc;
    const lv_font_fmt_txt_cmap_t* cmaps;
    /** lv_font_fmt_txt_kern_pair_t (kern_classes 0) or _kern_classes_t (1); NULL: none */
    const void* kern_dsc;
    /** kerning values are multiplied by this (12.4 fixed point) */
    uint16_t kern_scale;
    uint16_t cmap_num : 9;
    uint16_t bpp : 4;
    uint16_t kern_classes : 1;
    uint16_t bitmap_format : 2; /* lv_font_fmt_txt_bitmap_format_t */
} lv_font_fmt_txt_dsc_t;

/** get_glyph_dsc callback of the format. */
bool lv_font_get_glyph_dsc_fmt_txt(
    const lv_font_t* font,
    lv_font_glyph_dsc_t* dsc_out,
    uint32_t unicode_letter,
    uint32_t unicode_letter_next);

/** get_glyph_bitmap callback of the format: the glyph as A8 into draw_buf. */
const void* lv_font_get_bitmap_fmt_txt(lv_font_glyph_dsc_t* g_dsc, lv_draw_buf_t* draw_buf);

#ifdef __cplusplus
}
#endif

#endif
