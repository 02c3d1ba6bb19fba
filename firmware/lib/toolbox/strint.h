#pragma once

// Integer parsing with a clear error: sign, missing digits, overflow.

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    StrintParseNoError = 0,
    StrintParseSignError = 1,
    StrintParseAbsentError = 2,
    StrintParseOverflowError = 3,
} StrintParseError;

/** Parses an unsigned 32-bit number. Leading white space and one '+' are
 * skipped; a "0x"/"0X" prefix means base 16, "0b"/"0B" base 2, a leading
 * '0' base 8. A non-zero `base` wins over the prefix (which is still
 * skipped). On success `*out` holds the value and `*end` (if given) points
 * after the last digit. */
StrintParseError strint_to_uint32(const char* str, char** end, uint32_t* out, uint8_t base);

/** The parser behind it: the absolute value and the sign, with the largest
 * absolute value allowed for a negative number (0: no negatives) and for a
 * positive one. */
StrintParseError strint_to_uint64_internal(
    const char* str,
    char** end,
    uint64_t* abs_out,
    bool* negative_out,
    uint8_t base,
    uint64_t max_abs_negative,
    uint64_t max_positive);

#ifdef __cplusplus
}
#endif
