/**
 * @file lv_types.h
 * Basic types and helper macros shared by every module of the library.
 */
#ifndef LV_TYPES_H
#define LV_TYPES_H

#include "../lv_conf_internal.h"

#include <inttypes.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/** Result of an operation: LV_RESULT_OK, or LV_RESULT_INVALID when it failed
 * (or the object it was about was deleted meanwhile). */
typedef enum {
    LV_RESULT_INVALID = 0,
    LV_RESULT_OK,
} lv_result_t;

typedef uintptr_t lv_uintptr_t;
typedef intptr_t lv_intptr_t;

/* precise values (sub-pixel positions); integer here */
#if LV_USE_FLOAT
typedef float lv_value_precise_t;
#else
typedef int32_t lv_value_precise_t;
#endif

#define LV_UNUSED(x) ((void)(x))

#define LV_PRId32 PRId32
#define LV_PRIu32 PRIu32
#define LV_PRIx32 PRIx32
#define LV_PRIX32 PRIX32

#define LV_STRINGIFY(x) #x

#if defined(__GNUC__)
#define LV_FORMAT_ATTRIBUTE(fmtstr, vararg) __attribute__((format(printf, fmtstr, vararg)))
#else
#define LV_FORMAT_ATTRIBUTE(fmtstr, vararg)
#endif

/* the library's main object types, complete in their own headers */
typedef struct _lv_obj_t lv_obj_t;
typedef struct _lv_obj_class_t lv_obj_class_t;
typedef struct _lv_display_t lv_display_t;
typedef struct _lv_event_t lv_event_t;
typedef struct _lv_timer_t lv_timer_t;
typedef struct _lv_anim_t lv_anim_t;
typedef struct _lv_group_t lv_group_t;
typedef struct _lv_theme_t lv_theme_t;
typedef struct _lv_layer_t lv_layer_t;
typedef struct _lv_draw_task_t lv_draw_task_t;
typedef struct _lv_draw_unit_t lv_draw_unit_t;

typedef uint16_t lv_state_t;
typedef uint32_t lv_part_t;
typedef uint32_t lv_style_selector_t;

#ifdef __cplusplus
}
#endif

#endif
