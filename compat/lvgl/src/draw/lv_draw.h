/**
 * @file lv_draw.h
 * Drawing: layers (a draw buffer and a clip area) and draw tasks. Objects
 * add tasks to the layer while they are drawn (lv_draw_rect, lv_draw_label,
 * lv_draw_image); the software draw unit then renders the tasks, on its own
 * thread ("swdraw") when the library has an operating-system layer.
 */
#ifndef LV_DRAW_H
#define LV_DRAW_H

#include "../misc/lv_area.h"
#include "../misc/lv_color.h"
#include "../misc/lv_style.h"
#include "../misc/lv_text.h"
#include "lv_draw_buf.h"
#include "lv_image_dsc.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    LV_DRAW_TASK_TYPE_NONE = 0,
    LV_DRAW_TASK_TYPE_FILL,
    LV_DRAW_TASK_TYPE_BORDER,
    LV_DRAW_TASK_TYPE_BOX_SHADOW,
    LV_DRAW_TASK_TYPE_LABEL,
    LV_DRAW_TASK_TYPE_IMAGE,
    LV_DRAW_TASK_TYPE_LAYER,
    LV_DRAW_TASK_TYPE_LINE,
    LV_DRAW_TASK_TYPE_ARC,
    LV_DRAW_TASK_TYPE_TRIANGLE,
    LV_DRAW_TASK_TYPE_MASK_RECTANGLE,
    LV_DRAW_TASK_TYPE_MASK_BITMAP,
} lv_draw_task_type_t;

typedef enum {
    LV_DRAW_TASK_STATE_WAITING,
    LV_DRAW_TASK_STATE_QUEUED,
    LV_DRAW_TASK_STATE_IN_PROGRESS,
    LV_DRAW_TASK_STATE_READY,
} lv_draw_task_state_t;

/** Where and what the draw descriptors come from. */
typedef struct {
    lv_obj_t* obj;
    lv_part_t part;
    uint32_t id1;
    uint32_t id2;
    lv_layer_t* layer;
    size_t dsc_size;
    void* user_data;
} lv_draw_dsc_base_t;

struct _lv_layer_t {
    lv_draw_buf_t* draw_buf;   /* the pixels */
    lv_area_t buf_area;        /* screen area the buffer covers */
    lv_color_format_t color_format;
    lv_area_t _clip_area;      /* drawing is limited to this screen area */
    lv_draw_task_t* draw_task_head;
    lv_layer_t* parent;
    lv_layer_t* next;
    bool all_tasks_added;
    void* user_data;
};

struct _lv_draw_task_t {
    lv_draw_task_t* next;
    lv_draw_task_type_t type;
    lv_area_t area;            /* the whole shape */
    lv_area_t clip_area;       /* its visible part */
    volatile int state;
    void* draw_dsc;            /* a copy of the descriptor, owned by the task */
    lv_layer_t* target_layer;
};

typedef struct {
    lv_draw_dsc_base_t base;
    int32_t radius;
    lv_opa_t bg_opa;
    lv_color_t bg_color;
    lv_grad_dsc_t bg_grad;
    const void* bg_image_src;
    const void* bg_image_symbol_font;
    lv_color_t bg_image_recolor;
    lv_opa_t bg_image_opa;
    lv_opa_t bg_image_recolor_opa;
    uint8_t bg_image_tiled;
    lv_color_t border_color;
    int32_t border_width;
    lv_opa_t border_opa;
    lv_border_side_t border_side : 5;
    uint8_t border_post : 1;
    lv_color_t outline_color;
    int32_t outline_width;
    int32_t outline_pad;
    lv_opa_t outline_opa;
    lv_color_t shadow_color;
    int32_t shadow_width;
    int32_t shadow_offset_x;
    int32_t shadow_offset_y;
    int32_t shadow_spread;
    lv_opa_t shadow_opa;
    /* how the pixels combine with what is below (from the object's blend mode) */
    lv_blend_mode_t blend_mode;
} lv_draw_rect_dsc_t;

typedef struct {
    lv_draw_dsc_base_t base;
    lv_opa_t opa;
    lv_color_t color;
    int32_t radius;
    lv_grad_dsc_t grad;
    lv_blend_mode_t blend_mode;
} lv_draw_fill_dsc_t;

typedef struct {
    lv_draw_dsc_base_t base;
    lv_color_t color;
    int32_t width;
    int32_t radius;
    lv_opa_t opa;
    lv_border_side_t side : 5;
    lv_blend_mode_t blend_mode;
} lv_draw_border_dsc_t;

typedef struct {
    lv_draw_dsc_base_t base;
    const char* text;
    const lv_font_t* font;
    uint32_t sel_start;
    uint32_t sel_end;
    lv_color_t color;
    lv_color_t sel_color;
    lv_color_t sel_bg_color;
    int32_t line_space;
    int32_t letter_space;
    int32_t ofs_x;
    int32_t ofs_y;
    lv_opa_t opa;
    lv_base_dir_t bidi_dir;
    lv_text_align_t align;
    lv_text_flag_t flag;
    lv_text_decor_t decor : 3;
    lv_blend_mode_t blend_mode : 3;
    uint8_t text_local : 1;    /* `text` is copied into the task */
    void* hint;
} lv_draw_label_dsc_t;

typedef struct {
    lv_draw_dsc_base_t base;
    const void* src;
    lv_image_header_t header;
    int32_t rotation;
    int32_t scale_x;
    int32_t scale_y;
    int32_t skew_x;
    int32_t skew_y;
    lv_point_t pivot;
    lv_color_t recolor;
    lv_opa_t recolor_opa;
    lv_opa_t opa;
    lv_blend_mode_t blend_mode : 4;
    uint16_t antialias : 1;
    uint16_t tile : 1;
    const void* sup;
    lv_area_t image_area;
    int32_t clip_radius;
    const lv_image_dsc_t* bitmap_mask_src;
} lv_draw_image_dsc_t;

#define LV_SCALE_NONE 256

/**
 * A simple layer: what an object and its children drew into a buffer of
 * their own (ARGB8888, covering `area` of the screen), combined with the
 * layer below at an opacity and with a blend mode.
 */
typedef struct {
    lv_draw_dsc_base_t base;
    lv_draw_buf_t* buf;        /* owned by the task: destroyed with it */
    lv_opa_t opa;
    lv_blend_mode_t blend_mode;
} lv_draw_layer_blend_dsc_t;

void lv_draw_rect_dsc_init(lv_draw_rect_dsc_t* dsc);
void lv_draw_fill_dsc_init(lv_draw_fill_dsc_t* dsc);
void lv_draw_border_dsc_init(lv_draw_border_dsc_t* dsc);
void lv_draw_label_dsc_init(lv_draw_label_dsc_t* dsc);
void lv_draw_image_dsc_init(lv_draw_image_dsc_t* dsc);

/** Add a rectangle (background, gradient, border) to the layer. */
void lv_draw_rect(lv_layer_t* layer, const lv_draw_rect_dsc_t* dsc, const lv_area_t* coords);
void lv_draw_fill(lv_layer_t* layer, const lv_draw_fill_dsc_t* dsc, const lv_area_t* coords);
void lv_draw_border(lv_layer_t* layer, const lv_draw_border_dsc_t* dsc, const lv_area_t* coords);
/** Add text laid out inside `coords`. */
void lv_draw_label(lv_layer_t* layer, const lv_draw_label_dsc_t* dsc, const lv_area_t* coords);
/** Add one character at `point` (top-left of its line). */
void lv_draw_character(lv_layer_t* layer, lv_draw_label_dsc_t* dsc, const lv_point_t* point, uint32_t unicode_letter);
/** Add an image (a path, a descriptor or a draw buffer) placed at `coords`. */
void lv_draw_image(lv_layer_t* layer, const lv_draw_image_dsc_t* dsc, const lv_area_t* coords);

/** Add a simple layer's pixels (the task takes `dsc->buf`) placed at `coords`. */
void lv_draw_layer_blend(lv_layer_t* layer, const lv_draw_layer_blend_dsc_t* dsc, const lv_area_t* coords);

/** Prepare a layer drawing into `buf` (covering `buf_area` of the screen). */
void lv_layer_init(lv_layer_t* layer);
/** Render every task added to the layer, then free them. */
void lv_draw_layer_render(lv_layer_t* layer);

/* the draw unit and its thread; started by lv_init */
void lv_draw_init(void);
void lv_draw_deinit(void);
/** Name of the software draw thread. */
#define LV_DRAW_SW_THREAD_NAME "swdraw"

#ifdef __cplusplus
}
#endif

#endif
