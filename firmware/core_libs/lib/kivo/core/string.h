/**
 * @file string.h
 * KivoString: an owned, growable, zero-terminated byte string.
 *
 * Texts of up to 6 bytes live inside the object; longer ones in one heap
 * buffer that grows by half again. Lengths, positions and comparisons count
 * bytes. Every misuse (null pointer, position beyond the text) is fatal.
 * A string belongs to one thread at a time; it has no lock.
 */
#pragma once

#include <stdarg.h>
#include <stdbool.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/** Result of a search that found nothing. */
#define KIVO_STRING_FAILURE ((size_t)-1)

typedef struct KivoString KivoString;

/* Lifetime */

/** An empty string. */
KivoString* kivo_string_alloc(void);
/** A string holding a copy of `text`. */
KivoString* kivo_string_alloc_set_str(const char* text);
/** A string holding the formatted text. */
KivoString* kivo_string_alloc_printf(const char* format, ...)
    __attribute__((format(printf, 1, 2)));
KivoString* kivo_string_alloc_vprintf(const char* format, va_list args);
/** Releases the heap buffer (if any) and the object. */
void kivo_string_free(KivoString* string);
/** Releases the heap buffer and makes the string empty and small again. */
void kivo_string_reset(KivoString* string);
/** Sets the capacity to exactly max(alloc, size + 1) bytes, terminator included. */
void kivo_string_reserve(KivoString* string, size_t alloc);

/* Reading */

/** The terminated text, valid until the next change of the string. */
const char* kivo_string_get_cstr(const KivoString* string);
size_t kivo_string_size(const KivoString* string);
bool kivo_string_empty(const KivoString* string);
/** Bytes the string can hold, terminator included: 7 in the small form. */
size_t kivo_string_capacity(const KivoString* string);
/** Byte at `index`, which must be below the size. */
char kivo_string_get_char(const KivoString* string, size_t index);
/** Byte-wise comparison with the sign convention of strcmp. */
int kivo_string_cmp(const KivoString* a, const KivoString* b);
int kivo_string_cmp_str(const KivoString* a, const char* b);
bool kivo_string_start_with_str(const KivoString* string, const char* prefix);
bool kivo_string_end_with_str(const KivoString* string, const char* suffix);
/** First occurrence of `needle` at or after `start`, else KIVO_STRING_FAILURE. */
size_t kivo_string_search_str(const KivoString* string, const char* needle, size_t start);
/** First occurrence of `c` at or after `start`, else KIVO_STRING_FAILURE. */
size_t kivo_string_search_char(const KivoString* string, char c, size_t start);
/** Last occurrence of `c` at or after `start`, else KIVO_STRING_FAILURE. */
size_t kivo_string_search_rchar(const KivoString* string, char c, size_t start);

/* Changing */

void kivo_string_set(KivoString* string, const KivoString* source);
void kivo_string_set_str(KivoString* string, const char* text);
void kivo_string_cat(KivoString* string, const KivoString* source);
void kivo_string_cat_str(KivoString* string, const char* text);
void kivo_string_push_back(KivoString* string, char c);
/** Replaces the text with the formatted result. Returns its length, or a
 * negative value (the string is then empty). */
int kivo_string_printf(KivoString* string, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
int kivo_string_vprintf(KivoString* string, const char* format, va_list args);
/** Appends the formatted result. Returns its length. */
int kivo_string_cat_printf(KivoString* string, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
int kivo_string_cat_vprintf(KivoString* string, const char* format, va_list args);
/** Keeps the first `count` bytes. */
void kivo_string_left(KivoString* string, size_t count);
/** Drops the first `count` bytes. */
void kivo_string_right(KivoString* string, size_t count);
/** Removes every leading and trailing byte that occurs in `chars`. */
void kivo_string_trim(KivoString* string, const char* chars);
/** Replaces `length` bytes at `position` with `replacement`. */
void kivo_string_replace_at(
    KivoString* string,
    size_t position,
    size_t length,
    const char* replacement);

/** The system's printf formatter, with the snprintf contract: writes at most
 * `size` bytes including the terminator and returns the full length of the
 * result (negative when that exceeds INT_MAX). Unknown conversions are
 * copied as written; %n is not supported (its argument is skipped). */
int kivo_string_format(char* buffer, size_t size, const char* format, va_list args);

#ifdef __cplusplus
}
#endif
