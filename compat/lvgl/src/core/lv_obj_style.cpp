/* Styles on objects: the cascade (local and shared styles, selectors of
 * part and state), inheritance from the parent, and what a change refreshes. */
#include "../display/lv_display_private.h"
#include "../stdlib/lv_mem.h"
#include "lv_obj.h"
#include "lv_obj_private.h"

// When false, lv_obj_refresh_style returns at once, and nothing replays the skipped refreshes when
// it is turned back on.
static bool style_refresh_enabled = true;

/* the style slots: [local styles][shared styles, newest first] */
static lv_obj_style_t* style_insert(lv_obj_t* obj, uint32_t index)
{
    // Slots stay a contiguous array: entries from index upward shift one place up and the new slot
    // is zeroed, so its is_local and is_trans flags start cleared. The array may move, so pointers
    // to slots held across an insert go stale. A count of 0 means the array was freed, hence the
    // realloc from NULL.
    LV_ASSERT_MSG(obj->style_cnt < 63, "too many styles on one object");
    lv_obj_style_t* arr =
        (lv_obj_style_t*)lv_realloc(obj->style_cnt ? obj->styles : NULL, sizeof(lv_obj_style_t) * (obj->style_cnt + 1u));
    LV_ASSERT_MALLOC(arr);
    obj->styles = arr;
    for(uint32_t i = obj->style_cnt; i > index; i--) arr[i] = arr[i - 1];
    obj->style_cnt++;
    lv_memzero(&arr[index], sizeof(lv_obj_style_t));
    return &arr[index];
}

// Local styles belong to the object and are reset and freed here; shared styles are only unlinked.
// Freeing the array at a count of 0 keeps the rule that style_insert relies on.
static void style_remove_at(lv_obj_t* obj, uint32_t index)
{
    lv_obj_style_t* s = &obj->styles[index];
    if(s->is_local) {
        lv_style_reset((lv_style_t*)s->style);
        lv_free((void*)s->style);
    }
    for(uint32_t i = index; i + 1u < obj->style_cnt; i++) obj->styles[i] = obj->styles[i + 1];
    obj->style_cnt--;
    if(obj->style_cnt == 0) {
        lv_free(obj->styles);
        obj->styles = NULL;
    }
}

// Removing from the end needs no shifting. No refresh is triggered, and local styles are freed as
// well.
void lv_obj_style_remove_all_internal(lv_obj_t* obj)
{
    while(obj->style_cnt) style_remove_at(obj, obj->style_cnt - 1u);
}

// The new style goes in front of the shared styles but behind the local and transition slots.
// get_prop_core keeps the first match among equal states, so locals beat shared styles and a newer
// shared style beats older ones. Example: [local, A] plus B gives [local, B, A].
void lv_obj_add_style(lv_obj_t* obj, const lv_style_t* style, lv_style_selector_t selector)
{
    LV_ASSERT_STYLE(style);
    /* after the local styles: a newer shared style wins over older ones */
    uint32_t i = 0;
    while(i < obj->style_cnt && (obj->styles[i].is_local || obj->styles[i].is_trans)) i++;
    lv_obj_style_t* s = style_insert(obj, i);
    s->style = style;
    s->selector = selector;
    // Only the part of the selector is passed, and all properties are refreshed.
    lv_obj_refresh_style(obj, selector & LV_PART_ANY, LV_STYLE_PROP_ANY);
}

// A NULL style, LV_PART_ANY or LV_STATE_ANY act as wildcards. Local styles match too and are
// freed.
bool lv_obj_remove_style(lv_obj_t* obj, const lv_style_t* style, lv_style_selector_t selector)
{
    lv_state_t state = lv_obj_style_get_selector_state(selector);
    lv_part_t part = lv_obj_style_get_selector_part(selector);
    bool removed = false;
    uint32_t i = 0;
    while(i < obj->style_cnt) {
        lv_obj_style_t* s = &obj->styles[i];
        lv_state_t s_state = lv_obj_style_get_selector_state(s->selector);
        lv_part_t s_part = lv_obj_style_get_selector_part(s->selector);
        if((state != LV_STATE_ANY && s_state != state) || (part != LV_PART_ANY && s_part != part) ||
           (style != NULL && style != s->style)) {
            i++;
            continue;
        }
        // i is not advanced because the next slot has shifted into position i.
        style_remove_at(obj, i);
        removed = true;
    }
    // One refresh covers all removed slots; with a wildcard part, the refresh is told LV_PART_ANY.
    if(removed) lv_obj_refresh_style(obj, part, LV_STYLE_PROP_ANY);
    return removed;
}

// Wildcards on style, part and state remove every slot, local styles included.
void lv_obj_remove_style_all(lv_obj_t* obj)
{
    lv_obj_remove_style(obj, NULL, LV_PART_ANY | LV_STATE_ANY);
}

// Matches the full selector exactly, so a local style for one state never serves another.
static lv_style_t* get_local_style(lv_obj_t* obj, lv_style_selector_t selector)
{
    for(uint32_t i = 0; i < obj->style_cnt; i++) {
        if(obj->styles[i].is_local && obj->styles[i].selector == selector) return (lv_style_t*)obj->styles[i].style;
    }
    /* local styles go first, in front of the shared ones */
    lv_style_t* style = (lv_style_t*)lv_malloc(sizeof(lv_style_t));
    LV_ASSERT_MALLOC(style);
    lv_memzero(style, sizeof(*style));
    lv_style_init(style);
    // Index 0 puts a new local style ahead of older locals and of all shared styles.
    lv_obj_style_t* s = style_insert(obj, 0);
    s->style = style;
    s->selector = selector;
    s->is_local = 1;
    return style;
}

// Refreshing with the single property lets lv_obj_refresh_style skip size, layout and child work
// when that property needs none.
void lv_obj_set_local_style_prop(lv_obj_t* obj, lv_style_prop_t prop, lv_style_value_t value,
                                 lv_style_selector_t selector)
{
    lv_style_t* style = get_local_style(obj, selector);
    lv_style_set_prop(style, prop, value);
    lv_obj_refresh_style(obj, lv_obj_style_get_selector_part(selector), prop);
}

// Reads only the local style with this exact selector: no state fallback, no shared styles and no
// inheritance.
lv_style_res_t lv_obj_get_local_style_prop(lv_obj_t* obj, lv_style_prop_t prop, lv_style_value_t* value,
                                           lv_style_selector_t selector)
{
    for(uint32_t i = 0; i < obj->style_cnt; i++) {
        if(obj->styles[i].is_local && obj->styles[i].selector == selector)
            return lv_style_get_prop(obj->styles[i].style, prop, value);
    }
    return LV_STYLE_RES_NOT_FOUND;
}

bool lv_obj_remove_local_style_prop(lv_obj_t* obj, lv_style_prop_t prop, lv_style_selector_t selector)
{
    for(uint32_t i = 0; i < obj->style_cnt; i++) {
        if(!obj->styles[i].is_local || obj->styles[i].selector != selector) continue;
        bool removed = lv_style_remove_prop((lv_style_t*)obj->styles[i].style, prop);
        // An emptied local style is dropped and freed. The loop ends right after, so the shifted
        // array is not walked further.
        if(lv_style_is_empty(obj->styles[i].style)) style_remove_at(obj, i);
        if(removed) lv_obj_refresh_style(obj, lv_obj_style_get_selector_part(selector), prop);
        return removed;
    }
    return false;
}

/* the best match among the object's own styles: an exact state wins at once,
 * otherwise the style whose state is the highest one contained in the object's */
static bool get_prop_core(const lv_obj_t* obj, lv_part_t part, lv_style_prop_t prop, lv_style_value_t* v)
{
    // A style applies only if all its state bits are set on the object, which is tested against
    // the inverted state. Its state value is its weight: higher weights win, and equal weights
    // keep the earlier slot because of the <= skip. Example: in state FOCUSED|PRESSED, a FOCUSED
    // style beats a default-state one, and a CHECKED style is skipped. A match at the default
    // state sets weight 0, which still counts as found.
    lv_state_t state = obj->state;
    lv_state_t state_inv = (lv_state_t)~state;
    int32_t weight = -1;
    for(uint32_t i = 0; i < obj->style_cnt; i++) {
        const lv_obj_style_t* s = &obj->styles[i];
        if(lv_obj_style_get_selector_part(s->selector) != part) continue;
        lv_state_t state_act = lv_obj_style_get_selector_state(s->selector);
        if(state_act & state_inv) continue;
        if((int32_t)state_act <= weight) continue;
        lv_style_value_t tmp;
        if(lv_style_get_prop(s->style, prop, &tmp) == LV_STYLE_RES_FOUND) {
            *v = tmp;
            if(state_act == state) return true;
            weight = state_act;
        }
    }
    return weight >= 0;
}

// Inheritable properties are looked up in the requested part, then the object's MAIN part, then
// each ancestor's MAIN part up to the root. Non-inheritable properties look only at the requested
// part of this object. When nothing matches, MAIN width and height come from the class chain, and
// everything else from the property default.
lv_style_value_t lv_obj_get_style_prop(const lv_obj_t* obj, lv_part_t part, lv_style_prop_t prop)
{
    const lv_obj_t* original = obj;
    lv_part_t original_part = part;
    lv_style_value_t v;
    bool inheritable = lv_style_prop_has_flag(prop, LV_STYLE_PROP_FLAG_INHERITABLE);
    while(obj) {
        if(get_prop_core(obj, part, prop, &v)) return v;
        if(!inheritable) break;
        if(part != LV_PART_MAIN) part = LV_PART_MAIN;
        else obj = obj->parent;
    }
    if(original_part == LV_PART_MAIN && (prop == LV_STYLE_WIDTH || prop == LV_STYLE_HEIGHT)) {
        /* the size a class gives its objects when no style sets one */
        const lv_obj_class_t* c = original->class_p;
        while(c && (prop == LV_STYLE_WIDTH ? c->width_def : c->height_def) == 0) c = c->base_class;
        // The first class in the base-class chain with a non-zero default wins; if none has one,
        // the size is 0.
        v.num = c ? (prop == LV_STYLE_WIDTH ? c->width_def : c->height_def) : 0;
        /* a screen (no parent) is as large as its display */
        return v;
    }
    return lv_style_prop_get_default(prop);
}

// Uses exact selector comparison, so a style added for PRESSED is not reported for the default
// state. Local and shared styles both count.
bool lv_obj_has_style_prop(const lv_obj_t* obj, lv_style_selector_t selector, lv_style_prop_t prop)
{
    for(uint32_t i = 0; i < obj->style_cnt; i++) {
        if(obj->styles[i].selector != selector) continue;
        lv_style_value_t v;
        if(lv_style_get_prop(obj->styles[i].style, prop, &v) == LV_STYLE_RES_FOUND) return true;
    }
    return false;
}

// Multiplies the part's opacity by the object's MAIN opacity, then by each ancestor's MAIN
// opacity, stopping once the product falls to LV_OPA_MIN or below. Example: 255 on the part, 128
// on MAIN and 128 on the parent give about 128, then 64. Near-zero results are returned as fully
// transparent.
lv_opa_t lv_obj_get_style_opa_recursive(const lv_obj_t* obj, lv_part_t part)
{
    uint32_t opa = lv_obj_get_style_opa(obj, part);
    if(part != LV_PART_MAIN) opa = LV_UDIV255(opa * lv_obj_get_style_opa(obj, LV_PART_MAIN));
    for(const lv_obj_t* p = obj->parent; p && opa > LV_OPA_MIN; p = p->parent) {
        opa = LV_UDIV255(opa * lv_obj_get_style_opa(p, LV_PART_MAIN));
    }
    return opa <= LV_OPA_MIN ? LV_OPA_TRANSP : (lv_opa_t)opa;
}

/*--------------------------------------------------------------------------
 * Refresh after a change
 *------------------------------------------------------------------------*/
void lv_obj_enable_style_refresh(bool en)
{
    // A process-wide switch shared by every object, checked together with each object's
    // style_refresh_off.
    style_refresh_enabled = en;
}

// Visits every descendant depth first. Each is invalidated before and after resizing so both its
// old and new areas are redrawn. Each also receives STYLE_CHANGED so inherited values are picked
// up.
static void refresh_children_style(lv_obj_t* obj)
{
    uint32_t n = lv_obj_get_child_count(obj);
    for(uint32_t i = 0; i < n; i++) {
        lv_obj_t* child = obj->spec_attr->children[i];
        lv_obj_invalidate(child);
        lv_obj_send_event(child, LV_EVENT_STYLE_CHANGED, NULL);
        lv_obj_refresh_self_size(child);
        lv_obj_mark_layout_as_dirty(child);
        lv_obj_invalidate(child);
        refresh_children_style(child);
    }
}

// The order matters. The old area is invalidated, handlers see STYLE_CHANGED, sizes and layouts
// are recomputed, then descendants are refreshed, then the extra draw size, and finally the new
// area is invalidated. The part argument is ignored.
void lv_obj_refresh_style(lv_obj_t* obj, lv_part_t part, lv_style_prop_t prop)
{
    LV_UNUSED(part);
    if(!style_refresh_enabled || obj->style_refresh_off) return;
    lv_obj_invalidate(obj);
    // LV_STYLE_PROP_ANY counts as both layout-affecting and inheritable.
    bool is_layout = prop == LV_STYLE_PROP_ANY || lv_style_prop_has_flag(prop, LV_STYLE_PROP_FLAG_LAYOUT_UPDATE);
    bool is_inherit = prop == LV_STYLE_PROP_ANY || lv_style_prop_has_flag(prop, LV_STYLE_PROP_FLAG_INHERITABLE);
    lv_obj_send_event(obj, LV_EVENT_STYLE_CHANGED, NULL);
    if(is_layout) {
        lv_obj_refresh_self_size(obj);
        lv_obj_mark_layout_as_dirty(obj);
        // The parent's layout is marked too, since this object's size may move its siblings.
        if(obj->parent) lv_obj_mark_layout_as_dirty(obj->parent);
    }
    if(is_inherit) refresh_children_style(obj);
    lv_obj_refresh_ext_draw_size(obj);
    lv_obj_invalidate(obj);
}

// Refreshes obj once if any of its slots holds the style, or, when style is NULL, if it has any
// slot at all. It then recurses into every child whether or not obj matched.
static void report_style_change_in(lv_obj_t* obj, lv_style_t* style)
{
    for(uint32_t i = 0; i < obj->style_cnt; i++) {
        if(style == NULL || obj->styles[i].style == style) {
            lv_obj_refresh_style(obj, LV_PART_ANY, LV_STYLE_PROP_ANY);
            break;
        }
    }
    uint32_t n = lv_obj_get_child_count(obj);
    for(uint32_t i = 0; i < n; i++) report_style_change_in(obj->spec_attr->children[i], style);
}

// Walks every display and, on each, every screen plus the top, system and bottom layers, so every
// object tree that can hold the style is visited.
void lv_obj_report_style_change(lv_style_t* style)
{
    for(lv_display_t* d = lv_display_get_next(NULL); d; d = lv_display_get_next(d)) {
        for(uint32_t i = 0; i < d->screen_cnt; i++) report_style_change_in(d->screens[i], style);
        if(d->top_layer) report_style_change_in(d->top_layer, style);
        if(d->sys_layer) report_style_change_in(d->sys_layer, style);
        if(d->bottom_layer) report_style_change_in(d->bottom_layer, style);
    }
}

/*--------------------------------------------------------------------------
 * Generated accessors
 *------------------------------------------------------------------------*/
#define LV_OBJ_ASSIGN_num(v, value) v.num = (int32_t)(value)
// The field argument selects which member of lv_style_value_t the generated accessors read and
// write.
#define LV_OBJ_ASSIGN_ptr(v, value) v.ptr = (const void*)(value)
#define LV_OBJ_ASSIGN_color(v, value) v.color = (value)
#define LV_OBJ_GET_num(type, v) (type)(v.num)
#define LV_OBJ_GET_ptr(type, v) (type)(v.ptr)
#define LV_OBJ_GET_color(type, v) (v.color)

// For each property, the list yields a setter and a getter. The setter stores into the object's
// local style for the selector; the getter resolves through lv_obj_get_style_prop. The value is
// zeroed first so union bytes not covered by the field are defined.
#define LV_OBJ_STYLE_ACCESS_DEF(name, ID, type, field, flags, def)                               \
    void lv_obj_set_style_##name(lv_obj_t* obj, type value, lv_style_selector_t selector)       \
    {                                                                                           \
        lv_style_value_t v;                                                                     \
        lv_memzero(&v, sizeof(v));                                                              \
        LV_OBJ_ASSIGN_##field(v, value);                                                        \
        lv_obj_set_local_style_prop(obj, LV_STYLE_##ID, v, selector);                           \
    }                                                                                           \
    type lv_obj_get_style_##name(const lv_obj_t* obj, lv_part_t part)                           \
    {                                                                                           \
        lv_style_value_t v = lv_obj_get_style_prop(obj, part, LV_STYLE_##ID);                   \
        return LV_OBJ_GET_##field(type, v);                                                     \
    }
// Expands LV_OBJ_STYLE_ACCESS_DEF once for every entry of LV_STYLE_PROP_LIST.
LV_STYLE_PROP_LIST(LV_OBJ_STYLE_ACCESS_DEF)

void lv_obj_set_style_pad_all(lv_obj_t* obj, int32_t value, lv_style_selector_t selector)
{
    // Four separate local writes, each triggering its own refresh.
    lv_obj_set_style_pad_left(obj, value, selector);
    lv_obj_set_style_pad_right(obj, value, selector);
    lv_obj_set_style_pad_top(obj, value, selector);
    lv_obj_set_style_pad_bottom(obj, value, selector);
}

void lv_obj_set_style_pad_hor(lv_obj_t* obj, int32_t value, lv_style_selector_t selector)
{
    lv_obj_set_style_pad_left(obj, value, selector);
    lv_obj_set_style_pad_right(obj, value, selector);
}

void lv_obj_set_style_pad_ver(lv_obj_t* obj, int32_t value, lv_style_selector_t selector)
{
    lv_obj_set_style_pad_top(obj, value, selector);
    lv_obj_set_style_pad_bottom(obj, value, selector);
}

void lv_obj_set_style_pad_gap(lv_obj_t* obj, int32_t value, lv_style_selector_t selector)
{
    // Sets both the row gap and the column gap.
    lv_obj_set_style_pad_row(obj, value, selector);
    lv_obj_set_style_pad_column(obj, value, selector);
}

void lv_obj_set_style_margin_all(lv_obj_t* obj, int32_t value, lv_style_selector_t selector)
{
    lv_obj_set_style_margin_left(obj, value, selector);
    lv_obj_set_style_margin_right(obj, value, selector);
    lv_obj_set_style_margin_top(obj, value, selector);
    lv_obj_set_style_margin_bottom(obj, value, selector);
}

void lv_obj_set_style_margin_hor(lv_obj_t* obj, int32_t value, lv_style_selector_t selector)
{
    lv_obj_set_style_margin_left(obj, value, selector);
    lv_obj_set_style_margin_right(obj, value, selector);
}

void lv_obj_set_style_margin_ver(lv_obj_t* obj, int32_t value, lv_style_selector_t selector)
{
    lv_obj_set_style_margin_top(obj, value, selector);
    lv_obj_set_style_margin_bottom(obj, value, selector);
}

void lv_obj_set_style_size(lv_obj_t* obj, int32_t width, int32_t height, lv_style_selector_t selector)
{
    // Sets width and height as two local properties with the same selector.
    lv_obj_set_style_width(obj, width, selector);
    lv_obj_set_style_height(obj, height, selector);
}

int32_t lv_obj_get_style_space_left(const lv_obj_t* obj, lv_part_t part)
{
    // Space is the padding plus the border width, but only when the border is drawn on that side.
    // Pad 10 with a 2-pixel border including LEFT gives 12; without LEFT it gives 10.
    int32_t pad = lv_obj_get_style_pad_left(obj, part);
    lv_border_side_t side = lv_obj_get_style_border_side(obj, part);
    return pad + ((side & LV_BORDER_SIDE_LEFT) ? lv_obj_get_style_border_width(obj, part) : 0);
}

int32_t lv_obj_get_style_space_right(const lv_obj_t* obj, lv_part_t part)
{
    int32_t pad = lv_obj_get_style_pad_right(obj, part);
    lv_border_side_t side = lv_obj_get_style_border_side(obj, part);
    return pad + ((side & LV_BORDER_SIDE_RIGHT) ? lv_obj_get_style_border_width(obj, part) : 0);
}

int32_t lv_obj_get_style_space_top(const lv_obj_t* obj, lv_part_t part)
{
    int32_t pad = lv_obj_get_style_pad_top(obj, part);
    lv_border_side_t side = lv_obj_get_style_border_side(obj, part);
    return pad + ((side & LV_BORDER_SIDE_TOP) ? lv_obj_get_style_border_width(obj, part) : 0);
}

int32_t lv_obj_get_style_space_bottom(const lv_obj_t* obj, lv_part_t part)
{
    int32_t pad = lv_obj_get_style_pad_bottom(obj, part);
    lv_border_side_t side = lv_obj_get_style_border_side(obj, part);
    return pad + ((side & LV_BORDER_SIDE_BOTTOM) ? lv_obj_get_style_border_width(obj, part) : 0);
}

/*--------------------------------------------------------------------------
 * Draw descriptors from styles
 *------------------------------------------------------------------------*/
/* The main part's blend mode applies to the object with its children, through
 * a simple layer (lv_obj_redraw); the other parts blend on their own. */
static lv_blend_mode_t part_blend_mode(lv_obj_t* obj, lv_part_t part)
{
    return part == LV_PART_MAIN ? LV_BLEND_MODE_NORMAL : lv_obj_get_style_blend_mode(obj, part);
}

static void init_base(lv_draw_dsc_base_t* base, lv_obj_t* obj, lv_part_t part)
{
    // Records which object and part a descriptor came from.
    base->obj = obj;
    base->part = part;
}

void lv_obj_init_draw_rect_dsc(lv_obj_t* obj, lv_part_t part, lv_draw_rect_dsc_t* dsc)
{
    // This opacity combines the part with every ancestor, and every fill opacity below is mixed
    // with it.
    lv_opa_t opa = lv_obj_get_style_opa_recursive(obj, part);
    init_base(&dsc->base, obj, part);
    dsc->radius = lv_obj_get_style_radius(obj, part);
    dsc->blend_mode = part_blend_mode(obj, part);
    // A fully transparent part returns with every opacity cleared; the remaining fields keep
    // whatever the caller initialised.
    if(opa <= LV_OPA_MIN) {
        dsc->bg_opa = LV_OPA_TRANSP;
        dsc->border_opa = LV_OPA_TRANSP;
        dsc->bg_image_opa = LV_OPA_TRANSP;
        dsc->outline_opa = LV_OPA_TRANSP;
        dsc->shadow_opa = LV_OPA_TRANSP;
        return;
    }
    lv_opa_t bg_opa = lv_obj_get_style_bg_opa(obj, part);
    dsc->bg_opa = lv_opa_mix(bg_opa, opa);
    if(dsc->bg_opa > LV_OPA_MIN) {
        dsc->bg_color = lv_obj_get_style_bg_color(obj, part);
        const lv_grad_dsc_t* grad = lv_obj_get_style_bg_grad(obj, part);
        // A gradient descriptor from the style takes precedence. Otherwise a two-stop gradient is
        // built from the simple properties, with the stops clamped to 0..255.
        if(grad && grad->dir != LV_GRAD_DIR_NONE) {
            dsc->bg_grad = *grad;
        }
        else {
            lv_grad_dir_t dir = lv_obj_get_style_bg_grad_dir(obj, part);
            dsc->bg_grad.dir = dir;
            if(dir != LV_GRAD_DIR_NONE) {
                dsc->bg_grad.stops_count = 2;
                dsc->bg_grad.stops[0].color = dsc->bg_color;
                dsc->bg_grad.stops[0].opa = lv_obj_get_style_bg_main_opa(obj, part);
                dsc->bg_grad.stops[0].frac = (uint8_t)LV_CLAMP(0, lv_obj_get_style_bg_main_stop(obj, part), 255);
                dsc->bg_grad.stops[1].color = lv_obj_get_style_bg_grad_color(obj, part);
                dsc->bg_grad.stops[1].opa = lv_obj_get_style_bg_grad_opa(obj, part);
                dsc->bg_grad.stops[1].frac = (uint8_t)LV_CLAMP(0, lv_obj_get_style_bg_grad_stop(obj, part), 255);
            }
        }
    }
    dsc->border_width = lv_obj_get_style_border_width(obj, part);
    // Border and outline fields are filled only when their width is non-zero; otherwise their
    // opacity stays as initialised.
    if(dsc->border_width) {
        dsc->border_opa = lv_opa_mix(lv_obj_get_style_border_opa(obj, part), opa);
        dsc->border_color = lv_obj_get_style_border_color(obj, part);
        dsc->border_side = lv_obj_get_style_border_side(obj, part);
        dsc->border_post = lv_obj_get_style_border_post(obj, part);
    }
    dsc->outline_width = lv_obj_get_style_outline_width(obj, part);
    if(dsc->outline_width) {
        dsc->outline_opa = lv_opa_mix(lv_obj_get_style_outline_opa(obj, part), opa);
        dsc->outline_color = lv_obj_get_style_outline_color(obj, part);
        dsc->outline_pad = lv_obj_get_style_outline_pad(obj, part);
    }
    // Image fields are read only when a background image is set.
    dsc->bg_image_src = lv_obj_get_style_bg_image_src(obj, part);
    if(dsc->bg_image_src) {
        dsc->bg_image_opa = lv_opa_mix(lv_obj_get_style_bg_image_opa(obj, part), opa);
        dsc->bg_image_recolor = lv_obj_get_style_bg_image_recolor(obj, part);
        dsc->bg_image_recolor_opa = lv_obj_get_style_bg_image_recolor_opa(obj, part);
        dsc->bg_image_tiled = lv_obj_get_style_bg_image_tiled(obj, part);
    }
}

void lv_obj_init_draw_label_dsc(lv_obj_t* obj, lv_part_t part, lv_draw_label_dsc_t* dsc)
{
    init_base(&dsc->base, obj, part);
    // Text opacity is mixed with the recursive opacity. When the result is transparent, the rest
    // is left as initialised. The base direction is always left to right.
    dsc->opa = lv_opa_mix(lv_obj_get_style_text_opa(obj, part), lv_obj_get_style_opa_recursive(obj, part));
    if(dsc->opa <= LV_OPA_MIN) return;
    dsc->color = lv_obj_get_style_text_color(obj, part);
    dsc->letter_space = lv_obj_get_style_text_letter_space(obj, part);
    dsc->line_space = lv_obj_get_style_text_line_space(obj, part);
    dsc->decor = lv_obj_get_style_text_decor(obj, part);
    dsc->blend_mode = part_blend_mode(obj, part);
    dsc->font = lv_obj_get_style_text_font(obj, part);
    dsc->align = lv_obj_get_style_text_align(obj, part);
    dsc->bidi_dir = LV_BASE_DIR_LTR;
}

void lv_obj_init_draw_image_dsc(lv_obj_t* obj, lv_part_t part, lv_draw_image_dsc_t* dsc)
{
    init_base(&dsc->base, obj, part);
    dsc->opa = lv_opa_mix(lv_obj_get_style_image_opa(obj, part), lv_obj_get_style_opa_recursive(obj, part));
    if(dsc->opa <= LV_OPA_MIN) return;
    // Recolor opacity and colour come straight from the style, without mixing with the object's
    // opacity.
    dsc->recolor_opa = lv_obj_get_style_image_recolor_opa(obj, part);
    /* also the colour of alpha-only images */
    dsc->recolor = lv_obj_get_style_image_recolor(obj, part);
    dsc->blend_mode = part_blend_mode(obj, part);
}

int32_t lv_obj_calculate_ext_draw_size(lv_obj_t* obj, lv_part_t part)
{
    // Only the outline reaches outside the object here: width 3 with pad 2 gives 5.
    int32_t s = 0;
    int32_t ow = lv_obj_get_style_outline_width(obj, part);
    if(ow) s = LV_MAX(s, ow + lv_obj_get_style_outline_pad(obj, part));
    return s;
}

void lv_obj_refresh_ext_draw_size(lv_obj_t* obj)
{
    int32_t s = lv_obj_calculate_ext_draw_size(obj, LV_PART_MAIN);
    // Handlers may enlarge s through the event parameter before it is stored.
    lv_obj_send_event(obj, LV_EVENT_REFR_EXT_DRAW_SIZE, &s);
    // Special attributes are allocated only for a non-zero size or when they already exist, so a
    // zero size never forces an allocation.
    if(s || obj->spec_attr) {
        lv_obj_allocate_spec_attr(obj);
        obj->spec_attr->ext_draw_size = s;
    }
}
