#pragma once

// Hexadecimal digits to numbers.

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/** '0'-'9', 'A'-'F', 'a'-'f' to 0..15. */
bool hex_char_to_hex_nibble(char c, uint8_t* nibble);

/** Two digits, high first, to one byte. */
bool hex_char_to_uint8(char hi, char low, uint8_t* value);

/** Pairs of digits into consecutive bytes until the end of the string, a
 * pair missing its second digit or a pair that is not hexadecimal. The
 * result is that of the last pair tried: an empty string gives false and a
 * trailing odd digit is ignored. */
bool hex_chars_to_uint8(const char* value_str, uint8_t* value);

#ifdef __cplusplus
}
#endif
