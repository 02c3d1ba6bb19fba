/**
 * @file lv_area.h
 * Points, areas (inclusive corner coordinates), alignments, directions and
 * the special coordinate values (percentages, content size).
 */
#ifndef LV_AREA_H
#define LV_AREA_H

#include "lv_math.h"
#include "lv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    int32_t x;
    int32_t y;
} lv_point_t;

typedef struct {
    lv_value_precise_t x;
    lv_value_precise_t y;
} lv_point_precise_t;

/** A rectangle given by its top-left (x1, y1) and bottom-right (x2, y2) pixel, both inside. */
typedef struct {
    int32_t x1;
    int32_t y1;
    int32_t x2;
    int32_t y2;
} lv_area_t;

/** Alignment of an object to its parent (inside) or to another object (OUT_*: outside). */
typedef enum {
    LV_ALIGN_DEFAULT = 0,
    LV_ALIGN_TOP_LEFT,
    LV_ALIGN_TOP_MID,
    LV_ALIGN_TOP_RIGHT,
    LV_ALIGN_BOTTOM_LEFT,
    LV_ALIGN_BOTTOM_MID,
    LV_ALIGN_BOTTOM_RIGHT,
    LV_ALIGN_LEFT_MID,
    LV_ALIGN_RIGHT_MID,
    LV_ALIGN_CENTER,

    LV_ALIGN_OUT_TOP_LEFT,
    LV_ALIGN_OUT_TOP_MID,
    LV_ALIGN_OUT_TOP_RIGHT,
    LV_ALIGN_OUT_BOTTOM_LEFT,
    LV_ALIGN_OUT_BOTTOM_MID,
    LV_ALIGN_OUT_BOTTOM_RIGHT,
    LV_ALIGN_OUT_LEFT_TOP,
    LV_ALIGN_OUT_LEFT_MID,
    LV_ALIGN_OUT_LEFT_BOTTOM,
    LV_ALIGN_OUT_RIGHT_TOP,
    LV_ALIGN_OUT_RIGHT_MID,
    LV_ALIGN_OUT_RIGHT_BOTTOM,
} lv_align_t;

typedef enum {
    LV_DIR_NONE = 0x00,
    LV_DIR_LEFT = (1 << 0),
    LV_DIR_RIGHT = (1 << 1),
    LV_DIR_TOP = (1 << 2),
    LV_DIR_BOTTOM = (1 << 3),
    LV_DIR_HOR = LV_DIR_LEFT | LV_DIR_RIGHT,
    LV_DIR_VER = LV_DIR_TOP | LV_DIR_BOTTOM,
    LV_DIR_ALL = LV_DIR_HOR | LV_DIR_VER,
} lv_dir_t;

/* Coordinates carry a type in their top bits: plain pixels or a special
 * value (a percentage or LV_SIZE_CONTENT). */
#define LV_COORD_TYPE_SHIFT (29U)
#define LV_COORD_TYPE_MASK (3 << LV_COORD_TYPE_SHIFT)
#define LV_COORD_TYPE(x) ((x) & LV_COORD_TYPE_MASK)
#define LV_COORD_PLAIN(x) ((x) & ~LV_COORD_TYPE_MASK)
#define LV_COORD_TYPE_PX (0 << LV_COORD_TYPE_SHIFT)
#define LV_COORD_TYPE_SPEC (1 << LV_COORD_TYPE_SHIFT)
#define LV_COORD_TYPE_PX_NEG (3 << LV_COORD_TYPE_SHIFT)
#define LV_COORD_IS_PX(x) (LV_COORD_TYPE(x) == LV_COORD_TYPE_PX || LV_COORD_TYPE(x) == LV_COORD_TYPE_PX_NEG)
#define LV_COORD_IS_SPEC(x) (LV_COORD_TYPE(x) == LV_COORD_TYPE_SPEC)
#define LV_COORD_SET_SPEC(x) ((x) | LV_COORD_TYPE_SPEC)
#define LV_COORD_MAX ((1 << LV_COORD_TYPE_SHIFT) - 1)
#define LV_COORD_MIN (-LV_COORD_MAX)

/** Size the object to its children (or its text, image, ...). */
#define LV_SIZE_CONTENT LV_COORD_SET_SPEC(LV_COORD_MAX)

#define LV_PCT_STORED_MAX (LV_COORD_MAX - 1)
#define LV_PCT_POS_MAX (LV_PCT_STORED_MAX / 2)
/** x percent of the parent's content area (negative values allowed). */
#define LV_PCT(x) \
    (LV_COORD_SET_SPEC(((x) < 0 ? (LV_PCT_POS_MAX - LV_MAX((x), -LV_PCT_POS_MAX)) : LV_MIN((x), LV_PCT_POS_MAX))))
/** A size or position of `x` percent of the parent's (or the object's) size. */
static inline int32_t lv_pct(int32_t x)
{
    return LV_PCT(x);
}
#define LV_COORD_IS_PCT(x) ((LV_COORD_IS_SPEC(x) && LV_COORD_PLAIN(x) <= LV_PCT_STORED_MAX))
#define LV_COORD_GET_PCT(x) \
    (LV_COORD_PLAIN(x) > LV_PCT_POS_MAX ? LV_PCT_POS_MAX - LV_COORD_PLAIN(x) : LV_COORD_PLAIN(x))

void lv_area_set(lv_area_t* area_p, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
static inline void lv_area_copy(lv_area_t* dest, const lv_area_t* src)
{
    *dest = *src;
}
static inline int32_t lv_area_get_width(const lv_area_t* area_p)
{
    return (int32_t)(area_p->x2 - area_p->x1 + 1);
}
static inline int32_t lv_area_get_height(const lv_area_t* area_p)
{
    return (int32_t)(area_p->y2 - area_p->y1 + 1);
}
void lv_area_set_width(lv_area_t* area_p, int32_t w);
void lv_area_set_height(lv_area_t* area_p, int32_t h);
/** Number of pixels in the area (0 for an empty area). */
uint32_t lv_area_get_size(const lv_area_t* area_p);
void lv_area_increase(lv_area_t* area, int32_t w_extra, int32_t h_extra);
void lv_area_move(lv_area_t* area, int32_t x_ofs, int32_t y_ofs);
/** Intersection of a1 and a2 into res_p; false when they do not overlap. */
bool lv_area_intersect(lv_area_t* res_p, const lv_area_t* a1_p, const lv_area_t* a2_p);
/** Smallest area holding both. */
void lv_area_join(lv_area_t* a_res_p, const lv_area_t* a1_p, const lv_area_t* a2_p);
/** Is the point inside the area (radius: rounded corners)? */
bool lv_area_is_point_on(const lv_area_t* a_p, const lv_point_t* p_p, int32_t radius);
bool lv_area_is_on(const lv_area_t* a1_p, const lv_area_t* a2_p);
/** Is area `ain_p` completely inside `aholder_p` (with rounded corners of `radius`)? */
bool lv_area_is_in(const lv_area_t* ain_p, const lv_area_t* aholder_p, int32_t radius);
bool lv_area_is_out(const lv_area_t* aout_p, const lv_area_t* aholder_p, int32_t radius);
bool lv_area_is_equal(const lv_area_t* a, const lv_area_t* b);
/** Move `to_align` relative to `base` by `align` and the offset. */
void lv_area_align(const lv_area_t* base, lv_area_t* to_align, lv_align_t align, int32_t ofs_x, int32_t ofs_y);

static inline lv_point_t lv_point_from_precise(const lv_point_precise_t* p)
{
    lv_point_t r = {(int32_t)p->x, (int32_t)p->y};
    return r;
}
static inline void lv_point_set(lv_point_t* p, int32_t x, int32_t y)
{
    p->x = x;
    p->y = y;
}

#ifdef __cplusplus
}
#endif

#endif
