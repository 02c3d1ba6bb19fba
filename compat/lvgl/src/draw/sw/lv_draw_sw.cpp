/* The software renderer. Every shape is reduced to "colour c with coverage a
 * at pixel (x, y)", blended into the layer's buffer with the blend mode. */
#include "lv_draw_sw.h"

#include <math.h>

#include "../../font/lv_font.h"
#include "../../misc/lv_text.h"
#include "../../stdlib/lv_mem.h"
#include "../lv_image_decoder.h"

/* glyph bitmaps are written here (A8) */
static lv_draw_buf_t* glyph_buf;

void lv_draw_sw_init(void)
{
    // The glyph buffer is allocated lazily by draw_glyph on the first glyph that needs it.
    glyph_buf = NULL;
}

void lv_draw_sw_deinit(void)
{
    // Reset to NULL so a later draw allocates a fresh buffer.
    lv_draw_buf_destroy(glyph_buf);
    glyph_buf = NULL;
}

// Computes the blended source channel before opacity mixing; with NORMAL or any other mode the
// source is used as is. Examples: additive 200+100 clamps to 255, subtractive 50-80 clamps to 0,
// multiply 128*128/255 gives about 64.
static inline uint8_t blend_channel(uint8_t src, uint8_t dst, lv_blend_mode_t mode)
{
    switch(mode) {
    case LV_BLEND_MODE_ADDITIVE: return (uint8_t)LV_MIN(255, (int32_t)src + dst);
    case LV_BLEND_MODE_SUBTRACTIVE: return (uint8_t)LV_MAX(0, (int32_t)dst - src);
    case LV_BLEND_MODE_MULTIPLY: return (uint8_t)LV_UDIV255((uint32_t)src * dst);
    case LV_BLEND_MODE_DIFFERENCE: return (uint8_t)LV_ABS((int32_t)dst - src);
    default: return src;
    }
}

static inline uint8_t mix_channel(uint8_t fg, uint8_t bg, lv_opa_t a)
{
    // Linear interpolation by alpha: a = 255 gives fg, a = 0 gives bg; fg 200, bg 100, a 128 gives
    // (25600 + 12700) / 255, about 150.
    return (uint8_t)LV_UDIV255((uint32_t)fg * a + (uint32_t)bg * (255u - a));
}

void lv_draw_sw_blend_pixel(lv_draw_buf_t* buf, int32_t x, int32_t y, lv_color_t c, lv_opa_t opa,
                            lv_blend_mode_t mode)
{
    // Opacity at or below LV_OPA_MIN leaves the pixel untouched.
    if(opa <= LV_OPA_MIN) return;
    // Coordinates are relative to the buffer; pixels outside it are dropped here, so callers may
    // pass unclipped positions.
    if(x < 0 || y < 0 || x >= (int32_t)buf->header.w || y >= (int32_t)buf->header.h) return;
    lv_color_format_t cf = (lv_color_format_t)buf->header.cf;
    // Rows are found by stride, not width, so row padding is respected.
    uint8_t* row = buf->data + (size_t)buf->header.stride * (uint32_t)y;
    switch(cf) {
    case LV_COLOR_FORMAT_RGB888: {
        // RGB888 bytes are stored blue, green, red.
        uint8_t* p = row + x * 3;
        p[0] = mix_channel(blend_channel(c.blue, p[0], mode), p[0], opa);
        p[1] = mix_channel(blend_channel(c.green, p[1], mode), p[1], opa);
        p[2] = mix_channel(blend_channel(c.red, p[2], mode), p[2], opa);
        break;
    }
    case LV_COLOR_FORMAT_XRGB8888: {
        uint8_t* p = row + x * 4;
        p[0] = mix_channel(blend_channel(c.blue, p[0], mode), p[0], opa);
        p[1] = mix_channel(blend_channel(c.green, p[1], mode), p[1], opa);
        p[2] = mix_channel(blend_channel(c.red, p[2], mode), p[2], opa);
        // The fourth byte of XRGB8888 is always written opaque.
        p[3] = 0xFF;
        break;
    }
    case LV_COLOR_FORMAT_ARGB8888: {
        /* compositing over a possibly transparent pixel */
        uint8_t* p = row + x * 4;
        uint32_t da = p[3];
        // Over a fully transparent pixel the source colour is stored unblended with alpha = opa,
        // since there is nothing to blend with.
        if(da == 0) {
            p[0] = c.blue;
            p[1] = c.green;
            p[2] = c.red;
            p[3] = opa;
            break;
        }
        uint8_t sb = blend_channel(c.blue, p[0], mode);
        uint8_t sg = blend_channel(c.green, p[1], mode);
        uint8_t sr = blend_channel(c.red, p[2], mode);
        // Source-over alpha: out_a = opa + da*(1-opa); bw is the destination's weight, and
        // dividing by out_a keeps the stored colour non-premultiplied. With opa 128 and da 128, bw
        // = 63 and out_a = 191.
        uint32_t out_a = opa + LV_UDIV255(da * (255u - opa));
        if(out_a == 0) break;
        uint32_t bw = LV_UDIV255(da * (255u - opa));
        p[0] = (uint8_t)((sb * (uint32_t)opa + p[0] * bw) / out_a);
        p[1] = (uint8_t)((sg * (uint32_t)opa + p[1] * bw) / out_a);
        p[2] = (uint8_t)((sr * (uint32_t)opa + p[2] * bw) / out_a);
        p[3] = (uint8_t)out_a;
        break;
    }
    case LV_COLOR_FORMAT_RGB565: {
        uint8_t* p = row + x * 2;
        // RGB565 is read little-endian and each channel is widened by a left shift (31 red becomes
        // 248), mixed, then cut back by dropping the low bits.
        uint16_t v = (uint16_t)(p[0] | (p[1] << 8));
        uint8_t dr = (uint8_t)(((v >> 11) & 0x1F) << 3);
        uint8_t dg = (uint8_t)(((v >> 5) & 0x3F) << 2);
        uint8_t db = (uint8_t)((v & 0x1F) << 3);
        uint8_t r = mix_channel(blend_channel(c.red, dr, mode), dr, opa);
        uint8_t g = mix_channel(blend_channel(c.green, dg, mode), dg, opa);
        uint8_t b = mix_channel(blend_channel(c.blue, db, mode), db, opa);
        v = (uint16_t)(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3));
        p[0] = (uint8_t)v;
        p[1] = (uint8_t)(v >> 8);
        break;
    }
    case LV_COLOR_FORMAT_L8: {
        uint8_t* p = row + x;
        // Grey targets take the colour's luminance.
        uint8_t l = lv_color_luminance(c);
        *p = mix_channel(blend_channel(l, *p, mode), *p, opa);
        break;
    }
    case LV_COLOR_FORMAT_A8: {
        // A8 targets accumulate coverage only, ignoring colour and blend mode: old 128 with opa
        // 128 becomes 128 + 64 = 192.
        uint8_t* p = row + x;
        *p = (uint8_t)LV_MIN(255u, *p + LV_UDIV255((uint32_t)opa * (255u - *p)));
        break;
    }
    // Other colour formats are left unchanged.
    default: break;
    }
}

/* the layer's buffer covers buf_area of the screen */
static inline void put(lv_layer_t* layer, int32_t x, int32_t y, lv_color_t c, lv_opa_t opa, lv_blend_mode_t mode)
{
    // Screen coordinates become buffer coordinates by subtracting the layer's buf_area origin.
    lv_draw_sw_blend_pixel(layer->draw_buf, x - layer->buf_area.x1, y - layer->buf_area.y1, c, opa, mode);
}

/* coverage 0..255 of pixel (x, y) by a rectangle with rounded corners of radius r */
static uint8_t rounded_coverage(const lv_area_t* a, int32_t r, int32_t x, int32_t y)
{
    // Outside the rectangle coverage is 0; with no radius every inside pixel is full.
    if(x < a->x1 || x > a->x2 || y < a->y1 || y > a->y2) return 0;
    if(r <= 0) return 255;
    float cx;
    float cy;
    float px = (float)x + 0.5f;
    float py = (float)y + 0.5f;
    // A pixel in one of the r columns and one of the r rows at a corner is measured against that
    // corner circle's centre; any other inside pixel is fully covered.
    if(x < a->x1 + r) cx = (float)(a->x1 + r);
    else if(x > a->x2 - r) cx = (float)(a->x2 + 1 - r);
    else return 255;
    if(y < a->y1 + r) cy = (float)(a->y1 + r);
    else if(y > a->y2 - r) cy = (float)(a->y2 + 1 - r);
    else return 255;
    // Distance from the pixel centre gives a one-pixel antialiased edge: r = 4 at corner (0,0),
    // pixel (1,1) has d = 3.54, cov = 0.96, coverage 246; pixel (0,0) has d = 4.95 and coverage 0.
    float d = sqrtf((px - cx) * (px - cx) + (py - cy) * (py - cy));
    float cov = (float)r - d + 0.5f;
    if(cov >= 1.0f) return 255;
    if(cov <= 0.0f) return 0;
    return (uint8_t)(cov * 255.0f + 0.5f);
}

static int32_t clamp_radius(const lv_area_t* a, int32_t r)
{
    // The radius is limited to half the shorter side and never negative: a 10 x 30 area with
    // radius 20 uses 5.
    int32_t max_r = LV_MIN(lv_area_get_width(a), lv_area_get_height(a)) / 2;
    return LV_MAX(0, LV_MIN(r, max_r));
}

/* gradient colour and opacity at position `pos` of 0..255 */
static void grad_at(const lv_grad_dsc_t* g, int32_t pos, lv_color_t* c, lv_opa_t* opa)
{
    uint8_t n = g->stops_count;
    // With no stops c and opa keep the caller's values.
    if(n == 0) return;
    // Positions at or before the first stop take its colour and opacity.
    if(pos <= g->stops[0].frac) {
        *c = g->stops[0].color;
        *opa = g->stops[0].opa;
        return;
    }
    for(uint8_t i = 1; i < n; i++) {
        if(pos <= g->stops[i].frac) {
            int32_t f0 = g->stops[i - 1].frac;
            int32_t f1 = g->stops[i].frac;
            // mix is the 0..255 position between the two stops and weights stops[i]: stops at 0
            // and 255 with pos 64 give mix 64; equal fracs give 255, the later stop.
            int32_t mix = f1 > f0 ? (pos - f0) * 255 / (f1 - f0) : 255;
            *c = lv_color_mix(g->stops[i].color, g->stops[i - 1].color, (uint8_t)mix);
            *opa = (lv_opa_t)((g->stops[i].opa * mix + g->stops[i - 1].opa * (255 - mix)) / 255);
            return;
        }
    }
    *c = g->stops[n - 1].color;
    *opa = g->stops[n - 1].opa;
}

static void draw_fill(lv_draw_task_t* t)
{
    lv_draw_fill_dsc_t* d = (lv_draw_fill_dsc_t*)t->draw_dsc;
    lv_layer_t* layer = t->target_layer;
    const lv_area_t* a = &t->area;
    int32_t r = clamp_radius(a, d->radius);
    // A gradient needs a direction and at least two stops; otherwise the solid colour is used.
    bool grad = d->grad.dir != LV_GRAD_DIR_NONE && d->grad.stops_count >= 2;
    // Every gradient direction other than vertical is treated as horizontal.
    bool vertical = d->grad.dir == LV_GRAD_DIR_VER;
    int32_t w = lv_area_get_width(a);
    int32_t h = lv_area_get_height(a);
    lv_draw_buf_t* buf = layer->draw_buf;
    lv_color_format_t cf = (lv_color_format_t)buf->header.cf;
    /* plain opaque rows (away from rounded corners) are written directly */
    bool plain = !grad && d->opa >= LV_OPA_MAX && d->blend_mode == LV_BLEND_MODE_NORMAL &&
                 (cf == LV_COLOR_FORMAT_L8 || cf == LV_COLOR_FORMAT_RGB888);
    uint8_t lum = lv_color_luminance(d->color);
    for(int32_t y = t->clip_area.y1; y <= t->clip_area.y2; y++) {
        // Rows within r of the top or bottom always go through the per-pixel coverage path, since
        // corners there are partly covered.
        if(plain && y >= a->y1 + r && y <= a->y2 - r) {
            int32_t by = y - layer->buf_area.y1;
            int32_t bx1 = t->clip_area.x1 - layer->buf_area.x1;
            int32_t bx2 = t->clip_area.x2 - layer->buf_area.x1;
            // The fast path is used only when the whole clipped span lies inside the buffer;
            // otherwise the per-pixel path below bounds-checks each pixel.
            if(by >= 0 && by < (int32_t)buf->header.h && bx1 >= 0 && bx2 < (int32_t)buf->header.w) {
                uint8_t* row = buf->data + (size_t)buf->header.stride * (uint32_t)by;
                if(cf == LV_COLOR_FORMAT_L8) {
                    // L8 rows get the colour's luminance; RGB888 rows are written blue, green,
                    // red.
                    lv_memset(row + bx1, lum, (size_t)(bx2 - bx1 + 1));
                }
                else {
                    for(int32_t x = bx1; x <= bx2; x++) {
                        row[x * 3] = d->color.blue;
                        row[x * 3 + 1] = d->color.green;
                        row[x * 3 + 2] = d->color.red;
                    }
                }
                continue;
            }
        }
        for(int32_t x = t->clip_area.x1; x <= t->clip_area.x2; x++) {
            uint8_t cov = rounded_coverage(a, r, x, y);
            if(cov == 0) continue;
            lv_color_t c = d->color;
            lv_opa_t o = 255;
            if(grad) {
                // Position is scaled to 0..255 across the area: h = 101 at row offset 50 gives
                // 127; a one-pixel-high area uses 0.
                int32_t pos = vertical ? (h > 1 ? (y - a->y1) * 255 / (h - 1) : 0)
                                       : (w > 1 ? (x - a->x1) * 255 / (w - 1) : 0);
                grad_at(&d->grad, pos, &c, &o);
            }
            // Final opacity is the fill opacity times the gradient opacity times corner coverage,
            // each over 255: 255, 255 and coverage 128 give 128.
            lv_opa_t opa = (lv_opa_t)LV_UDIV255((uint32_t)LV_UDIV255((uint32_t)d->opa * o) * cov);
            put(layer, x, y, c, opa, d->blend_mode);
        }
    }
}

static void draw_border(lv_draw_task_t* t)
{
    lv_draw_border_dsc_t* d = (lv_draw_border_dsc_t*)t->draw_dsc;
    lv_layer_t* layer = t->target_layer;
    const lv_area_t* a = &t->area;
    int32_t r = clamp_radius(a, d->radius);
    /* the inside: the area less the width on each drawn side */
    lv_area_t in = *a;
    // Undrawn sides push the inner edge far past the outer one, so the inner rectangle leaves no
    // border on that side.
    int32_t big = LV_COORD_MAX / 4;
    in.x1 = (d->side & LV_BORDER_SIDE_LEFT) ? a->x1 + d->width : a->x1 - big;
    in.x2 = (d->side & LV_BORDER_SIDE_RIGHT) ? a->x2 - d->width : a->x2 + big;
    in.y1 = (d->side & LV_BORDER_SIDE_TOP) ? a->y1 + d->width : a->y1 - big;
    in.y2 = (d->side & LV_BORDER_SIDE_BOTTOM) ? a->y2 - d->width : a->y2 + big;
    // Inner corner radius is the outer radius less the width: radius 10 with width 3 gives 7.
    int32_t r_in = LV_MAX(0, r - d->width);
    // Only a full border gets rounded inner corners; partial borders have square inner corners.
    bool inner_rounded = d->side == LV_BORDER_SIDE_FULL;
    for(int32_t y = t->clip_area.y1; y <= t->clip_area.y2; y++) {
        for(int32_t x = t->clip_area.x1; x <= t->clip_area.x2; x++) {
            uint8_t cov = rounded_coverage(a, r, x, y);
            if(cov == 0) continue;
            uint8_t cov_in = 0;
            // When the width leaves an empty inner rectangle, cov_in stays 0 and the whole shape
            // is drawn as border.
            if(in.x1 <= in.x2 && in.y1 <= in.y2) cov_in = rounded_coverage(&in, inner_rounded ? clamp_radius(&in, r_in) : 0, x, y);
            // Border coverage is outer times (1 - inner): pixels fully inside the inner shape give
            // 0 and are skipped, edge pixels are antialiased on both sides.
            uint32_t c = LV_UDIV255((uint32_t)cov * (255u - cov_in));
            if(c == 0) continue;
            put(layer, x, y, d->color, (lv_opa_t)LV_UDIV255(c * d->opa), d->blend_mode);
        }
    }
}

/*--------------------------------------------------------------------------
 * Text
 *------------------------------------------------------------------------*/
static bool parse_hex_color(const char* s, lv_color_t* out)
{
    // Reads exactly six hex digits of either case, so "ff8000" gives 0xFF8000; any other
    // character, including the terminator, returns false with `out` unchanged.
    uint32_t v = 0;
    for(int i = 0; i < 6; i++) {
        char ch = s[i];
        uint32_t d;
        if(ch >= '0' && ch <= '9') d = (uint32_t)(ch - '0');
        else if(ch >= 'a' && ch <= 'f') d = (uint32_t)(ch - 'a' + 10);
        else if(ch >= 'A' && ch <= 'F') d = (uint32_t)(ch - 'A' + 10);
        else return false;
        v = (v << 4) | d;
    }
    *out = lv_color_hex(v);
    return true;
}

static void draw_glyph(lv_draw_task_t* t, lv_draw_label_dsc_t* d, int32_t pen_x, int32_t line_y, uint32_t letter,
                       uint32_t next, lv_color_t color, int32_t* adv)
{
    lv_font_glyph_dsc_t g;
    lv_memzero(&g, sizeof(g));
    *adv = 0;
    // A missing glyph still reports g.adv_w as the advance, which stays 0 unless the lookup filled
    // it in.
    if(!lv_font_get_glyph_dsc(d->font, &g, letter, next)) {
        *adv = g.adv_w;
        return;
    }
    *adv = g.adv_w;
    // Metrics come from the font that actually holds the glyph, which may be a fallback of
    // d->font.
    const lv_font_t* font = g.resolved_font ? g.resolved_font : d->font;
    // Empty or placeholder glyphs advance the pen but draw nothing.
    if(g.box_w == 0 || g.box_h == 0 || g.is_placeholder) return;
    int32_t gx = pen_x + g.ofs_x;
    int32_t gy = line_y + (font->line_height - font->base_line) - g.box_h - g.ofs_y;
    lv_area_t box = {gx, gy, gx + g.box_w - 1, gy + g.box_h - 1};
    lv_area_t vis;
    // A glyph entirely outside the clip area is skipped before its bitmap is fetched.
    if(!lv_area_intersect(&vis, &box, &t->clip_area)) return;
    // The shared A8 buffer is replaced when the glyph does not fit; the new one is square, at
    // least 64 x 64 or the larger box side.
    if(glyph_buf == NULL || glyph_buf->header.stride < g.box_w ||
       glyph_buf->data_size < (uint32_t)g.box_w * g.box_h) {
        lv_draw_buf_destroy(glyph_buf);
        uint32_t side = LV_MAX(64u, (uint32_t)LV_MAX(g.box_w, g.box_h));
        glyph_buf = lv_draw_buf_create(side, side, LV_COLOR_FORMAT_A8, 0);
        if(glyph_buf == NULL) return;
    }
    lv_draw_buf_t* gb = glyph_buf;
    // The reused buffer's size is set to this glyph's box before the font renders into it.
    gb->header.w = g.box_w;
    gb->header.h = g.box_h;
    const lv_draw_buf_t* bmp = (const lv_draw_buf_t*)lv_font_get_glyph_bitmap(&g, gb);
    if(bmp == NULL) return;
    // Glyphs in image formats are not drawn here, only released.
    if(g.format >= LV_FONT_GLYPH_FORMAT_IMAGE) {
        lv_font_glyph_release_draw_data(&g);
        return;
    }
    // The returned bitmap's own stride is used, since it need not be glyph_buf.
    uint32_t stride = bmp->header.stride;
    for(int32_t y = vis.y1; y <= vis.y2; y++) {
        const uint8_t* row = bmp->data + (size_t)stride * (uint32_t)(y - gy);
        for(int32_t x = vis.x1; x <= vis.x2; x++) {
            // Each byte is the glyph's coverage at that pixel, indexed from the box's top-left
            // corner.
            uint8_t a = row[x - gx];
            if(a == 0) continue;
            put(t->target_layer, x, y, color, (lv_opa_t)LV_UDIV255((uint32_t)a * d->opa), d->blend_mode);
        }
    }
    lv_font_glyph_release_draw_data(&g);
}

static void fill_line(lv_draw_task_t* t, int32_t x1, int32_t x2, int32_t y1, int32_t thickness, lv_color_t c,
                      lv_opa_t opa, lv_blend_mode_t mode)
{
    // Rows y1 to y1 + thickness - 1 are filled, each clipped to the task's clip area.
    for(int32_t y = y1; y < y1 + thickness; y++) {
        if(y < t->clip_area.y1 || y > t->clip_area.y2) continue;
        for(int32_t x = LV_MAX(x1, t->clip_area.x1); x <= LV_MIN(x2, t->clip_area.x2); x++)
            put(t->target_layer, x, y, c, opa, mode);
    }
}

static void draw_label(lv_draw_task_t* t)
{
    lv_draw_label_dsc_t* d = (lv_draw_label_dsc_t*)t->draw_dsc;
    const lv_font_t* font = d->font;
    const lv_area_t* a = &t->area;
    int32_t max_w = lv_area_get_width(a);
    int32_t line_h = lv_font_get_line_height(font);
    const char* txt = d->text;
    lv_text_flag_t flag = d->flag;
    // y is the top of the current line, moved by line height plus line space after each line.
    int32_t y = a->y1 + d->ofs_y;
    uint32_t start = 0;
    lv_text_cmd_state_t cmd = LV_TEXT_CMD_STATE_WAIT;
    lv_color_t recolor = d->color;
    while(txt[start]) {
        int32_t line_w = 0;
        // Returns the byte length of the next line that fits max_w and reports its pixel width in
        // line_w.
        uint32_t n = lv_text_get_next_line(&txt[start], LV_TEXT_LEN_MAX, font, d->letter_space, max_w, &line_w, flag);
        // A zero-length line ends the loop, which otherwise could not advance start.
        if(n == 0) break;
        // Lines starting below the clip area end drawing.
        if(y > t->clip_area.y2) break;
        int32_t x = a->x1 + d->ofs_x;
        if(d->align == LV_TEXT_ALIGN_CENTER) x += (max_w - line_w) / 2;
        else if(d->align == LV_TEXT_ALIGN_RIGHT) x += max_w - line_w;
        int32_t line_start_x = x;
        // Lines wholly above the clip area draw nothing but still advance start and y.
        if(y + line_h >= t->clip_area.y1) {
            uint32_t i = start;
            uint32_t end = start + n;
            while(i < end) {
                uint32_t i_prev = i;
                // Decodes one UTF-8 character and moves i past it.
                uint32_t c = lv_text_encoded_next(txt, &i);
                // Line-break characters are not drawn.
                if(c == '\n' || c == '\r') continue;
                if(flag & LV_TEXT_FLAG_RECOLOR) {
                    lv_text_cmd_state_t before = cmd;
                    if(lv_text_is_cmd(&cmd, c)) {
                        // On the WAIT to PAR step, txt[i_prev] is the command character, so the
                        // six hex digits start at i_prev + 1; "#ff0000 red#" turns "red" red, and
                        // bad digits fall back to the label colour.
                        if(before == LV_TEXT_CMD_STATE_WAIT && cmd == LV_TEXT_CMD_STATE_PAR) {
                            if(!parse_hex_color(&txt[i_prev + 1], &recolor)) recolor = d->color;
                        }
                        // Characters consumed by the command state machine are not drawn and do
                        // not advance x.
                        continue;
                    }
                }
                uint32_t tmp = i;
                // The following character is read through a copy of i, for kerning only; at the
                // line end it is 0.
                uint32_t next = i < end ? lv_text_encoded_next(txt, &tmp) : 0;
                // Only characters inside a recolour command take the parsed colour.
                lv_color_t color = cmd == LV_TEXT_CMD_STATE_IN ? recolor : d->color;
                int32_t adv = 0;
                // Glyphs past the right clip edge are measured instead of drawn, so x stays
                // correct.
                if(x <= t->clip_area.x2) draw_glyph(t, d, x, y, c, next, color, &adv);
                else adv = lv_font_get_glyph_width(font, c, next);
                x += adv + d->letter_space;
            }
            if(d->decor & LV_TEXT_DECOR_UNDERLINE) {
                // The underline spans the measured line width, underline_position below the
                // baseline.
                int32_t uy = y + (font->line_height - font->base_line) - font->underline_position;
                fill_line(t, line_start_x, line_start_x + line_w - 1, uy, LV_MAX(1, font->underline_thickness),
                          d->color, d->opa, d->blend_mode);
            }
            if(d->decor & LV_TEXT_DECOR_STRIKETHROUGH) {
                // Strikethrough sits halfway between line top and baseline and borrows the
                // underline thickness, at least 1.
                int32_t sy = y + (font->line_height - font->base_line) / 2;
                fill_line(t, line_start_x, line_start_x + line_w - 1, sy, LV_MAX(1, font->underline_thickness),
                          d->color, d->opa, d->blend_mode);
            }
        }
        start += n;
        y += line_h + d->line_space;
    }
}

/*--------------------------------------------------------------------------
 * Images
 *------------------------------------------------------------------------*/
bool lv_draw_sw_image_get_header(const void* src, lv_image_header_t* header)
{
    return lv_image_decoder_get_info(src, header) == LV_RESULT_OK;
}

/* colour and alpha of pixel (x, y) of a decoded buffer */
static bool read_pixel(const lv_draw_buf_t* b, const lv_color32_t* palette, uint32_t palette_size, uint32_t x,
                       uint32_t y, lv_color_t* c, lv_opa_t* a, lv_color_t recolor)
{
    // Converts one pixel to straight colour and alpha; false makes draw_image skip the pixel.
    lv_color_format_t cf = (lv_color_format_t)b->header.cf;
    uint32_t stride = b->header.stride;
    const uint8_t* data = b->data;
    switch(cf) {
    case LV_COLOR_FORMAT_ARGB8888: {
        const uint8_t* p = data + (size_t)stride * y + x * 4;
        *c = lv_color_make(p[2], p[1], p[0]);
        *a = p[3];
        // Premultiplied colours are divided back by alpha: stored 64 at alpha 128 gives 127; alpha
        // 0 and 255 are left alone.
        if(b->header.flags & LV_IMAGE_FLAGS_PREMULTIPLIED && p[3] && p[3] < 255) {
            *c = lv_color_make((uint8_t)(p[2] * 255 / p[3]), (uint8_t)(p[1] * 255 / p[3]), (uint8_t)(p[0] * 255 / p[3]));
        }
        return true;
    }
    case LV_COLOR_FORMAT_XRGB8888: {
        const uint8_t* p = data + (size_t)stride * y + x * 4;
        *c = lv_color_make(p[2], p[1], p[0]);
        *a = 255;
        return true;
    }
    case LV_COLOR_FORMAT_RGB888: {
        const uint8_t* p = data + (size_t)stride * y + x * 3;
        *c = lv_color_make(p[2], p[1], p[0]);
        *a = 255;
        return true;
    }
    case LV_COLOR_FORMAT_RGB565:
    case LV_COLOR_FORMAT_RGB565A8: {
        const uint8_t* p = data + (size_t)stride * y + x * 2;
        uint16_t v = (uint16_t)(p[0] | (p[1] << 8));
        uint8_t r = (uint8_t)((v >> 11) & 0x1F);
        uint8_t g = (uint8_t)((v >> 5) & 0x3F);
        // Channels of 5 and 6 bits are widened by repeating their high bits, so 31 maps to 255
        // rather than 248.
        uint8_t bl = (uint8_t)(v & 0x1F);
        *c = lv_color_make((uint8_t)((r << 3) | (r >> 2)), (uint8_t)((g << 2) | (g >> 4)), (uint8_t)((bl << 3) | (bl >> 2)));
        *a = 255;
        if(cf == LV_COLOR_FORMAT_RGB565A8) {
            // RGB565A8 keeps a separate alpha plane after h colour rows, one byte per pixel with
            // row pitch stride / 2.
            const uint8_t* alpha = data + (size_t)stride * b->header.h;
            *a = alpha[(size_t)(stride / 2) * y + x];
        }
        return true;
    }
    case LV_COLOR_FORMAT_ARGB8565: {
        const uint8_t* p = data + (size_t)stride * y + x * 3;
        uint16_t v = (uint16_t)(p[0] | (p[1] << 8));
        uint8_t r = (uint8_t)((v >> 11) & 0x1F);
        uint8_t g = (uint8_t)((v >> 5) & 0x3F);
        uint8_t bl = (uint8_t)(v & 0x1F);
        *c = lv_color_make((uint8_t)((r << 3) | (r >> 2)), (uint8_t)((g << 2) | (g >> 4)), (uint8_t)((bl << 3) | (bl >> 2)));
        *a = p[2];
        return true;
    }
    case LV_COLOR_FORMAT_L8: {
        uint8_t l = data[(size_t)stride * y + x];
        *c = lv_color_make(l, l, l);
        *a = 255;
        return true;
    }
    case LV_COLOR_FORMAT_A8:
    case LV_COLOR_FORMAT_A4:
    case LV_COLOR_FORMAT_A2:
    case LV_COLOR_FORMAT_A1: {
        /* alpha-only images take the recolour colour */
        uint32_t bpp = lv_color_format_get_bpp(cf);
        const uint8_t* row = data + (size_t)stride * y;
        uint32_t bit = x * bpp;
        // Sub-byte pixels are packed from the top bit down and scaled to 0..255: A4 pixel x = 3
        // starts at bit 12, the low nibble of byte 1, and value 8 maps to 136.
        uint32_t v = (row[bit / 8] >> (8 - bpp - (bit % 8))) & ((1u << bpp) - 1);
        *a = (lv_opa_t)(v * 255 / ((1u << bpp) - 1));
        *c = recolor;
        return true;
    }
    case LV_COLOR_FORMAT_I1:
    case LV_COLOR_FORMAT_I2:
    case LV_COLOR_FORMAT_I4:
    case LV_COLOR_FORMAT_I8: {
        uint32_t bpp = lv_color_format_get_bpp(cf);
        uint32_t pal_n = 1u << bpp;
        // A palette supplied by the decoder is used first; otherwise 2^bpp four-byte entries lead
        // the data and the rows follow (64 bytes for I4).
        const lv_color32_t* pal = palette ? palette : (const lv_color32_t*)data;
        const uint8_t* rows = palette ? data : data + pal_n * 4;
        const uint8_t* row = rows + (size_t)stride * y;
        uint32_t bit = x * bpp;
        uint32_t idx = (row[bit / 8] >> (8 - bpp - (bit % 8))) & (pal_n - 1);
        // Only a decoder-supplied palette is checked against its size; an index past it skips the
        // pixel.
        if(palette && idx >= palette_size) return false;
        *c = lv_color_make(pal[idx].red, pal[idx].green, pal[idx].blue);
        *a = pal[idx].alpha;
        return true;
    }
    // Unsupported formats read nothing and the pixel is skipped.
    default: return false;
    }
}

static void draw_image(lv_draw_task_t* t)
{
    lv_draw_image_dsc_t* d = (lv_draw_image_dsc_t*)t->draw_dsc;
    lv_image_decoder_dsc_t dec;
    lv_memzero(&dec, sizeof(dec));
    lv_image_decoder_args_t args;
    // All-false args: the image may come from the cache and is neither premultiplied nor
    // stride-aligned.
    lv_memzero(&args, sizeof(args));
    if(lv_image_decoder_open(&dec, d->src, &args) != LV_RESULT_OK) return;
    const lv_draw_buf_t* b = dec.decoded;
    // When a decoder delivers no whole decoded image, nothing is drawn and the descriptor is still
    // closed.
    if(b == NULL) {
        lv_image_decoder_close(&dec);
        return;
    }
    const lv_area_t* a = &t->area;
    uint32_t w = b->header.w;
    uint32_t h = b->header.h;
    for(int32_t y = t->clip_area.y1; y <= t->clip_area.y2; y++) {
        // Source pixels map one to one from the area's top-left; no scaling, and positions outside
        // the image are skipped.
        int32_t sy = y - a->y1;
        if(sy < 0 || (uint32_t)sy >= h) continue;
        for(int32_t x = t->clip_area.x1; x <= t->clip_area.x2; x++) {
            int32_t sx = x - a->x1;
            if(sx < 0 || (uint32_t)sx >= w) continue;
            lv_color_t c;
            lv_opa_t pa;
            if(!read_pixel(b, dec.palette, dec.palette_size, (uint32_t)sx, (uint32_t)sy, &c, &pa, d->recolor)) continue;
            if(pa <= LV_OPA_MIN) continue;
            // Recolouring mixes toward d->recolor by recolor_opa before blending.
            if(d->recolor_opa > LV_OPA_MIN) c = lv_color_mix(d->recolor, c, d->recolor_opa);
            // Pixel alpha is scaled by the descriptor's opacity, each over 255.
            put(t->target_layer, x, y, c, (lv_opa_t)LV_UDIV255((uint32_t)pa * d->opa), d->blend_mode);
        }
    }
    // Closing releases the cache entry or open file taken by lv_image_decoder_open.
    lv_image_decoder_close(&dec);
}

/* a simple layer's pixels onto the layer below */
static void draw_layer(lv_draw_task_t* t)
{
    lv_draw_layer_blend_dsc_t* d = (lv_draw_layer_blend_dsc_t*)t->draw_dsc;
    const lv_draw_buf_t* b = d->buf;
    // Only ARGB8888 layer buffers are composited; anything else draws nothing.
    if(b == NULL || b->header.cf != LV_COLOR_FORMAT_ARGB8888) return;
    const lv_area_t* a = &t->area;
    for(int32_t y = t->clip_area.y1; y <= t->clip_area.y2; y++) {
        int32_t sy = y - a->y1;
        if(sy < 0 || (uint32_t)sy >= b->header.h) continue;
        const uint8_t* row = b->data + (size_t)b->header.stride * (uint32_t)sy;
        for(int32_t x = t->clip_area.x1; x <= t->clip_area.x2; x++) {
            int32_t sx = x - a->x1;
            if(sx < 0 || (uint32_t)sx >= b->header.w) continue;
            const uint8_t* p = row + (uint32_t)sx * 4;
            // Pixels at or below LV_OPA_MIN are skipped; the rest use their alpha times the layer
            // opacity.
            if(p[3] <= LV_OPA_MIN) continue;
            put(t->target_layer, x, y, lv_color_make(p[2], p[1], p[0]), (lv_opa_t)LV_UDIV255((uint32_t)p[3] * d->opa),
                d->blend_mode);
        }
    }
}

void lv_draw_sw_execute(lv_draw_task_t* t)
{
    // Task types without a case here are ignored.
    switch(t->type) {
    case LV_DRAW_TASK_TYPE_FILL: draw_fill(t); break;
    case LV_DRAW_TASK_TYPE_BORDER: draw_border(t); break;
    case LV_DRAW_TASK_TYPE_LABEL: draw_label(t); break;
    case LV_DRAW_TASK_TYPE_IMAGE: draw_image(t); break;
    case LV_DRAW_TASK_TYPE_LAYER: draw_layer(t); break;
    default: break;
    }
}
