/**
 * @file lv_layout.h
 * Layouts: registered callbacks that place an object's children.
 */
#ifndef LV_LAYOUT_H
#define LV_LAYOUT_H

#include "../misc/lv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*lv_layout_update_cb_t)(lv_obj_t*, void* user_data);

typedef enum {
    LV_LAYOUT_NONE = 0,
    LV_LAYOUT_FLEX,
    LV_LAYOUT_GRID,
    LV_LAYOUT_LAST,
} lv_layout_t;

/** Register a layout; returns its id for lv_obj_set_layout. */
uint32_t lv_layout_register(lv_layout_update_cb_t cb, void* user_data);
/** Place the children of `obj` with its layout. */
void lv_layout_apply(lv_obj_t* obj);
void lv_layout_init(void);
void lv_layout_deinit(void);

#ifdef __cplusplus
}
#endif

#endif
