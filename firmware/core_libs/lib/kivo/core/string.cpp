/*
 * Implements a growable byte string with two storage forms: up to six bytes of text live inside
 * the object, and longer text moves to a heap buffer; a null `buffer` is what marks the small
 * form. Operations on an existing string run string_check on entry, and mutators run it again on
 * exit, to confirm that the length is below the capacity and that the terminator sits at the
 * length. string_fit grows the storage, while string_assign and string_append copy text that may
 * point into the string itself. The printf family formats directly into the current storage, then
 * grows and formats again when the output did not fit. The formatter at the end counts every byte
 * it produces but stores only those that fit.
 */
#include "core/string.h"

#include "core/check.h"

#include <float.h>
#include <limits.h>
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

/* Misuse and broken invariants stop the system with the failed condition as
 * the crash message. */
#define string_assert(condition)          \
    do {                                  \
        if(!(condition)) {                \
            kivo_crash(#condition);       \
        }                                 \
    } while(0)

/* Capacity of the small form: six bytes of text and the terminator. */
#define STRING_SMALL_CAPACITY 7u

/* Three words. Small form: text in the first two words, its length in the
 * last byte of the second, `buffer` null. Heap form: size, capacity, buffer. */
struct KivoString {
    // The same eight bytes hold either the inline text with its length byte, or the heap size and
    // capacity. `buffer` decides which reading is valid, so any switch between forms must rewrite
    // both.
    union {
        struct {
            uint32_t size; /* length in bytes, terminator excluded */
            uint32_t alloc; /* capacity of `buffer`, terminator included */
        } heap;
        char small[8]; /* bytes 0..6 text, byte 7 length */
    } u;
    // Because zero means small, an all-zero object is a valid empty string: the length byte is 0
    // and the terminator is at small[0].
    char* buffer; /* heap buffer, null in the small form */
};

/* ---------------------------------------------------------------------- */

static inline bool string_is_small(const KivoString* s) {
    return s->buffer == NULL;
}

static inline size_t string_len(const KivoString* s) {
    // The length byte is read through uint8_t so that it yields 0..6 and never a negative value.
    return string_is_small(s) ? (size_t)(uint8_t)s->u.small[7] : s->u.heap.size;
}

static inline size_t string_capacity(const KivoString* s) {
    return string_is_small(s) ? STRING_SMALL_CAPACITY : s->u.heap.alloc;
}

static inline char* string_data(KivoString* s) {
    return string_is_small(s) ? s->u.small : s->buffer;
}

static inline const char* string_cdata(const KivoString* s) {
    return string_is_small(s) ? s->u.small : s->buffer;
}

// Example: small "abc" has length 3, which is below the capacity of 7, and small[3] is 0. Both
// checks pass.
static void string_check(const KivoString* s) {
    string_assert(s != NULL);
    size_t len = string_len(s);
    // Strictly below, so that one slot always remains for the terminator.
    string_assert(len < string_capacity(s));
    string_assert(string_cdata(s)[len] == 0);
}

/* Does `text` point into the string's own storage? */
static bool string_owns(const KivoString* s, const char* text) {
    uintptr_t begin = (uintptr_t)string_cdata(s);
    uintptr_t at = (uintptr_t)text;
    // The whole capacity is tested, not just the text, so a pointer to the terminator or to unused
    // slack also counts as owned.
    return at >= begin && at < begin + string_capacity(s);
}

/* Sets the length and the terminator; the text must fit. */
static void string_set_len(KivoString* s, size_t len) {
    string_assert(len < string_capacity(s));
    if(string_is_small(s)) {
        // With len at most 6 the terminator lands at small[len], so byte 7 stays free for the
        // length.
        s->u.small[7] = (char)len;
    } else {
        s->u.heap.size = (uint32_t)len;
    }
    string_data(s)[len] = 0;
}

/* Makes room for `need` bytes, terminator included: growth by half again. */
static void string_fit(KivoString* s, size_t need) {
    size_t capacity = string_capacity(s);
    // `need` counts the terminator. Requests that already fit never reallocate, so pointers into
    // the storage stay valid.
    if(capacity >= need) return;

    // Example: appending a seventh byte to small "abcdef" needs 8. That exceeds 7, so the new
    // capacity is 8 + 4 = 12.
    size_t alloc = need + need / 2;
    // The first test catches need + need / 2 wrapping around. The second keeps the value within
    // the 32-bit capacity field.
    if(alloc <= capacity || alloc > UINT32_MAX) {
        abort();
    }

    if(string_is_small(s)) {
        size_t len = string_len(s);
        char* buffer = (char*)malloc(alloc);
        // The text is copied out before heap.size is written, because heap.size overlays the first
        // four bytes of the inline text.
        memcpy(buffer, s->u.small, len + 1);
        s->buffer = buffer;
        s->u.heap.size = (uint32_t)len;
    } else {
        // realloc keeps the existing text and terminator. Only the capacity field changes after
        // this.
        s->buffer = (char*)realloc(s->buffer, alloc);
    }
    // Written last: in the small-to-heap case this overwrites the bytes that held the inline
    // length.
    s->u.heap.alloc = (uint32_t)alloc;
}

/* Replaces the text with `len` bytes at `text`, which may point into `s`. */
static void string_assign(KivoString* s, const char* text, size_t len) {
    // If `text` lies inside `s`, it ends at or before the terminator of `s`, so len + 1 does not
    // exceed the capacity and the storage stays in place. memmove then handles the overlap.
    string_fit(s, len + 1);
    memmove(string_data(s), text, len);
    string_set_len(s, len);
}

static void string_append(KivoString* s, const char* text, size_t len) {
    size_t old = string_len(s);
    // Rejects a length whose sum with the current length and terminator wraps around.
    string_assert(old + len + 1 > old);
    /* `text` may point into our own buffer, which may move */
    if(string_owns(s, text)) {
        // Example: small "abcd" appending its own text needs 9 bytes, so it moves to the heap. The
        // old pointer aimed at the inline bytes, which now hold size and capacity, so offset 0 is
        // re-based onto the new buffer.
        size_t offset = (size_t)(text - string_cdata(s));
        string_fit(s, old + len + 1);
        text = string_cdata(s) + offset;
    } else {
        string_fit(s, old + len + 1);
    }
    memmove(string_data(s) + old, text, len);
    string_set_len(s, old + len);
}

/* ---------------------------------------------------------------------- */
/* Lifetime */

KivoString* kivo_string_alloc(void) {
    /* zero-filled block: empty small string */
    KivoString* s = (KivoString*)malloc(sizeof(KivoString));
    // Both the length byte and the first text byte are zero, so the new string passes string_check
    // at once.
    memset(s, 0, sizeof(KivoString));
    return s;
}

KivoString* kivo_string_alloc_set_str(const char* text) {
    KivoString* s = kivo_string_alloc();
    kivo_string_set_str(s, text);
    return s;
}

KivoString* kivo_string_alloc_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    KivoString* s = kivo_string_alloc_vprintf(format, args);
    va_end(args);
    return s;
}

KivoString* kivo_string_alloc_vprintf(const char* format, va_list args) {
    KivoString* s = kivo_string_alloc();
    kivo_string_vprintf(s, format, args);
    return s;
}

void kivo_string_free(KivoString* s) {
    string_check(s);
    // Only the heap form owns a separate buffer.
    if(!string_is_small(s)) free(s->buffer);
    free(s);
}

void kivo_string_reset(KivoString* s) {
    string_check(s);
    if(!string_is_small(s)) free(s->buffer);
    // Afterwards the object is again an empty small string and can be used without reallocating.
    memset(s, 0, sizeof(KivoString));
}

void kivo_string_reserve(KivoString* s, size_t alloc) {
    string_check(s);
    size_t len = string_len(s);
    // The request can shrink the storage but never below the text plus its terminator. Example:
    // "hello" with reserve(2) is raised to 6.
    if(alloc < len + 1) alloc = len + 1;
    string_assert(alloc <= UINT32_MAX);

    // Anything that fits in 7 bytes goes back inside the object, whatever the current form.
    if(alloc <= STRING_SMALL_CAPACITY) {
        /* back into the object */
        if(!string_is_small(s)) {
            // The pointer is saved first because the memset clears it, and the memset also zeroes
            // the heap fields that overlay the inline text.
            char* buffer = s->buffer;
            memset(s, 0, sizeof(KivoString));
            memcpy(s->u.small, buffer, len);
            free(buffer);
            // This writes both the length byte and the terminator that the memset left at zero.
            string_set_len(s, len);
        }
    } else if(string_is_small(s)) {
        char* buffer = (char*)malloc(alloc);
        memcpy(buffer, s->u.small, len + 1);
        s->buffer = buffer;
        // Set after the copy, because heap.size overlays the inline bytes just read.
        s->u.heap.size = (uint32_t)len;
        s->u.heap.alloc = (uint32_t)alloc;
    } else {
        // Unlike string_fit, this sets the capacity to exactly `alloc` and may shrink it. It stays
        // at least len + 1, so the text and its terminator survive.
        s->buffer = (char*)realloc(s->buffer, alloc);
        s->u.heap.alloc = (uint32_t)alloc;
    }
    string_check(s);
}

/* ---------------------------------------------------------------------- */
/* Reading */

const char* kivo_string_get_cstr(const KivoString* s) {
    string_check(s);
    return string_cdata(s);
}

size_t kivo_string_size(const KivoString* s) {
    string_check(s);
    return string_len(s);
}

bool kivo_string_empty(const KivoString* s) {
    // Goes through kivo_string_size so that the string is still checked.
    return kivo_string_size(s) == 0;
}

size_t kivo_string_capacity(const KivoString* s) {
    string_check(s);
    return string_capacity(s);
}

char kivo_string_get_char(const KivoString* s, size_t index) {
    string_check(s);
    // The terminator cannot be read this way: the index must be below the length.
    string_assert(index < string_len(s));
    return string_cdata(s)[index];
}

/* Byte-wise, as unsigned bytes, like strcmp */
static int string_compare(const char* a, size_t a_len, const char* b, size_t b_len) {
    size_t n = a_len < b_len ? a_len : b_len;
    int result = memcmp(a, b, n);
    if(result != 0) return result;
    if(a_len == b_len) return 0;
    return a_len < b_len ? -1 : 1;
}

int kivo_string_cmp(const KivoString* a, const KivoString* b) {
    string_check(a);
    string_check(b);
    // Both stored lengths are compared, so bytes after a zero byte inside the text still count.
    // kivo_string_cmp_str uses strcmp and stops at the first zero.
    return string_compare(string_cdata(a), string_len(a), string_cdata(b), string_len(b));
}

int kivo_string_cmp_str(const KivoString* a, const char* b) {
    string_check(a);
    string_assert(b != NULL);
    return strcmp(string_cdata(a), b);
}

bool kivo_string_start_with_str(const KivoString* s, const char* prefix) {
    string_check(s);
    string_assert(prefix != NULL);
    size_t n = strlen(prefix);
    // The length test comes first, so memcmp never reads past the text.
    return n <= string_len(s) && memcmp(string_cdata(s), prefix, n) == 0;
}

bool kivo_string_end_with_str(const KivoString* s, const char* suffix) {
    string_check(s);
    string_assert(suffix != NULL);
    size_t n = strlen(suffix);
    size_t len = string_len(s);
    // Example: "file.txt" with ".txt" has len 8 and n 4, so the comparison starts at offset 4.
    return n <= len && memcmp(string_cdata(s) + len - n, suffix, n) == 0;
}

size_t kivo_string_search_str(const KivoString* s, const char* needle, size_t start) {
    string_check(s);
    string_assert(needle != NULL);
    string_assert(start <= string_len(s));
    // The result is an offset from the start of the whole string, not from `start`. Example:
    // "abcabc", "bc", start 2 gives 4. With start equal to the length, only an empty needle is
    // found.
    const char* found = strstr(string_cdata(s) + start, needle);
    return found ? (size_t)(found - string_cdata(s)) : KIVO_STRING_FAILURE;
}

size_t kivo_string_search_char(const KivoString* s, char c, size_t start) {
    string_check(s);
    string_assert(start <= string_len(s));
    // Searching for a zero byte finds the terminator and returns the length.
    const char* found = strchr(string_cdata(s) + start, c);
    return found ? (size_t)(found - string_cdata(s)) : KIVO_STRING_FAILURE;
}

size_t kivo_string_search_rchar(const KivoString* s, char c, size_t start) {
    string_check(s);
    string_assert(start <= string_len(s));
    // Finds the last match at or after `start`. Example: "a/b/c", '/', start 0 gives 3.
    const char* found = strrchr(string_cdata(s) + start, c);
    return found ? (size_t)(found - string_cdata(s)) : KIVO_STRING_FAILURE;
}

/* ---------------------------------------------------------------------- */
/* Changing */

void kivo_string_set(KivoString* s, const KivoString* source) {
    string_check(s);
    string_check(source);
    // Copying a string onto itself would leave it unchanged, so it returns at once.
    if(s == source) return;
    string_assign(s, string_cdata(source), string_len(source));
    string_check(s);
}

void kivo_string_set_str(KivoString* s, const char* text) {
    string_check(s);
    string_assert(text != NULL);
    string_assign(s, text, strlen(text));
    string_check(s);
}

void kivo_string_cat(KivoString* s, const KivoString* source) {
    string_check(s);
    string_check(source);
    string_append(s, string_cdata(source), string_len(source));
    string_check(s);
}

void kivo_string_cat_str(KivoString* s, const char* text) {
    string_check(s);
    string_assert(text != NULL);
    string_append(s, text, strlen(text));
    string_check(s);
}

void kivo_string_push_back(KivoString* s, char c) {
    string_check(s);
    string_append(s, &c, 1);
    string_check(s);
}

int kivo_string_printf(KivoString* s, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int result = kivo_string_vprintf(s, format, args);
    va_end(args);
    return result;
}

int kivo_string_vprintf(KivoString* s, const char* format, va_list args) {
    string_check(s);
    string_assert(format != NULL);

    /* first attempt in place */
    va_list first;
    // The list is copied because a second pass may need the arguments from the beginning.
    va_copy(first, args);
    size_t capacity = string_capacity(s);
    // This formats straight into the string's storage, replacing the old text. It stores at most
    // `capacity` bytes including the terminator, so in the small form the length byte at small[7]
    // is untouched.
    int size = kivo_string_format(string_data(s), capacity, format, first);
    va_end(first);

    // A negative result only arises when the output would exceed INT_MAX. The string is left empty
    // and the error is passed on.
    if(size < 0) {
        string_set_len(s, 0);
        return size;
    }

    // Example: 10 bytes of output into a capacity of 7 give 11 >= 7. string_fit(11) grows the
    // capacity to 16, and the text is formatted again from a fresh copy of the arguments.
    if((size_t)size + 1 >= capacity) {
        /* too long: grow and format again from the start */
        string_fit(s, (size_t)size + 1);
        va_list second;
        va_copy(second, args);
        int again = kivo_string_format(string_data(s), string_capacity(s), format, second);
        va_end(second);
        // Both passes use the same arguments, so they must report the same length. Anything else
        // stops the system.
        string_assert(again == size);
        string_assert((size_t)again < string_capacity(s));
    }

    // Writes the length and terminator for either pass.
    string_set_len(s, (size_t)size);
    string_check(s);
    return size;
}

int kivo_string_cat_printf(KivoString* s, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int result = kivo_string_cat_vprintf(s, format, args);
    va_end(args);
    return result;
}

int kivo_string_cat_vprintf(KivoString* s, const char* format, va_list args) {
    string_check(s);
    // A temporary is used because kivo_string_vprintf replaces the text it formats into. On a
    // negative result the temporary is empty, so nothing is appended.
    KivoString* tmp = kivo_string_alloc();
    int result = kivo_string_vprintf(tmp, format, args);
    kivo_string_cat(s, tmp);
    kivo_string_free(tmp);
    return result;
}

void kivo_string_left(KivoString* s, size_t count) {
    string_check(s);
    // Keeps the first `count` bytes. A count at or above the length changes nothing.
    if(count < string_len(s)) string_set_len(s, count);
    string_check(s);
}

void kivo_string_right(KivoString* s, size_t count) {
    string_check(s);
    size_t len = string_len(s);
    // Drops the first `count` bytes and keeps the rest. Example: "abcdef" with count 2 becomes
    // "cdef". A count of at least the length empties the string.
    if(count >= len) {
        string_set_len(s, 0);
    } else {
        memmove(string_data(s), string_data(s) + count, len - count);
        string_set_len(s, len - count);
    }
    string_check(s);
}

void kivo_string_trim(KivoString* s, const char* chars) {
    string_check(s);
    string_assert(chars != NULL);
    char* data = string_data(s);
    size_t len = string_len(s);
    size_t begin = 0;
    /* strchr would match the terminator: test bytes against `chars` only */
    while(begin < len && memchr(chars, data[begin], strlen(chars))) begin++;
    size_t end = len;
    while(end > begin && memchr(chars, data[end - 1], strlen(chars))) end--;
    memmove(data, data + begin, end - begin);
    string_set_len(s, end - begin);
    string_check(s);
}

void kivo_string_replace_at(
    KivoString* s,
    size_t position,
    size_t length,
    const char* replacement) {
    string_check(s);
    string_assert(replacement != NULL);
    size_t len = string_len(s);
    // Written as a subtraction so that position + length cannot overflow. The replaced range must
    // lie within the text.
    string_assert(position <= len && length <= len - position);

    size_t add = strlen(replacement);
    size_t tail = len - position - length;
    size_t new_len = len - length + add;
    /* the replacement may live in our own buffer: copy it out first */
    KivoString* copy = NULL;
    // string_fit may move the storage, and the tail shift may overwrite the bytes, so text taken
    // from `s` is first copied into a separate string.
    if(string_owns(s, replacement)) {
        copy = kivo_string_alloc_set_str(replacement);
        replacement = kivo_string_get_cstr(copy);
    }
    string_fit(s, new_len + 1);
    char* data = string_data(s);
    // The tail moves to its final place before the replacement is written. Example: "abcdef" with
    // position 1, length 2 and "XYZW" moves "def" from offset 3 to 5, then writes "XYZW" at 1,
    // giving "aXYZWdef".
    memmove(data + position + add, data + position + length, tail);
    memcpy(data + position, replacement, add);
    string_set_len(s, new_len);
    if(copy) kivo_string_free(copy);
    string_check(s);
}

/* ---------------------------------------------------------------------- */
/* Formatter: printf conventions for integers, characters, strings, pointers
 * and fixed-point floats, with flags, width, precision and the length
 * modifiers hh, h, l, ll, j, z, t (L for floats). */

/* Output cursor: counts every byte, stores those that fit. */
typedef struct {
    char* buffer;
    size_t size; /* bytes available, terminator included */
    size_t length; /* bytes produced so far */
} FormatOut;

typedef struct {
    bool left; /* '-' */
    bool plus; /* '+' */
    bool space; /* ' ' */
    bool alternate; /* '#' */
    bool zero; /* '0' */
    int width; /* minimum field width, 0 when absent */
    int precision; /* -1 when absent */
} FormatConv;

typedef enum {
    FormatLengthNone,
    FormatLengthChar, /* hh */
    FormatLengthShort, /* h */
    FormatLengthLong, /* l */
    FormatLengthLongLong, /* ll */
    FormatLengthMax, /* j */
    FormatLengthSize, /* z */
    FormatLengthPtrdiff, /* t */
    FormatLengthLongDouble, /* L */
} FormatLength;

static void format_put(FormatOut* out, char c) {
    // Bytes are stored only while one slot remains for the terminator. With size 0 nothing is
    // stored, but the count still rises, so the caller learns the full length.
    if(out->length + 1 < out->size) out->buffer[out->length] = c;
    out->length++;
}

static void format_put_n(FormatOut* out, const char* text, size_t n) {
    for(size_t i = 0; i < n; i++) format_put(out, text[i]);
}

static void format_pad(FormatOut* out, char c, int count) {
    for(int i = 0; i < count; i++) format_put(out, c);
}

/* Emits a field: prefix (sign, 0x), `zeros` leading zeros, then the body,
 * padded to the width on the requested side. */
static void format_field(
    FormatOut* out,
    const FormatConv* conv,
    const char* prefix,
    size_t prefix_len,
    int zeros,
    const char* body,
    size_t body_len,
    bool zero_pad) {
    int total = (int)(prefix_len + body_len) + zeros;
    // Example: width 6, prefix "-" and body "42" give a total of 3 and a pad of 3. This yields "
    // -42", or "-00042" with zero padding, where the zeros come after the sign.
    int pad = conv->width > total ? conv->width - total : 0;
    if(!conv->left && !zero_pad) format_pad(out, ' ', pad);
    format_put_n(out, prefix, prefix_len);
    if(!conv->left && zero_pad) format_pad(out, '0', pad);
    format_pad(out, '0', zeros);
    format_put_n(out, body, body_len);
    if(conv->left) format_pad(out, ' ', pad);
}

static size_t format_digits(char* end, uint64_t value, unsigned base, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    size_t n = 0;
    // The digits are written backwards, ending just before `end`. The do-while still writes "0"
    // for a value of zero.
    do {
        *--end = digits[value % base];
        value /= base;
        n++;
    } while(value);
    return n;
}

static void format_integer(
    FormatOut* out,
    const FormatConv* conv,
    uint64_t magnitude,
    bool negative,
    bool is_signed,
    char conversion) {
    unsigned base = 10;
    if(conversion == 'o') base = 8;
    if(conversion == 'x' || conversion == 'X' || conversion == 'p') base = 16;

    // 24 bytes hold the longest 64-bit value, which is 22 octal digits.
    char digits[24];
    size_t n = 0;
    /* precision 0 with value 0: no digits */
    if(!(magnitude == 0 && conv->precision == 0)) {
        n = format_digits(digits + sizeof(digits), magnitude, base, conversion == 'X');
    }
    const char* body = digits + sizeof(digits) - n;

    char prefix[3];
    size_t prefix_len = 0;
    if(negative) {
        prefix[prefix_len++] = '-';
    } else if(is_signed && conv->plus) {
        prefix[prefix_len++] = '+';
    } else if(is_signed && conv->space) {
        prefix[prefix_len++] = ' ';
    }
    // %p always gets "0x", even for a null pointer. With '#' in hex, the prefix is added only for
    // non-zero values.
    if(conversion == 'p' || (conv->alternate && magnitude != 0 && base == 16)) {
        prefix[prefix_len++] = '0';
        prefix[prefix_len++] = conversion == 'X' ? 'X' : 'x';
    }

    int zeros = 0;
    // Example: "%.5d" with 42 has 2 digits, so 3 leading zeros give "00042".
    if(conv->precision > (int)n) zeros = conv->precision - (int)n;
    /* '#' with octal: the first digit is a zero */
    if(base == 8 && conv->alternate && zeros == 0 && (n == 0 || body[0] != '0')) zeros = 1;

    // As in printf, the '0' flag is ignored when the field is left-aligned or has a precision.
    bool zero_pad = conv->zero && !conv->left && conv->precision < 0;
    format_field(out, conv, prefix, prefix_len, zeros, body, n, zero_pad);
}

static void format_float(FormatOut* out, const FormatConv* conv, long double value, bool upper) {
    char prefix[1];
    size_t prefix_len = 0;
    // signbit also catches negative zero, so -0.0 prints as "-0.000000".
    bool negative = signbit(value);
    if(negative) {
        value = -value;
        prefix[prefix_len++] = '-';
    } else if(conv->plus) {
        prefix[prefix_len++] = '+';
    } else if(conv->space) {
        prefix[prefix_len++] = ' ';
    }

    // NaN is the only value unequal to itself, and anything above LDBL_MAX is infinite. The sign
    // prefix still applies, but zero padding does not.
    if(value != value || value > LDBL_MAX) {
        const char* text = value != value ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
        format_field(out, conv, prefix, prefix_len, 0, text, 3, false);
        return;
    }

    int precision = conv->precision < 0 ? 6 : conv->precision;
    /* digits beyond 18 after the point carry no information: zeros */
    int exact = precision > 18 ? 18 : precision;
    uint64_t scale = 1;
    // scale is 10 to the power of `exact`. Example: precision 2 gives 100.
    for(int i = 0; i < exact; i++) scale *= 10;

    long double whole = floorl(value);
    /* round to nearest, ties to even */
    long double scaled = (value - whole) * (long double)scale;
    long double floor_scaled = floorl(scaled);
    uint64_t fraction = (uint64_t)floor_scaled;
    long double rest = scaled - floor_scaled;
    bool odd = exact > 0 ? (fraction & 1u) : (fmodl(whole, 2.0L) != 0);
    // Example: 0.125 at precision 2 scales to 12.5, and the even 12 stays, giving "0.12". 0.375
    // scales to 37.5, and the odd 37 rounds up, giving "0.38". At precision 0 the parity of the
    // whole part decides: 2.5 gives "2" and 3.5 gives "4".
    if(rest > 0.5L || (rest == 0.5L && odd)) fraction++;
    // Rounding can carry into the whole part. Example: 0.999 at precision 2 gives a fraction of
    // 100, which becomes 0 with whole 1, printed as "1.00".
    if(fraction >= scale) {
        fraction -= scale;
        whole += 1;
    }

    /* integer part, least significant digit first */
    char body[400];
    size_t end = sizeof(body);
    size_t n = 0;
    do {
        long double next = floorl(whole / 10);
        int digit = (int)(whole - next * 10);
        // Inexact long double division can give a digit outside 0..9, which is written as 0.
        if(digit < 0 || digit > 9) digit = 0;
        body[--end] = (char)('0' + digit);
        whole = next;
        n++;
    } while(whole >= 1 && end > 24);

    /* move it to the front, then the fraction */
    memmove(body, body + end, n);
    // A point appears when digits follow it, or with '#' even at precision 0.
    if(precision > 0 || conv->alternate) body[n++] = '.';
    if(exact > 0) {
        format_digits(body + n + (size_t)exact, fraction, 10, false);
        /* format_digits writes at least one digit: pad the gap with zeros */
        size_t written = 1;
        for(uint64_t f = fraction; f >= 10; f /= 10) written++;
        // Example: a fraction of 5 with exact 3 writes "5" at the last position, and two zeros
        // fill the gap, giving "005".
        memset(body + n, '0', (size_t)exact - written);
        n += (size_t)exact;
    }

    // Precision above 18 is printed as literal zeros after the field. Example: "%.20f" adds 2
    // zeros.
    int trailing = precision - exact;
    bool zero_pad = conv->zero && !conv->left;
    FormatConv inner = *conv;
    /* trailing zeros count towards the width */
    inner.width = conv->width > trailing ? conv->width - trailing : 0;
    if(conv->left) {
        inner.left = false;
        inner.width = 0;
        // For left alignment the field is printed without padding. The trailing zeros follow, then
        // the spaces needed to reach the full width.
        format_field(out, &inner, prefix, prefix_len, 0, body, n, false);
        format_pad(out, '0', trailing);
        int used = (int)(prefix_len + n) + trailing;
        if(conv->width > used) format_pad(out, ' ', conv->width - used);
    } else {
        format_field(out, &inner, prefix, prefix_len, 0, body, n, zero_pad);
        format_pad(out, '0', trailing);
    }
}

static int format_number(const char** cursor) {
    int value = 0;
    while(**cursor >= '0' && **cursor <= '9') {
        // The value stops growing once it reaches 100000, which keeps the int from overflowing
        // while the remaining digits are still skipped. The caller later caps the result at 4096.
        if(value < 100000) value = value * 10 + (**cursor - '0');
        (*cursor)++;
    }
    return value;
}

int kivo_string_format(char* buffer, size_t size, const char* format, va_list args) {
    string_assert(format != NULL);
    string_assert(buffer || size == 0);
    // Returns the full output length, like vsnprintf, even when the buffer held less. This is what
    // kivo_string_vprintf relies on to size its second pass.
    FormatOut out = {buffer, size, 0};

    va_list ap;
    va_copy(ap, args);
    const char* p = format;
    while(*p) {
        if(*p != '%') {
            format_put(&out, *p++);
            continue;
        }
        // Keeps the start of the conversion, so an unknown one can be copied back verbatim.
        const char* start = p++;

        FormatConv conv = {false, false, false, false, false, 0, -1};
        for(;; p++) {
            if(*p == '-') {
                conv.left = true;
            } else if(*p == '+') {
                conv.plus = true;
            } else if(*p == ' ') {
                conv.space = true;
            } else if(*p == '#') {
                conv.alternate = true;
            } else if(*p == '0') {
                conv.zero = true;
            } else {
                break;
            }
        }
        if(*p == '*') {
            int width = va_arg(ap, int);
            if(width < 0) {
                conv.left = true;
                // A negative width from '*' means left alignment, as in printf. INT_MIN has no
                // positive int counterpart and is turned into INT_MAX.
                width = width == INT_MIN ? INT_MAX : -width;
            }
            conv.width = width;
            p++;
        } else {
            conv.width = format_number(&p);
        }
        if(*p == '.') {
            p++;
            if(*p == '*') {
                int precision = va_arg(ap, int);
                // A negative precision from '*' counts as absent, as in printf.
                conv.precision = precision < 0 ? -1 : precision;
                p++;
            } else {
                // With no digits after the point, as in "%.f", the precision is 0.
                conv.precision = format_number(&p);
            }
        }
        /* keep fields within a sane size */
        if(conv.width > 4096) conv.width = 4096;
        if(conv.precision > 4096) conv.precision = 4096;

        FormatLength length = FormatLengthNone;
        if(p[0] == 'h' && p[1] == 'h') {
            length = FormatLengthChar;
            p += 2;
        } else if(p[0] == 'h') {
            length = FormatLengthShort;
            p++;
        } else if(p[0] == 'l' && p[1] == 'l') {
            length = FormatLengthLongLong;
            p += 2;
        } else if(p[0] == 'l') {
            length = FormatLengthLong;
            p++;
        } else if(p[0] == 'j') {
            length = FormatLengthMax;
            p++;
        } else if(p[0] == 'z') {
            length = FormatLengthSize;
            p++;
        } else if(p[0] == 't') {
            length = FormatLengthPtrdiff;
            p++;
        } else if(p[0] == 'L') {
            length = FormatLengthLongDouble;
            p++;
        }

        char conversion = *p;
        // The pointer only advances over a real byte, so a format ending in "%" or "%5" stops at
        // its terminator and the default case copies those bytes out unchanged.
        if(conversion) p++;
        switch(conversion) {
        case 'd':
        case 'i': {
            int64_t value;
            switch(length) {
            // Arguments of type char and short arrive promoted to int and are cut back to their
            // own width here.
            case FormatLengthChar: value = (signed char)va_arg(ap, int); break;
            case FormatLengthShort: value = (short)va_arg(ap, int); break;
            case FormatLengthLong: value = va_arg(ap, long); break;
            case FormatLengthLongLong: value = va_arg(ap, long long); break;
            case FormatLengthMax: value = va_arg(ap, intmax_t); break;
            case FormatLengthSize: value = va_arg(ap, ptrdiff_t); break;
            case FormatLengthPtrdiff: value = va_arg(ap, ptrdiff_t); break;
            default: value = va_arg(ap, int); break;
            }
            // The magnitude is computed in unsigned arithmetic so that INT64_MIN works: 0 minus
            // 2^63 in unsigned is 2^63.
            uint64_t magnitude = value < 0 ? (uint64_t)0 - (uint64_t)value : (uint64_t)value;
            format_integer(&out, &conv, magnitude, value < 0, true, 'd');
            break;
        }
        case 'u':
        case 'o':
        case 'x':
        case 'X': {
            uint64_t value;
            switch(length) {
            case FormatLengthChar: value = (unsigned char)va_arg(ap, unsigned); break;
            case FormatLengthShort: value = (unsigned short)va_arg(ap, unsigned); break;
            case FormatLengthLong: value = va_arg(ap, unsigned long); break;
            case FormatLengthLongLong: value = va_arg(ap, unsigned long long); break;
            case FormatLengthMax: value = va_arg(ap, uintmax_t); break;
            case FormatLengthSize: value = va_arg(ap, size_t); break;
            case FormatLengthPtrdiff: value = (uint64_t)va_arg(ap, ptrdiff_t); break;
            default: value = va_arg(ap, unsigned); break;
            }
            format_integer(&out, &conv, value, false, false, conversion);
            break;
        }
        case 'p': {
            uintptr_t value = (uintptr_t)va_arg(ap, void*);
            FormatConv pointer = conv;
            pointer.plus = pointer.space = false;
            format_integer(&out, &pointer, value, false, false, 'p');
            break;
        }
        case 'c': {
            char c = (char)va_arg(ap, int);
            // A character goes through format_field without zero padding, so only the width and
            // the '-' flag affect it.
            format_field(&out, &conv, NULL, 0, 0, &c, 1, false);
            break;
        }
        case 's': {
            const char* text = va_arg(ap, const char*);
            // A null pointer prints as "(null)", with the precision applied to that text.
            if(!text) text = "(null)";
            // with a precision, at most that many bytes are read
            size_t n = 0;
            while((conv.precision < 0 || n < (size_t)conv.precision) && text[n]) n++;
            format_field(&out, &conv, NULL, 0, 0, text, n, false);
            break;
        }
        case 'f':
        case 'F': {
            // A float argument arrives promoted to double, and only 'L' reads a long double.
            long double value = length == FormatLengthLongDouble ? va_arg(ap, long double) :
                                                                    (long double)va_arg(ap, double);
            format_float(&out, &conv, value, conversion == 'F');
            break;
        }
        case 'n':
            /* writing through the argument list is not supported: consume it */
            (void)va_arg(ap, void*);
            break;
        case '%':
            format_put(&out, '%');
            break;
        default:
            /* unknown conversion: copied as written */
            format_put_n(&out, start, (size_t)(p - start));
            break;
        }
    }
    va_end(ap);

    // Example: size 8 with 10 bytes of output stores 7 bytes and a terminator at index 7. With
    // size 0 nothing is written.
    if(size > 0) out.buffer[out.length < size ? out.length : size - 1] = 0;
    // Lengths that do not fit in an int are reported as -1.
    if(out.length > INT_MAX) return -1;
    return (int)out.length;
}
