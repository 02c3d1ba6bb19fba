/* Integer helpers of the library. */
#include "lv_math.h"

/* sin(0..90 degrees) * 32768 */
static const int16_t sin0_90_table[] = {
    0,     572,   1144,  1715,  2286,  2856,  3425,  3993,  4560,  5126,  5690,  6252,  6813,
    7371,  7927,  8481,  9032,  9580,  10126, 10668, 11207, 11743, 12275, 12803, 13328, 13848,
    14364, 14876, 15383, 15886, 16383, 16876, 17364, 17846, 18323, 18794, 19260, 19720, 20173,
    20621, 21062, 21497, 21925, 22347, 22762, 23170, 23571, 23964, 24351, 24730, 25101, 25465,
    25821, 26169, 26509, 26841, 27165, 27481, 27788, 28087, 28377, 28659, 28932, 29196, 29451,
    29697, 29934, 30162, 30381, 30591, 30791, 30982, 31163, 31335, 31498, 31650, 31794, 31927,
    32051, 32165, 32269, 32364, 32448, 32523, 32587, 32642, 32687, 32722, 32747, 32762, 32767};

int32_t lv_trigo_sin(int16_t angle)
{
    // C's % keeps the sign, so -30 stays -30 and then becomes 330. The four quadrants fold onto
    // the 0..90 table by symmetry: 150 reads entry 30, and 210 reads minus entry 30.
    int32_t a = angle % 360;
    if(a < 0) a += 360;
    if(a < 90) return sin0_90_table[a];
    if(a < 180) return sin0_90_table[180 - a];
    if(a < 270) return -sin0_90_table[a - 180];
    return -sin0_90_table[360 - a];
}

int32_t lv_trigo_cos(int16_t angle)
{
    // Uses cos(a) = sin(a + 90).
    return lv_trigo_sin((int16_t)(angle + 90));
}

// v = x * 256, so its integer root is sqrt(x) * 16. For x = 2: v = 512, root 22, i = 1 and f = 6
// << 4 = 96, a fraction in steps of 1/256.
void lv_sqrt(uint32_t x, lv_sqrt_res_t* q, uint32_t mask)
{
    /* bit-by-bit square root of x, result scaled by 16 for the fraction */
    uint64_t v = (uint64_t)x << 8;
    uint64_t root = 0;
    // bit starts at the highest power of four not above v. Each pass decides one result bit, digit
    // by digit.
    uint64_t bit = (uint64_t)1 << 62;
    while(bit > v) bit >>= 2;
    while(bit != 0) {
        if(v >= root + bit) {
            v -= root + bit;
            root = (root >> 1) + bit;
        }
        else {
            root >>= 1;
        }
        bit >>= 2;
    }
    /* root = sqrt(x) * 16 */
    LV_UNUSED(mask);
    q->i = (uint16_t)(root >> 4);
    q->f = (uint16_t)((root & 0xF) << 4);
}

int32_t lv_map(int32_t x, int32_t min_in, int32_t max_in, int32_t min_out, int32_t max_out)
{
    // The four tests clamp x to the ends for both increasing and reversed input ranges. When
    // min_in equals max_in one of them always returns, so delta_in is never zero below. Example: x
    // = 5 mapped from [0,10] to [0,100] gives 5*100/10 = 50, with 64-bit products.
    if(max_in >= min_in && x >= max_in) return max_out;
    if(max_in >= min_in && x <= min_in) return min_out;
    if(max_in <= min_in && x <= max_in) return max_out;
    if(max_in <= min_in && x >= min_in) return min_out;
    int64_t delta_in = (int64_t)max_in - min_in;
    int64_t delta_out = (int64_t)max_out - min_out;
    return (int32_t)(((int64_t)x - min_in) * delta_out / delta_in + min_out);
}

// Square-and-multiply: for 3^5, result becomes 3, then base reaches 81 at exp 1, giving 243. A
// zero or negative exp returns 1.
int64_t lv_pow(int64_t base, int8_t exp)
{
    int64_t result = 1;
    while(exp > 0) {
        if(exp & 1) result *= base;
        exp >>= 1;
        base *= base;
    }
    return result;
}

// Bernstein form in fixed point, with 1024 as 1.0. Each product of two scaled values shifts right
// by 10; the u1 and u2 terms carry two scaled factors each and shift by 20. t = 0 gives u0, and t
// = 1024 gives u3.
int32_t lv_bezier3(int32_t t, int32_t u0, uint32_t u1, int32_t u2, int32_t u3)
{
    int64_t rem = LV_BEZIER_VAL_MAX - t;
    int64_t rem2 = (rem * rem) >> LV_BEZIER_VAL_SHIFT;
    int64_t rem3 = (rem2 * rem) >> LV_BEZIER_VAL_SHIFT;
    int64_t t2 = ((int64_t)t * t) >> LV_BEZIER_VAL_SHIFT;
    int64_t t3 = (t2 * t) >> LV_BEZIER_VAL_SHIFT;
    int64_t v1 = (rem3 * u0) >> LV_BEZIER_VAL_SHIFT;
    int64_t v2 = (3 * rem2 * t * (int64_t)u1) >> (2 * LV_BEZIER_VAL_SHIFT);
    int64_t v3 = (3 * rem * t2 * (int64_t)u2) >> (2 * LV_BEZIER_VAL_SHIFT);
    int64_t v4 = (t3 * u3) >> LV_BEZIER_VAL_SHIFT;
    return (int32_t)(v1 + v2 + v3 + v4);
}

// Up to 16 halvings of [0,1024] (10 are enough) find the first t where the x curve reaches x; y is
// then evaluated at that t.
int32_t lv_cubic_bezier(int32_t x, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    /* find t for x by bisection, then evaluate y(t) */
    int32_t lo = 0;
    int32_t hi = LV_BEZIER_VAL_MAX;
    for(int i = 0; i < 16 && lo < hi; i++) {
        int32_t mid = (lo + hi) / 2;
        if(lv_bezier3(mid, 0, (uint32_t)x1, x2, LV_BEZIER_VAL_MAX) < x) lo = mid + 1;
        else hi = mid;
    }
    return lv_bezier3(lo, 0, (uint32_t)y1, y2, LV_BEZIER_VAL_MAX);
}

static uint32_t rand_state = 0x1234ABCD;

void lv_rand_set_seed(uint32_t start)
{
    // A zero seed is replaced because xorshift started from state 0 stays 0 forever.
    rand_state = start ? start : 0x1234ABCD;
}

uint32_t lv_rand(uint32_t min, uint32_t max)
{
    uint32_t x = rand_state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    rand_state = x;
    // The state advances even when max <= min. Otherwise the result is x modulo the range size,
    // plus min: min 1 and max 6 give 1..6.
    if(max <= min) return min;
    return (x % (max - min + 1)) + min;
}
