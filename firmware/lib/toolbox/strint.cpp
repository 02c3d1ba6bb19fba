/*
 * Parses an unsigned integer from text. It skips white space, takes one optional sign, and infers
 * a base from a prefix. It accumulates digits under an overflow check against a caller-given limit
 * for each sign. strint_to_uint32 runs the shared parser with negatives forbidden and UINT32_MAX
 * as the limit.
 */
#include "strint.h"

#include <core/check.h>

static bool strint_is_space(char c) {
    // Covers tab, line feed, vertical tab, form feed and carriage return.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Value of a digit character in bases up to 36, or 0xFF.
static uint8_t strint_digit_value(char c) {
    if(c >= '0' && c <= '9') return (uint8_t)(c - '0');
    if(c >= 'A' && c <= 'Z') return (uint8_t)(c - 'A' + 10);
    if(c >= 'a' && c <= 'z') return (uint8_t)(c - 'a' + 10);
    return 0xFF;
}

StrintParseError strint_to_uint64_internal(
    const char* str,
    char** end,
    uint64_t* abs_out,
    bool* negative_out,
    uint8_t base,
    uint64_t max_abs_negative,
    uint64_t max_positive) {
    kivo_check(str);
    kivo_check(abs_out);

    while(strint_is_space(*str)) {
        str++;
    }

    bool negative = false;
    if(*str == '+' || *str == '-') {
        negative = *str == '-';
        str++;
        // a second sign, or a minus where negatives are not allowed
        if(*str == '+' || *str == '-') return StrintParseSignError;
        if(negative && max_abs_negative == 0) return StrintParseSignError;
    }

    uint8_t prefix_base = 10;
    bool lone_zero_possible = false;
    if(str[0] == '0' && (str[1] == 'x' || str[1] == 'X')) {
        prefix_base = 16;
        str += 2;
    } else if(str[0] == '0' && (str[1] == 'b' || str[1] == 'B')) {
        prefix_base = 2;
        str += 2;
    } else if(str[0] == '0') {
        prefix_base = 8;
        str += 1;
        lone_zero_possible = true;
    }
    if(base == 0) base = prefix_base;
    kivo_check(base >= 2 && base <= 36);

    uint64_t limit = negative ? max_abs_negative : max_positive;
    uint64_t value = 0;
    bool any_digit = false;
    for(;; str++) {
        uint8_t digit = strint_digit_value(*str);
        if(digit >= base) break;
        any_digit = true;
        // Tests value*base+digit <= limit without overflowing. For UINT32_MAX in base 10,
        // 429496729 then 5 passes, giving 4294967295, but 6 fails.
        if(digit > limit || value > (limit - digit) / base) return StrintParseOverflowError;
        value = value * base + digit;
    }

    // the '0' of an octal prefix is itself the number 0
    if(!any_digit && !lone_zero_possible) return StrintParseAbsentError;

    *abs_out = value;
    // The end pointer and outputs are written only on success.
    if(negative_out) *negative_out = negative;
    if(end) *end = (char*)str;
    return StrintParseNoError;
}

StrintParseError strint_to_uint32(const char* str, char** end, uint32_t* out, uint8_t base) {
    kivo_check(out);
    uint64_t value = 0;
    StrintParseError error = strint_to_uint64_internal(str, end, &value, nullptr, base, 0, UINT32_MAX);
    if(error == StrintParseNoError) *out = (uint32_t)value;
    return error;
}
