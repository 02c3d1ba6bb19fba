/**
 * @file lv_assert.h
 * Run-time checks. A failed check logs an error and runs LV_ASSERT_HANDLER
 * (from lv_conf.h), which must not return.
 */
#ifndef LV_ASSERT_H
#define LV_ASSERT_H

#include "../lv_conf_internal.h"
#include "lv_log.h"

#include LV_ASSERT_HANDLER_INCLUDE

#ifdef __cplusplus
extern "C" {
#endif

/* The do/while(0) wrapper makes the macro a single statement, usable after an unbraced if. #expr
   logs the condition's source text before the handler runs. */
#define LV_ASSERT(expr)                                          \
    do {                                                         \
        if(!(expr)) {                                            \
            LV_LOG_ERROR("Asserted at expression: %s", #expr); \
            LV_ASSERT_HANDLER                                    \
        }                                                        \
    } while(0)

#define LV_ASSERT_MSG(expr, msg)                                          \
    do {                                                                  \
        if(!(expr)) {                                                     \
            LV_LOG_ERROR("Asserted at expression: %s (%s)", #expr, msg); \
            LV_ASSERT_HANDLER                                             \
        }                                                                 \
    } while(0)

/* `format` must be a string literal, because it is joined to the fixed text, and at least one
   extra argument is needed after it, because __VA_ARGS__ follows a comma. */
#define LV_ASSERT_FORMAT_MSG(expr, format, ...)                                       \
    do {                                                                              \
        if(!(expr)) {                                                                 \
            LV_LOG_ERROR("Asserted at expression: %s " format, #expr, __VA_ARGS__); \
            LV_ASSERT_HANDLER                                                         \
        }                                                                             \
    } while(0)

#if LV_USE_ASSERT_NULL
#define LV_ASSERT_NULL(p) LV_ASSERT_MSG(p != NULL, "NULL pointer");
#else
/* When NULL checks are disabled the macro expands to nothing, so its argument is not evaluated at
   all. */
#define LV_ASSERT_NULL(p)
#endif

#if LV_USE_ASSERT_MALLOC
#define LV_ASSERT_MALLOC(p) LV_ASSERT_MSG(p != NULL, "Out of memory");
#else
#define LV_ASSERT_MALLOC(p)
#endif

/* Expands to nothing, so calls compile away. */
#define LV_ASSERT_MEM_INTEGRITY()

#ifdef __cplusplus
}
#endif

#endif
