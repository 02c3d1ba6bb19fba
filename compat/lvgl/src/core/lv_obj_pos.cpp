/* Position and size of objects: styles to coordinates, content sizes,
 * alignment, and the layout pass that brings a screen up to date. */
#include "../display/lv_display_private.h"
#include "../layouts/lv_layout.h"
#include "lv_obj.h"
#include "lv_obj_private.h"

// Each setter writes the style only when the local value differs, so repeating the same position
// causes no style change and no relayout.
void lv_obj_set_pos(lv_obj_t* obj, int32_t x, int32_t y)
{
    lv_obj_set_x(obj, x);
    lv_obj_set_y(obj, y);
}

void lv_obj_set_x(lv_obj_t* obj, int32_t x)
{
    lv_style_value_t v;
    // Looks only at the local X for selector 0 (MAIN part, DEFAULT state). Because of the
    // short-circuit ||, v is compared only when the property was found.
    if(lv_obj_get_local_style_prop(obj, LV_STYLE_X, &v, 0) == LV_STYLE_RES_NOT_FOUND || v.num != x)
        lv_obj_set_style_x(obj, x, 0);
}

void lv_obj_set_y(lv_obj_t* obj, int32_t y)
{
    lv_style_value_t v;
    if(lv_obj_get_local_style_prop(obj, LV_STYLE_Y, &v, 0) == LV_STYLE_RES_NOT_FOUND || v.num != y)
        lv_obj_set_style_y(obj, y, 0);
}

void lv_obj_set_size(lv_obj_t* obj, int32_t w, int32_t h)
{
    lv_obj_set_width(obj, w);
    lv_obj_set_height(obj, h);
}

void lv_obj_set_width(lv_obj_t* obj, int32_t w)
{
    lv_style_value_t v;
    // Clearing w_layout makes lv_obj_refr_size take the width from the style again instead of
    // keeping a width the parent's layout set. This happens only when the value really changes.
    if(lv_obj_get_local_style_prop(obj, LV_STYLE_WIDTH, &v, 0) == LV_STYLE_RES_NOT_FOUND || v.num != w) {
        obj->w_layout = 0;
        lv_obj_set_style_width(obj, w, 0);
    }
}

void lv_obj_set_height(lv_obj_t* obj, int32_t h)
{
    lv_style_value_t v;
    // Same rule as for the width: an explicit new height replaces a height the parent's layout
    // set.
    if(lv_obj_get_local_style_prop(obj, LV_STYLE_HEIGHT, &v, 0) == LV_STYLE_RES_NOT_FOUND || v.num != h) {
        obj->h_layout = 0;
        lv_obj_set_style_height(obj, h, 0);
    }
}

void lv_obj_set_content_width(lv_obj_t* obj, int32_t w)
{
    // Turns a content width into an outer width. For w = 100 with 10 px of space on each side, the
    // style width becomes 120.
    lv_obj_set_width(obj, w + lv_obj_get_style_space_left(obj, LV_PART_MAIN) +
                              lv_obj_get_style_space_right(obj, LV_PART_MAIN));
}

void lv_obj_set_content_height(lv_obj_t* obj, int32_t h)
{
    lv_obj_set_height(obj, h + lv_obj_get_style_space_top(obj, LV_PART_MAIN) +
                               lv_obj_get_style_space_bottom(obj, LV_PART_MAIN));
}

void lv_obj_set_layout(lv_obj_t* obj, uint32_t layout)
{
    // The layout id is stored as a 16-bit style value. Marking the object dirty makes the next
    // pass size, place and lay it out again.
    lv_obj_set_style_layout(obj, (uint16_t)layout, 0);
    lv_obj_mark_layout_as_dirty(obj);
}

bool lv_obj_is_layout_positioned(const lv_obj_t* obj)
{
    // Hidden, ignore-layout and floating children keep their own x, y and align styles. An object
    // without a parent, such as a screen, is never placed by a layout.
    if(lv_obj_has_flag_any(obj, LV_OBJ_FLAG_HIDDEN | LV_OBJ_FLAG_IGNORE_LAYOUT | LV_OBJ_FLAG_FLOATING)) return false;
    lv_obj_t* parent = obj->parent;
    if(parent == NULL) return false;
    return lv_obj_get_style_layout(parent, LV_PART_MAIN) != LV_LAYOUT_NONE;
}

void lv_obj_mark_layout_as_dirty(lv_obj_t* obj)
{
    // The object flag selects it in layout_update_core. The screen flag makes lv_obj_update_layout
    // run a pass at all. The display's refresh timer, when there is one, is resumed.
    obj->layout_inv = 1;
    lv_obj_t* scr = lv_obj_get_screen(obj);
    scr->scr_layout_inv = 1;
    lv_display_t* disp = lv_obj_get_display(scr);
    if(disp && disp->refr_timer) lv_timer_resume(disp->refr_timer);
}

void lv_obj_layout_mark_children_dirty(lv_obj_t* obj)
{
    uint32_t n = lv_obj_get_child_count(obj);
    // Marks each direct child, so the next pass recomputes every child's size and position.
    for(uint32_t i = 0; i < n; i++) lv_obj_mark_layout_as_dirty(obj->spec_attr->children[i]);
}

static void layout_update_core(lv_obj_t* obj)
{
    uint32_t n = lv_obj_get_child_count(obj);
    // Children are handled first, so a content-sized object sees its children's new sizes. The
    // count is read again on each step, so the loop stops early if children disappear during the
    // pass.
    for(uint32_t i = 0; i < n && i < lv_obj_get_child_count(obj); i++) layout_update_core(obj->spec_attr->children[i]);
    if(obj->layout_inv) {
        obj->layout_inv = 0;
        // Size comes before position because alignment in lv_obj_refr_pos uses the new width and
        // height. The layout runs last, when the object's own size is final.
        lv_obj_refr_size(obj);
        lv_obj_refr_pos(obj);
        if(lv_obj_get_child_count(obj) > 0) lv_layout_apply(obj);
    }
}

void lv_obj_update_layout(const lv_obj_t* obj)
{
    // One static guard for all screens: while a pass runs, a nested call for any object returns at
    // once.
    static bool mutex = false;
    if(mutex) return; /* a layout callback asked again: the running pass covers it */
    mutex = true;
    lv_obj_t* scr = lv_obj_get_screen(obj);
    /* sizes depend on children and children on their parents: repeat until nothing changes */
    for(int guard = 0; scr->scr_layout_inv && guard < 64; guard++) {
        // The flag is cleared before the pass, so a mark made during it, such as the one
        // lv_obj_refr_size sets after a size change, triggers another round. At most 64 rounds
        // run; a flag still set after them stays for the next call.
        scr->scr_layout_inv = 0;
        layout_update_core(scr);
    }
    mutex = false;
}

void lv_obj_set_align(lv_obj_t* obj, lv_align_t align)
{
    // Only the align style changes. The current x and y styles stay and become offsets from the
    // new alignment point.
    lv_obj_set_style_align(obj, align, 0);
}

void lv_obj_align(lv_obj_t* obj, lv_align_t align, int32_t x_ofs, int32_t y_ofs)
{
    // x_ofs and y_ofs become the local x and y styles, which lv_obj_refr_pos adds to the alignment
    // point.
    lv_obj_set_style_align(obj, align, 0);
    lv_obj_set_pos(obj, x_ofs, y_ofs);
}

void lv_obj_center(lv_obj_t* obj)
{
    lv_obj_align(obj, LV_ALIGN_CENTER, 0, 0);
}

void lv_obj_align_to(lv_obj_t* obj, const lv_obj_t* base, lv_align_t align, int32_t x_ofs, int32_t y_ofs)
{
    // The layout is updated first, so the widths, heights and coordinates read below are current.
    lv_obj_update_layout(obj);
    if(base == NULL) base = obj->parent;
    LV_ASSERT_NULL(base);
    lv_obj_t* parent = obj->parent;
    int32_t pleft = lv_obj_get_style_space_left(parent, LV_PART_MAIN);
    int32_t ptop = lv_obj_get_style_space_top(parent, LV_PART_MAIN);
    int32_t bleft = lv_obj_get_style_space_left(base, LV_PART_MAIN);
    int32_t btop = lv_obj_get_style_space_top(base, LV_PART_MAIN);
    int32_t w = lv_obj_get_width(obj);
    int32_t h = lv_obj_get_height(obj);
    int32_t bw = lv_obj_get_width(base);
    int32_t bh = lv_obj_get_height(base);
    int32_t bcw = lv_obj_get_content_width(base);
    int32_t bch = lv_obj_get_content_height(base);
    int32_t x = 0;
    int32_t y = 0;
    // DEFAULT is treated as TOP_LEFT.
    if(align == LV_ALIGN_DEFAULT) align = LV_ALIGN_TOP_LEFT;
    switch(align) {
    // Inner aligns use base's content area, shifted by its left and top space. OUT_* aligns use
    // base's full size and put the object just outside one of its edges. For CENTER with base
    // content width 200, left space 10 and object width 50: x = 100 - 25 + 10 = 85 from base's
    // left edge.
    case LV_ALIGN_CENTER: x = bcw / 2 - w / 2 + bleft; y = bch / 2 - h / 2 + btop; break;
    case LV_ALIGN_TOP_LEFT: x = bleft; y = btop; break;
    case LV_ALIGN_TOP_MID: x = bcw / 2 - w / 2 + bleft; y = btop; break;
    case LV_ALIGN_TOP_RIGHT: x = bcw - w + bleft; y = btop; break;
    case LV_ALIGN_BOTTOM_LEFT: x = bleft; y = bch - h + btop; break;
    case LV_ALIGN_BOTTOM_MID: x = bcw / 2 - w / 2 + bleft; y = bch - h + btop; break;
    case LV_ALIGN_BOTTOM_RIGHT: x = bcw - w + bleft; y = bch - h + btop; break;
    case LV_ALIGN_LEFT_MID: x = bleft; y = bch / 2 - h / 2 + btop; break;
    case LV_ALIGN_RIGHT_MID: x = bcw - w + bleft; y = bch / 2 - h / 2 + btop; break;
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
    default: break;
    }
    // Converts from base-relative values to the parent's content frame that lv_obj_set_pos
    // expects. It adds base's offset from the parent and the parent's scroll left, and subtracts
    // the parent's left space. Example: base x1 120, parent x1 100, space 10, no scroll gives 85 +
    // 20 - 10 = 95.
    x += x_ofs + base->coords.x1 - parent->coords.x1 + lv_obj_get_scroll_left(parent) - pleft;
    y += y_ofs + base->coords.y1 - parent->coords.y1 + lv_obj_get_scroll_top(parent) - ptop;
    // Alignment is reset to TOP_LEFT because x and y already hold the final offsets. Any other
    // align would shift them a second time in lv_obj_refr_pos.
    lv_obj_set_style_align(obj, LV_ALIGN_TOP_LEFT, 0);
    lv_obj_set_pos(obj, x, y);
}

void lv_obj_get_coords(const lv_obj_t* obj, lv_area_t* coords)
{
    *coords = obj->coords;
}

// Inverts lv_obj_move_to. The result is in the same frame as the x style: relative to the parent's
// content area, with scrolling added back. Screens return their absolute x1.
int32_t lv_obj_get_x(const lv_obj_t* obj)
{
    lv_obj_t* parent = obj->parent;
    if(parent == NULL) return obj->coords.x1;
    return obj->coords.x1 - parent->coords.x1 + lv_obj_get_scroll_x(parent) -
           lv_obj_get_style_space_left(parent, LV_PART_MAIN);
}

// Coordinates are inclusive, so this is one past the last pixel: for x = 10 and width 50 it
// returns 60, while coords.x2 would be 59 in the same frame.
int32_t lv_obj_get_x2(const lv_obj_t* obj)
{
    return lv_obj_get_x(obj) + lv_obj_get_width(obj);
}

int32_t lv_obj_get_y(const lv_obj_t* obj)
{
    lv_obj_t* parent = obj->parent;
    if(parent == NULL) return obj->coords.y1;
    return obj->coords.y1 - parent->coords.y1 + lv_obj_get_scroll_y(parent) -
           lv_obj_get_style_space_top(parent, LV_PART_MAIN);
}

int32_t lv_obj_get_y2(const lv_obj_t* obj)
{
    return lv_obj_get_y(obj) + lv_obj_get_height(obj);
}

int32_t lv_obj_get_x_aligned(const lv_obj_t* obj)
{
    // Returns the raw x style, the offset from the alignment point, which may still be an encoded
    // percentage.
    return lv_obj_get_style_x(obj, LV_PART_MAIN);
}

int32_t lv_obj_get_y_aligned(const lv_obj_t* obj)
{
    return lv_obj_get_style_y(obj, LV_PART_MAIN);
}

int32_t lv_obj_get_width(const lv_obj_t* obj)
{
    return lv_area_get_width(&obj->coords);
}

int32_t lv_obj_get_height(const lv_obj_t* obj)
{
    return lv_area_get_height(&obj->coords);
}

// Full width minus the space on both sides. The result can be negative when the spaces exceed the
// width.
int32_t lv_obj_get_content_width(const lv_obj_t* obj)
{
    return lv_obj_get_width(obj) - lv_obj_get_style_space_left(obj, LV_PART_MAIN) -
           lv_obj_get_style_space_right(obj, LV_PART_MAIN);
}

int32_t lv_obj_get_content_height(const lv_obj_t* obj)
{
    return lv_obj_get_height(obj) - lv_obj_get_style_space_top(obj, LV_PART_MAIN) -
           lv_obj_get_style_space_bottom(obj, LV_PART_MAIN);
}

void lv_obj_get_content_coords(const lv_obj_t* obj, lv_area_t* area)
{
    *area = obj->coords;
    area->x1 += lv_obj_get_style_space_left(obj, LV_PART_MAIN);
    area->x2 -= lv_obj_get_style_space_right(obj, LV_PART_MAIN);
    area->y1 += lv_obj_get_style_space_top(obj, LV_PART_MAIN);
    area->y2 -= lv_obj_get_style_space_bottom(obj, LV_PART_MAIN);
}

int32_t lv_obj_get_self_width(const lv_obj_t* obj)
{
    lv_point_t p = {0, 0};
    // The point starts at 0,0 and only handlers of LV_EVENT_GET_SELF_SIZE enlarge it; with no such
    // handler the self size is 0. Width and height each send their own event.
    lv_obj_send_event((lv_obj_t*)obj, LV_EVENT_GET_SELF_SIZE, &p);
    return p.x;
}

int32_t lv_obj_get_self_height(const lv_obj_t* obj)
{
    lv_point_t p = {0, 0};
    lv_obj_send_event((lv_obj_t*)obj, LV_EVENT_GET_SELF_SIZE, &p);
    return p.y;
}

bool lv_obj_refresh_self_size(lv_obj_t* obj)
{
    int32_t w = lv_obj_get_style_width(obj, LV_PART_MAIN);
    int32_t h = lv_obj_get_style_height(obj, LV_PART_MAIN);
    // Only content-sized objects depend on their own content. A fixed or percentage size returns
    // false without marking anything dirty.
    if(w != LV_SIZE_CONTENT && h != LV_SIZE_CONTENT) return false;
    lv_obj_mark_layout_as_dirty(obj);
    return true;
}

static bool child_counts_for_content(const lv_obj_t* child)
{
    // Hidden and floating children never grow a content-sized parent.
    return !lv_obj_has_flag_any(child, LV_OBJ_FLAG_HIDDEN | LV_OBJ_FLAG_FLOATING);
}

/* width the content needs: the own content (text, image) or the children */
static int32_t calc_content_width(lv_obj_t* obj)
{
    int32_t space_left = lv_obj_get_style_space_left(obj, LV_PART_MAIN);
    int32_t space_right = lv_obj_get_style_space_right(obj, LV_PART_MAIN);
    // self_w includes both spaces, so it compares directly with child_res, which is measured from
    // the object's left edge.
    int32_t self_w = lv_obj_get_self_width(obj) + space_left + space_right;
    // Adding the scroll offset maps each child's edge back to where it sits unscrolled, so
    // scrolling does not change the content width.
    int32_t scroll_x = lv_obj_get_scroll_x(obj);
    int32_t child_res = LV_COORD_MIN;
    uint32_t n = lv_obj_get_child_count(obj);
    for(uint32_t i = 0; i < n; i++) {
        lv_obj_t* child = obj->spec_attr->children[i];
        if(!child_counts_for_content(child)) continue;
        int32_t right = child->coords.x2 + scroll_x + lv_obj_get_style_margin_right(child, LV_PART_MAIN);
        if(!lv_obj_is_layout_positioned(child)) {
            lv_align_t align = lv_obj_get_style_align(child, LV_PART_MAIN);
            switch(align) {
            case LV_ALIGN_DEFAULT:
            case LV_ALIGN_TOP_LEFT:
            case LV_ALIGN_BOTTOM_LEFT:
            // Left-anchored children count by their right edge plus right margin, measured from
            // the object's left edge. A child ending at x2 = 149 inside an object with x1 = 0 and
            // no margin or scroll needs 150.
            case LV_ALIGN_LEFT_MID: child_res = LV_MAX(child_res, right - obj->coords.x1 + 1); break;
            default:
                /* aligned elsewhere: only its size counts (its place depends on ours) */
                if(lv_obj_get_style_x(child, LV_PART_MAIN) == 0)
                    child_res = LV_MAX(child_res, lv_area_get_width(&child->coords) + space_left +
                                                      lv_obj_get_style_margin_left(child, LV_PART_MAIN) +
                                                      lv_obj_get_style_margin_right(child, LV_PART_MAIN));
                break;
            }
        }
        else {
            // A child placed by the layout counts by its right edge whatever its align style says.
            child_res = LV_MAX(child_res, right - obj->coords.x1 + 1);
        }
    }
    // LV_COORD_MIN means no child counted, and then no right space is added. With no counted
    // children the own content (at least the two spaces) decides.
    if(child_res != LV_COORD_MIN) child_res += space_right;
    return LV_MAX(child_res, self_w);
}

// Mirrors calc_content_width vertically. Top-anchored aligns count by the bottom edge. Other
// aligns count by height only when the y style is 0; offset children with such aligns add nothing.
static int32_t calc_content_height(lv_obj_t* obj)
{
    int32_t space_top = lv_obj_get_style_space_top(obj, LV_PART_MAIN);
    int32_t space_bottom = lv_obj_get_style_space_bottom(obj, LV_PART_MAIN);
    int32_t self_h = lv_obj_get_self_height(obj) + space_top + space_bottom;
    int32_t scroll_y = lv_obj_get_scroll_y(obj);
    int32_t child_res = LV_COORD_MIN;
    uint32_t n = lv_obj_get_child_count(obj);
    for(uint32_t i = 0; i < n; i++) {
        lv_obj_t* child = obj->spec_attr->children[i];
        if(!child_counts_for_content(child)) continue;
        int32_t bottom = child->coords.y2 + scroll_y + lv_obj_get_style_margin_bottom(child, LV_PART_MAIN);
        if(!lv_obj_is_layout_positioned(child)) {
            lv_align_t align = lv_obj_get_style_align(child, LV_PART_MAIN);
            switch(align) {
            case LV_ALIGN_DEFAULT:
            case LV_ALIGN_TOP_LEFT:
            case LV_ALIGN_TOP_MID:
            case LV_ALIGN_TOP_RIGHT: child_res = LV_MAX(child_res, bottom - obj->coords.y1 + 1); break;
            default:
                if(lv_obj_get_style_y(child, LV_PART_MAIN) == 0)
                    child_res = LV_MAX(child_res, lv_area_get_height(&child->coords) + space_top +
                                                      lv_obj_get_style_margin_top(child, LV_PART_MAIN) +
                                                      lv_obj_get_style_margin_bottom(child, LV_PART_MAIN));
                break;
            }
        }
        else {
            child_res = LV_MAX(child_res, bottom - obj->coords.y1 + 1);
        }
    }
    if(child_res != LV_COORD_MIN) child_res += space_bottom;
    return LV_MAX(child_res, self_h);
}

int32_t lv_clamp_width(int32_t width, int32_t min_width, int32_t max_width, int32_t ref_width)
{
    // Percentage limits are resolved against ref_width before clamping. With ref 300 and max 50%,
    // the limit is 150, so a width of 200 becomes 150.
    if(LV_COORD_IS_PCT(min_width)) min_width = (ref_width * LV_COORD_GET_PCT(min_width)) / 100;
    if(LV_COORD_IS_PCT(max_width)) max_width = (ref_width * LV_COORD_GET_PCT(max_width)) / 100;
    return LV_CLAMP(min_width, width, max_width);
}

int32_t lv_clamp_height(int32_t height, int32_t min_height, int32_t max_height, int32_t ref_height)
{
    // Heights follow exactly the width rule.
    return lv_clamp_width(height, min_height, max_height, ref_height);
}

bool lv_obj_refr_size(lv_obj_t* obj)
{
    // An object without a parent covers its display. Without a display, nothing changes and false
    // is returned.
    if(obj->parent == NULL) {
        /* screens and layers cover their display */
        lv_display_t* disp = lv_obj_get_display(obj);
        if(disp == NULL) return false;
        // Inclusive coordinates: a 320 x 240 display gives {0, 0, 319, 239}.
        lv_area_t a = {0, 0, disp->hor_res - 1, disp->ver_res - 1};
        if(lv_area_is_equal(&a, &obj->coords)) return false;
        lv_area_t old = obj->coords;
        obj->coords = a;
        lv_obj_send_event(obj, LV_EVENT_SIZE_CHANGED, &old);
        lv_obj_invalidate(obj);
        return true;
    }
    lv_obj_t* parent = obj->parent;
    int32_t w;
    int32_t h;
    // A width set by the parent's layout (w_layout) is kept as it is; the style width is used only
    // when this flag is clear.
    if(obj->w_layout) {
        w = lv_obj_get_width(obj);
    }
    else {
        int32_t sw = lv_obj_get_style_width(obj, LV_PART_MAIN);
        int32_t parent_w = lv_obj_get_content_width(parent);
        // The style width is either content-sized, a percentage of the parent's content width, or
        // pixels. For example, 50% of a 200 px content area gives 100. Min and max are then
        // applied against the same parent width.
        if(sw == LV_SIZE_CONTENT) w = calc_content_width(obj);
        else if(LV_COORD_IS_PCT(sw)) w = (parent_w * LV_COORD_GET_PCT(sw)) / 100;
        else w = sw;
        w = lv_clamp_width(w, lv_obj_get_style_min_width(obj, LV_PART_MAIN), lv_obj_get_style_max_width(obj, LV_PART_MAIN),
                           parent_w);
    }
    if(obj->h_layout) {
        h = lv_obj_get_height(obj);
    }
    else {
        int32_t sh = lv_obj_get_style_height(obj, LV_PART_MAIN);
        int32_t parent_h = lv_obj_get_content_height(parent);
        if(sh == LV_SIZE_CONTENT) h = calc_content_height(obj);
        else if(LV_COORD_IS_PCT(sh)) h = (parent_h * LV_COORD_GET_PCT(sh)) / 100;
        else h = sh;
        h = lv_clamp_height(h, lv_obj_get_style_min_height(obj, LV_PART_MAIN),
                            lv_obj_get_style_max_height(obj, LV_PART_MAIN), parent_h);
    }
    // Negative results, such as from a negative parent content width, become 0.
    if(w < 0) w = 0;
    if(h < 0) h = 0;
    // An unchanged size returns false before the re-marking below, which lets the rounds in
    // lv_obj_update_layout come to an end.
    if(w == lv_obj_get_width(obj) && h == lv_obj_get_height(obj)) return false;
    // Invalidating before and after the change redraws both the old and the new area.
    lv_obj_invalidate(obj);
    lv_area_t old = obj->coords;
    // Only x2 and y2 move; the top-left corner stays until lv_obj_refr_pos places the object.
    obj->coords.x2 = obj->coords.x1 + w - 1;
    obj->coords.y2 = obj->coords.y1 + h - 1;
    lv_obj_send_event(obj, LV_EVENT_SIZE_CHANGED, &old);
    // SIZE_CHANGED gets the old coordinates; the parent's CHILD_CHANGED gets the child itself.
    lv_obj_send_event(parent, LV_EVENT_CHILD_CHANGED, obj);
    lv_obj_invalidate(obj);
    /* placed by its alignment: the place follows the new size in the next pass */
    lv_obj_mark_layout_as_dirty(obj);
    return true;
}

void lv_obj_refr_pos(lv_obj_t* obj)
{
    // Layout-positioned objects are placed by lv_layout_apply on their parent, so their x, y and
    // align styles are ignored here.
    if(lv_obj_is_layout_positioned(obj)) return;
    lv_obj_t* parent = obj->parent;
    if(parent == NULL) return;
    int32_t pw = lv_obj_get_content_width(parent);
    int32_t ph = lv_obj_get_content_height(parent);
    int32_t x = lv_obj_get_style_x(obj, LV_PART_MAIN);
    int32_t y = lv_obj_get_style_y(obj, LV_PART_MAIN);
    // x and y percentages use the parent's content size, while translate percentages use the
    // object's own size. Example: a translate_x of 50% on an 80 px wide object shifts it by 40.
    if(LV_COORD_IS_PCT(x)) x = (pw * LV_COORD_GET_PCT(x)) / 100;
    if(LV_COORD_IS_PCT(y)) y = (ph * LV_COORD_GET_PCT(y)) / 100;
    int32_t tx = lv_obj_get_style_translate_x(obj, LV_PART_MAIN);
    int32_t ty = lv_obj_get_style_translate_y(obj, LV_PART_MAIN);
    if(LV_COORD_IS_PCT(tx)) tx = (lv_obj_get_width(obj) * LV_COORD_GET_PCT(tx)) / 100;
    if(LV_COORD_IS_PCT(ty)) ty = (lv_obj_get_height(obj) * LV_COORD_GET_PCT(ty)) / 100;
    x += tx;
    y += ty;
    int32_t w = lv_obj_get_width(obj);
    int32_t h = lv_obj_get_height(obj);
    // Adds the alignment point inside the parent's content area; TOP_LEFT and DEFAULT add nothing.
    // For CENTER with pw 200 and w 50, x grows by 75.
    switch(lv_obj_get_style_align(obj, LV_PART_MAIN)) {
    case LV_ALIGN_TOP_MID: x += pw / 2 - w / 2; break;
    case LV_ALIGN_TOP_RIGHT: x += pw - w; break;
    case LV_ALIGN_LEFT_MID: y += ph / 2 - h / 2; break;
    case LV_ALIGN_BOTTOM_LEFT: y += ph - h; break;
    case LV_ALIGN_BOTTOM_MID: x += pw / 2 - w / 2; y += ph - h; break;
    case LV_ALIGN_BOTTOM_RIGHT: x += pw - w; y += ph - h; break;
    case LV_ALIGN_RIGHT_MID: x += pw - w; y += ph / 2 - h / 2; break;
    case LV_ALIGN_CENTER: x += pw / 2 - w / 2; y += ph / 2 - h / 2; break;
    default: break;
    }
    // x and y are still relative to the parent's content area here; lv_obj_move_to converts them
    // to absolute coordinates.
    lv_obj_move_to(obj, x, y);
}

void lv_obj_move_to(lv_obj_t* obj, int32_t x, int32_t y)
{
    lv_obj_t* parent = obj->parent;
    if(parent) {
        // Content-relative to absolute: parent x1 plus left space minus scroll x. With parent x1
        // 100, space 10, no scroll and x 75, the result is 185.
        x += parent->coords.x1 + lv_obj_get_style_space_left(parent, LV_PART_MAIN) - lv_obj_get_scroll_x(parent);
        y += parent->coords.y1 + lv_obj_get_style_space_top(parent, LV_PART_MAIN) - lv_obj_get_scroll_y(parent);
    }
    int32_t dx = x - obj->coords.x1;
    int32_t dy = y - obj->coords.y1;
    // Returns early when nothing moves, which avoids invalidation and events.
    if(dx == 0 && dy == 0) return;
    lv_obj_invalidate(obj);
    lv_area_move(&obj->coords, dx, dy);
    // Children hold absolute coordinates, so every descendant moves by the same delta, floating
    // ones included.
    lv_obj_move_children_by(obj, dx, dy, false);
    if(parent) lv_obj_send_event(parent, LV_EVENT_CHILD_CHANGED, obj);
    lv_obj_invalidate(obj);
}

// Only coordinates change: no events and no invalidation. ignore_floating applies to direct
// children only, because deeper levels pass false, so descendants of a moved child move with it.
void lv_obj_move_children_by(lv_obj_t* obj, int32_t x_diff, int32_t y_diff, bool ignore_floating)
{
    uint32_t n = lv_obj_get_child_count(obj);
    for(uint32_t i = 0; i < n; i++) {
        lv_obj_t* child = obj->spec_attr->children[i];
        if(ignore_floating && lv_obj_has_flag(child, LV_OBJ_FLAG_FLOATING)) continue;
        lv_area_move(&child->coords, x_diff, y_diff);
        lv_obj_move_children_by(child, x_diff, y_diff, false);
    }
}

void lv_obj_invalidate_area(const lv_obj_t* obj, const lv_area_t* area)
{
    // A copy, because lv_obj_area_is_visible clips the area in place.
    lv_area_t a = *area;
    if(!lv_obj_area_is_visible(obj, &a)) return;
    lv_display_invalidate_area(lv_obj_get_display(obj), &a);
}

void lv_obj_invalidate(const lv_obj_t* obj)
{
    lv_area_t a = obj->coords;
    // ext_draw_size widens the area to cover drawing that reaches past the coordinates; it is 0
    // when spec_attr was never allocated.
    int32_t ext = obj->spec_attr ? obj->spec_attr->ext_draw_size : 0;
    lv_area_increase(&a, ext, ext);
    lv_obj_invalidate_area(obj, &a);
}

bool lv_obj_area_is_visible(const lv_obj_t* obj, lv_area_t* area)
{
    if(lv_obj_has_flag(obj, LV_OBJ_FLAG_HIDDEN)) return false;
    lv_display_t* disp = lv_obj_get_display(obj);
    if(disp == NULL) return false;
    lv_obj_t* scr = lv_obj_get_screen(obj);
    // Only objects on the active screen or one of the display's three layers can be visible.
    if(scr != disp->act_scr && scr != disp->top_layer && scr != disp->sys_layer && scr != disp->bottom_layer)
        return false;
    lv_area_t scr_area = {0, 0, disp->hor_res - 1, disp->ver_res - 1};
    // First clipped to the display's resolution, then to the ancestors below.
    if(!lv_area_intersect(area, area, &scr_area)) return false;
    /* clipped by every ancestor that does not let its children overflow */
    for(const lv_obj_t* p = obj->parent; p; p = p->parent) {
        if(lv_obj_has_flag(p, LV_OBJ_FLAG_HIDDEN)) return false;
        // A hidden ancestor hides the object, and an ancestor with OVERFLOW_VISIBLE does not clip
        // its children.
        if(!lv_obj_has_flag(p, LV_OBJ_FLAG_OVERFLOW_VISIBLE)) {
            if(!lv_area_intersect(area, area, &p->coords)) return false;
        }
    }
    return true;
}

bool lv_obj_is_visible(const lv_obj_t* obj)
{
    lv_area_t a = obj->coords;
    return lv_obj_area_is_visible(obj, &a);
}

void lv_obj_set_ext_click_area(lv_obj_t* obj, int32_t size)
{
    // spec_attr is allocated here, so the pad can be stored even on objects that had none.
    lv_obj_allocate_spec_attr(obj);
    obj->spec_attr->ext_click_pad = size;
}

bool lv_obj_hit_test(lv_obj_t* obj, const lv_point_t* point)
{
    // Non-clickable objects never hit. The pad grows each side, so a pad of 5 on a 20 x 20 object
    // gives a 30 x 30 hit area.
    if(!lv_obj_has_flag(obj, LV_OBJ_FLAG_CLICKABLE)) return false;
    lv_area_t a = obj->coords;
    int32_t ext = obj->spec_attr ? obj->spec_attr->ext_click_pad : 0;
    lv_area_increase(&a, ext, ext);
    return lv_area_is_point_on(&a, point, 0);
}
