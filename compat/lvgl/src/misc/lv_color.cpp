/* Colour arithmetic and colour-format properties. */
#include "lv_color.h"

// Formats not listed, such as UNKNOWN, RAW and the planar YUV formats, give 0.
uint8_t lv_color_format_get_bpp(lv_color_format_t cf)
{
    switch(cf) {
    case LV_COLOR_FORMAT_I1:
    case LV_COLOR_FORMAT_A1: return 1;
    case LV_COLOR_FORMAT_I2:
    case LV_COLOR_FORMAT_A2: return 2;
    case LV_COLOR_FORMAT_I4:
    case LV_COLOR_FORMAT_A4: return 4;
    case LV_COLOR_FORMAT_L8:
    case LV_COLOR_FORMAT_A8:
    case LV_COLOR_FORMAT_I8:
    case LV_COLOR_FORMAT_ARGB2222: return 8;
    case LV_COLOR_FORMAT_RGB565:
    case LV_COLOR_FORMAT_AL88:
    case LV_COLOR_FORMAT_ARGB1555:
    case LV_COLOR_FORMAT_ARGB4444:
    case LV_COLOR_FORMAT_YUY2:
    case LV_COLOR_FORMAT_UYVY: return 16;
    /* RGB565 plane followed by an A8 plane: 16 bits a pixel in the colour rows */
    case LV_COLOR_FORMAT_RGB565A8: return 16;
    case LV_COLOR_FORMAT_ARGB8565:
    case LV_COLOR_FORMAT_RGB888: return 24;
    case LV_COLOR_FORMAT_ARGB8888:
    case LV_COLOR_FORMAT_XRGB8888: return 32;
    default: return 0;
    }
}

uint8_t lv_color_format_get_size(lv_color_format_t cf)
{
    // Rounds up to whole bytes: 1 bpp gives (1 + 7) >> 3 = 1, 24 bpp gives 3, and an unknown
    // format gives 0.
    return (uint8_t)((lv_color_format_get_bpp(cf) + 7) >> 3);
}

bool lv_color_format_has_alpha(lv_color_format_t cf)
{
    switch(cf) {
    case LV_COLOR_FORMAT_A1:
    case LV_COLOR_FORMAT_A2:
    case LV_COLOR_FORMAT_A4:
    case LV_COLOR_FORMAT_A8:
    // Indexed formats count as having alpha because their palette entries are 32-bit colours.
    case LV_COLOR_FORMAT_I1:
    case LV_COLOR_FORMAT_I2:
    case LV_COLOR_FORMAT_I4:
    case LV_COLOR_FORMAT_I8:
    case LV_COLOR_FORMAT_ARGB8565:
    case LV_COLOR_FORMAT_RGB565A8:
    case LV_COLOR_FORMAT_ARGB8888:
    case LV_COLOR_FORMAT_AL88:
    case LV_COLOR_FORMAT_ARGB1555:
    case LV_COLOR_FORMAT_ARGB4444:
    case LV_COLOR_FORMAT_ARGB2222: return true;
    default: return false;
    }
}

lv_color_t lv_color_hex3(uint32_t c)
{
    // Each 4-bit digit is copied into both nibbles, so 0x1A3 gives red 0x11, green 0xAA and blue
    // 0x33.
    uint8_t r = (uint8_t)((c >> 8) & 0xF);
    uint8_t g = (uint8_t)((c >> 4) & 0xF);
    uint8_t b = (uint8_t)(c & 0xF);
    return lv_color_make((uint8_t)(r | (r << 4)), (uint8_t)(g | (g << 4)), (uint8_t)(b | (b << 4)));
}

uint16_t lv_color_to_u16(lv_color_t color)
{
    // Keeps the top 5, 6 and 5 bits of red, green and blue in bits 15..11, 10..5 and 4..0, so
    // white gives 0xFFFF.
    return (uint16_t)(((color.red & 0xF8) << 8) | ((color.green & 0xFC) << 3) | (color.blue >> 3));
}

uint32_t lv_color_to_u32(lv_color_t color)
{
    return 0xFF000000u | lv_color_to_int(color);
}

lv_color_t lv_color_mix(lv_color_t c1, lv_color_t c2, uint8_t mix)
{
    lv_color_t r;
    // The weights of c1 and c2 always add up to 255; mix = 255 selects c1 alone and 0 selects c2
    // alone.
    uint32_t inv = 255u - mix;
    r.red = (uint8_t)LV_UDIV255((uint32_t)c1.red * mix + (uint32_t)c2.red * inv);
    r.green = (uint8_t)LV_UDIV255((uint32_t)c1.green * mix + (uint32_t)c2.green * inv);
    r.blue = (uint8_t)LV_UDIV255((uint32_t)c1.blue * mix + (uint32_t)c2.blue * inv);
    return r;
}

lv_color32_t lv_color_mix32(lv_color32_t fg, lv_color32_t bg)
{
    // Near-opaque and near-transparent foregrounds skip the blend; in every case the result keeps
    // the background's alpha.
    if(fg.alpha >= LV_OPA_MAX) {
        fg.alpha = bg.alpha;
        return fg;
    }
    if(fg.alpha <= LV_OPA_MIN) return bg;
    lv_color32_t r;
    uint32_t inv = 255u - fg.alpha;
    r.red = (uint8_t)LV_UDIV255((uint32_t)fg.red * fg.alpha + (uint32_t)bg.red * inv);
    r.green = (uint8_t)LV_UDIV255((uint32_t)fg.green * fg.alpha + (uint32_t)bg.green * inv);
    r.blue = (uint8_t)LV_UDIV255((uint32_t)fg.blue * fg.alpha + (uint32_t)bg.blue * inv);
    r.alpha = bg.alpha;
    return r;
}

uint8_t lv_color_luminance(lv_color_t c)
{
    // The weights 77 + 151 + 28 add up to 256, so the shift by 8 keeps the result in 0..255; white
    // gives 255.
    return (uint8_t)(((uint32_t)c.red * 77 + (uint32_t)c.green * 151 + (uint32_t)c.blue * 28) >> 8);
}

uint8_t lv_color16_luminance(const lv_color16_t c)
{
    // The 5- and 6-bit channels are moved to the top of a byte with zero low bits, so a 16-bit
    // white reads as (248, 252, 248).
    return lv_color_luminance(lv_color_make((uint8_t)(c.red << 3), (uint8_t)(c.green << 2), (uint8_t)(c.blue << 3)));
}

uint8_t lv_color32_luminance(lv_color32_t c)
{
    return lv_color_luminance(lv_color_make(c.red, c.green, c.blue));
}

lv_color_t lv_color_lighten(lv_color_t c, lv_opa_t lvl)
{
    // `lvl` is the weight of white, so 0 returns `c` unchanged.
    return lv_color_mix(lv_color_white(), c, lvl);
}

lv_color_t lv_color_darken(lv_color_t c, lv_opa_t lvl)
{
    return lv_color_mix(lv_color_black(), c, lvl);
}

lv_color_t lv_color_hsv_to_rgb(uint16_t h, uint8_t s, uint8_t v)
{
    // h in degrees (0..359) is scaled to 0..255, and s and v in percent are scaled to 0..255. Each
    // of the six hue regions is 43 steps wide.
    h = (uint16_t)(((uint32_t)h << 8) / 360);
    uint8_t sat = (uint8_t)((uint16_t)s * 255 / 100);
    uint8_t val = (uint8_t)((uint16_t)v * 255 / 100);
    if(sat == 0) return lv_color_make(val, val, val);
    uint8_t region = (uint8_t)(h / 43);
    // For example, h = 120 becomes 85, which gives region 1 and remainder (85 - 43) * 6 = 252.
    // With s = v = 100 this gives p = 0, q = 3 and the colour (3, 255, 0).
    uint8_t remainder = (uint8_t)((h - region * 43) * 6);
    uint8_t p = (uint8_t)((val * (255 - sat)) >> 8);
    uint8_t q = (uint8_t)((val * (255 - ((sat * remainder) >> 8))) >> 8);
    uint8_t t = (uint8_t)((val * (255 - ((sat * (255 - remainder)) >> 8))) >> 8);
    switch(region) {
    case 0: return lv_color_make(val, t, p);
    case 1: return lv_color_make(q, val, p);
    case 2: return lv_color_make(p, val, t);
    case 3: return lv_color_make(p, q, val);
    case 4: return lv_color_make(t, p, val);
    default: return lv_color_make(val, p, q);
    }
}

lv_color_hsv_t lv_color_rgb_to_hsv(uint8_t r8, uint8_t g8, uint8_t b8)
{
    int32_t r = r8, g = g8, b = b8;
    int32_t mx = LV_MAX3(r, g, b);
    int32_t mn = LV_MIN3(r, g, b);
    lv_color_hsv_t hsv;
    // v and s are in percent and h in degrees. Black and greys have no hue and are returned with h
    // = s = 0.
    hsv.v = (uint8_t)(mx * 100 / 255);
    int32_t delta = mx - mn;
    if(mx == 0 || delta == 0) {
        hsv.h = 0;
        hsv.s = 0;
        return hsv;
    }
    hsv.s = (uint8_t)(delta * 100 / mx);
    int32_t h;
    if(mx == r) h = 60 * (g - b) / delta;
    else if(mx == g) h = 120 + 60 * (b - r) / delta;
    else h = 240 + 60 * (r - g) / delta;
    // A negative hue wraps around. For example, (255, 0, 10) gives 60 * -10 / 255 = -2, so h =
    // 358.
    if(h < 0) h += 360;
    hsv.h = (uint16_t)h;
    return hsv;
}

void lv_color_premultiply(lv_color32_t* c)
{
    // Alpha itself is left unchanged; only the colour channels are scaled by it.
    c->red = (uint8_t)LV_UDIV255((uint32_t)c->red * c->alpha);
    c->green = (uint8_t)LV_UDIV255((uint32_t)c->green * c->alpha);
    c->blue = (uint8_t)LV_UDIV255((uint32_t)c->blue * c->alpha);
}
