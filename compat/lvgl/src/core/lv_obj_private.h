/**
 * @file lv_obj_private.h
 * Helpers shared by the object modules (library-internal).
 */
#ifndef LV_OBJ_PRIVATE_H
#define LV_OBJ_PRIVATE_H

#include "lv_obj.h"

/* styles */
void lv_obj_style_create_transition_free(lv_obj_t* obj);
void lv_obj_style_remove_all_internal(lv_obj_t* obj);
/* flex/layout marks */
void lv_obj_layout_mark_children_dirty(lv_obj_t* obj);
/* tree */
void lv_obj_destruct_all(lv_obj_t* obj);
/* groups */
void lv_group_obj_deleted(lv_obj_t* obj);
/* draw of the base object */
void lv_obj_draw_main(lv_event_t* e);
/* scrollbar drawing */
void lv_obj_draw_scrollbar(lv_obj_t* obj, lv_layer_t* layer);

#endif
