/* Rectangle arithmetic. */
#include "lv_area.h"

void lv_area_set(lv_area_t* area_p, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    area_p->x1 = x1;
    area_p->y1 = y1;
    area_p->x2 = x2;
    area_p->y2 = y2;
}

void lv_area_set_width(lv_area_t* area_p, int32_t w)
{
    // Coordinates are inclusive, so the last column is x1 + w - 1. For example, x1 = 10 and w = 5
    // give x2 = 14; w = 0 gives x2 = x1 - 1, an empty area.
    area_p->x2 = area_p->x1 + w - 1;
}

void lv_area_set_height(lv_area_t* area_p, int32_t h)
{
    area_p->y2 = area_p->y1 + h - 1;
}

// Width and height come from the inclusive corners, for example (0,0,9,19) gives 10 * 20 = 200
// pixels.
uint32_t lv_area_get_size(const lv_area_t* area_p)
{
    int32_t w = lv_area_get_width(area_p);
    int32_t h = lv_area_get_height(area_p);
    // An inverted area has a width or height of zero or less and counts as empty, which keeps the
    // unsigned product from wrapping.
    if(w <= 0 || h <= 0) return 0;
    return (uint32_t)w * (uint32_t)h;
}

// Each side moves outward, so the width grows by 2 * w_extra; negative values shrink the area.
void lv_area_increase(lv_area_t* area, int32_t w_extra, int32_t h_extra)
{
    area->x1 -= w_extra;
    area->x2 += w_extra;
    area->y1 -= h_extra;
    area->y2 += h_extra;
}

void lv_area_move(lv_area_t* area, int32_t x_ofs, int32_t y_ofs)
{
    area->x1 += x_ofs;
    area->x2 += x_ofs;
    area->y1 += y_ofs;
    area->y2 += y_ofs;
}

// The overlap is bounded by the larger start and the smaller end on each axis. For example,
// (0,0,9,9) and (5,5,20,20) give (5,5,9,9) and true. `res_p` is written even when the result is
// false, and then holds an inverted area.
bool lv_area_intersect(lv_area_t* res_p, const lv_area_t* a1_p, const lv_area_t* a2_p)
{
    lv_area_t r;
    r.x1 = LV_MAX(a1_p->x1, a2_p->x1);
    r.y1 = LV_MAX(a1_p->y1, a2_p->y1);
    r.x2 = LV_MIN(a1_p->x2, a2_p->x2);
    r.y2 = LV_MIN(a1_p->y2, a2_p->y2);
    *res_p = r;
    return r.x1 <= r.x2 && r.y1 <= r.y2;
}

// Bounding box made of the smaller starts and the larger ends; the result is written through a
// temporary, so `a_res_p` may be the same as either input.
void lv_area_join(lv_area_t* a_res_p, const lv_area_t* a1_p, const lv_area_t* a2_p)
{
    lv_area_t r;
    r.x1 = LV_MIN(a1_p->x1, a2_p->x1);
    r.y1 = LV_MIN(a1_p->y1, a2_p->y1);
    r.x2 = LV_MAX(a1_p->x2, a2_p->x2);
    r.y2 = LV_MAX(a1_p->y2, a2_p->y2);
    *a_res_p = r;
}

/* is the point outside the rounded corner of `a_p`? */
static bool point_in_corner_cut(const lv_area_t* a_p, const lv_point_t* p, int32_t r)
{
    int32_t cx;
    int32_t cy;
    // A point is in a corner cut only when both x and y fall within r of the same corner; (cx, cy)
    // is then the centre of that corner's circle.
    if(p->x < a_p->x1 + r) cx = a_p->x1 + r;
    else if(p->x > a_p->x2 - r) cx = a_p->x2 - r;
    else return false;
    if(p->y < a_p->y1 + r) cy = a_p->y1 + r;
    else if(p->y > a_p->y2 - r) cy = a_p->y2 - r;
    else return false;
    // Squared distances are taken in 64 bits so large coordinates cannot overflow. For example,
    // area (0,0,99,99) with r = 10 and point (0,0) gives dx = dy = -10, and 200 > 100, so the
    // point is cut off.
    int64_t dx = p->x - cx;
    int64_t dy = p->y - cy;
    return dx * dx + dy * dy > (int64_t)r * r;
}

bool lv_area_is_point_on(const lv_area_t* a_p, const lv_point_t* p_p, int32_t radius)
{
    if(p_p->x < a_p->x1 || p_p->x > a_p->x2 || p_p->y < a_p->y1 || p_p->y > a_p->y2) return false;
    if(radius <= 0) return true;
    // The radius is capped at half the shorter side so that opposite corner circles never cross. A
    // 20x10 area with radius 50 uses 5.
    int32_t max_r = LV_MIN(lv_area_get_width(a_p), lv_area_get_height(a_p)) / 2;
    return !point_in_corner_cut(a_p, p_p, LV_MIN(radius, max_r));
}

bool lv_area_is_on(const lv_area_t* a1_p, const lv_area_t* a2_p)
{
    // True when the areas share at least one pixel; edges that touch count, because coordinates
    // are inclusive.
    return a1_p->x1 <= a2_p->x2 && a1_p->x2 >= a2_p->x1 && a1_p->y1 <= a2_p->y2 && a1_p->y2 >= a2_p->y1;
}

bool lv_area_is_in(const lv_area_t* ain_p, const lv_area_t* aholder_p, int32_t radius)
{
    if(ain_p->x1 < aholder_p->x1 || ain_p->y1 < aholder_p->y1 || ain_p->x2 > aholder_p->x2 ||
       ain_p->y2 > aholder_p->y2)
        return false;
    if(radius <= 0) return true;
    // With rounded corners, `ain` is inside only if each of its four corner pixels survives the
    // holder's corner cuts.
    lv_point_t corners[4] = {{ain_p->x1, ain_p->y1}, {ain_p->x2, ain_p->y1}, {ain_p->x1, ain_p->y2},
                             {ain_p->x2, ain_p->y2}};
    for(const lv_point_t& c : corners) {
        if(!lv_area_is_point_on(aholder_p, &c, radius)) return false;
    }
    return true;
}

bool lv_area_is_out(const lv_area_t* aout_p, const lv_area_t* aholder_p, int32_t radius)
{
    if(aout_p->x2 < aholder_p->x1 || aout_p->y2 < aholder_p->y1 || aout_p->x1 > aholder_p->x2 ||
       aout_p->y1 > aholder_p->y2)
        return true;
    // With square corners, any rectangle overlap means the area is not outside.
    if(radius <= 0) return false;
    /* every pixel of aout must be outside the rounded holder */
    for(int32_t y = aout_p->y1; y <= aout_p->y2; y++) {
        for(int32_t x = aout_p->x1; x <= aout_p->x2; x++) {
            lv_point_t p = {x, y};
            if(lv_area_is_point_on(aholder_p, &p, radius)) return false;
        }
    }
    return true;
}

bool lv_area_is_equal(const lv_area_t* a, const lv_area_t* b)
{
    return a->x1 == b->x1 && a->x2 == b->x2 && a->y1 == b->y1 && a->y2 == b->y2;
}

// The position is first computed relative to the base's top-left, then shifted. For example, base
// (0,0,99,49), a 20x10 area and CENTER give x = 50 - 10 = 40 and y = 25 - 5 = 20, so the result is
// (40,20,59,29). DEFAULT leaves x = y = 0, the same as TOP_LEFT.
void lv_area_align(const lv_area_t* base, lv_area_t* to_align, lv_align_t align, int32_t ofs_x, int32_t ofs_y)
{
    int32_t x = 0;
    int32_t y = 0;
    int32_t bw = lv_area_get_width(base);
    int32_t bh = lv_area_get_height(base);
    int32_t w = lv_area_get_width(to_align);
    int32_t h = lv_area_get_height(to_align);
    switch(align) {
    case LV_ALIGN_CENTER: x = bw / 2 - w / 2; y = bh / 2 - h / 2; break;
    case LV_ALIGN_TOP_LEFT: x = 0; y = 0; break;
    case LV_ALIGN_TOP_MID: x = bw / 2 - w / 2; y = 0; break;
    case LV_ALIGN_TOP_RIGHT: x = bw - w; y = 0; break;
    case LV_ALIGN_BOTTOM_LEFT: x = 0; y = bh - h; break;
    case LV_ALIGN_BOTTOM_MID: x = bw / 2 - w / 2; y = bh - h; break;
    case LV_ALIGN_BOTTOM_RIGHT: x = bw - w; y = bh - h; break;
    case LV_ALIGN_LEFT_MID: x = 0; y = bh / 2 - h / 2; break;
    case LV_ALIGN_RIGHT_MID: x = bw - w; y = bh / 2 - h / 2; break;
    // OUT_TOP cases use y = -h, so the aligned area's last row sits one pixel above the base.
    case LV_ALIGN_OUT_TOP_LEFT: x = 0; y = -h; break;
    case LV_ALIGN_OUT_TOP_MID: x = bw / 2 - w / 2; y = -h; break;
    case LV_ALIGN_OUT_TOP_RIGHT: x = bw - w; y = -h; break;
    case LV_ALIGN_OUT_BOTTOM_LEFT: x = 0; y = bh; break;
    case LV_ALIGN_OUT_BOTTOM_MID: x = bw / 2 - w / 2; y = bh; break;
    case LV_ALIGN_OUT_BOTTOM_RIGHT: x = bw - w; y = bh; break;
    case LV_ALIGN_OUT_LEFT_TOP: x = -w; y = 0; break;
    case LV_ALIGN_OUT_LEFT_MID: x = -w; y = bh / 2 - h / 2; break;
    case LV_ALIGN_OUT_LEFT_BOTTOM: x = -w; y = bh - h; break;
    case LV_ALIGN_OUT_RIGHT_TOP: x = bw; y = 0; break;
    case LV_ALIGN_OUT_RIGHT_MID: x = bw; y = bh / 2 - h / 2; break;
    case LV_ALIGN_OUT_RIGHT_BOTTOM: x = bw; y = bh - h; break;
    case LV_ALIGN_DEFAULT: break;
    }
    x += base->x1;
    y += base->y1;
    to_align->x1 = x + ofs_x;
    to_align->y1 = y + ofs_y;
    // The width and height of `to_align` are kept; only its position changes.
    to_align->x2 = to_align->x1 + w - 1;
    to_align->y2 = to_align->y1 + h - 1;
}
