/**
 * @file lv_obj.h
 * The base object: class system, tree, flags and states, styles on objects,
 * events, position and size, scrolling.
 */
#ifndef LV_OBJ_H
#define LV_OBJ_H

#include "../draw/lv_draw.h"
#include "../misc/lv_area.h"
#include "../misc/lv_anim.h"
#include "../misc/lv_assert.h"
#include "../misc/lv_color.h"
#include "../misc/lv_event.h"
#include "../misc/lv_style.h"
#include "../misc/lv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/*--------------------------------------------------------------------------
 * States, parts, flags
 *------------------------------------------------------------------------*/
/* states (values combine with parts into style selectors) */
#define LV_STATE_DEFAULT ((lv_state_t)0x0000)
#define LV_STATE_CHECKED ((lv_state_t)0x0001)
#define LV_STATE_FOCUSED ((lv_state_t)0x0002)
#define LV_STATE_FOCUS_KEY ((lv_state_t)0x0004)
#define LV_STATE_EDITED ((lv_state_t)0x0008)
#define LV_STATE_HOVERED ((lv_state_t)0x0010)
#define LV_STATE_PRESSED ((lv_state_t)0x0020)
#define LV_STATE_SCROLLED ((lv_state_t)0x0040)
#define LV_STATE_DISABLED ((lv_state_t)0x0080)
#define LV_STATE_USER_1 ((lv_state_t)0x1000)
#define LV_STATE_USER_2 ((lv_state_t)0x2000)
#define LV_STATE_USER_3 ((lv_state_t)0x4000)
#define LV_STATE_USER_4 ((lv_state_t)0x8000)
#define LV_STATE_ANY ((lv_state_t)0xFFFF)

/* parts */
#define LV_PART_MAIN ((uint32_t)0x000000)
#define LV_PART_SCROLLBAR ((uint32_t)0x010000)
#define LV_PART_INDICATOR ((uint32_t)0x020000)
#define LV_PART_KNOB ((uint32_t)0x030000)
#define LV_PART_SELECTED ((uint32_t)0x040000)
#define LV_PART_ITEMS ((uint32_t)0x050000)
#define LV_PART_CURSOR ((uint32_t)0x060000)
#define LV_PART_CUSTOM_FIRST ((uint32_t)0x080000)
#define LV_PART_ANY ((uint32_t)0x0F0000)

typedef uint32_t lv_obj_flag_t;
enum {
    LV_OBJ_FLAG_HIDDEN = (1L << 0),
    LV_OBJ_FLAG_CLICKABLE = (1L << 1),
    LV_OBJ_FLAG_CLICK_FOCUSABLE = (1L << 2),
    LV_OBJ_FLAG_CHECKABLE = (1L << 3),
    LV_OBJ_FLAG_SCROLLABLE = (1L << 4),
    LV_OBJ_FLAG_SCROLL_ELASTIC = (1L << 5),
    LV_OBJ_FLAG_SCROLL_MOMENTUM = (1L << 6),
    LV_OBJ_FLAG_SCROLL_ONE = (1L << 7),
    LV_OBJ_FLAG_SCROLL_CHAIN_HOR = (1L << 8),
    LV_OBJ_FLAG_SCROLL_CHAIN_VER = (1L << 9),
    LV_OBJ_FLAG_SCROLL_CHAIN = (LV_OBJ_FLAG_SCROLL_CHAIN_HOR | LV_OBJ_FLAG_SCROLL_CHAIN_VER),
    LV_OBJ_FLAG_SCROLL_ON_FOCUS = (1L << 10),
    LV_OBJ_FLAG_SCROLL_WITH_ARROW = (1L << 11),
    LV_OBJ_FLAG_SNAPPABLE = (1L << 12),
    LV_OBJ_FLAG_PRESS_LOCK = (1L << 13),
    LV_OBJ_FLAG_EVENT_BUBBLE = (1L << 14),
    LV_OBJ_FLAG_GESTURE_BUBBLE = (1L << 15),
    LV_OBJ_FLAG_ADV_HITTEST = (1L << 16),
    LV_OBJ_FLAG_IGNORE_LAYOUT = (1L << 17),
    LV_OBJ_FLAG_FLOATING = (1L << 18),
    LV_OBJ_FLAG_SEND_DRAW_TASK_EVENTS = (1L << 19),
    LV_OBJ_FLAG_OVERFLOW_VISIBLE = (1L << 20),
    LV_OBJ_FLAG_FLEX_IN_NEW_TRACK = (1L << 21),
    LV_OBJ_FLAG_LAYOUT_1 = (1L << 23),
    LV_OBJ_FLAG_LAYOUT_2 = (1L << 24),
    LV_OBJ_FLAG_WIDGET_1 = (1L << 25),
    LV_OBJ_FLAG_WIDGET_2 = (1L << 26),
    LV_OBJ_FLAG_USER_1 = (1L << 27),
    LV_OBJ_FLAG_USER_2 = (1L << 28),
    LV_OBJ_FLAG_USER_3 = (1L << 29),
    LV_OBJ_FLAG_USER_4 = (1L << 30),
};

typedef enum {
    LV_SCROLLBAR_MODE_OFF,
    LV_SCROLLBAR_MODE_ON,
    LV_SCROLLBAR_MODE_ACTIVE,
    LV_SCROLLBAR_MODE_AUTO,
} lv_scrollbar_mode_t;

typedef enum {
    LV_SCROLL_SNAP_NONE,
    LV_SCROLL_SNAP_START,
    LV_SCROLL_SNAP_END,
    LV_SCROLL_SNAP_CENTER,
} lv_scroll_snap_t;

typedef enum {
    LV_OBJ_CLASS_EDITABLE_INHERIT,
    LV_OBJ_CLASS_EDITABLE_TRUE,
    LV_OBJ_CLASS_EDITABLE_FALSE,
} lv_obj_class_editable_t;

typedef enum {
    LV_OBJ_CLASS_GROUP_DEF_INHERIT,
    LV_OBJ_CLASS_GROUP_DEF_TRUE,
    LV_OBJ_CLASS_GROUP_DEF_FALSE,
} lv_obj_class_group_def_t;

typedef enum {
    LV_OBJ_CLASS_THEME_INHERITABLE_FALSE,
    LV_OBJ_CLASS_THEME_INHERITABLE_TRUE,
} lv_obj_class_theme_inheritable_t;

/*--------------------------------------------------------------------------
 * Classes and objects
 *------------------------------------------------------------------------*/
struct _lv_obj_class_t {
    const lv_obj_class_t* base_class;
    void (*constructor_cb)(const lv_obj_class_t* class_p, lv_obj_t* obj);
    void (*destructor_cb)(const lv_obj_class_t* class_p, lv_obj_t* obj);
    void (*event_cb)(const lv_obj_class_t* class_p, lv_event_t* e);
    void* user_data;
    const char* name;
    int32_t width_def;         /* 0: take the base class's */
    int32_t height_def;
    uint32_t editable : 2;
    uint32_t group_def : 2;
    uint32_t instance_size : 16;
    uint32_t theme_inheritable : 1;
};

/** One style of an object with its selector (part | state). */
typedef struct {
    const lv_style_t* style;
    uint32_t selector : 24;
    uint32_t is_local : 1;
    uint32_t is_trans : 1;
} lv_obj_style_t;

/** Rarely used attributes, allocated on demand. */
typedef struct {
    lv_obj_t** children;
    uint32_t child_cnt;
    lv_group_t* group_p;
    lv_event_list_t event_list;
    lv_point_t scroll;             /* current scroll offset */
    int32_t ext_click_pad;
    int32_t ext_draw_size;
    uint8_t scrollbar_mode : 2;
    uint8_t scroll_snap_x : 2;
    uint8_t scroll_snap_y : 2;
    uint8_t scroll_dir : 4;
    uint8_t layer_type : 2;
} lv_obj_spec_attr_t;

struct _lv_obj_t {
    const lv_obj_class_t* class_p;
    lv_obj_t* parent;
    lv_obj_spec_attr_t* spec_attr;
    lv_obj_style_t* styles;
    void* user_data;
    lv_area_t coords;
    lv_obj_flag_t flags;
    lv_state_t state;
    uint16_t layout_inv : 1;
    uint16_t readjust_scroll_after_layout : 1;
    uint16_t scr_layout_inv : 1;
    uint16_t skip_trans : 1;
    uint16_t style_cnt : 6;
    uint16_t h_layout : 1;       /* height set by the parent's layout */
    uint16_t w_layout : 1;       /* width set by the parent's layout */
    uint16_t is_deleting : 1;
    uint16_t style_refresh_off : 1;
    lv_display_t* disp;          /* display of the screen (screens only) */
};

extern const lv_obj_class_t lv_obj_class;

/** Create a plain object; a NULL parent creates a screen on the default display. */
lv_obj_t* lv_obj_create(lv_obj_t* parent);
/** Allocate an object of `class_p` (run lv_obj_class_init_obj next). */
lv_obj_t* lv_obj_class_create_obj(const lv_obj_class_t* class_p, lv_obj_t* parent);
/** Apply the theme, run the constructors and announce the new object. */
void lv_obj_class_init_obj(lv_obj_t* obj);
/** Delete the object and its children. */
void lv_obj_delete(lv_obj_t* obj);
/** Delete the object at the next timer run. */
void lv_obj_delete_async(lv_obj_t* obj);
/** Delete the children of the object. */
void lv_obj_clean(lv_obj_t* obj);
void lv_obj_delete_delayed(lv_obj_t* obj, uint32_t delay_ms);
bool lv_obj_is_valid(const lv_obj_t* obj);
/** Is the object of `class_p` exactly? */
bool lv_obj_check_type(const lv_obj_t* obj, const lv_obj_class_t* class_p);
/** Is the object of `class_p` or of a class derived from it? */
bool lv_obj_has_class(const lv_obj_t* obj, const lv_obj_class_t* class_p);
const lv_obj_class_t* lv_obj_get_class(const lv_obj_t* obj);
bool lv_obj_is_editable(lv_obj_t* obj);
bool lv_obj_is_group_def(lv_obj_t* obj);

void lv_obj_add_flag(lv_obj_t* obj, lv_obj_flag_t f);
void lv_obj_remove_flag(lv_obj_t* obj, lv_obj_flag_t f);
void lv_obj_update_flag(lv_obj_t* obj, lv_obj_flag_t f, bool v);
bool lv_obj_has_flag(const lv_obj_t* obj, lv_obj_flag_t f);
bool lv_obj_has_flag_any(const lv_obj_t* obj, lv_obj_flag_t f);
void lv_obj_add_state(lv_obj_t* obj, lv_state_t state);
void lv_obj_remove_state(lv_obj_t* obj, lv_state_t state);
void lv_obj_set_state(lv_obj_t* obj, lv_state_t state, bool v);
lv_state_t lv_obj_get_state(const lv_obj_t* obj);
bool lv_obj_has_state(const lv_obj_t* obj, lv_state_t state);
static inline void lv_obj_set_user_data(lv_obj_t* obj, void* user_data) { obj->user_data = user_data; }
static inline void* lv_obj_get_user_data(lv_obj_t* obj) { return obj->user_data; }
void lv_obj_allocate_spec_attr(lv_obj_t* obj);

/*--------------------------------------------------------------------------
 * Tree
 *------------------------------------------------------------------------*/
lv_obj_t* lv_obj_get_parent(const lv_obj_t* obj);
/** Child `idx` (negative: from the end), NULL when out of range. */
lv_obj_t* lv_obj_get_child(const lv_obj_t* obj, int32_t idx);
lv_obj_t* lv_obj_get_child_by_type(const lv_obj_t* obj, int32_t idx, const lv_obj_class_t* class_p);
uint32_t lv_obj_get_child_count(const lv_obj_t* obj);
uint32_t lv_obj_get_child_count_by_type(const lv_obj_t* obj, const lv_obj_class_t* class_p);
int32_t lv_obj_get_index(const lv_obj_t* obj);
lv_obj_t* lv_obj_get_sibling(const lv_obj_t* obj, int32_t idx);
void lv_obj_set_parent(lv_obj_t* obj, lv_obj_t* parent);
void lv_obj_move_to_index(lv_obj_t* obj, int32_t index);
void lv_obj_move_foreground(lv_obj_t* obj);
void lv_obj_move_background(lv_obj_t* obj);
void lv_obj_swap(lv_obj_t* obj1, lv_obj_t* obj2);
lv_obj_t* lv_obj_get_screen(const lv_obj_t* obj);
lv_display_t* lv_obj_get_display(const lv_obj_t* obj);

/*--------------------------------------------------------------------------
 * Events
 *------------------------------------------------------------------------*/
lv_result_t lv_obj_send_event(lv_obj_t* obj, lv_event_code_t event_code, void* param);
/** Run the event callback of the base class of `class_p` (NULL: of the object's own class). */
lv_result_t lv_obj_event_base(const lv_obj_class_t* class_p, lv_event_t* e);
lv_event_dsc_t* lv_obj_add_event_cb(lv_obj_t* obj, lv_event_cb_t event_cb, lv_event_code_t filter, void* user_data);
uint32_t lv_obj_get_event_count(lv_obj_t* obj);
lv_event_dsc_t* lv_obj_get_event_dsc(lv_obj_t* obj, uint32_t index);
bool lv_obj_remove_event(lv_obj_t* obj, uint32_t index);
bool lv_obj_remove_event_cb(lv_obj_t* obj, lv_event_cb_t event_cb);
bool lv_obj_remove_event_dsc(lv_obj_t* obj, lv_event_dsc_t* dsc);
uint32_t lv_obj_remove_event_cb_with_user_data(lv_obj_t* obj, lv_event_cb_t event_cb, void* user_data);
lv_obj_t* lv_event_get_target_obj(lv_event_t* e);
lv_obj_t* lv_event_get_current_target_obj(lv_event_t* e);
/** The layer of a DRAW_* event. */
lv_layer_t* lv_event_get_layer(lv_event_t* e);
/** In LV_EVENT_GET_SELF_SIZE: the point to fill with the content's own size. */
lv_point_t* lv_event_get_self_size_info(lv_event_t* e);
/** In LV_EVENT_REFR_EXT_DRAW_SIZE: grow the drawn extent to at least `size`. */
void lv_event_set_ext_draw_size(lv_event_t* e, int32_t size);
lv_area_t* lv_event_get_old_size(lv_event_t* e);
/**
 * In LV_EVENT_SCROLL_BEGIN of an animated scroll: the animation about to
 * start (a callback may change its duration or path); otherwise NULL.
 */
lv_anim_t* lv_event_get_scroll_anim(lv_event_t* e);

/*--------------------------------------------------------------------------
 * Styles on objects
 *------------------------------------------------------------------------*/
void lv_obj_add_style(lv_obj_t* obj, const lv_style_t* style, lv_style_selector_t selector);
bool lv_obj_remove_style(lv_obj_t* obj, const lv_style_t* style, lv_style_selector_t selector);
void lv_obj_remove_style_all(lv_obj_t* obj);
/** Tell every object using `style` (NULL: any) that it changed. */
void lv_obj_report_style_change(lv_style_t* style);
void lv_obj_refresh_style(lv_obj_t* obj, lv_part_t part, lv_style_prop_t prop);
void lv_obj_enable_style_refresh(bool en);
lv_style_value_t lv_obj_get_style_prop(const lv_obj_t* obj, lv_part_t part, lv_style_prop_t prop);
bool lv_obj_has_style_prop(const lv_obj_t* obj, lv_style_selector_t selector, lv_style_prop_t prop);
void lv_obj_set_local_style_prop(lv_obj_t* obj, lv_style_prop_t prop, lv_style_value_t value,
                                 lv_style_selector_t selector);
lv_style_res_t lv_obj_get_local_style_prop(lv_obj_t* obj, lv_style_prop_t prop, lv_style_value_t* value,
                                           lv_style_selector_t selector);
bool lv_obj_remove_local_style_prop(lv_obj_t* obj, lv_style_prop_t prop, lv_style_selector_t selector);
static inline lv_state_t lv_obj_style_get_selector_state(lv_style_selector_t selector)
{
    return (lv_state_t)(selector & 0xFFFF);
}
static inline lv_part_t lv_obj_style_get_selector_part(lv_style_selector_t selector)
{
    return selector & 0xFF0000;
}
/** Opacity of the object and its parents multiplied (LV_STYLE_OPA). */
lv_opa_t lv_obj_get_style_opa_recursive(const lv_obj_t* obj, lv_part_t part);

#define LV_OBJ_STYLE_ACCESS_DECL(name, ID, type, field, flags, def)                             \
    void lv_obj_set_style_##name(lv_obj_t* obj, type value, lv_style_selector_t selector);     \
    type lv_obj_get_style_##name(const lv_obj_t* obj, lv_part_t part);
LV_STYLE_PROP_LIST(LV_OBJ_STYLE_ACCESS_DECL)
#undef LV_OBJ_STYLE_ACCESS_DECL

void lv_obj_set_style_pad_all(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
void lv_obj_set_style_pad_hor(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
void lv_obj_set_style_pad_ver(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
void lv_obj_set_style_pad_gap(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
void lv_obj_set_style_margin_all(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
void lv_obj_set_style_margin_hor(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
void lv_obj_set_style_margin_ver(lv_obj_t* obj, int32_t value, lv_style_selector_t selector);
void lv_obj_set_style_size(lv_obj_t* obj, int32_t width, int32_t height, lv_style_selector_t selector);
int32_t lv_obj_get_style_space_left(const lv_obj_t* obj, lv_part_t part);
int32_t lv_obj_get_style_space_right(const lv_obj_t* obj, lv_part_t part);
int32_t lv_obj_get_style_space_top(const lv_obj_t* obj, lv_part_t part);
int32_t lv_obj_get_style_space_bottom(const lv_obj_t* obj, lv_part_t part);

/* fill draw descriptors from the object's styles */
void lv_obj_init_draw_rect_dsc(lv_obj_t* obj, lv_part_t part, lv_draw_rect_dsc_t* draw_dsc);
void lv_obj_init_draw_label_dsc(lv_obj_t* obj, lv_part_t part, lv_draw_label_dsc_t* draw_dsc);
void lv_obj_init_draw_image_dsc(lv_obj_t* obj, lv_part_t part, lv_draw_image_dsc_t* draw_dsc);
int32_t lv_obj_calculate_ext_draw_size(lv_obj_t* obj, lv_part_t part);
void lv_obj_refresh_ext_draw_size(lv_obj_t* obj);

/*--------------------------------------------------------------------------
 * Position, size, layout
 *------------------------------------------------------------------------*/
void lv_obj_set_pos(lv_obj_t* obj, int32_t x, int32_t y);
void lv_obj_set_x(lv_obj_t* obj, int32_t x);
void lv_obj_set_y(lv_obj_t* obj, int32_t y);
void lv_obj_set_size(lv_obj_t* obj, int32_t w, int32_t h);
void lv_obj_set_width(lv_obj_t* obj, int32_t w);
void lv_obj_set_height(lv_obj_t* obj, int32_t h);
void lv_obj_set_content_width(lv_obj_t* obj, int32_t w);
void lv_obj_set_content_height(lv_obj_t* obj, int32_t h);
void lv_obj_set_layout(lv_obj_t* obj, uint32_t layout);
/** Is the object placed by its parent's layout? */
bool lv_obj_is_layout_positioned(const lv_obj_t* obj);
void lv_obj_mark_layout_as_dirty(lv_obj_t* obj);
/** Bring sizes and positions of the object's screen up to date now. */
void lv_obj_update_layout(const lv_obj_t* obj);
void lv_obj_set_align(lv_obj_t* obj, lv_align_t align);
void lv_obj_align(lv_obj_t* obj, lv_align_t align, int32_t x_ofs, int32_t y_ofs);
/** Place the object relative to `base` (NULL: the parent); OUT_* aligns place it outside. */
void lv_obj_align_to(lv_obj_t* obj, const lv_obj_t* base, lv_align_t align, int32_t x_ofs, int32_t y_ofs);
void lv_obj_center(lv_obj_t* obj);
void lv_obj_get_coords(const lv_obj_t* obj, lv_area_t* coords);
/** x relative to the parent's content area (scroll included). */
int32_t lv_obj_get_x(const lv_obj_t* obj);
int32_t lv_obj_get_x2(const lv_obj_t* obj);
int32_t lv_obj_get_y(const lv_obj_t* obj);
int32_t lv_obj_get_y2(const lv_obj_t* obj);
int32_t lv_obj_get_x_aligned(const lv_obj_t* obj);
int32_t lv_obj_get_y_aligned(const lv_obj_t* obj);
int32_t lv_obj_get_width(const lv_obj_t* obj);
int32_t lv_obj_get_height(const lv_obj_t* obj);
int32_t lv_obj_get_content_width(const lv_obj_t* obj);
int32_t lv_obj_get_content_height(const lv_obj_t* obj);
void lv_obj_get_content_coords(const lv_obj_t* obj, lv_area_t* area);
int32_t lv_obj_get_self_width(const lv_obj_t* obj);
int32_t lv_obj_get_self_height(const lv_obj_t* obj);
/** Ask the object's own content size again (text, image); true when it changed the size. */
bool lv_obj_refresh_self_size(lv_obj_t* obj);
void lv_obj_refr_pos(lv_obj_t* obj);
bool lv_obj_refr_size(lv_obj_t* obj);
void lv_obj_move_to(lv_obj_t* obj, int32_t x, int32_t y);
void lv_obj_move_children_by(lv_obj_t* obj, int32_t x_diff, int32_t y_diff, bool ignore_floating);
void lv_obj_invalidate_area(const lv_obj_t* obj, const lv_area_t* area);
void lv_obj_invalidate(const lv_obj_t* obj);
bool lv_obj_area_is_visible(const lv_obj_t* obj, lv_area_t* area);
bool lv_obj_is_visible(const lv_obj_t* obj);
void lv_obj_set_ext_click_area(lv_obj_t* obj, int32_t size);
bool lv_obj_hit_test(lv_obj_t* obj, const lv_point_t* point);
int32_t lv_clamp_width(int32_t width, int32_t min_width, int32_t max_width, int32_t ref_width);
int32_t lv_clamp_height(int32_t height, int32_t min_height, int32_t max_height, int32_t ref_height);

/*--------------------------------------------------------------------------
 * Scrolling
 *------------------------------------------------------------------------*/
void lv_obj_set_scrollbar_mode(lv_obj_t* obj, lv_scrollbar_mode_t mode);
lv_scrollbar_mode_t lv_obj_get_scrollbar_mode(const lv_obj_t* obj);
void lv_obj_set_scroll_dir(lv_obj_t* obj, lv_dir_t dir);
lv_dir_t lv_obj_get_scroll_dir(const lv_obj_t* obj);
void lv_obj_set_scroll_snap_x(lv_obj_t* obj, lv_scroll_snap_t align);
void lv_obj_set_scroll_snap_y(lv_obj_t* obj, lv_scroll_snap_t align);
lv_scroll_snap_t lv_obj_get_scroll_snap_x(const lv_obj_t* obj);
lv_scroll_snap_t lv_obj_get_scroll_snap_y(const lv_obj_t* obj);
int32_t lv_obj_get_scroll_x(const lv_obj_t* obj);
int32_t lv_obj_get_scroll_y(const lv_obj_t* obj);
/** Pixels scrolled out above / below, left / right of the visible area. */
int32_t lv_obj_get_scroll_top(lv_obj_t* obj);
int32_t lv_obj_get_scroll_bottom(lv_obj_t* obj);
int32_t lv_obj_get_scroll_left(lv_obj_t* obj);
int32_t lv_obj_get_scroll_right(lv_obj_t* obj);
void lv_obj_get_scroll_end(lv_obj_t* obj, lv_point_t* end);
/** Scroll the content by (dx, dy): positive values move the content right / down. */
void lv_obj_scroll_by(lv_obj_t* obj, int32_t x, int32_t y, lv_anim_enable_t anim_en);
/** Like lv_obj_scroll_by but never past the content's ends. */
void lv_obj_scroll_by_bounded(lv_obj_t* obj, int32_t dx, int32_t dy, lv_anim_enable_t anim_en);
void lv_obj_scroll_to(lv_obj_t* obj, int32_t x, int32_t y, lv_anim_enable_t anim_en);
void lv_obj_scroll_to_x(lv_obj_t* obj, int32_t x, lv_anim_enable_t anim_en);
void lv_obj_scroll_to_y(lv_obj_t* obj, int32_t y, lv_anim_enable_t anim_en);
/** Scroll the parents so the object is visible (honouring their snapping). */
void lv_obj_scroll_to_view(lv_obj_t* obj, lv_anim_enable_t anim_en);
void lv_obj_scroll_to_view_recursive(lv_obj_t* obj, lv_anim_enable_t anim_en);
bool lv_obj_is_scrolling(const lv_obj_t* obj);
void lv_obj_update_snap(lv_obj_t* obj, lv_anim_enable_t anim_en);
void lv_obj_get_scrollbar_area(lv_obj_t* obj, lv_area_t* hor, lv_area_t* ver);
void lv_obj_scrollbar_invalidate(lv_obj_t* obj);
void lv_obj_readjust_scroll(lv_obj_t* obj, lv_anim_enable_t anim_en);

/* internal: object module start-up */
void lv_obj_core_init(void);

#ifdef __cplusplus
}
#endif

#endif
