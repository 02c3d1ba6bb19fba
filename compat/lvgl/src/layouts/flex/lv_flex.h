/**
 * @file lv_flex.h
 * The flex layout: children in rows or columns, with wrapping, growing and
 * alignment along the main axis, across it, and of the tracks.
 */
#ifndef LV_FLEX_H
#define LV_FLEX_H

#include "../../misc/lv_style.h"
#include "../../misc/lv_types.h"
#include "../lv_layout.h"

#ifdef __cplusplus
extern "C" {
#endif

void lv_flex_init(void);
/** Make the object a flex container with `flow`. */
void lv_obj_set_flex_flow(lv_obj_t* obj, lv_flex_flow_t flow);
void lv_obj_set_flex_align(lv_obj_t* obj, lv_flex_align_t main_place, lv_flex_align_t cross_place,
                           lv_flex_align_t track_cross_place);
/** Grow factor: the object takes this share of the free space of its track. */
void lv_obj_set_flex_grow(lv_obj_t* obj, uint8_t grow);

#ifdef __cplusplus
}
#endif

#endif
