/* The flex layout. Children are cut into tracks (rows for a row flow,
 * columns for a column flow; one track without wrapping); grow factors share
 * a track's free space; main, cross and track placement align the rest. */
#include "lv_flex.h"

#include "../../core/lv_obj.h"
#include "../../stdlib/lv_string.h"

void lv_layout_set_builtin(uint32_t id, lv_layout_update_cb_t cb);

// Flow and alignment are read once from the container's styles and passed to every helper. wrap is
// forced off when main_content is set.
typedef struct {
    bool row;
    bool wrap;
    bool rev;
    bool main_content;           /* the container is content-sized along the main axis: no growing */
    lv_flex_align_t main_place;
    lv_flex_align_t cross_place;
    lv_flex_align_t track_place;
} flex_t;

// Per-track sums, rebuilt by find_track_end for each track. Grow items add only their margins to
// track_main_size, and grow_sum totals their grow factors.
typedef struct {
    int32_t track_main_size;    /* items without grow, with gaps */
    int32_t track_cross_size;
    int32_t track_fix_main_size;
    uint32_t item_cnt;
    uint32_t grow_item_cnt;
    uint32_t grow_sum;
    int32_t free_main;           /* space shared by the grow items */
} track_t;

static void flex_update(lv_obj_t* cont, void* user_data);

void lv_flex_init(void)
{
    // Registers flex_update as the callback run for containers whose layout is LV_LAYOUT_FLEX.
    lv_layout_set_builtin(LV_LAYOUT_FLEX, flex_update);
}

void lv_obj_set_flex_flow(lv_obj_t* obj, lv_flex_flow_t flow)
{
    lv_obj_set_style_flex_flow(obj, flow, 0);
    lv_obj_set_style_layout(obj, LV_LAYOUT_FLEX, 0);
}

void lv_obj_set_flex_align(lv_obj_t* obj, lv_flex_align_t main_place, lv_flex_align_t cross_place,
                           lv_flex_align_t track_cross_place)
{
    lv_obj_set_style_flex_main_place(obj, main_place, 0);
    lv_obj_set_style_flex_cross_place(obj, cross_place, 0);
    lv_obj_set_style_flex_track_place(obj, track_cross_place, 0);
    lv_obj_set_style_layout(obj, LV_LAYOUT_FLEX, 0);
}

void lv_obj_set_flex_grow(lv_obj_t* obj, uint8_t grow)
{
    lv_obj_set_style_flex_grow(obj, grow, 0);
    // The grow factor is read by the parent's layout, so the parent's layout is what gets marked
    // dirty. An object without a parent has nothing to redo.
    if(obj->parent) lv_obj_mark_layout_as_dirty(obj->parent);
}

static bool item_skipped(const lv_obj_t* item)
{
    // Hidden, floating and layout-ignoring children take no space and are neither sized nor moved.
    return lv_obj_has_flag_any(item, LV_OBJ_FLAG_IGNORE_LAYOUT | LV_OBJ_FLAG_HIDDEN | LV_OBJ_FLAG_FLOATING);
}

static int32_t item_main_size(const lv_obj_t* item, bool row)
{
    return row ? lv_area_get_width(&item->coords) : lv_area_get_height(&item->coords);
}

static int32_t item_cross_size(const lv_obj_t* item, bool row)
{
    return row ? lv_area_get_height(&item->coords) : lv_area_get_width(&item->coords);
}

static int32_t margin_main_start(const lv_obj_t* o, bool row)
{
    // Margins are mapped onto the axes. In a row flow the main axis is horizontal, so main start
    // is the left margin and cross start is the top margin.
    return row ? lv_obj_get_style_margin_left(o, LV_PART_MAIN) : lv_obj_get_style_margin_top(o, LV_PART_MAIN);
}

static int32_t margin_main_end(const lv_obj_t* o, bool row)
{
    return row ? lv_obj_get_style_margin_right(o, LV_PART_MAIN) : lv_obj_get_style_margin_bottom(o, LV_PART_MAIN);
}

static int32_t margin_cross_start(const lv_obj_t* o, bool row)
{
    return row ? lv_obj_get_style_margin_top(o, LV_PART_MAIN) : lv_obj_get_style_margin_left(o, LV_PART_MAIN);
}

static int32_t margin_cross_end(const lv_obj_t* o, bool row)
{
    return row ? lv_obj_get_style_margin_bottom(o, LV_PART_MAIN) : lv_obj_get_style_margin_right(o, LV_PART_MAIN);
}

/* child index order along the main axis */
static lv_obj_t* item_at(lv_obj_t* cont, const flex_t* f, int32_t i)
{
    int32_t n = (int32_t)lv_obj_get_child_count(cont);
    // With a reverse flow, index 0 is the last child: with 5 children, i 0 reads child 4.
    return lv_obj_get_child(cont, f->rev ? n - 1 - i : i);
}

/* collect the items of one track starting at `start`; returns the index after it */
static int32_t find_track_end(lv_obj_t* cont, const flex_t* f, int32_t start, int32_t max_main, int32_t item_gap,
                              track_t* t)
{
    int32_t n = (int32_t)lv_obj_get_child_count(cont);
    lv_memzero(t, sizeof(*t));
    int32_t i = start;
    for(; i < n; i++) {
        lv_obj_t* item = item_at(cont, f, i);
        if(item_skipped(item)) continue;
        // A child flagged to start a new track ends this one, unless it would be the track's first
        // item.
        if(t->item_cnt > 0 && lv_obj_has_flag(item, LV_OBJ_FLAG_FLEX_IN_NEW_TRACK)) break;
        int32_t m = margin_main_start(item, f->row) + margin_main_end(item, f->row);
        uint8_t grow = f->main_content ? 0 : lv_obj_get_style_flex_grow(item, LV_PART_MAIN);
        // A grow item counts only its margins here, because its main size is handed out later from
        // the free space.
        int32_t size = grow ? m : item_main_size(item, f->row) + m;
        // Wrapping starts a new track once an item would overflow max_main. The first item always
        // stays, so an oversized item still gets a track. Example: max 100, gap 10, items 40, 40,
        // 40 give sums 50 then 100, and 100 + 40 breaks.
        if(f->wrap && t->item_cnt > 0 && t->track_main_size + size > max_main) break;
        if(grow) {
            t->grow_sum += grow;
            t->grow_item_cnt++;
        }
        t->track_main_size += size + item_gap;
        t->track_cross_size = LV_MAX(t->track_cross_size, item_cross_size(item, f->row) +
                                                              margin_cross_start(item, f->row) +
                                                              margin_cross_end(item, f->row));
        t->item_cnt++;
    }
    // Each item added one gap after itself. The last gap is removed, so the example track measures
    // 90.
    if(t->item_cnt) t->track_main_size -= item_gap;
    return i;
}

/* start offset and extra gap for `place` of `content` in `max` with `cnt` items */
static void place_content(lv_flex_align_t place, int32_t max_size, int32_t content_size, uint32_t item_cnt,
                          int32_t* start_pos, int32_t* gap)
{
    // With one item or none, the spacing placements fall back to center. This also keeps
    // SPACE_BETWEEN from dividing by zero.
    if(item_cnt <= 1) {
        if(place == LV_FLEX_ALIGN_SPACE_BETWEEN || place == LV_FLEX_ALIGN_SPACE_AROUND ||
           place == LV_FLEX_ALIGN_SPACE_EVENLY)
            place = LV_FLEX_ALIGN_CENTER;
    }
    int32_t free_space = max_size - content_size;
    switch(place) {
    case LV_FLEX_ALIGN_CENTER: *gap = 0; *start_pos += free_space / 2; break;
    case LV_FLEX_ALIGN_END: *gap = 0; *start_pos += free_space; break;
    // start_pos is added to, not set. Example: with 30 of free space, SPACE_BETWEEN over 4 items
    // gives gap 10, SPACE_AROUND over 3 gives gap 10 and start 5, and SPACE_EVENLY over 2 gives
    // gap 10 and start 10.
    case LV_FLEX_ALIGN_SPACE_BETWEEN: *gap = free_space / (int32_t)(item_cnt - 1); break;
    case LV_FLEX_ALIGN_SPACE_AROUND:
        *gap = free_space / (int32_t)item_cnt;
        *start_pos += *gap / 2;
        break;
    case LV_FLEX_ALIGN_SPACE_EVENLY:
        *gap = free_space / (int32_t)(item_cnt + 1);
        *start_pos += *gap;
        break;
    default: *gap = 0; break;
    }
}

static void set_item_main_size(lv_obj_t* item, bool row, int32_t size)
{
    int32_t cur = item_main_size(item, row);
    // The flag is set before the early return, so it is set even when the size already matches.
    if(row) item->w_layout = 1;
    else item->h_layout = 1;
    if(cur == size) return;
    // The item is invalidated before and after the change, so both the old and the new area are
    // redrawn. The event receives the old coordinates.
    lv_obj_invalidate(item);
    lv_area_t old = item->coords;
    if(row) item->coords.x2 = item->coords.x1 + size - 1;
    else item->coords.y2 = item->coords.y1 + size - 1;
    lv_obj_send_event(item, LV_EVENT_SIZE_CHANGED, &old);
    lv_obj_mark_layout_as_dirty(item);
    lv_obj_invalidate(item);
}

static void children_repos(lv_obj_t* cont, const flex_t* f, int32_t start, int32_t end, int32_t abs_x,
                           int32_t abs_y, int32_t max_main, bool main_content, int32_t item_gap, track_t* t)
{
    /* grow items share what the fixed items leave free */
    int32_t grow_free = max_main - t->track_main_size;
    // Grow items take the space only when some is left and the container is not content-sized.
    // Otherwise, unless the container is content-sized, main placement aligns the track.
    bool growing = t->grow_item_cnt > 0 && !main_content && grow_free > 0;
    int32_t main_pos = 0;
    int32_t place_gap = 0;
    /* a content-sized container squeezes its items together: every main
     * placement looks like start (its size follows from their places) */
    if(!growing && !main_content) {
        int32_t content = t->track_main_size;
        place_content(f->main_place, max_main, content, t->item_cnt, &main_pos, &place_gap);
    }
    uint32_t grow_left = t->grow_sum;
    int32_t free_left = growing ? grow_free : 0;
    for(int32_t i = start; i < end; i++) {
        lv_obj_t* item = item_at(cont, f, i);
        if(item_skipped(item)) continue;
        uint8_t grow = lv_obj_get_style_flex_grow(item, LV_PART_MAIN);
        if(grow && growing) {
            // Each grow item takes its share of what is still left, so rounding losses fall to the
            // last one and the track fills exactly. Example: 100 free with grows 1 and 2 gives 100
            // * 1 / 3 = 33, then 67 * 2 / 2 = 67.
            int32_t s = grow_left ? (int32_t)((int64_t)free_left * grow / (int32_t)grow_left) : 0;
            free_left -= s;
            grow_left -= grow;
            set_item_main_size(item, f->row, s);
        }
        else {
            // Items not sized here clear the flag that set_item_main_size sets.
            if(f->row) item->w_layout = 0;
            else item->h_layout = 0;
        }
        int32_t cross_size = item_cross_size(item, f->row) + margin_cross_start(item, f->row) +
                             margin_cross_end(item, f->row);
        int32_t cross_pos = 0;
        switch(f->cross_place) {
        // Items are aligned inside the track's cross size, margins included. Any other cross
        // placement keeps them at the track's start.
        case LV_FLEX_ALIGN_CENTER: cross_pos = (t->track_cross_size - cross_size) / 2; break;
        case LV_FLEX_ALIGN_END: cross_pos = t->track_cross_size - cross_size; break;
        default: break;
        }
        cross_pos += margin_cross_start(item, f->row);
        int32_t main_start = main_pos + margin_main_start(item, f->row);
        // dx and dy are how far the item must move from its current coordinates to its place in
        // the track.
        int32_t dx;
        int32_t dy;
        if(f->row) {
            dx = abs_x + main_start - item->coords.x1;
            dy = abs_y + cross_pos - item->coords.y1;
        }
        else {
            dx = abs_x + cross_pos - item->coords.x1;
            dy = abs_y + main_start - item->coords.y1;
        }
        /* a translation moves the item from its place in the track */
        int32_t tr_x = lv_obj_get_style_translate_x(item, LV_PART_MAIN);
        int32_t tr_y = lv_obj_get_style_translate_y(item, LV_PART_MAIN);
        // Percentage translations are taken of the item's own size: 50% of width 80 moves it by
        // 40.
        if(LV_COORD_IS_PCT(tr_x)) tr_x = lv_obj_get_width(item) * LV_COORD_GET_PCT(tr_x) / 100;
        if(LV_COORD_IS_PCT(tr_y)) tr_y = lv_obj_get_height(item) * LV_COORD_GET_PCT(tr_y) / 100;
        dx += tr_x;
        dy += tr_y;
        // Only items that actually move are invalidated, and their children are shifted by the
        // same amount.
        if(dx || dy) {
            lv_obj_invalidate(item);
            lv_area_move(&item->coords, dx, dy);
            lv_obj_move_children_by(item, dx, dy, false);
            lv_obj_invalidate(item);
        }
        // The pen advances by the item's size after any growing, plus both margins, the style gap
        // and the placement gap.
        main_pos += item_main_size(item, f->row) + margin_main_start(item, f->row) +
                    margin_main_end(item, f->row) + item_gap + place_gap;
    }
}

static void flex_update(lv_obj_t* cont, void* user_data)
{
    LV_UNUSED(user_data);
    flex_t f;
    lv_flex_flow_t flow = lv_obj_get_style_flex_flow(cont, LV_PART_MAIN);
    // A flow without the COLUMN bit is a row flow, whose main axis is horizontal.
    f.row = (flow & LV_FLEX_COLUMN) == 0;
    f.wrap = (flow & LV_FLEX_WRAP) != 0;
    f.rev = (flow & LV_FLEX_REVERSE) != 0;
    f.main_place = lv_obj_get_style_flex_main_place(cont, LV_PART_MAIN);
    f.cross_place = lv_obj_get_style_flex_cross_place(cont, LV_PART_MAIN);
    f.track_place = lv_obj_get_style_flex_track_place(cont, LV_PART_MAIN);

    // The gap between items lies along the main axis and the gap between tracks across it. A row
    // flow therefore uses pad_column between items and pad_row between tracks.
    int32_t track_gap = f.row ? lv_obj_get_style_pad_row(cont, LV_PART_MAIN) : lv_obj_get_style_pad_column(cont, LV_PART_MAIN);
    int32_t item_gap = f.row ? lv_obj_get_style_pad_column(cont, LV_PART_MAIN) : lv_obj_get_style_pad_row(cont, LV_PART_MAIN);
    bool main_content = (f.row ? lv_obj_get_style_width(cont, LV_PART_MAIN) : lv_obj_get_style_height(cont, LV_PART_MAIN)) ==
                        LV_SIZE_CONTENT;
    bool cross_content = (f.row ? lv_obj_get_style_height(cont, LV_PART_MAIN) : lv_obj_get_style_width(cont, LV_PART_MAIN)) ==
                         LV_SIZE_CONTENT;
    int32_t max_main = f.row ? lv_obj_get_content_width(cont) : lv_obj_get_content_height(cont);
    int32_t max_cross = f.row ? lv_obj_get_content_height(cont) : lv_obj_get_content_width(cont);
    /* a content-sized container grows with its items: no wrapping */
    if(main_content) f.wrap = false;
    f.main_content = main_content;
    // The track origin is the container's corner plus its left and top space, minus the scroll
    // offset.
    int32_t abs_x = cont->coords.x1 + lv_obj_get_style_space_left(cont, LV_PART_MAIN) - lv_obj_get_scroll_x(cont);
    int32_t abs_y = cont->coords.y1 + lv_obj_get_style_space_top(cont, LV_PART_MAIN) - lv_obj_get_scroll_y(cont);

    /* the size of all tracks together, to place them */
    int32_t n = (int32_t)lv_obj_get_child_count(cont);
    int32_t total_cross = 0;
    uint32_t track_cnt = 0;
    track_t t;
    // The first pass only measures track cross sizes and the track count for track placement. The
    // second pass calls find_track_end with the same arguments, so it splits the tracks the same
    // way.
    for(int32_t i = 0; i < n;) {
        int32_t next = find_track_end(cont, &f, i, max_main, item_gap, &t);
        if(t.item_cnt) {
            total_cross += t.track_cross_size + track_gap;
            track_cnt++;
        }
        // Guarantees the index advances even if find_track_end returns its start.
        if(next == i) next++;
        i = next;
    }
    if(track_cnt) total_cross -= track_gap;

    int32_t cross_pos = 0;
    int32_t gap = 0;
    /* one track without wrapping uses the whole cross size of the container */
    bool single_full = !f.wrap && !cross_content;
    // Track placement applies only to wrapping containers with a fixed cross size. Content-sized
    // ones start the tracks at 0 with no extra gap.
    if(!single_full && !cross_content) {
        place_content(f.track_place, max_cross, total_cross, track_cnt, &cross_pos, &gap);
    }

    for(int32_t i = 0; i < n;) {
        int32_t next = find_track_end(cont, &f, i, max_main, item_gap, &t);
        if(next == i) next++;
        if(t.item_cnt) {
            // Without wrapping and with a fixed cross size, each track spans the whole content
            // cross size, so cross placement aligns items within the container.
            if(single_full) t.track_cross_size = max_cross;
            int32_t x = f.row ? abs_x : abs_x + cross_pos;
            int32_t y = f.row ? abs_y + cross_pos : abs_y;
            children_repos(cont, &f, i, next, x, y, max_main, main_content, item_gap, &t);
            // Tracks follow one another, separated by the track gap plus the gap from track
            // placement.
            cross_pos += t.track_cross_size + track_gap + gap;
        }
        i = next;
    }
}
