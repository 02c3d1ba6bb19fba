/* Bar. */
#include "lv_bar.h"

#include "../../misc/lv_anim.h"

#define MY_CLASS (&lv_bar_class)

static void lv_bar_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj);
static void lv_bar_event(const lv_obj_class_t* class_p, lv_event_t* e);

// Because the bar is not theme-inheritable, theme callbacks see only the bar class and never the
// base object class.
const lv_obj_class_t lv_bar_class = {
    .base_class = &lv_obj_class,
    .constructor_cb = lv_bar_constructor,
    .destructor_cb = NULL,
    .event_cb = lv_bar_event,
    .user_data = NULL,
    .name = "bar",
    .width_def = LV_DPI_DEF * 2,
    .height_def = LV_DPI_DEF / 10,
    .editable = LV_OBJ_CLASS_EDITABLE_INHERIT,
    .group_def = LV_OBJ_CLASS_GROUP_DEF_INHERIT,
    .instance_size = sizeof(lv_bar_t),
    .theme_inheritable = LV_OBJ_CLASS_THEME_INHERITABLE_FALSE,
};

lv_obj_t* lv_bar_create(lv_obj_t* parent)
{
    // Creation has two steps: allocate the object as this class, then run the init that calls the
    // constructors.
    lv_obj_t* obj = lv_obj_class_create_obj(MY_CLASS, parent);
    lv_obj_class_init_obj(obj);
    return obj;
}

static void lv_bar_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj)
{
    LV_UNUSED(class_p);
    lv_bar_t* bar = (lv_bar_t*)obj;
    // A new bar covers the range 0 to 100 and starts empty at 0 in normal mode.
    bar->min_value = 0;
    bar->max_value = 100;
    bar->start_value = 0;
    bar->cur_value = 0;
    bar->mode = LV_BAR_MODE_NORMAL;
    lv_obj_remove_flag(obj, LV_OBJ_FLAG_CHECKABLE);
    lv_obj_remove_flag(obj, LV_OBJ_FLAG_SCROLL_ON_FOCUS);
    lv_obj_remove_flag(obj, LV_OBJ_FLAG_SCROLLABLE);
}

// This callback writes the animated value and redraws; its address also identifies the bar's value
// animation for lv_anim_get and lv_anim_delete.
static void value_anim(void* obj, int32_t v)
{
    ((lv_bar_t*)obj)->cur_value = v;
    lv_obj_invalidate((lv_obj_t*)obj);
}

static void start_anim(void* obj, int32_t v)
{
    ((lv_bar_t*)obj)->start_value = v;
    lv_obj_invalidate((lv_obj_t*)obj);
}

static void animate(lv_obj_t* obj, int32_t from, int32_t to, lv_anim_exec_xcb_t cb)
{
    lv_anim_t a;
    lv_anim_init(&a);
    lv_anim_set_var(&a, obj);
    lv_anim_set_values(&a, from, to);
    lv_anim_set_exec_cb(&a, cb);
    // The duration comes from the main part's anim_duration style.
    lv_anim_set_duration(&a, lv_obj_get_style_anim_duration(obj, LV_PART_MAIN));
    lv_anim_start(&a);
}

void lv_bar_set_value(lv_obj_t* obj, int32_t value, lv_anim_enable_t anim)
{
    lv_bar_t* bar = (lv_bar_t*)obj;
    value = LV_CLAMP(bar->min_value, value, bar->max_value);
    // In range mode a value below the start pulls the start down, which keeps start_value at or
    // below cur_value.
    if(bar->mode == LV_BAR_MODE_RANGE && value < bar->start_value) bar->start_value = value;
    // The call returns early only when the value is unchanged and no value animation is running,
    // so a running animation heading elsewhere is still replaced or stopped.
    if(bar->cur_value == value && !lv_anim_get(obj, value_anim)) return;
    if(anim == LV_ANIM_ON && lv_obj_get_style_anim_duration(obj, LV_PART_MAIN) > 0) {
        // The animation starts from the value currently shown, which may be partway through an
        // earlier animation.
        animate(obj, bar->cur_value, value, value_anim);
    }
    else {
        // A running value animation is removed so it cannot overwrite the value set here on a
        // later step.
        lv_anim_delete(obj, value_anim);
        bar->cur_value = value;
    }
    lv_obj_invalidate(obj);
}

void lv_bar_set_start_value(lv_obj_t* obj, int32_t start_value, lv_anim_enable_t anim)
{
    lv_bar_t* bar = (lv_bar_t*)obj;
    // The start value only applies in range mode; it is clamped into the range and then capped at
    // cur_value.
    if(bar->mode != LV_BAR_MODE_RANGE) return;
    start_value = LV_CLAMP(bar->min_value, start_value, bar->max_value);
    if(start_value > bar->cur_value) start_value = bar->cur_value;
    if(anim == LV_ANIM_ON && lv_obj_get_style_anim_duration(obj, LV_PART_MAIN) > 0) {
        animate(obj, bar->start_value, start_value, start_anim);
    }
    else {
        bar->start_value = start_value;
    }
    lv_obj_invalidate(obj);
}

void lv_bar_set_range(lv_obj_t* obj, int32_t min, int32_t max)
{
    lv_bar_t* bar = (lv_bar_t*)obj;
    // Reversed bounds are swapped, so (100, 0) becomes 0 to 100; the current and start values are
    // then clamped into the new range.
    if(min > max) {
        int32_t t = min;
        min = max;
        max = t;
    }
    bar->min_value = min;
    bar->max_value = max;
    bar->cur_value = LV_CLAMP(min, bar->cur_value, max);
    bar->start_value = LV_CLAMP(min, bar->start_value, max);
    lv_obj_invalidate(obj);
}

void lv_bar_set_mode(lv_obj_t* obj, lv_bar_mode_t mode)
{
    lv_bar_t* bar = (lv_bar_t*)obj;
    bar->mode = mode;
    // Leaving range mode resets the start to the minimum, which matches what
    // lv_bar_get_start_value reports outside range mode.
    if(mode != LV_BAR_MODE_RANGE) bar->start_value = bar->min_value;
    lv_obj_invalidate(obj);
}

void lv_bar_set_orientation(lv_obj_t* obj, lv_bar_orientation_t orientation)
{
    ((lv_bar_t*)obj)->orientation = orientation;
    lv_obj_invalidate(obj);
}

int32_t lv_bar_get_value(const lv_obj_t* obj)
{
    return ((const lv_bar_t*)obj)->cur_value;
}

int32_t lv_bar_get_start_value(const lv_obj_t* obj)
{
    const lv_bar_t* bar = (const lv_bar_t*)obj;
    return bar->mode == LV_BAR_MODE_RANGE ? bar->start_value : bar->min_value;
}

int32_t lv_bar_get_min_value(const lv_obj_t* obj)
{
    return ((const lv_bar_t*)obj)->min_value;
}

int32_t lv_bar_get_max_value(const lv_obj_t* obj)
{
    return ((const lv_bar_t*)obj)->max_value;
}

lv_bar_mode_t lv_bar_get_mode(lv_obj_t* obj)
{
    return ((lv_bar_t*)obj)->mode;
}

lv_bar_orientation_t lv_bar_get_orientation(lv_obj_t* obj)
{
    return ((lv_bar_t*)obj)->orientation;
}

bool lv_bar_is_symmetrical(lv_obj_t* obj)
{
    lv_bar_t* bar = (lv_bar_t*)obj;
    // Symmetrical filling applies only when the range spans zero; otherwise the bar fills from the
    // minimum.
    return bar->mode == LV_BAR_MODE_SYMMETRICAL && bar->min_value < 0 && bar->max_value > 0;
}

/* the indicator: the part of the content area that the value covers */
static bool indicator_area(lv_obj_t* obj, lv_area_t* out)
{
    lv_bar_t* bar = (lv_bar_t*)obj;
    lv_area_t a;
    lv_obj_get_content_coords(obj, &a);
    // An empty range, where min equals max, draws no indicator and avoids dividing by zero below.
    int32_t range = bar->max_value - bar->min_value;
    if(range <= 0) return false;
    bool hor;
    // In automatic orientation the bar is horizontal when its content is at least as wide as it is
    // tall.
    if(bar->orientation == LV_BAR_ORIENTATION_AUTO) hor = lv_area_get_width(&a) >= lv_area_get_height(&a);
    else hor = bar->orientation == LV_BAR_ORIENTATION_HORIZONTAL;
    int32_t len = hor ? lv_area_get_width(&a) : lv_area_get_height(&a);
    int32_t start = bar->min_value;
    if(bar->mode == LV_BAR_MODE_RANGE) start = bar->start_value;
    else if(lv_bar_is_symmetrical(obj)) start = 0;
    // The indicator spans from the start value to the current value in either order. For example,
    // a symmetrical bar from -50 to 50 with value -20 and a content width of 200 has v0 -20 and v1
    // 0, giving p0 60 and p1 100.
    int32_t v0 = LV_MIN(start, bar->cur_value);
    int32_t v1 = LV_MAX(start, bar->cur_value);
    // The product is computed in 64 bits so that a large value offset times the length cannot
    // overflow.
    int32_t p0 = (int32_t)((int64_t)(v0 - bar->min_value) * len / range);
    int32_t p1 = (int32_t)((int64_t)(v1 - bar->min_value) * len / range);
    // A span that rounds to zero pixels draws nothing.
    if(p1 <= p0) return false;
    *out = a;
    if(hor) {
        out->x1 = a.x1 + p0;
        out->x2 = a.x1 + p1 - 1;
    }
    else {
        /* vertical bars fill from the bottom */
        out->y2 = a.y2 - p0;
        // Pixel offsets are measured up from the bottom edge, so p1 gives the top row.
        out->y1 = a.y2 - p1 + 1;
    }
    return true;
}

static void lv_bar_event(const lv_obj_class_t* class_p, lv_event_t* e)
{
    LV_UNUSED(class_p);
    // The base class handles the event first; any result other than OK means the object must not
    // be touched any further.
    if(lv_obj_event_base(MY_CLASS, e) != LV_RESULT_OK) return;
    lv_obj_t* obj = lv_event_get_current_target_obj(e);
    if(lv_event_get_code(e) != LV_EVENT_DRAW_MAIN) return;
    lv_bar_t* bar = (lv_bar_t*)obj;
    lv_area_t indic;
    if(!indicator_area(obj, &indic)) {
        // An empty area, with its second corner before the first, records that no indicator is
        // drawn.
        lv_area_set(&bar->indic_area, 0, 0, -1, -1);
        return;
    }
    bar->indic_area = indic;
    lv_draw_rect_dsc_t dsc;
    lv_draw_rect_dsc_init(&dsc);
    // The indicator takes its look from the indicator part's styles.
    lv_obj_init_draw_rect_dsc(obj, LV_PART_INDICATOR, &dsc);
    lv_draw_rect(lv_event_get_layer(e), &dsc, &indic);
}
