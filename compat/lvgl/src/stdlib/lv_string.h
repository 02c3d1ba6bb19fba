/**
 * @file lv_string.h
 * Memory and string helpers of the library.
 */
#ifndef LV_STRING_H
#define LV_STRING_H

#include "../misc/lv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

void* lv_memcpy(void* dst, const void* src, size_t len);
void lv_memset(void* dst, uint8_t v, size_t len);
void* lv_memmove(void* dst, const void* src, size_t len);
int lv_memcmp(const void* p1, const void* p2, size_t len);
static inline void lv_memzero(void* dst, size_t len)
{
    lv_memset(dst, 0x00, len);
}
size_t lv_strlen(const char* str);
size_t lv_strlcpy(char* dst, const char* src, size_t dst_size);
char* lv_strncpy(char* dst, const char* src, size_t dest_size);
char* lv_strcpy(char* dst, const char* src);
int lv_strcmp(const char* s1, const char* s2);
int lv_strncmp(const char* s1, const char* s2, size_t len);
/** Copy of `src` on the library's heap (NULL for NULL). */
char* lv_strdup(const char* src);
char* lv_strndup(const char* src, size_t max_len);
char* lv_strcat(char* dst, const char* src);
char* lv_strchr(const char* str, int c);

#ifdef __cplusplus
}
#endif

#endif
