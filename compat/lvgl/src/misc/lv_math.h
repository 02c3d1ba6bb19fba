/**
 * @file lv_math.h
 * Integer helpers: minimum, maximum, clamping, mapping, trigonometry, square root.
 */
#ifndef LV_MATH_H
#define LV_MATH_H

#include "lv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define LV_MIN(a, b) ((a) < (b) ? (a) : (b))
#define LV_MIN3(a, b, c) (LV_MIN(LV_MIN(a, b), c))
#define LV_MAX(a, b) ((a) > (b) ? (a) : (b))
#define LV_MAX3(a, b, c) (LV_MAX(LV_MAX(a, b), c))
#define LV_CLAMP(min, val, max) (LV_MAX(min, (LV_MIN(val, max))))
#define LV_ABS(x) ((x) > 0 ? (x) : (-(x)))
#define LV_UDIV255(x) (((x) * 0x8081U) >> 0x17)
#define LV_IS_SIGNED(t) (((t)(-1)) < ((t)0))
#define LV_ALIGN_UP(x, align) (((x) + ((align) - 1)) & ~((align) - 1))
#define LV_ROUND_UP(x, round) ((((x) + ((round) - 1)) / (round)) * (round))

#define LV_TRIGO_SIN_MAX 32768
#define LV_TRIGO_SHIFT 15

#define LV_BEZIER_VAL_SHIFT 10
#define LV_BEZIER_VAL_MAX (1L << LV_BEZIER_VAL_SHIFT)

typedef struct {
    uint16_t i;
    uint16_t f;
} lv_sqrt_res_t;

/** sin(angle) * 32768, angle in degrees */
int32_t lv_trigo_sin(int16_t angle);
/** cos(angle) * 32768, angle in degrees */
int32_t lv_trigo_cos(int16_t angle);
/** Square root of x (x scaled by mask*mask): integer part and fraction. */
void lv_sqrt(uint32_t x, lv_sqrt_res_t* q, uint32_t mask);
/** Map x from [min_in, max_in] to [min_out, max_out], clamped. */
int32_t lv_map(int32_t x, int32_t min_in, int32_t max_in, int32_t min_out, int32_t max_out);
/** base^power for integers. */
int64_t lv_pow(int64_t base, int8_t exp);
/** Cubic Bezier through 0, u0, u1, 1024 at t (0..1024). */
int32_t lv_cubic_bezier(int32_t x, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
int32_t lv_bezier3(int32_t t, int32_t u0, uint32_t u1, int32_t u2, int32_t u3);
/** Pseudo-random number in [min, max] (xorshift; its starting state is set by lv_rand_set_seed). */
void lv_rand_set_seed(uint32_t start);
uint32_t lv_rand(uint32_t min, uint32_t max);

#ifdef __cplusplus
}
#endif

#endif
