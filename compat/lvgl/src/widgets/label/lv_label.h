/**
 * @file lv_label.h
 * Label: a text with long modes (wrap, dots, scroll, circular scroll, clip),
 * alignment and in-text recolouring.
 */
#ifndef LV_LABEL_H
#define LV_LABEL_H

#include "../../core/lv_obj.h"

#ifdef __cplusplus
extern "C" {
#endif

#define LV_LABEL_DOT_NUM 3
#define LV_LABEL_POS_LAST 0xFFFF
#define LV_LABEL_TEXT_SELECTION_OFF LV_DRAW_LABEL_NO_TXT_SEL
#ifndef LV_LABEL_SCROLL_DELAY
#define LV_LABEL_SCROLL_DELAY 300
#endif

typedef enum {
    LV_LABEL_LONG_WRAP,             /* keep the width, wrap lines, grow in height */
    LV_LABEL_LONG_DOT,              /* keep the size, end with "..." when it does not fit */
    LV_LABEL_LONG_SCROLL,           /* keep the size, scroll back and forth */
    LV_LABEL_LONG_SCROLL_CIRCULAR,  /* keep the size, scroll round */
    LV_LABEL_LONG_CLIP,             /* keep the size, cut what does not fit */
} lv_label_long_mode_t;

typedef struct {
    lv_obj_t obj;
    char* text;
    lv_point_t offset;          /* scroll offset of the text */
    lv_label_long_mode_t long_mode : 3;
    uint8_t static_txt : 1;     /* the text is not owned */
    uint8_t recolor : 1;
    uint8_t expand : 1;         /* the text is wider than the label (scrolling) */
} lv_label_t;

extern const lv_obj_class_t lv_label_class;

lv_obj_t* lv_label_create(lv_obj_t* parent);
/** Copy `text` (NULL: refresh the current text). Passing the label's own text is allowed. */
void lv_label_set_text(lv_obj_t* obj, const char* text);
void lv_label_set_text_fmt(lv_obj_t* obj, const char* fmt, ...) LV_FORMAT_ATTRIBUTE(2, 3);
/** Show `text` without copying it (it must outlive the label). */
void lv_label_set_text_static(lv_obj_t* obj, const char* text);
void lv_label_set_long_mode(lv_obj_t* obj, lv_label_long_mode_t long_mode);
/** "#RRGGBB text#" changes the colour of the text between the marks. */
void lv_label_set_recolor(lv_obj_t* obj, bool en);
char* lv_label_get_text(const lv_obj_t* obj);
lv_label_long_mode_t lv_label_get_long_mode(const lv_obj_t* obj);
bool lv_label_get_recolor(const lv_obj_t* obj);
void lv_label_ins_text(lv_obj_t* obj, uint32_t pos, const char* txt);
void lv_label_cut_text(lv_obj_t* obj, uint32_t pos, uint32_t cnt);

#ifdef __cplusplus
}
#endif

#endif
