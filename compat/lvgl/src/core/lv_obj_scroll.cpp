/* Scrolling: an offset per object by which its children are moved. */
#include "../misc/lv_anim.h"
#include "lv_obj.h"
#include "lv_obj_private.h"

// Allocates the special attributes even when the mode is unchanged, but redraws only on a real
// change, since the mode decides whether lv_obj_get_scrollbar_area yields a bar.
void lv_obj_set_scrollbar_mode(lv_obj_t* obj, lv_scrollbar_mode_t mode)
{
    lv_obj_allocate_spec_attr(obj);
    if(obj->spec_attr->scrollbar_mode == mode) return;
    obj->spec_attr->scrollbar_mode = mode;
    lv_obj_invalidate(obj);
}

// Objects without special attributes report AUTO, so an object that was never set behaves as if
// AUTO had been set.
lv_scrollbar_mode_t lv_obj_get_scrollbar_mode(const lv_obj_t* obj)
{
    return obj->spec_attr ? (lv_scrollbar_mode_t)obj->spec_attr->scrollbar_mode : LV_SCROLLBAR_MODE_AUTO;
}

// Only stores the mask. It takes effect when lv_obj_scroll_to_view drops the deltas of axes not in
// it. Objects never set allow all directions.
void lv_obj_set_scroll_dir(lv_obj_t* obj, lv_dir_t dir)
{
    lv_obj_allocate_spec_attr(obj);
    obj->spec_attr->scroll_dir = dir;
}

lv_dir_t lv_obj_get_scroll_dir(const lv_obj_t* obj)
{
    return obj->spec_attr ? (lv_dir_t)obj->spec_attr->scroll_dir : LV_DIR_ALL;
}

// Stores the alignment without scrolling; lv_obj_update_snap or lv_obj_readjust_scroll applies it
// later.
void lv_obj_set_scroll_snap_x(lv_obj_t* obj, lv_scroll_snap_t align)
{
    lv_obj_allocate_spec_attr(obj);
    obj->spec_attr->scroll_snap_x = align;
}

void lv_obj_set_scroll_snap_y(lv_obj_t* obj, lv_scroll_snap_t align)
{
    lv_obj_allocate_spec_attr(obj);
    obj->spec_attr->scroll_snap_y = align;
}

lv_scroll_snap_t lv_obj_get_scroll_snap_x(const lv_obj_t* obj)
{
    return obj->spec_attr ? (lv_scroll_snap_t)obj->spec_attr->scroll_snap_x : LV_SCROLL_SNAP_NONE;
}

lv_scroll_snap_t lv_obj_get_scroll_snap_y(const lv_obj_t* obj)
{
    return obj->spec_attr ? (lv_scroll_snap_t)obj->spec_attr->scroll_snap_y : LV_SCROLL_SNAP_NONE;
}

// The offset grows as content moves left because scroll_by_raw subtracts each delta.
// lv_obj_scroll_by with dx = -30 from 0 leaves 30 here while the children moved 30 pixels left.
int32_t lv_obj_get_scroll_x(const lv_obj_t* obj)
{
    return obj->spec_attr ? obj->spec_attr->scroll.x : 0;
}

int32_t lv_obj_get_scroll_y(const lv_obj_t* obj)
{
    return obj->spec_attr ? obj->spec_attr->scroll.y : 0;
}

// The scrolled-out part above the content area is exactly the vertical offset. A negative value
// means the content was pushed below its start.
int32_t lv_obj_get_scroll_top(lv_obj_t* obj)
{
    return lv_obj_get_scroll_y(obj);
}

int32_t lv_obj_get_scroll_left(lv_obj_t* obj)
{
    return lv_obj_get_scroll_x(obj);
}

// Reports how far content reaches below the inner bottom edge. Visible, non-floating children
// count with their bottom margin: child y2 250 plus margin 10, against obj y2 200 minus bottom
// space 10, gives 260 - 190 = 70. The self term covers content the object draws itself beyond its
// content height. With no counted children the sentinel stays LV_COORD_MIN, so only the self term
// or 0 can win. The result is never negative.
int32_t lv_obj_get_scroll_bottom(lv_obj_t* obj)
{
    int32_t child_res = LV_COORD_MIN;
    uint32_t n = lv_obj_get_child_count(obj);
    for(uint32_t i = 0; i < n; i++) {
        lv_obj_t* child = obj->spec_attr->children[i];
        if(lv_obj_has_flag_any(child, LV_OBJ_FLAG_HIDDEN | LV_OBJ_FLAG_FLOATING)) continue;
        child_res = LV_MAX(child_res, child->coords.y2 + lv_obj_get_style_margin_bottom(child, LV_PART_MAIN));
    }
    int32_t inner_bottom = obj->coords.y2 - lv_obj_get_style_space_bottom(obj, LV_PART_MAIN);
    if(child_res != LV_COORD_MIN) child_res -= inner_bottom;
    int32_t self_h = lv_obj_get_self_height(obj) - lv_obj_get_content_height(obj) - lv_obj_get_scroll_y(obj);
    return LV_MAX(0, LV_MAX(child_res, self_h));
}

// Horizontal twin of lv_obj_get_scroll_bottom, using right margins, right space and widths.
int32_t lv_obj_get_scroll_right(lv_obj_t* obj)
{
    int32_t child_res = LV_COORD_MIN;
    uint32_t n = lv_obj_get_child_count(obj);
    for(uint32_t i = 0; i < n; i++) {
        lv_obj_t* child = obj->spec_attr->children[i];
        if(lv_obj_has_flag_any(child, LV_OBJ_FLAG_HIDDEN | LV_OBJ_FLAG_FLOATING)) continue;
        child_res = LV_MAX(child_res, child->coords.x2 + lv_obj_get_style_margin_right(child, LV_PART_MAIN));
    }
    int32_t inner_right = obj->coords.x2 - lv_obj_get_style_space_right(obj, LV_PART_MAIN);
    if(child_res != LV_COORD_MIN) child_res -= inner_right;
    int32_t self_w = lv_obj_get_self_width(obj) - lv_obj_get_content_width(obj) - lv_obj_get_scroll_x(obj);
    return LV_MAX(0, LV_MAX(child_res, self_w));
}

// Reports the current offset, read from the same fields as lv_obj_get_scroll_x/y.
void lv_obj_get_scroll_end(lv_obj_t* obj, lv_point_t* end)
{
    end->x = lv_obj_get_scroll_x(obj);
    end->y = lv_obj_get_scroll_y(obj);
}

// This is the only place the offset changes. The children move by (x, y) and the stored offset
// drops by the same amount, which keeps the two in step. LV_EVENT_SCROLL is sent on every call, so
// once per animation frame too. A zero move returns before allocating anything.
static void scroll_by_raw(lv_obj_t* obj, int32_t x, int32_t y)
{
    if(x == 0 && y == 0) return;
    lv_obj_allocate_spec_attr(obj);
    obj->spec_attr->scroll.x -= x;
    obj->spec_attr->scroll.y -= y;
    lv_obj_move_children_by(obj, x, y, true);
    lv_obj_send_event(obj, LV_EVENT_SCROLL, NULL);
    lv_obj_invalidate(obj);
}

// The animation runs over the negated target offset, and adding the current offset turns it into
// the step still needed. Example: offset 30 and dx 20 animate from -30 to -10. At v = -20 the step
// is 10 (offset becomes 20), and at v = -10 the step is again 10 (offset becomes 10).
static void scroll_x_anim(void* obj, int32_t v)
{
    scroll_by_raw((lv_obj_t*)obj, v + lv_obj_get_scroll_x((lv_obj_t*)obj), 0);
}

static void scroll_y_anim(void* obj, int32_t v)
{
    scroll_by_raw((lv_obj_t*)obj, 0, v + lv_obj_get_scroll_y((lv_obj_t*)obj));
}

// Runs when an animation finishes. A scroll on both axes starts two animations and so sends two
// SCROLL_END events.
static void scroll_end_cb(lv_anim_t* a)
{
    lv_obj_send_event((lv_obj_t*)a->var, LV_EVENT_SCROLL_END, NULL);
}

// Positive dx/dy move the children right/down and lower the offset. With animation, the
// SCROLL_BEGIN handler receives the descriptor and may change its duration. A duration of 0 makes
// both axes jump at once with a single SCROLL_END.
void lv_obj_scroll_by(lv_obj_t* obj, int32_t dx, int32_t dy, lv_anim_enable_t anim_en)
{
    if(dx == 0 && dy == 0) return;
    if(anim_en == LV_ANIM_ON) {
        lv_display_t* disp = lv_obj_get_display(obj);
        LV_UNUSED(disp);
        lv_anim_t a;
        lv_anim_init(&a);
        lv_anim_set_var(&a, obj);
        lv_anim_set_completed_cb(&a, scroll_end_cb);
        lv_anim_set_path_cb(&a, lv_anim_path_ease_out);
        /* the event may change the duration (0: instant) */
        lv_anim_set_duration(&a, 200);
        lv_obj_send_event(obj, LV_EVENT_SCROLL_BEGIN, &a);
        if(dx) {
            int32_t sx = lv_obj_get_scroll_x(obj);
            // Values are negated offsets so that scroll_x_anim can turn each frame into a relative
            // step.
            lv_anim_set_values(&a, -sx, -sx + dx);
            lv_anim_set_exec_cb(&a, scroll_x_anim);
            if(a.duration == 0) scroll_by_raw(obj, dx, 0);
            else lv_anim_start(&a);
        }
        if(dy) {
            int32_t sy = lv_obj_get_scroll_y(obj);
            lv_anim_set_values(&a, -sy, -sy + dy);
            lv_anim_set_exec_cb(&a, scroll_y_anim);
            if(a.duration == 0) scroll_by_raw(obj, 0, dy);
            else lv_anim_start(&a);
        }
        // With a real duration, the completed callbacks send SCROLL_END instead.
        if(a.duration == 0) lv_obj_send_event(obj, LV_EVENT_SCROLL_END, NULL);
        return;
    }
    // Running scroll animations are removed first; otherwise they would keep stepping the children
    // after this jump.
    lv_anim_delete(obj, scroll_x_anim);
    lv_anim_delete(obj, scroll_y_anim);
    lv_obj_send_event(obj, LV_EVENT_SCROLL_BEGIN, NULL);
    scroll_by_raw(obj, dx, dy);
    lv_obj_send_event(obj, LV_EVENT_SCROLL_END, NULL);
}

// Clamps the deltas to the content that is actually out of view. The layout is refreshed first so
// the extents use current coordinates. Example: with top 40 and bottom 100, dy 70 becomes 40 and
// dy -150 becomes -100.
void lv_obj_scroll_by_bounded(lv_obj_t* obj, int32_t dx, int32_t dy, lv_anim_enable_t anim_en)
{
    if(dx == 0 && dy == 0) return;
    lv_obj_update_layout(obj);
    /* positive dy shows what is above: at most the scrolled-out top */
    int32_t top = lv_obj_get_scroll_top(obj);
    int32_t bottom = lv_obj_get_scroll_bottom(obj);
    int32_t left = lv_obj_get_scroll_left(obj);
    int32_t right = lv_obj_get_scroll_right(obj);
    // In LV_CLAMP(low, value, high), the upper bound is the scrolled-out top and the lower bound
    // is the negated hidden bottom.
    dy = LV_CLAMP(-bottom, dy, top);
    dx = LV_CLAMP(-right, dx, left);
    lv_obj_scroll_by(obj, dx, dy, anim_en);
}

// Each axis is its own lv_obj_scroll_by call, so each sends its own SCROLL_BEGIN/SCROLL_END pair.
void lv_obj_scroll_to(lv_obj_t* obj, int32_t x, int32_t y, lv_anim_enable_t anim_en)
{
    lv_obj_scroll_to_x(obj, x, anim_en);
    lv_obj_scroll_to_y(obj, y, anim_en);
}

// The delta is current minus target: offset 50 scrolled to x 20 gives dx 30, and scroll_by_raw
// subtracts it, leaving 20.
void lv_obj_scroll_to_x(lv_obj_t* obj, int32_t x, lv_anim_enable_t anim_en)
{
    lv_obj_scroll_by(obj, lv_obj_get_scroll_x(obj) - x, 0, anim_en);
}

void lv_obj_scroll_to_y(lv_obj_t* obj, int32_t y, lv_anim_enable_t anim_en)
{
    lv_obj_scroll_by(obj, 0, lv_obj_get_scroll_y(obj) - y, anim_en);
}

// Scrolls the parent so that obj lands where the parent's snap setting asks. Without snapping, it
// scrolls by the least amount that brings obj inside the content area. Example with CENTER: inner
// y 0..199 and obj 300..339 give 99 - 319 = -220. The result is not bounded by the content
// extents.
void lv_obj_scroll_to_view(lv_obj_t* obj, lv_anim_enable_t anim_en)
{
    lv_obj_update_layout(obj);
    lv_obj_t* parent = obj->parent;
    if(parent == NULL) return;
    lv_area_t inner;
    lv_obj_get_content_coords(parent, &inner);
    int32_t dy = 0;
    int32_t dx = 0;
    int32_t mt = lv_obj_get_style_margin_top(obj, LV_PART_MAIN);
    int32_t mb = lv_obj_get_style_margin_bottom(obj, LV_PART_MAIN);
    switch(lv_obj_get_scroll_snap_y(parent)) {
    case LV_SCROLL_SNAP_CENTER:
        dy = (inner.y1 + inner.y2) / 2 - (obj->coords.y1 + obj->coords.y2) / 2;
        break;
    case LV_SCROLL_SNAP_START: dy = inner.y1 - obj->coords.y1; break;
    case LV_SCROLL_SNAP_END: dy = inner.y2 - obj->coords.y2; break;
    default:
        // The vertical fit includes the margins; the horizontal branch below uses the bare
        // coordinates.
        if(obj->coords.y1 - mt < inner.y1) dy = inner.y1 - (obj->coords.y1 - mt);
        else if(obj->coords.y2 + mb > inner.y2) dy = inner.y2 - (obj->coords.y2 + mb);
        break;
    }
    switch(lv_obj_get_scroll_snap_x(parent)) {
    case LV_SCROLL_SNAP_CENTER:
        dx = (inner.x1 + inner.x2) / 2 - (obj->coords.x1 + obj->coords.x2) / 2;
        break;
    case LV_SCROLL_SNAP_START: dx = inner.x1 - obj->coords.x1; break;
    case LV_SCROLL_SNAP_END: dx = inner.x2 - obj->coords.x2; break;
    default:
        if(obj->coords.x1 < inner.x1) dx = inner.x1 - obj->coords.x1;
        else if(obj->coords.x2 > inner.x2) dx = inner.x2 - obj->coords.x2;
        break;
    }
    // The deltas are computed first, but a non-scrollable parent is left untouched.
    if(!lv_obj_has_flag(parent, LV_OBJ_FLAG_SCROLLABLE)) return;
    lv_dir_t dir = lv_obj_get_scroll_dir(parent);
    // Axes not allowed by the parent's scroll direction are not moved.
    if(!(dir & LV_DIR_HOR)) dx = 0;
    if(!(dir & LV_DIR_VER)) dy = 0;
    lv_obj_scroll_by(parent, dx, dy, anim_en);
}

// Works outward from obj, so each ancestor scrolls its child into view after the inner ones have
// moved. A screen has no parent, which ends the walk.
void lv_obj_scroll_to_view_recursive(lv_obj_t* obj, lv_anim_enable_t anim_en)
{
    for(lv_obj_t* o = obj; o && o->parent; o = o->parent) lv_obj_scroll_to_view(o, anim_en);
}

// True only while a scroll animation exists for obj; immediate scrolls never count.
// LV_SCROLLBAR_MODE_ACTIVE relies on this.
bool lv_obj_is_scrolling(const lv_obj_t* obj)
{
    return lv_anim_get((void*)obj, scroll_x_anim) || lv_anim_get((void*)obj, scroll_y_anim);
}

/* the child whose snap point is nearest to the container's, and its distance */
static lv_obj_t* find_snap_child(lv_obj_t* obj, bool vertical, int32_t* dist)
{
    lv_scroll_snap_t snap = vertical ? lv_obj_get_scroll_snap_y(obj) : lv_obj_get_scroll_snap_x(obj);
    // Returns without writing *dist, so callers must preset it; lv_obj_update_snap starts both
    // axes at 0.
    if(snap == LV_SCROLL_SNAP_NONE) return NULL;
    lv_area_t inner;
    lv_obj_get_content_coords(obj, &inner);
    int32_t target;
    if(snap == LV_SCROLL_SNAP_START) target = vertical ? inner.y1 : inner.x1;
    else if(snap == LV_SCROLL_SNAP_END) target = vertical ? inner.y2 : inner.x2;
    else target = vertical ? (inner.y1 + inner.y2) / 2 : (inner.x1 + inner.x2) / 2;
    lv_obj_t* best = NULL;
    int32_t best_d = 0;
    uint32_t n = lv_obj_get_child_count(obj);
    for(uint32_t i = 0; i < n; i++) {
        lv_obj_t* c = obj->spec_attr->children[i];
        if(lv_obj_has_flag_any(c, LV_OBJ_FLAG_HIDDEN | LV_OBJ_FLAG_FLOATING)) continue;
        if(!lv_obj_has_flag(c, LV_OBJ_FLAG_SNAPPABLE)) continue;
        int32_t p1 = vertical ? c->coords.y1 : c->coords.x1;
        int32_t p2 = vertical ? c->coords.y2 : c->coords.x2;
        int32_t point = snap == LV_SCROLL_SNAP_START ? p1 : snap == LV_SCROLL_SNAP_END ? p2 : (p1 + p2) / 2;
        // The signed distance is already a scroll delta: target 100 with child point 160 gives
        // -60, which moves the child up onto the snap point.
        int32_t d = target - point;
        // Strict less-than keeps the first of equally close children. When no child qualifies, 0
        // is written.
        if(best == NULL || LV_ABS(d) < LV_ABS(best_d)) {
            best = c;
            best_d = d;
        }
    }
    *dist = best_d;
    return best;
}

// Both axes go through lv_obj_scroll_by_bounded, so snapping never scrolls past the content.
void lv_obj_update_snap(lv_obj_t* obj, lv_anim_enable_t anim_en)
{
    lv_obj_update_layout(obj);
    int32_t dx = 0;
    int32_t dy = 0;
    find_snap_child(obj, false, &dx);
    find_snap_child(obj, true, &dy);
    lv_obj_scroll_by_bounded(obj, dx, dy, anim_en);
}

void lv_obj_get_scrollbar_area(lv_obj_t* obj, lv_area_t* hor, lv_area_t* ver)
{
    // The (0,0,-1,-1) area has size 0, which lv_obj_draw_scrollbar treats as no bar.
    lv_area_set(hor, 0, 0, -1, -1);
    lv_area_set(ver, 0, 0, -1, -1);
    lv_scrollbar_mode_t mode = lv_obj_get_scrollbar_mode(obj);
    if(mode == LV_SCROLLBAR_MODE_OFF || !lv_obj_has_flag(obj, LV_OBJ_FLAG_SCROLLABLE)) return;
    int32_t top = lv_obj_get_scroll_top(obj);
    int32_t bottom = lv_obj_get_scroll_bottom(obj);
    // AUTO shows the bar only when some content is out of view vertically.
    if(mode == LV_SCROLLBAR_MODE_AUTO && top <= 0 && bottom <= 0) return;
    if(mode == LV_SCROLLBAR_MODE_ACTIVE && !lv_obj_is_scrolling(obj)) return;
    int32_t w = lv_obj_get_style_width(obj, LV_PART_SCROLLBAR);
    if(w <= 0) return;
    int32_t h = lv_obj_get_height(obj);
    // Bar length is proportional to the visible share, and its position to the scrolled-out top.
    // Example: h 200, top 100, bottom 300 give content 600, bar 200*200/600 = 66 and y =
    // 134*100/400 = 33. LV_MAX(1, ...) avoids dividing by zero.
    int32_t content_h = h + top + bottom;
    int32_t bar_h = LV_MAX(1, h * h / LV_MAX(1, content_h));
    int32_t y = (h - bar_h) * top / LV_MAX(1, top + bottom);
    // The bar sits flush with the object's right edge and is w pixels wide.
    ver->x2 = obj->coords.x2;
    ver->x1 = ver->x2 - w + 1;
    ver->y1 = obj->coords.y1 + y;
    ver->y2 = ver->y1 + bar_h - 1;
}

// Redraws the whole object rather than only the bar area.
void lv_obj_scrollbar_invalidate(lv_obj_t* obj)
{
    lv_obj_invalidate(obj);
}

void lv_obj_readjust_scroll(lv_obj_t* obj, lv_anim_enable_t anim_en)
{
    /* snapping containers go to the nearest snap point; others do not show empty space past the content */
    if(lv_obj_get_scroll_snap_x(obj) != LV_SCROLL_SNAP_NONE || lv_obj_get_scroll_snap_y(obj) != LV_SCROLL_SNAP_NONE) {
        lv_obj_update_snap(obj, anim_en);
        return;
    }
    int32_t bottom = lv_obj_get_scroll_bottom(obj);
    int32_t top = lv_obj_get_scroll_top(obj);
    int32_t dy = 0;
    // A negative top means content was scrolled down past its start. Scrolling by that amount
    // brings the offset back to 0: offset -20 with dy -20 ends at 0.
    if(top < 0) dy = top;
    int32_t right = lv_obj_get_scroll_right(obj);
    int32_t left = lv_obj_get_scroll_left(obj);
    int32_t dx = 0;
    if(left < 0) dx = left;
    LV_UNUSED(bottom);
    LV_UNUSED(right);
    lv_obj_scroll_by(obj, dx, dy, anim_en);
}

// Draws only the vertical bar, using the object's SCROLLBAR part style. Nothing is drawn when
// there is no bar or when both its background and border are transparent.
void lv_obj_draw_scrollbar(lv_obj_t* obj, lv_layer_t* layer)
{
    lv_area_t hor;
    lv_area_t ver;
    lv_obj_get_scrollbar_area(obj, &hor, &ver);
    if(lv_area_get_size(&ver) == 0) return;
    lv_draw_rect_dsc_t dsc;
    lv_draw_rect_dsc_init(&dsc);
    lv_obj_init_draw_rect_dsc(obj, LV_PART_SCROLLBAR, &dsc);
    if(dsc.bg_opa <= LV_OPA_MIN && dsc.border_opa <= LV_OPA_MIN) return;
    lv_draw_rect(layer, &dsc, &ver);
}
