/**
 * @file lv_sprintf.h
 */
#ifndef LV_SPRINTF_H
#define LV_SPRINTF_H

#include <stdarg.h>

#include "../misc/lv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The attribute lets GCC check the variadic arguments from position 4 against the format at
   position 3; the va_list form passes 0 so that only the format is checked. */
int lv_snprintf(char* buffer, size_t count, const char* format, ...) LV_FORMAT_ATTRIBUTE(3, 4);
int lv_vsnprintf(char* buffer, size_t count, const char* format, va_list va) LV_FORMAT_ATTRIBUTE(3, 0);

#ifdef __cplusplus
}
#endif

#endif
