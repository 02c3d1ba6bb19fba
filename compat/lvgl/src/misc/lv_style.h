/**
 * @file lv_style.h
 * Styles: sets of (property, value) pairs, and gradients.
 */
#ifndef LV_STYLE_H
#define LV_STYLE_H

#include "lv_area.h"
#include "lv_color.h"
#include "lv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Only pointers to lv_font_t appear here (the text_font property stores a const lv_font_t* in the
   union's ptr field), so an incomplete type is enough and no font header is needed. */
typedef struct _lv_font_t lv_font_t;

/* Stored through the blend_mode property as a number in the value union's num field; its default
   in the property list is LV_BLEND_MODE_NORMAL, which is 0. */
typedef enum {
    LV_BLEND_MODE_NORMAL,
    LV_BLEND_MODE_ADDITIVE,
    LV_BLEND_MODE_SUBTRACTIVE,
    LV_BLEND_MODE_MULTIPLY,
    LV_BLEND_MODE_DIFFERENCE,
} lv_blend_mode_t;

/* The values are single bits, so they can be combined: LV_TEXT_DECOR_UNDERLINE |
   LV_TEXT_DECOR_STRIKETHROUGH gives 0x03 and sets both. text_decor is inheritable and defaults to
   LV_TEXT_DECOR_NONE. */
typedef enum {
    LV_TEXT_DECOR_NONE = 0x00,
    LV_TEXT_DECOR_UNDERLINE = 0x01,
    LV_TEXT_DECOR_STRIKETHROUGH = 0x02,
} lv_text_decor_t;

/* Each side is one bit, and LV_BORDER_SIDE_FULL is their union, 0x01 + 0x02 + 0x04 + 0x08 = 0x0F;
   it is also the default of border_side. LV_BORDER_SIDE_INTERNAL is bit 0x10, outside FULL, so
   FULL does not include it and both must be ORed to get 0x1F. */
typedef enum {
    LV_BORDER_SIDE_NONE = 0x00,
    LV_BORDER_SIDE_BOTTOM = 0x01,
    LV_BORDER_SIDE_TOP = 0x02,
    LV_BORDER_SIDE_LEFT = 0x04,
    LV_BORDER_SIDE_RIGHT = 0x08,
    LV_BORDER_SIDE_FULL = 0x0F,
    LV_BORDER_SIDE_INTERNAL = 0x10,
} lv_border_side_t;

/* Values run from 0 to 5, which is why the dir field of lv_grad_dsc_t can be a 3-bit field holding
   0..7; a new value past 7 would not fit there. */
typedef enum {
    LV_GRAD_DIR_NONE,
    LV_GRAD_DIR_VER,
    LV_GRAD_DIR_HOR,
    LV_GRAD_DIR_LINEAR,
    LV_GRAD_DIR_RADIAL,
    LV_GRAD_DIR_CONICAL,
} lv_grad_dir_t;

/* Values run from 0 to 2 and are stored in the 2-bit extend field of lv_grad_dsc_t, which holds at
   most four values. */
typedef enum {
    LV_GRAD_EXTEND_PAD,
    LV_GRAD_EXTEND_REPEAT,
    LV_GRAD_EXTEND_REFLECT,
} lv_grad_extend_t;

typedef enum {
    LV_TEXT_ALIGN_AUTO,
    LV_TEXT_ALIGN_LEFT,
    LV_TEXT_ALIGN_CENTER,
    LV_TEXT_ALIGN_RIGHT,
} lv_text_align_t;

/* base_dir is both inheritable and layout-affecting in the property list and defaults to
   LV_BASE_DIR_AUTO. The values are not consecutive, so code must compare against the names rather
   than use them as an index. */
typedef enum {
    LV_BASE_DIR_LTR = 0x00,
    LV_BASE_DIR_RTL = 0x01,
    LV_BASE_DIR_AUTO = 0x02,
    LV_BASE_DIR_NEUTRAL = 0x20,
    LV_BASE_DIR_WEAK = 0x21,
} lv_base_dir_t;

/** One colour stop: colour and opacity at position `frac` (0..255). */
typedef struct {
    lv_color_t color;
    lv_opa_t opa;
    /* Position of the stop along the gradient, from 0 at the start to 255 at the end; the uint8_t
       type fixes that range. */
    uint8_t frac;
} lv_gradient_stop_t;

/* Only the first stops_count entries of stops are meaningful, and stops_count can be at most
   LV_GRADIENT_MAX_STOPS since that is the array's size. dir and extend are bit fields, so they
   only keep values within their bit widths. */
typedef struct {
    lv_gradient_stop_t stops[LV_GRADIENT_MAX_STOPS];
    uint8_t stops_count;
    /* Three bits hold the lv_grad_dir_t values 0..5. */
    uint8_t dir : 3;     /* lv_grad_dir_t */
    /* Two bits hold the lv_grad_extend_t values 0..2. */
    uint8_t extend : 2;  /* lv_grad_extend_t */
} lv_grad_dsc_t;

/** Fill the stops of `grad` from arrays (opa and fracs may be NULL: opaque, evenly spread). */
void lv_grad_init_stops(lv_grad_dsc_t* grad, const lv_color_t colors[], const lv_opa_t opa[],
                        const uint8_t fracs[], int num_stops);
void lv_grad_horizontal_init(lv_grad_dsc_t* dsc);
void lv_grad_vertical_init(lv_grad_dsc_t* dsc);

/* Which member is valid depends on the property: the fourth column of LV_STYLE_PROP_LIST names it.
   For example, width uses num, bg_color uses color and bg_grad uses ptr. Reading a different
   member from the one written gives an unrelated value. */
typedef union {
    int32_t num;
    const void* ptr;
    lv_color_t color;
} lv_style_value_t;

/* A property id is one byte. 0 is LV_STYLE_PROP_INV, built-in ids start at 1, and 0xFF is reserved
   as LV_STYLE_PROP_ANY. */
typedef uint8_t lv_style_prop_t;

/* Every style property: name, id, C type, value field, flags, default.
 * Flags: I inheritable, L affects the layout, D affects the drawn extent. */
#define LV_STYLE_PROP_FLAG_NONE 0
/* Flags are separate bits, so a property can carry several at once; for example, text_font has
   INHERITABLE | LAYOUT_UPDATE = 0x03. lv_style_prop_has_flag takes one of these masks. */
#define LV_STYLE_PROP_FLAG_INHERITABLE (1 << 0)
#define LV_STYLE_PROP_FLAG_LAYOUT_UPDATE (1 << 1)
#define LV_STYLE_PROP_FLAG_EXT_DRAW_UPDATE (1 << 2)
/* Covers the six low bits, 0x3F, which include the three flags defined above. */
#define LV_STYLE_PROP_FLAG_ALL 0x3F

/* Short aliases that keep each row of LV_STYLE_PROP_LIST on one line; LV_SP_N means no flag. */
#define LV_SP_I LV_STYLE_PROP_FLAG_INHERITABLE
#define LV_SP_L LV_STYLE_PROP_FLAG_LAYOUT_UPDATE
#define LV_SP_D LV_STYLE_PROP_FLAG_EXT_DRAW_UPDATE
#define LV_SP_N 0

/* X-macro: each PROP(name, ID, type, field, flags, default) row is expanded by whatever macro is
   passed as PROP, here once for the id enum and once for the setter declarations. The row order
   fixes the ids, so width is 1 and flex_grow is 91; inserting a row in the middle renumbers every
   property after it. The list names lv_flex_flow_t and lv_flex_align_t, which are declared further
   down, so it may only be expanded into typed code after those declarations. */
#define LV_STYLE_PROP_LIST(PROP)                                                                  \
    PROP(width, WIDTH, int32_t, num, LV_SP_L, 0)                                                  \
    PROP(min_width, MIN_WIDTH, int32_t, num, LV_SP_L, 0)                                          \
    PROP(max_width, MAX_WIDTH, int32_t, num, LV_SP_L, LV_COORD_MAX)                               \
    PROP(height, HEIGHT, int32_t, num, LV_SP_L, 0)                                                \
    PROP(min_height, MIN_HEIGHT, int32_t, num, LV_SP_L, 0)                                        \
    PROP(max_height, MAX_HEIGHT, int32_t, num, LV_SP_L, LV_COORD_MAX)                             \
    PROP(length, LENGTH, int32_t, num, LV_SP_N, 0)                                                \
    PROP(x, X, int32_t, num, LV_SP_L, 0)                                                          \
    PROP(y, Y, int32_t, num, LV_SP_L, 0)                                                          \
    PROP(align, ALIGN, lv_align_t, num, LV_SP_L, LV_ALIGN_DEFAULT)                                \
    PROP(transform_width, TRANSFORM_WIDTH, int32_t, num, LV_SP_D, 0)                              \
    PROP(transform_height, TRANSFORM_HEIGHT, int32_t, num, LV_SP_D, 0)                            \
    PROP(translate_x, TRANSLATE_X, int32_t, num, LV_SP_L, 0)                                      \
    PROP(translate_y, TRANSLATE_Y, int32_t, num, LV_SP_L, 0)                                      \
    PROP(radius, RADIUS, int32_t, num, LV_SP_N, 0)                                                \
    PROP(clip_corner, CLIP_CORNER, bool, num, LV_SP_N, 0)                                         \
    PROP(pad_top, PAD_TOP, int32_t, num, LV_SP_L, 0)                                              \
    PROP(pad_bottom, PAD_BOTTOM, int32_t, num, LV_SP_L, 0)                                        \
    PROP(pad_left, PAD_LEFT, int32_t, num, LV_SP_L, 0)                                            \
    PROP(pad_right, PAD_RIGHT, int32_t, num, LV_SP_L, 0)                                          \
    PROP(pad_row, PAD_ROW, int32_t, num, LV_SP_L, 0)                                              \
    PROP(pad_column, PAD_COLUMN, int32_t, num, LV_SP_L, 0)                                        \
    PROP(margin_top, MARGIN_TOP, int32_t, num, LV_SP_L, 0)                                        \
    PROP(margin_bottom, MARGIN_BOTTOM, int32_t, num, LV_SP_L, 0)                                  \
    PROP(margin_left, MARGIN_LEFT, int32_t, num, LV_SP_L, 0)                                      \
    PROP(margin_right, MARGIN_RIGHT, int32_t, num, LV_SP_L, 0)                                    \
    PROP(bg_color, BG_COLOR, lv_color_t, color, LV_SP_N, 0xFFFFFF)                                \
    PROP(bg_opa, BG_OPA, lv_opa_t, num, LV_SP_N, LV_OPA_TRANSP)                                   \
    PROP(bg_grad_color, BG_GRAD_COLOR, lv_color_t, color, LV_SP_N, 0x000000)                      \
    PROP(bg_grad_dir, BG_GRAD_DIR, lv_grad_dir_t, num, LV_SP_N, LV_GRAD_DIR_NONE)                 \
    PROP(bg_main_stop, BG_MAIN_STOP, int32_t, num, LV_SP_N, 0)                                    \
    PROP(bg_grad_stop, BG_GRAD_STOP, int32_t, num, LV_SP_N, 255)                                  \
    PROP(bg_main_opa, BG_MAIN_OPA, lv_opa_t, num, LV_SP_N, LV_OPA_COVER)                          \
    PROP(bg_grad_opa, BG_GRAD_OPA, lv_opa_t, num, LV_SP_N, LV_OPA_COVER)                          \
    PROP(bg_grad, BG_GRAD, const lv_grad_dsc_t*, ptr, LV_SP_N, 0)                                 \
    PROP(bg_image_src, BG_IMAGE_SRC, const void*, ptr, LV_SP_D, 0)                                \
    PROP(bg_image_opa, BG_IMAGE_OPA, lv_opa_t, num, LV_SP_N, LV_OPA_COVER)                        \
    PROP(bg_image_recolor, BG_IMAGE_RECOLOR, lv_color_t, color, LV_SP_N, 0x000000)                \
    PROP(bg_image_recolor_opa, BG_IMAGE_RECOLOR_OPA, lv_opa_t, num, LV_SP_N, LV_OPA_TRANSP)       \
    PROP(bg_image_tiled, BG_IMAGE_TILED, bool, num, LV_SP_N, 0)                                   \
    PROP(border_color, BORDER_COLOR, lv_color_t, color, LV_SP_N, 0x000000)                        \
    PROP(border_opa, BORDER_OPA, lv_opa_t, num, LV_SP_N, LV_OPA_COVER)                            \
    PROP(border_width, BORDER_WIDTH, int32_t, num, LV_SP_L, 0)                                    \
    PROP(border_side, BORDER_SIDE, lv_border_side_t, num, LV_SP_N, LV_BORDER_SIDE_FULL)           \
    PROP(border_post, BORDER_POST, bool, num, LV_SP_N, 0)                                         \
    PROP(outline_width, OUTLINE_WIDTH, int32_t, num, LV_SP_D, 0)                                  \
    PROP(outline_color, OUTLINE_COLOR, lv_color_t, color, LV_SP_N, 0x000000)                      \
    PROP(outline_opa, OUTLINE_OPA, lv_opa_t, num, LV_SP_N, LV_OPA_COVER)                          \
    PROP(outline_pad, OUTLINE_PAD, int32_t, num, LV_SP_D, 0)                                      \
    PROP(shadow_width, SHADOW_WIDTH, int32_t, num, LV_SP_D, 0)                                    \
    PROP(shadow_offset_x, SHADOW_OFFSET_X, int32_t, num, LV_SP_D, 0)                              \
    PROP(shadow_offset_y, SHADOW_OFFSET_Y, int32_t, num, LV_SP_D, 0)                              \
    PROP(shadow_spread, SHADOW_SPREAD, int32_t, num, LV_SP_D, 0)                                  \
    PROP(shadow_color, SHADOW_COLOR, lv_color_t, color, LV_SP_N, 0x000000)                        \
    PROP(shadow_opa, SHADOW_OPA, lv_opa_t, num, LV_SP_N, LV_OPA_COVER)                            \
    PROP(image_opa, IMAGE_OPA, lv_opa_t, num, LV_SP_N, LV_OPA_COVER)                              \
    PROP(image_recolor, IMAGE_RECOLOR, lv_color_t, color, LV_SP_N, 0x000000)                      \
    PROP(image_recolor_opa, IMAGE_RECOLOR_OPA, lv_opa_t, num, LV_SP_N, LV_OPA_TRANSP)             \
    PROP(line_width, LINE_WIDTH, int32_t, num, LV_SP_D, 0)                                        \
    PROP(line_dash_width, LINE_DASH_WIDTH, int32_t, num, LV_SP_N, 0)                              \
    PROP(line_dash_gap, LINE_DASH_GAP, int32_t, num, LV_SP_N, 0)                                  \
    PROP(line_rounded, LINE_ROUNDED, bool, num, LV_SP_N, 0)                                       \
    PROP(line_color, LINE_COLOR, lv_color_t, color, LV_SP_N, 0x000000)                            \
    PROP(line_opa, LINE_OPA, lv_opa_t, num, LV_SP_N, LV_OPA_COVER)                                \
    PROP(arc_width, ARC_WIDTH, int32_t, num, LV_SP_D, 0)                                          \
    PROP(arc_rounded, ARC_ROUNDED, bool, num, LV_SP_N, 0)                                         \
    PROP(arc_color, ARC_COLOR, lv_color_t, color, LV_SP_N, 0x000000)                              \
    PROP(arc_opa, ARC_OPA, lv_opa_t, num, LV_SP_N, LV_OPA_COVER)                                  \
    PROP(arc_image_src, ARC_IMAGE_SRC, const void*, ptr, LV_SP_N, 0)                              \
    PROP(text_color, TEXT_COLOR, lv_color_t, color, LV_SP_I, 0x000000)                            \
    PROP(text_opa, TEXT_OPA, lv_opa_t, num, LV_SP_I, LV_OPA_COVER)                                \
    PROP(text_font, TEXT_FONT, const lv_font_t*, ptr, LV_SP_I | LV_SP_L, 0)                       \
    PROP(text_letter_space, TEXT_LETTER_SPACE, int32_t, num, LV_SP_I | LV_SP_L, 0)                \
    PROP(text_line_space, TEXT_LINE_SPACE, int32_t, num, LV_SP_I | LV_SP_L, 0)                    \
    PROP(text_decor, TEXT_DECOR, lv_text_decor_t, num, LV_SP_I, LV_TEXT_DECOR_NONE)               \
    PROP(text_align, TEXT_ALIGN, lv_text_align_t, num, LV_SP_I | LV_SP_L, LV_TEXT_ALIGN_AUTO)     \
    PROP(opa, OPA, lv_opa_t, num, LV_SP_N, LV_OPA_COVER)                                          \
    PROP(opa_layered, OPA_LAYERED, lv_opa_t, num, LV_SP_N, LV_OPA_COVER)                          \
    PROP(color_filter_dsc, COLOR_FILTER_DSC, const void*, ptr, LV_SP_N, 0)                        \
    PROP(color_filter_opa, COLOR_FILTER_OPA, lv_opa_t, num, LV_SP_N, LV_OPA_TRANSP)               \
    PROP(anim, ANIM, const void*, ptr, LV_SP_N, 0)                                                \
    PROP(anim_duration, ANIM_DURATION, uint32_t, num, LV_SP_N, 0)                                 \
    PROP(transition, TRANSITION, const void*, ptr, LV_SP_N, 0)                                    \
    PROP(blend_mode, BLEND_MODE, lv_blend_mode_t, num, LV_SP_N, LV_BLEND_MODE_NORMAL)             \
    PROP(layout, LAYOUT, uint16_t, num, LV_SP_L, 0)                                               \
    PROP(base_dir, BASE_DIR, lv_base_dir_t, num, LV_SP_I | LV_SP_L, LV_BASE_DIR_AUTO)             \
    PROP(flex_flow, FLEX_FLOW, lv_flex_flow_t, num, LV_SP_L, 0)                                   \
    PROP(flex_main_place, FLEX_MAIN_PLACE, lv_flex_align_t, num, LV_SP_L, 0)                      \
    PROP(flex_cross_place, FLEX_CROSS_PLACE, lv_flex_align_t, num, LV_SP_L, 0)                    \
    PROP(flex_track_place, FLEX_TRACK_PLACE, lv_flex_align_t, num, LV_SP_L, 0)                    \
    PROP(flex_grow, FLEX_GROW, uint8_t, num, LV_SP_L, 0)

/* flex types used by the property list */
typedef enum {
    /* The flex place properties default to 0, which is LV_FLEX_ALIGN_START. */
    LV_FLEX_ALIGN_START,
    LV_FLEX_ALIGN_END,
    LV_FLEX_ALIGN_CENTER,
    LV_FLEX_ALIGN_SPACE_EVENLY,
    LV_FLEX_ALIGN_SPACE_AROUND,
    LV_FLEX_ALIGN_SPACE_BETWEEN,
} lv_flex_align_t;

/* A flow is built from independent bits: column is bit 0, wrap is bit 2 and reverse is bit 3. Bit
   1 is not used here. */
#define LV_FLEX_COLUMN (1 << 0)
#define LV_FLEX_WRAP (1 << 2)
#define LV_FLEX_REVERSE (1 << 3)

/* Each value is an OR of the bits above. For example, LV_FLEX_FLOW_COLUMN_WRAP_REVERSE = 0x01 |
   0x04 | 0x08 = 0x0D, and a row flow simply leaves the column bit clear. flex_flow defaults to 0,
   which is LV_FLEX_FLOW_ROW. */
typedef enum {
    LV_FLEX_FLOW_ROW = 0x00,
    LV_FLEX_FLOW_COLUMN = LV_FLEX_COLUMN,
    LV_FLEX_FLOW_ROW_WRAP = LV_FLEX_FLOW_ROW | LV_FLEX_WRAP,
    LV_FLEX_FLOW_ROW_REVERSE = LV_FLEX_FLOW_ROW | LV_FLEX_REVERSE,
    LV_FLEX_FLOW_ROW_WRAP_REVERSE = LV_FLEX_FLOW_ROW | LV_FLEX_WRAP | LV_FLEX_REVERSE,
    LV_FLEX_FLOW_COLUMN_WRAP = LV_FLEX_FLOW_COLUMN | LV_FLEX_WRAP,
    LV_FLEX_FLOW_COLUMN_REVERSE = LV_FLEX_FLOW_COLUMN | LV_FLEX_REVERSE,
    LV_FLEX_FLOW_COLUMN_WRAP_REVERSE = LV_FLEX_FLOW_COLUMN | LV_FLEX_WRAP | LV_FLEX_REVERSE,
} lv_flex_flow_t;

/* Ids follow the list order, starting right after LV_STYLE_PROP_INV, so LV_STYLE_WIDTH is 1 and
   LV_STYLE_LAST_BUILT_IN_PROP is one past the last row, 92. Since lv_style_prop_t is a uint8_t,
   the list must stay short enough that no id reaches 0xFF. */
enum {
    LV_STYLE_PROP_INV = 0,
/* Uses only the ID column and emits LV_STYLE_<ID> with a trailing comma; it is undefined right
   after use so the name stays free. */
#define LV_STYLE_PROP_ENUM(name, ID, type, field, flags, def) LV_STYLE_##ID,
    LV_STYLE_PROP_LIST(LV_STYLE_PROP_ENUM)
#undef LV_STYLE_PROP_ENUM
    LV_STYLE_LAST_BUILT_IN_PROP,
    /* 0xFF is the largest value a lv_style_prop_t can hold, which keeps it apart from every
       built-in id. */
    LV_STYLE_PROP_ANY = 0xFF,
};

/* pad_all & co. are written as their four parts */
#define LV_STYLE_PROP_CONST 0xFF

/* One stored property: the id, plus a value whose union member is chosen by that id. */
typedef struct {
    lv_style_prop_t prop;
    lv_style_value_t value;
} lv_style_const_prop_t;

/** A style: an owned list of properties (initialise with lv_style_init). */
typedef struct {
#if LV_USE_ASSERT_STYLE
    /* LV_ASSERT_STYLE compares this against LV_STYLE_SENTINEL_VALUE. The field exists only when
       LV_USE_ASSERT_STYLE is set, so the size of lv_style_t differs between builds with and
       without it. */
    uint32_t sentinel;
#endif
    /* Array of prop_cnt entries. */
    lv_style_const_prop_t* props;
    /* A uint8_t, so a style counts at most 255 entries. */
    uint8_t prop_cnt;
} lv_style_t;

#define LV_STYLE_SENTINEL_VALUE 0xAABBCCDD

#if LV_USE_ASSERT_STYLE
#define LV_ASSERT_STYLE(style_p) \
    LV_ASSERT_MSG((style_p)->sentinel == LV_STYLE_SENTINEL_VALUE, "Style is not initialized or corrupted")
#else
/* Expands to nothing when style asserts are off, so the argument is not evaluated at all; an
   expression with side effects passed here would then not run. */
#define LV_ASSERT_STYLE(style_p)
#endif

/* Result of lv_style_get_prop. */
typedef enum {
    LV_STYLE_RES_NOT_FOUND,
    LV_STYLE_RES_FOUND,
} lv_style_res_t;

void lv_style_init(lv_style_t* style);
/** Free the style's property list (the style is empty afterwards). */
void lv_style_reset(lv_style_t* style);
void lv_style_set_prop(lv_style_t* style, lv_style_prop_t prop, lv_style_value_t value);
lv_style_res_t lv_style_get_prop(const lv_style_t* style, lv_style_prop_t prop, lv_style_value_t* value);
bool lv_style_remove_prop(lv_style_t* style, lv_style_prop_t prop);
bool lv_style_is_empty(const lv_style_t* style);
lv_style_value_t lv_style_prop_get_default(lv_style_prop_t prop);
uint8_t lv_style_prop_has_flag(lv_style_prop_t prop, uint8_t flag);
void lv_style_copy(lv_style_t* dst, const lv_style_t* src);

/* Declares one setter per row of the list, named after the first column and taking the row's C
   type; for example, void lv_style_set_bg_color(lv_style_t* style, lv_color_t value). */
#define LV_STYLE_SETTER_DECL(name, ID, type, field, flags, def) \
    void lv_style_set_##name(lv_style_t* style, type value);
/* This expansion uses the type column, which is why lv_flex_flow_t and lv_flex_align_t had to be
   declared above it. */
LV_STYLE_PROP_LIST(LV_STYLE_SETTER_DECL)
#undef LV_STYLE_SETTER_DECL

void lv_style_set_size(lv_style_t* style, int32_t width, int32_t height);
void lv_style_set_pad_all(lv_style_t* style, int32_t value);
void lv_style_set_pad_hor(lv_style_t* style, int32_t value);
void lv_style_set_pad_ver(lv_style_t* style, int32_t value);
void lv_style_set_pad_gap(lv_style_t* style, int32_t value);
void lv_style_set_margin_all(lv_style_t* style, int32_t value);
void lv_style_set_margin_hor(lv_style_t* style, int32_t value);
void lv_style_set_margin_ver(lv_style_t* style, int32_t value);

#ifdef __cplusplus
}
#endif

#endif
