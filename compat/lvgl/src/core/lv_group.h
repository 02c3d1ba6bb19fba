/**
 * @file lv_group.h
 * Focus groups: an ordered set of objects of which one has the focus.
 */
#ifndef LV_GROUP_H
#define LV_GROUP_H

#include "../misc/lv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Called by focus_index after the new object got FOCUSED and was scrolled into view. */
typedef void (*lv_group_focus_cb_t)(lv_group_t*);
/* Called only when wrap is off and a step runs past an end. The bool is true for a forward step
   past the last object and false for a backward step past the first. */
typedef void (*lv_group_edge_cb_t)(lv_group_t*, bool);

/* Chooses which neighbour takes the focus when the focused object is removed: the one that moves
   into its slot (NEXT) or the one before it (PREV). */
typedef enum {
    LV_GROUP_REFOCUS_POLICY_NEXT = 0,
    LV_GROUP_REFOCUS_POLICY_PREV = 1,
} lv_group_refocus_policy_t;

/* objs holds obj_cnt pointers in focus order and is NULL when empty. Each member's
   spec_attr->group_p points back here. */
struct _lv_group_t {
    lv_obj_t** objs;
    uint32_t obj_cnt;
    int32_t focused;            /* index in objs, -1: none */
    lv_group_focus_cb_t focus_cb;
    lv_group_edge_cb_t edge_cb;
    void* user_data;
    uint8_t frozen : 1;
    uint8_t editing : 1;
    /* One bit is enough to hold either policy value. */
    uint8_t refocus_policy : 1;
    uint8_t wrap : 1;
};

lv_group_t* lv_group_create(void);
void lv_group_delete(lv_group_t* group);
void lv_group_set_default(lv_group_t* group);
lv_group_t* lv_group_get_default(void);
void lv_group_add_obj(lv_group_t* group, lv_obj_t* obj);
void lv_group_swap_obj(lv_obj_t* obj1, lv_obj_t* obj2);
void lv_group_remove_obj(lv_obj_t* obj);
void lv_group_remove_all_objs(lv_group_t* group);
void lv_group_focus_obj(lv_obj_t* obj);
void lv_group_focus_next(lv_group_t* group);
void lv_group_focus_prev(lv_group_t* group);
void lv_group_focus_freeze(lv_group_t* group, bool en);
void lv_group_set_focus_cb(lv_group_t* group, lv_group_focus_cb_t focus_cb);
void lv_group_set_edge_cb(lv_group_t* group, lv_group_edge_cb_t edge_cb);
void lv_group_set_refocus_policy(lv_group_t* group, lv_group_refocus_policy_t policy);
void lv_group_set_editing(lv_group_t* group, bool edit);
/** Focus wraps from the last object to the first (and back) when set. */
void lv_group_set_wrap(lv_group_t* group, bool en);
lv_obj_t* lv_group_get_focused(const lv_group_t* group);
bool lv_group_get_editing(const lv_group_t* group);
bool lv_group_get_wrap(lv_group_t* group);
uint32_t lv_group_get_obj_count(lv_group_t* group);
lv_obj_t* lv_group_get_obj_by_index(lv_group_t* group, uint32_t index);
lv_group_t* lv_obj_get_group(const lv_obj_t* obj);
void lv_group_set_user_data(lv_group_t* group, void* user_data);
void* lv_group_get_user_data(lv_group_t* group);

#ifdef __cplusplus
}
#endif

#endif
