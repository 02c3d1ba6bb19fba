/**
 * @file lv_log.h
 * Logging at the configured level (LV_LOG_LEVEL) through a print callback.
 */
#ifndef LV_LOG_H
#define LV_LOG_H

#include "lv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int8_t lv_log_level_t;

/** Receives each finished log line (ending with a line feed). */
typedef void (*lv_log_print_g_cb_t)(lv_log_level_t level, const char* buf);

#if LV_USE_LOG

void lv_log_register_print_cb(lv_log_print_g_cb_t print_cb);
/** Print a raw text through the callback, without level or location. */
void lv_log(const char* format, ...) LV_FORMAT_ATTRIBUTE(1, 2);
/** Add a log entry; use the LV_LOG_* macros instead. */
void lv_log_add(lv_log_level_t level, const char* file, int line, const char* func, const char* format, ...)
    LV_FORMAT_ATTRIBUTE(5, 6);

#if LV_LOG_LEVEL <= LV_LOG_LEVEL_TRACE
#define LV_LOG_TRACE(...) lv_log_add(LV_LOG_LEVEL_TRACE, __FILE__, __LINE__, __func__, __VA_ARGS__)
#else
#define LV_LOG_TRACE(...) do {} while(0)
#endif
#if LV_LOG_LEVEL <= LV_LOG_LEVEL_INFO
#define LV_LOG_INFO(...) lv_log_add(LV_LOG_LEVEL_INFO, __FILE__, __LINE__, __func__, __VA_ARGS__)
#else
#define LV_LOG_INFO(...) do {} while(0)
#endif
#if LV_LOG_LEVEL <= LV_LOG_LEVEL_WARN
#define LV_LOG_WARN(...) lv_log_add(LV_LOG_LEVEL_WARN, __FILE__, __LINE__, __func__, __VA_ARGS__)
#else
#define LV_LOG_WARN(...) do {} while(0)
#endif
#if LV_LOG_LEVEL <= LV_LOG_LEVEL_ERROR
#define LV_LOG_ERROR(...) lv_log_add(LV_LOG_LEVEL_ERROR, __FILE__, __LINE__, __func__, __VA_ARGS__)
#else
#define LV_LOG_ERROR(...) do {} while(0)
#endif
#if LV_LOG_LEVEL <= LV_LOG_LEVEL_USER
#define LV_LOG_USER(...) lv_log_add(LV_LOG_LEVEL_USER, __FILE__, __LINE__, __func__, __VA_ARGS__)
#else
#define LV_LOG_USER(...) do {} while(0)
#endif
#if LV_LOG_LEVEL < LV_LOG_LEVEL_NONE
#define LV_LOG(...) lv_log(__VA_ARGS__)
#else
#define LV_LOG(...) do {} while(0)
#endif

#else /* LV_USE_LOG */

static inline void lv_log_register_print_cb(lv_log_print_g_cb_t print_cb)
{
    LV_UNUSED(print_cb);
}
#define LV_LOG_TRACE(...) do {} while(0)
#define LV_LOG_INFO(...) do {} while(0)
#define LV_LOG_WARN(...) do {} while(0)
#define LV_LOG_ERROR(...) do {} while(0)
#define LV_LOG_USER(...) do {} while(0)
#define LV_LOG(...) do {} while(0)

#endif /* LV_USE_LOG */

#ifdef __cplusplus
}
#endif

#endif
