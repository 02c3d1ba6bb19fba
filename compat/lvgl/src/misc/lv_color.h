/**
 * @file lv_color.h
 * Colours, opacity and colour formats.
 */
#ifndef LV_COLOR_H
#define LV_COLOR_H

#include "lv_math.h"
#include "lv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/** Opacity: 0 transparent .. 255 opaque. */
typedef uint8_t lv_opa_t;

#define LV_OPA_TRANSP ((lv_opa_t)0)
#define LV_OPA_0 ((lv_opa_t)0)
#define LV_OPA_10 ((lv_opa_t)25)
#define LV_OPA_20 ((lv_opa_t)51)
#define LV_OPA_30 ((lv_opa_t)76)
#define LV_OPA_40 ((lv_opa_t)102)
#define LV_OPA_50 ((lv_opa_t)127)
#define LV_OPA_60 ((lv_opa_t)153)
#define LV_OPA_70 ((lv_opa_t)178)
#define LV_OPA_80 ((lv_opa_t)204)
#define LV_OPA_90 ((lv_opa_t)229)
#define LV_OPA_100 ((lv_opa_t)255)
#define LV_OPA_COVER ((lv_opa_t)255)

/* below this opacity nothing is drawn, above LV_OPA_MAX it counts as opaque */
#define LV_OPA_MIN 2
#define LV_OPA_MAX 253

/** A 24-bit colour in memory order blue, green, red. */
typedef struct {
    uint8_t blue;
    uint8_t green;
    uint8_t red;
} lv_color_t;

/** 16-bit colour, RGB565. */
typedef struct {
    uint16_t blue : 5;
    uint16_t green : 6;
    uint16_t red : 5;
} lv_color16_t;

/** 32-bit colour with alpha, in memory order blue, green, red, alpha. */
typedef struct {
    uint8_t blue;
    uint8_t green;
    uint8_t red;
    uint8_t alpha;
} lv_color32_t;

typedef struct {
    uint16_t h;
    uint8_t s;
    uint8_t v;
} lv_color_hsv_t;

/** Pixel formats of images, draw buffers and displays (values as stored in image headers). */
typedef enum {
    LV_COLOR_FORMAT_UNKNOWN = 0,

    LV_COLOR_FORMAT_RAW = 0x01,
    LV_COLOR_FORMAT_RAW_ALPHA = 0x02,

    /* 8-bit grey level */
    LV_COLOR_FORMAT_L8 = 0x06,
    /* palette-indexed: a palette of 2^bpp 32-bit colours in front of the indices */
    LV_COLOR_FORMAT_I1 = 0x07,
    LV_COLOR_FORMAT_I2 = 0x08,
    LV_COLOR_FORMAT_I4 = 0x09,
    LV_COLOR_FORMAT_I8 = 0x0A,
    /* alpha only */
    LV_COLOR_FORMAT_A1 = 0x0B,
    LV_COLOR_FORMAT_A2 = 0x0C,
    LV_COLOR_FORMAT_A4 = 0x0D,
    LV_COLOR_FORMAT_A8 = 0x0E,

    LV_COLOR_FORMAT_RGB888 = 0x0F,
    LV_COLOR_FORMAT_ARGB8888 = 0x10,
    LV_COLOR_FORMAT_XRGB8888 = 0x11,
    LV_COLOR_FORMAT_RGB565 = 0x12,
    LV_COLOR_FORMAT_ARGB8565 = 0x13,
    LV_COLOR_FORMAT_RGB565A8 = 0x14,
    LV_COLOR_FORMAT_AL88 = 0x15,
    LV_COLOR_FORMAT_ARGB1555 = 0x16,
    LV_COLOR_FORMAT_ARGB4444 = 0x17,
    LV_COLOR_FORMAT_ARGB2222 = 0x18,

    LV_COLOR_FORMAT_YUV_START = 0x20,
    LV_COLOR_FORMAT_I420 = LV_COLOR_FORMAT_YUV_START,
    LV_COLOR_FORMAT_I422 = 0x21,
    LV_COLOR_FORMAT_I444 = 0x22,
    LV_COLOR_FORMAT_I400 = 0x23,
    LV_COLOR_FORMAT_NV21 = 0x24,
    LV_COLOR_FORMAT_NV12 = 0x25,
    LV_COLOR_FORMAT_YUY2 = 0x26,
    LV_COLOR_FORMAT_UYVY = 0x27,
    LV_COLOR_FORMAT_YUV_END = LV_COLOR_FORMAT_UYVY,

    LV_COLOR_FORMAT_PROPRIETARY_START = 0x30,

    LV_COLOR_FORMAT_NATIVE = LV_COLOR_FORMAT_NATIVE_VALUE,
    LV_COLOR_FORMAT_NATIVE_WITH_ALPHA = LV_COLOR_FORMAT_NATIVE_ALPHA_VALUE,
} lv_color_format_t;

#define LV_COLOR_FORMAT_IS_ALPHA_ONLY(cf) ((cf) >= LV_COLOR_FORMAT_A1 && (cf) <= LV_COLOR_FORMAT_A8)
#define LV_COLOR_FORMAT_IS_INDEXED(cf) ((cf) >= LV_COLOR_FORMAT_I1 && (cf) <= LV_COLOR_FORMAT_I8)
#define LV_COLOR_FORMAT_IS_YUV(cf) ((cf) >= LV_COLOR_FORMAT_YUV_START && (cf) <= LV_COLOR_FORMAT_YUV_END)
/** Bytes of the palette in front of an indexed image. */
#define LV_COLOR_INDEXED_PALETTE_SIZE(cf) \
    ((cf) == LV_COLOR_FORMAT_I1 ? 2 : (cf) == LV_COLOR_FORMAT_I2 ? 4 : (cf) == LV_COLOR_FORMAT_I4 ? 16 : (cf) == LV_COLOR_FORMAT_I8 ? 256 : 0)

#define LV_COLOR_MAKE(r8, g8, b8) {b8, g8, r8}
#define LV_COLOR_NATIVE_WITH_ALPHA_SIZE 4

/** Bits per pixel of a format (0 for unknown formats). */
uint8_t lv_color_format_get_bpp(lv_color_format_t cf);
/** Bytes per pixel, rounded up (1 for the sub-byte formats). */
uint8_t lv_color_format_get_size(lv_color_format_t cf);
/** Does the format carry alpha (per pixel or through its palette)? */
bool lv_color_format_has_alpha(lv_color_format_t cf);

static inline lv_color_t lv_color_make(uint8_t r, uint8_t g, uint8_t b)
{
    lv_color_t c = {b, g, r};
    return c;
}
/** Colour from 0xRRGGBB. */
static inline lv_color_t lv_color_hex(uint32_t c)
{
    return lv_color_make((uint8_t)((c >> 16) & 0xFF), (uint8_t)((c >> 8) & 0xFF), (uint8_t)(c & 0xFF));
}
/** Colour from 0xRGB (each digit doubled). */
lv_color_t lv_color_hex3(uint32_t c);
static inline lv_color_t lv_color_white(void)
{
    return lv_color_make(0xFF, 0xFF, 0xFF);
}
static inline lv_color_t lv_color_black(void)
{
    return lv_color_make(0x00, 0x00, 0x00);
}
static inline uint32_t lv_color_to_int(lv_color_t c)
{
    return ((uint32_t)c.red << 16) | ((uint32_t)c.green << 8) | c.blue;
}
static inline bool lv_color_eq(lv_color_t c1, lv_color_t c2)
{
    return c1.red == c2.red && c1.green == c2.green && c1.blue == c2.blue;
}
static inline bool lv_color32_eq(lv_color32_t c1, lv_color32_t c2)
{
    return c1.red == c2.red && c1.green == c2.green && c1.blue == c2.blue && c1.alpha == c2.alpha;
}
static inline lv_color32_t lv_color32_make(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    lv_color32_t c = {b, g, r, a};
    return c;
}
static inline lv_color32_t lv_color_to_32(lv_color_t color, lv_opa_t opa)
{
    lv_color32_t c = {color.blue, color.green, color.red, opa};
    return c;
}
/** Colour from 0xAARRGGBB as a lv_color32_t. */
static inline lv_color32_t lv_color32_hex(uint32_t c)
{
    return lv_color32_make((uint8_t)(c >> 16), (uint8_t)(c >> 8), (uint8_t)c, (uint8_t)(c >> 24));
}
uint16_t lv_color_to_u16(lv_color_t color);
uint32_t lv_color_to_u32(lv_color_t color);
/** Mix: `mix` parts of c1 and 255 - `mix` parts of c2. */
lv_color_t lv_color_mix(lv_color_t c1, lv_color_t c2, uint8_t mix);
/** Blend fg over bg (both with alpha). */
lv_color32_t lv_color_mix32(lv_color32_t fg, lv_color32_t bg);
/** Perceived brightness 0..255. */
uint8_t lv_color_luminance(lv_color_t c);
uint8_t lv_color16_luminance(const lv_color16_t c);
uint8_t lv_color32_luminance(lv_color32_t c);
lv_color_t lv_color_lighten(lv_color_t c, lv_opa_t lvl);
lv_color_t lv_color_darken(lv_color_t c, lv_opa_t lvl);
lv_color_t lv_color_hsv_to_rgb(uint16_t h, uint8_t s, uint8_t v);
lv_color_hsv_t lv_color_rgb_to_hsv(uint8_t r8, uint8_t g8, uint8_t b8);
/** Premultiply the colour channels by the alpha. */
void lv_color_premultiply(lv_color32_t* c);
/** Opacity of a and b together. */
static inline lv_opa_t lv_opa_mix(lv_opa_t a, lv_opa_t b)
{
    if(a >= LV_OPA_MAX) return b;
    if(b >= LV_OPA_MAX) return a;
    return (lv_opa_t)LV_UDIV255((uint32_t)a * b);
}

#ifdef __cplusplus
}
#endif

#endif
