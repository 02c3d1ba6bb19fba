/* Styles: a small array of (property, value) pairs per style. */
#include "lv_style.h"

#include "../stdlib/lv_mem.h"
#include "lv_assert.h"

// Flags of the built-in properties, in LV_STYLE_PROP_LIST order after a leading 0.
// lv_style_prop_has_flag indexes this table directly by property ID.
static const uint8_t prop_flags[LV_STYLE_LAST_BUILT_IN_PROP] = {
    0,
#define LV_STYLE_PROP_FLAGS(name, ID, type, field, flags, def) flags,
    LV_STYLE_PROP_LIST(LV_STYLE_PROP_FLAGS)
#undef LV_STYLE_PROP_FLAGS
};

void lv_style_init(lv_style_t* style)
{
#if LV_USE_ASSERT_STYLE
    // Re-initialising a style that still holds properties loses its props array without freeing
    // it, hence the warning.
    if(style->sentinel == LV_STYLE_SENTINEL_VALUE && style->prop_cnt > 0) {
        LV_LOG_WARN("Style might be already inited. (Potential memory leak)");
    }
#endif
    lv_memzero(style, sizeof(lv_style_t));
#if LV_USE_ASSERT_STYLE
    style->sentinel = LV_STYLE_SENTINEL_VALUE;
#endif
}

void lv_style_reset(lv_style_t* style)
{
    LV_ASSERT_STYLE(style);
    // props is freed only when properties exist; an empty style is left with NULL props.
    if(style->prop_cnt) lv_free(style->props);
    style->props = NULL;
    style->prop_cnt = 0;
}

void lv_style_copy(lv_style_t* dst, const lv_style_t* src)
{
    LV_ASSERT_STYLE(src);
    // dst is emptied first, then each property is added one at a time, growing dst by one element
    // per property.
    lv_style_reset(dst);
    for(uint8_t i = 0; i < src->prop_cnt; i++) lv_style_set_prop(dst, src->props[i].prop, src->props[i].value);
}

void lv_style_set_prop(lv_style_t* style, lv_style_prop_t prop, lv_style_value_t value)
{
    LV_ASSERT_STYLE(style);
    LV_ASSERT(prop != LV_STYLE_PROP_INV);
    // An existing property is updated in place, so a property appears at most once and keeps its
    // position.
    for(uint8_t i = 0; i < style->prop_cnt; i++) {
        if(style->props[i].prop == prop) {
            style->props[i].value = value;
            return;
        }
    }
    // At most 255 properties fit in one style.
    LV_ASSERT_MSG(style->prop_cnt < 255, "too many properties in one style");
    // NULL is passed for an empty style, so realloc acts as a fresh allocation. On failure the
    // style is left as it was and the new value is not stored.
    lv_style_const_prop_t* p = (lv_style_const_prop_t*)lv_realloc(
        style->prop_cnt ? style->props : NULL, sizeof(lv_style_const_prop_t) * (style->prop_cnt + 1u));
    LV_ASSERT_MALLOC(p);
    if(p == NULL) return;
    style->props = p;
    style->props[style->prop_cnt].prop = prop;
    style->props[style->prop_cnt].value = value;
    style->prop_cnt++;
}

lv_style_res_t lv_style_get_prop(const lv_style_t* style, lv_style_prop_t prop, lv_style_value_t* value)
{
    LV_ASSERT_STYLE(style);
    // Returns the value of the first match; value is left untouched when nothing matches.
    for(uint8_t i = 0; i < style->prop_cnt; i++) {
        if(style->props[i].prop == prop) {
            *value = style->props[i].value;
            return LV_STYLE_RES_FOUND;
        }
    }
    return LV_STYLE_RES_NOT_FOUND;
}

bool lv_style_remove_prop(lv_style_t* style, lv_style_prop_t prop)
{
    LV_ASSERT_STYLE(style);
    for(uint8_t i = 0; i < style->prop_cnt; i++) {
        if(style->props[i].prop != prop) continue;
        // Removing the only property frees the array through lv_style_reset. Otherwise later
        // entries shift down one place, keeping their order, and the array keeps its allocated
        // size.
        if(style->prop_cnt == 1) {
            lv_style_reset(style);
            return true;
        }
        for(uint8_t j = i; j + 1 < style->prop_cnt; j++) style->props[j] = style->props[j + 1];
        style->prop_cnt--;
        return true;
    }
    return false;
}

bool lv_style_is_empty(const lv_style_t* style)
{
    LV_ASSERT_STYLE(style);
    return style->prop_cnt == 0;
}

lv_style_value_t lv_style_prop_get_default(lv_style_prop_t prop)
{
    lv_style_value_t v;
    v.ptr = NULL;
    v.num = 0;
    // Each X-macro entry adds a case that picks the default by value kind: num casts def, color
    // converts def with lv_color_hex, and ptr is always NULL whatever def says. Unknown IDs return
    // the zeroed value.
    switch(prop) {
#define LV_STYLE_PROP_DEFAULT(name, ID, type, field, flags, def) \
    case LV_STYLE_##ID: LV_STYLE_DEFAULT_##field(v, def); break;
#define LV_STYLE_DEFAULT_num(v, def) v.num = (int32_t)(def)
#define LV_STYLE_DEFAULT_ptr(v, def) v.ptr = NULL
#define LV_STYLE_DEFAULT_color(v, def) v.color = lv_color_hex(def)
        LV_STYLE_PROP_LIST(LV_STYLE_PROP_DEFAULT)
    default: break;
    }
    return v;
}

uint8_t lv_style_prop_has_flag(lv_style_prop_t prop, uint8_t flag)
{
    // IDs past the built-in range have no table entry and are treated as needing a layout update,
    // so only that flag is reported for them.
    if(prop >= LV_STYLE_LAST_BUILT_IN_PROP) return flag & LV_STYLE_PROP_FLAG_LAYOUT_UPDATE;
    return prop_flags[prop] & flag;
}

// Expands to one lv_style_set_<name> per list entry. The value is zeroed first so bytes outside
// the assigned member are 0, then it is stored with lv_style_set_prop.
#define LV_STYLE_SETTER_DEF(name, ID, type, field, flags, def)       \
    void lv_style_set_##name(lv_style_t* style, type value)          \
    {                                                                \
        lv_style_value_t v;                                          \
        lv_memzero(&v, sizeof(v));                                   \
        LV_STYLE_ASSIGN_##field(v, value);                           \
        lv_style_set_prop(style, LV_STYLE_##ID, v);                  \
    }
#define LV_STYLE_ASSIGN_num(v, value) v.num = (int32_t)(value)
#define LV_STYLE_ASSIGN_ptr(v, value) v.ptr = (const void*)(value)
#define LV_STYLE_ASSIGN_color(v, value) v.color = (value)
LV_STYLE_PROP_LIST(LV_STYLE_SETTER_DEF)

void lv_style_set_size(lv_style_t* style, int32_t width, int32_t height)
{
    // The shorthand setters call the single-property setters, so each side or axis becomes its own
    // entry in the style.
    lv_style_set_width(style, width);
    lv_style_set_height(style, height);
}

void lv_style_set_pad_all(lv_style_t* style, int32_t value)
{
    lv_style_set_pad_left(style, value);
    lv_style_set_pad_right(style, value);
    lv_style_set_pad_top(style, value);
    lv_style_set_pad_bottom(style, value);
}

void lv_style_set_pad_hor(lv_style_t* style, int32_t value)
{
    lv_style_set_pad_left(style, value);
    lv_style_set_pad_right(style, value);
}

void lv_style_set_pad_ver(lv_style_t* style, int32_t value)
{
    lv_style_set_pad_top(style, value);
    lv_style_set_pad_bottom(style, value);
}

void lv_style_set_pad_gap(lv_style_t* style, int32_t value)
{
    lv_style_set_pad_row(style, value);
    lv_style_set_pad_column(style, value);
}

void lv_style_set_margin_all(lv_style_t* style, int32_t value)
{
    lv_style_set_margin_left(style, value);
    lv_style_set_margin_right(style, value);
    lv_style_set_margin_top(style, value);
    lv_style_set_margin_bottom(style, value);
}

void lv_style_set_margin_hor(lv_style_t* style, int32_t value)
{
    lv_style_set_margin_left(style, value);
    lv_style_set_margin_right(style, value);
}

void lv_style_set_margin_ver(lv_style_t* style, int32_t value)
{
    lv_style_set_margin_top(style, value);
    lv_style_set_margin_bottom(style, value);
}

void lv_grad_init_stops(lv_grad_dsc_t* grad, const lv_color_t colors[], const lv_opa_t opa[],
                        const uint8_t fracs[], int num_stops)
{
    // A missing opa array gives LV_OPA_COVER. A missing fracs array spreads the stops evenly over
    // 0..255: three stops get 0, 127 and 255, and a single stop gets 0.
    LV_ASSERT(num_stops <= LV_GRADIENT_MAX_STOPS);
    grad->stops_count = (uint8_t)num_stops;
    for(int i = 0; i < num_stops; i++) {
        grad->stops[i].color = colors[i];
        grad->stops[i].opa = opa ? opa[i] : LV_OPA_COVER;
        grad->stops[i].frac = fracs ? fracs[i] : (uint8_t)(num_stops > 1 ? 255 * i / (num_stops - 1) : 0);
    }
}

void lv_grad_horizontal_init(lv_grad_dsc_t* dsc)
{
    // Only the direction is set; the stops are filled in by lv_grad_init_stops.
    dsc->dir = LV_GRAD_DIR_HOR;
}

void lv_grad_vertical_init(lv_grad_dsc_t* dsc)
{
    dsc->dir = LV_GRAD_DIR_VER;
}
