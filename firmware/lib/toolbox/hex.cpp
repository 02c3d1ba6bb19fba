/*
 * Parses hexadecimal text into nibbles, single bytes and byte arrays, accepting digits and both
 * upper- and lower-case letters.
 */
#include "hex.h"

#include <core/check.h>

bool hex_char_to_hex_nibble(char c, uint8_t* nibble) {
    kivo_check(nibble);
    if(c >= '0' && c <= '9') {
        *nibble = (uint8_t)(c - '0');
    } else if(c >= 'A' && c <= 'F') {
        *nibble = (uint8_t)(c - 'A' + 10);
    } else if(c >= 'a' && c <= 'f') {
        *nibble = (uint8_t)(c - 'a' + 10);
    } else {
        return false;
    }
    return true;
}

bool hex_char_to_uint8(char hi, char low, uint8_t* value) {
    kivo_check(value);
    uint8_t hi_nibble = 0;
    uint8_t low_nibble = 0;
    // Both characters must parse; on failure `value` is left untouched.
    if(!hex_char_to_hex_nibble(hi, &hi_nibble) || !hex_char_to_hex_nibble(low, &low_nibble)) {
        return false;
    }
    *value = (uint8_t)((hi_nibble << 4) | low_nibble);
    return true;
}

bool hex_chars_to_uint8(const char* value_str, uint8_t* value) {
    kivo_check(value_str);
    kivo_check(value);
    bool result = false;
    // Consumes pairs until either slot holds the terminator. An odd last character is ignored
    // ("0aF" writes 0x0A and returns true), and an empty string returns false. The output must
    // hold one byte per pair, and bytes written before a bad pair stay written.
    while(value_str[0] && value_str[1]) {
        result = hex_char_to_uint8(value_str[0], value_str[1], value);
        if(!result) break;
        value_str += 2;
        value++;
    }
    return result;
}
