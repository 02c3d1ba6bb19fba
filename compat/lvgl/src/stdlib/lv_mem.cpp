/* The library's allocator over the C library's (or the application's) heap. */
#include "lv_mem.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "../misc/lv_assert.h"
#include "lv_sprintf.h"

/* what lv_malloc(0) returns: a valid, distinct pointer nobody writes to */
static uint32_t zero_mem = 0xa1b2c3d4;

void lv_mem_init(void)
{
}

void lv_mem_deinit(void)
{
}

#if LV_USE_STDLIB_MALLOC == LV_STDLIB_CLIB
void* lv_malloc_core(size_t size)
{
    return malloc(size);
}

void* lv_realloc_core(void* p, size_t new_size)
{
    return realloc(p, new_size);
}

void lv_free_core(void* p)
{
    free(p);
}
#endif

void* lv_malloc(size_t size)
{
    // Zero-size requests all get the address of zero_mem without reaching the core allocator;
    // lv_free and lv_realloc recognise that address and never pass it to the core.
    if(size == 0) return &zero_mem;
    void* alloc = lv_malloc_core(size);
    if(alloc == NULL) LV_LOG_WARN("couldn't allocate memory (%lu bytes)", (unsigned long)size);
    return alloc;
}

void* lv_malloc_zeroed(size_t size)
{
    void* alloc = lv_malloc(size);
    // The size test keeps memset off the zero_mem pointer, which must not be written.
    if(alloc && size) memset(alloc, 0, size);
    return alloc;
}

void* lv_calloc(size_t num, size_t size)
{
    // This guards the multiplication against overflow; with a 32-bit size_t, num 0x10000 and size
    // 0x10000 exceed SIZE_MAX / size, which is 0xFFFF, so the call returns NULL. A zero size skips
    // the division and yields the zero_mem pointer.
    if(size != 0 && num > SIZE_MAX / size) return NULL;
    return lv_malloc_zeroed(num * size);
}

void* lv_zalloc(size_t size)
{
    return lv_malloc_zeroed(size);
}

void lv_free(void* data)
{
    // Both NULL and the zero-size sentinel came from no core allocation, so they are dropped here.
    if(data == &zero_mem || data == NULL) return;
    lv_free_core(data);
}

void* lv_realloc(void* data_p, size_t new_size)
{
    // Resizing to zero frees the block and returns the sentinel rather than NULL, so callers do
    // not mistake it for a failure.
    if(new_size == 0) {
        lv_free(data_p);
        return &zero_mem;
    }
    // The sentinel was never a core block, so a fresh allocation replaces it.
    if(data_p == &zero_mem || data_p == NULL) return lv_malloc(new_size);
    void* p = lv_realloc_core(data_p, new_size);
    // On failure the old block is left valid and still belongs to the caller.
    if(p == NULL) LV_LOG_WARN("couldn't reallocate memory (%lu bytes)", (unsigned long)new_size);
    return p;
}

void* lv_reallocf(void* data_p, size_t new_size)
{
    void* p = lv_realloc(data_p, new_size);
    // This frees only on a real failure; a zero-size resize returns the sentinel rather than NULL,
    // so the block that lv_realloc already freed is not freed again.
    if(p == NULL) lv_free(data_p);
    return p;
}

void lv_mem_monitor(lv_mem_monitor_t* mon_p)
{
    // This allocator keeps no statistics, so every field reads zero.
    memset(mon_p, 0, sizeof(*mon_p));
}

void* lv_memcpy(void* dst, const void* src, size_t len)
{
    return memcpy(dst, src, len);
}

void lv_memset(void* dst, uint8_t v, size_t len)
{
    memset(dst, v, len);
}

void* lv_memmove(void* dst, const void* src, size_t len)
{
    return memmove(dst, src, len);
}

int lv_memcmp(const void* p1, const void* p2, size_t len)
{
    return memcmp(p1, p2, len);
}

size_t lv_strlen(const char* str)
{
    return strlen(str);
}

size_t lv_strlcpy(char* dst, const char* src, size_t dst_size)
{
    size_t src_len = strlen(src);
    if(dst_size > 0) {
        // The copy is cut to fit, and the full source length is returned so callers can detect
        // truncation; for example, "hello" with dst_size 4 copies "hel" plus the terminator and
        // returns 5.
        size_t n = src_len < dst_size - 1 ? src_len : dst_size - 1;
        memcpy(dst, src, n);
        dst[n] = '\0';
    }
    return src_len;
}

char* lv_strncpy(char* dst, const char* src, size_t dest_size)
{
    return strncpy(dst, src, dest_size);
}

char* lv_strcpy(char* dst, const char* src)
{
    return strcpy(dst, src);
}

int lv_strcmp(const char* s1, const char* s2)
{
    return strcmp(s1, s2);
}

int lv_strncmp(const char* s1, const char* s2, size_t len)
{
    return strncmp(s1, s2, len);
}

char* lv_strdup(const char* src)
{
    if(src == NULL) return NULL;
    size_t len = strlen(src) + 1;
    char* dst = (char*)lv_malloc(len);
    if(dst) memcpy(dst, src, len);
    return dst;
}

char* lv_strndup(const char* src, size_t max_len)
{
    if(src == NULL) return NULL;
    // strnlen is POSIX, not in every C library the image is built with
    size_t len = 0;
    while(len < max_len && src[len] != '\0') len++;
    // The length stops at max_len or at the terminator, and one extra byte holds the terminator;
    // for example, "abcdef" with max_len 3 gives "abc".
    char* dst = (char*)lv_malloc(len + 1);
    if(dst) {
        memcpy(dst, src, len);
        dst[len] = '\0';
    }
    return dst;
}

char* lv_strcat(char* dst, const char* src)
{
    return strcat(dst, src);
}

char* lv_strchr(const char* str, int c)
{
    return (char*)strchr(str, c);
}

int lv_snprintf(char* buffer, size_t count, const char* format, ...)
{
    va_list va;
    va_start(va, format);
    int r = vsnprintf(buffer, count, format, va);
    va_end(va);
    return r;
}

int lv_vsnprintf(char* buffer, size_t count, const char* format, va_list va)
{
    return vsnprintf(buffer, count, format, va);
}
