/* Text measurement and line breaking (UTF-8). */
#include "lv_text.h"

#include "../font/lv_font.h"
#include "../stdlib/lv_mem.h"

// Classifies the lead byte by its high bits: 0xxxxxxx is 1 byte, 110xxxxx is 2, 1110xxxx is 3 and
// 11110xxx is 4; for example, 0xC3 & 0xE0 = 0xC0 gives 2. Any other byte, including a continuation
// byte, counts as 1, so loops that step by this size always advance.
uint8_t lv_text_encoded_size(const char* txt)
{
    uint8_t c = (uint8_t)txt[0];
    if((c & 0x80) == 0) return 1;
    if((c & 0xE0) == 0xC0) return 2;
    if((c & 0xF0) == 0xE0) return 3;
    if((c & 0xF8) == 0xF0) return 4;
    return 1;
}

// When i is NULL, a local index of 0 is used, so the first character is decoded and nothing is
// advanced. At the terminator it returns 0 and leaves *i unchanged, which is what stops the
// callers' loops.
uint32_t lv_text_encoded_next(const char* txt, uint32_t* i)
{
    uint32_t local = 0;
    if(i == NULL) i = &local;
    const uint8_t* s = (const uint8_t*)txt;
    uint8_t c = s[*i];
    if(c == 0) return 0;
    uint32_t n = lv_text_encoded_size((const char*)&s[*i]);
    uint32_t cp;
    if(n == 1) {
        (*i)++;
        return c;
    }
    // Keeps only the payload bits of the lead byte: for n = 2 the mask is 0xFF >> 3 = 0x1F. For
    // example, bytes C3 A9 give (0x03 << 6) | 0x29 = 0xE9.
    cp = c & (0xFF >> (n + 1));
    for(uint32_t k = 1; k < n; k++) {
        uint8_t cc = s[*i + k];
        // A terminator also fails this test, so a sequence cut short by the end of the string is
        // returned as its lead byte with *i advanced by one, and nothing past the terminator is
        // read.
        if((cc & 0xC0) != 0x80) {
            /* broken sequence: take the lead byte as is */
            (*i)++;
            return c;
        }
        cp = (cp << 6) | (cc & 0x3F);
    }
    *i += n;
    return cp;
}

// Steps back over continuation bytes to the lead byte of the previous character, stores that index
// in *i_start and returns the decoded character. At index 0 it returns 0 and leaves the index
// alone.
uint32_t lv_text_encoded_prev(const char* txt, uint32_t* i_start)
{
    if(*i_start == 0) return 0;
    uint32_t i = *i_start;
    do {
        i--;
    } while(i > 0 && (((uint8_t)txt[i]) & 0xC0) == 0x80);
    *i_start = i;
    uint32_t tmp = i;
    return lv_text_encoded_next(txt, &tmp);
}

uint32_t lv_text_encoded_get_byte_id(const char* txt, uint32_t utf8_id)
{
    uint32_t byte = 0;
    // Stops at the terminator, so a utf8_id past the end yields the string length in bytes.
    for(uint32_t k = 0; k < utf8_id && txt[byte]; k++) byte += lv_text_encoded_size(&txt[byte]);
    return byte;
}

uint32_t lv_text_encoded_get_char_id(const char* txt, uint32_t byte_id)
{
    uint32_t i = 0;
    uint32_t chars = 0;
    // A byte_id inside a multi-byte character counts that character, since the decode step jumps
    // past byte_id.
    while(i < byte_id && txt[i]) {
        lv_text_encoded_next(txt, &i);
        chars++;
    }
    return chars;
}

uint32_t lv_text_get_encoded_length(const char* txt)
{
    uint32_t i = 0;
    uint32_t n = 0;
    while(txt[i]) {
        lv_text_encoded_next(txt, &i);
        n++;
    }
    return n;
}

// txt_buf must have room for old_len + ins_len + 1 bytes. The tail is moved first, together with
// the terminator (the + 1), to open a gap, and only then is the insert copied in. memmove is
// needed because source and destination overlap.
void lv_text_ins(char* txt_buf, uint32_t pos, const char* ins_txt)
{
    size_t old_len = lv_strlen(txt_buf);
    size_t ins_len = lv_strlen(ins_txt);
    uint32_t byte = lv_text_encoded_get_byte_id(txt_buf, pos);
    lv_memmove(txt_buf + byte + ins_len, txt_buf + byte, old_len - byte + 1);
    lv_memcpy(txt_buf + byte, ins_txt, ins_len);
}

void lv_text_cut(char* txt, uint32_t pos, uint32_t len)
{
    size_t old_len = lv_strlen(txt);
    uint32_t start = lv_text_encoded_get_byte_id(txt, pos);
    // end is measured from start, so len counts characters after pos; a len past the end stops at
    // the terminator.
    uint32_t end = start + lv_text_encoded_get_byte_id(txt + start, len);
    lv_memmove(txt + start, txt + end, old_len - end + 1);
}

// A small state machine. In WAIT, the command character starts a command (PAR). In PAR, every
// character is swallowed until a space moves to IN, where text is drawn normally until the next
// command character returns to WAIT. In PAR, a second command character goes back to WAIT and
// returns false, so that character is drawn.
bool lv_text_is_cmd(lv_text_cmd_state_t* state, uint32_t c)
{
    bool ret = false;
    if(c == (uint32_t)LV_TXT_COLOR_CMD[0]) {
        if(*state == LV_TEXT_CMD_STATE_WAIT) {
            *state = LV_TEXT_CMD_STATE_PAR;
            ret = true;
        }
        else if(*state == LV_TEXT_CMD_STATE_PAR) {
            /* "##" is a plain '#' */
            *state = LV_TEXT_CMD_STATE_WAIT;
        }
        else if(*state == LV_TEXT_CMD_STATE_IN) {
            *state = LV_TEXT_CMD_STATE_WAIT;
            ret = true;
        }
    }
    if(*state == LV_TEXT_CMD_STATE_PAR) {
        if(c == ' ') *state = LV_TEXT_CMD_STATE_IN;
        ret = true;
    }
    return ret;
}

// Compares single bytes only, so a multi-byte character is never a break character.
static bool is_break_char(uint32_t c)
{
    for(const char* p = LV_TXT_BREAK_CHARS; *p; p++) {
        if((uint32_t)(uint8_t)*p == c) return true;
    }
    return false;
}

uint32_t lv_text_get_next_line(const char* txt, uint32_t len, const lv_font_t* font, int32_t letter_space,
                               int32_t max_width, int32_t* used_width, lv_text_flag_t flag)
{
    if(used_width) *used_width = 0;
    if(txt == NULL || txt[0] == '\0' || font == NULL) return 0;
    if(flag & LV_TEXT_FLAG_EXPAND) max_width = LV_COORD_MAX;
    lv_text_cmd_state_t cmd = LV_TEXT_CMD_STATE_WAIT;
    uint32_t i = 0;
    int32_t width = 0;
    uint32_t last_break = 0;
    int32_t width_at_break = 0;
    uint32_t chars = 0;
    while(i < len && txt[i]) {
        uint32_t i_next = i;
        uint32_t c = lv_text_encoded_next(txt, &i_next);
        // The line break is counted in the returned length, and a "\r\n" pair counts as one break.
        if(c == '\n' || c == '\r') {
            if(c == '\r' && txt[i_next] == '\n') i_next++;
            // width includes letter_space after every glyph, so the trailing one is taken off.
            if(used_width) *used_width = width > 0 ? width - letter_space : 0;
            return i_next;
        }
        // Command characters take no width.
        if((flag & LV_TEXT_FLAG_RECOLOR) && lv_text_is_cmd(&cmd, c)) {
            i = i_next;
            continue;
        }
        // The following character is peeked for kerning without moving i.
        uint32_t tmp = i_next;
        uint32_t next = lv_text_encoded_next(txt, &tmp);
        int32_t cw = lv_font_get_glyph_width(font, c, next);
        // chars > 0 keeps at least one character on each line, even one wider than max_width, so
        // callers always advance.
        if(chars > 0 && width + cw > max_width) {
            // last_break is the offset just after the break character, so that character stays on
            // this line. For example, take "ab cd" with 10-wide glyphs, no letter space and
            // max_width 35: a, b and the space reach 30 and set last_break to 3. c would reach 40,
            // so 3 is returned with a used width of 30.
            if(last_break > 0 && !(flag & LV_TEXT_FLAG_BREAK_ALL)) {
                if(used_width) *used_width = width_at_break > 0 ? width_at_break - letter_space : 0;
                return last_break;
            }
            if(used_width) *used_width = width > 0 ? width - letter_space : 0;
            return i;
        }
        width += cw + letter_space;
        chars++;
        i = i_next;
        if(is_break_char(c)) {
            last_break = i;
            width_at_break = width;
        }
    }
    if(used_width) *used_width = width > 0 ? width - letter_space : 0;
    return i;
}

int32_t lv_text_get_width_with_flags(const char* txt, uint32_t length, const lv_font_t* font,
                                     int32_t letter_space, lv_text_flag_t flags)
{
    if(txt == NULL || font == NULL) return 0;
    lv_text_cmd_state_t cmd = LV_TEXT_CMD_STATE_WAIT;
    uint32_t i = 0;
    int32_t width = 0;
    while(i < length && txt[i]) {
        uint32_t c = lv_text_encoded_next(txt, &i);
        if((flags & LV_TEXT_FLAG_RECOLOR) && lv_text_is_cmd(&cmd, c)) continue;
        uint32_t tmp = i;
        uint32_t next = lv_text_encoded_next(txt, &tmp);
        width += lv_font_get_glyph_width(font, c, next) + letter_space;
    }
    // For example, three 8-wide glyphs with letter space 2 give 3 * 10 - 2 = 28.
    if(width > 0) width -= letter_space;
    return width;
}

int32_t lv_text_get_width(const char* txt, uint32_t length, const lv_font_t* font, int32_t letter_space)
{
    return lv_text_get_width_with_flags(txt, length, font, letter_space, LV_TEXT_FLAG_NONE);
}

void lv_text_get_size(lv_point_t* size_res, const char* text, const lv_font_t* font, int32_t letter_space,
                      int32_t line_space, int32_t max_width, lv_text_flag_t flag)
{
    size_res->x = 0;
    size_res->y = 0;
    if(text == NULL || font == NULL) return;
    int32_t line_h = lv_font_get_line_height(font);
    if(flag & LV_TEXT_FLAG_EXPAND) max_width = LV_COORD_MAX;
    uint32_t start = 0;
    uint32_t lines = 0;
    while(text[start]) {
        int32_t w = 0;
        uint32_t n = lv_text_get_next_line(&text[start], LV_TEXT_LEN_MAX, font, letter_space, max_width, &w, flag);
        // Zero progress would loop forever, so the loop stops here.
        if(n == 0) break;
        size_res->x = LV_MAX(size_res->x, w);
        start += n;
        lines++;
    }
    /* an empty text, or one ending with a line break, has an empty last line */
    if(lines == 0 || text[start - 1] == '\n' || text[start - 1] == '\r') lines++;
    // For example, 2 lines with line height 16 and line space 4 give 2 * 16 + 1 * 4 = 36.
    size_res->y = (int32_t)lines * line_h + ((int32_t)lines - 1) * line_space;
}
