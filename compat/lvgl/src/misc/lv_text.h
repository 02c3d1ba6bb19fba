/**
 * @file lv_text.h
 * Text measurement, line breaking and UTF-8 helpers.
 */
#ifndef LV_TEXT_H
#define LV_TEXT_H

#include "lv_area.h"
#include "lv_style.h"
#include "lv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define LV_TEXT_LEN_MAX UINT32_MAX

typedef enum {
    LV_TEXT_FLAG_NONE = 0x00,
    LV_TEXT_FLAG_EXPAND = 0x01,    /* ignore the width limit (no wrapping) */
    LV_TEXT_FLAG_FIT = 0x02,       /* the width limit is exact, do not add letter space at the end */
    LV_TEXT_FLAG_BREAK_ALL = 0x04, /* break anywhere, not only at word ends */
    LV_TEXT_FLAG_RECOLOR = 0x08,   /* "#RRGGBB text#" changes the colour */
} lv_text_flag_t;

typedef enum {
    LV_TEXT_CMD_STATE_WAIT,
    LV_TEXT_CMD_STATE_PAR,
    LV_TEXT_CMD_STATE_IN,
} lv_text_cmd_state_t;

/** Size of `text` drawn with `font`, wrapped at `max_width` unless EXPAND. */
void lv_text_get_size(lv_point_t* size_res, const char* text, const lv_font_t* font, int32_t letter_space,
                      int32_t line_space, int32_t max_width, lv_text_flag_t flag);
/** Width of the first `length` bytes of `txt` on one line. */
int32_t lv_text_get_width(const char* txt, uint32_t length, const lv_font_t* font, int32_t letter_space);
int32_t lv_text_get_width_with_flags(const char* txt, uint32_t length, const lv_font_t* font,
                                     int32_t letter_space, lv_text_flag_t flags);
/** Bytes of `txt` that fit on the next line (the line break included); its width in `used_width`. */
uint32_t lv_text_get_next_line(const char* txt, uint32_t len, const lv_font_t* font, int32_t letter_space,
                               int32_t max_width, int32_t* used_width, lv_text_flag_t flag);
/** Is `c` a recolour command character, and update the command state. */
bool lv_text_is_cmd(lv_text_cmd_state_t* state, uint32_t c);

/* UTF-8 */
uint8_t lv_text_encoded_size(const char* txt);
/** Decode the character at txt[*i] and advance *i. */
uint32_t lv_text_encoded_next(const char* txt, uint32_t* i);
uint32_t lv_text_encoded_prev(const char* txt, uint32_t* i_start);
uint32_t lv_text_encoded_get_byte_id(const char* txt, uint32_t utf8_id);
uint32_t lv_text_encoded_get_char_id(const char* txt, uint32_t byte_id);
uint32_t lv_text_get_encoded_length(const char* txt);
/** Insert `ins_txt` at character position `pos` of a heap text; returns the new text. */
void lv_text_ins(char* txt_buf, uint32_t pos, const char* ins_txt);
/** Remove `len` characters from character position `pos`. */
void lv_text_cut(char* txt, uint32_t pos, uint32_t len);

#ifdef __cplusplus
}
#endif

#endif
