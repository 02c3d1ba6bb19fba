/* Focus groups. */
#include "lv_group.h"

#include "../stdlib/lv_mem.h"
#include "lv_obj.h"
#include "lv_obj_private.h"

// The group that lv_obj_class_init_obj adds new objects to when their class asks for it. NULL
// means there is none, and lv_group_delete resets it to NULL when it deletes this group.
static lv_group_t* default_group;

lv_group_t* lv_group_create(void)
{
    // Zeroed memory leaves objs NULL, obj_cnt 0, callbacks unset and frozen/editing/policy off.
    // Only focused (-1, nothing focused) and wrap (on) need explicit starting values.
    lv_group_t* g = (lv_group_t*)lv_malloc_zeroed(sizeof(lv_group_t));
    LV_ASSERT_MALLOC(g);
    g->focused = -1;
    g->wrap = 1;
    return g;
}

void lv_group_delete(lv_group_t* group)
{
    if(group == NULL) return;
    // Only the focused member gets DEFOCUSED, with NULL as its parameter. The other members are
    // just unlinked by clearing their back pointer, and none of the objects is freed.
    lv_obj_t* focused = lv_group_get_focused(group);
    if(focused) {
        lv_obj_remove_state(focused, LV_STATE_FOCUSED | LV_STATE_EDITED | LV_STATE_FOCUS_KEY);
        lv_obj_send_event(focused, LV_EVENT_DEFOCUSED, NULL);
    }
    for(uint32_t i = 0; i < group->obj_cnt; i++) {
        if(group->objs[i]->spec_attr) group->objs[i]->spec_attr->group_p = NULL;
    }
    if(group->objs) lv_free(group->objs);
    if(default_group == group) default_group = NULL;
    lv_free(group);
}

void lv_group_set_default(lv_group_t* group)
{
    default_group = group;
}

lv_group_t* lv_group_get_default(void)
{
    return default_group;
}

static void focus_index(lv_group_t* g, int32_t index)
{
    // focused is set to -1 before DEFOCUSED is sent, so a handler that asks for the focused object
    // sees none. An index out of range, such as -1, leaves nothing focused and sends no FOCUSED
    // event. Order: old object loses its states, DEFOCUSED, new object gains FOCUSED/FOCUS_KEY
    // (plus EDITED in edit mode), FOCUSED, scroll into view, then focus_cb.
    if(g->focused == index) return;
    lv_obj_t* old = lv_group_get_focused(g);
    if(old) {
        lv_obj_remove_state(old, LV_STATE_FOCUSED | LV_STATE_EDITED | LV_STATE_FOCUS_KEY);
        g->focused = -1;
        lv_obj_send_event(old, LV_EVENT_DEFOCUSED, g);
    }
    g->focused = index;
    lv_obj_t* now = lv_group_get_focused(g);
    if(now) {
        lv_obj_add_state(now, LV_STATE_FOCUSED | LV_STATE_FOCUS_KEY);
        if(g->editing) lv_obj_add_state(now, LV_STATE_EDITED);
        lv_obj_send_event(now, LV_EVENT_FOCUSED, g);
        if(lv_obj_has_flag(now, LV_OBJ_FLAG_SCROLL_ON_FOCUS)) lv_obj_scroll_to_view_recursive(now, LV_ANIM_ON);
        if(g->focus_cb) g->focus_cb(g);
    }
}

void lv_group_add_obj(lv_group_t* group, lv_obj_t* obj)
{
    if(group == NULL || obj == NULL) return;
    // An object belongs to at most one group, so it leaves its old group first, which may move
    // that group's focus. The array then grows by one slot per add, from NULL when empty.
    lv_group_t* old = lv_obj_get_group(obj);
    if(old == group) return;
    if(old) lv_group_remove_obj(obj);
    lv_obj_allocate_spec_attr(obj);
    obj->spec_attr->group_p = group;
    group->objs = (lv_obj_t**)lv_realloc(group->obj_cnt ? group->objs : NULL, sizeof(lv_obj_t*) * (group->obj_cnt + 1));
    LV_ASSERT_MALLOC(group->objs);
    group->objs[group->obj_cnt++] = obj;
    /* the first object gets the focus */
    if(group->obj_cnt == 1) focus_index(group, 0);
}

// Linear search by pointer; -1 when obj is not a member.
static int32_t index_of(const lv_group_t* g, const lv_obj_t* obj)
{
    for(uint32_t i = 0; i < g->obj_cnt; i++) {
        if(g->objs[i] == obj) return (int32_t)i;
    }
    return -1;
}

// Works only when both objects are in the same group. The focus index follows the focused object:
// if focused is 2 and objects at 2 and 5 swap, focused becomes 5.
void lv_group_swap_obj(lv_obj_t* obj1, lv_obj_t* obj2)
{
    lv_group_t* g1 = lv_obj_get_group(obj1);
    lv_group_t* g2 = lv_obj_get_group(obj2);
    if(g1 == NULL || g1 != g2) return;
    int32_t i1 = index_of(g1, obj1);
    int32_t i2 = index_of(g1, obj2);
    g1->objs[i1] = obj2;
    g1->objs[i2] = obj1;
    if(g1->focused == i1) g1->focused = i2;
    else if(g1->focused == i2) g1->focused = i1;
}

void lv_group_remove_obj(lv_obj_t* obj)
{
    lv_group_t* g = lv_obj_get_group(obj);
    if(g == NULL) return;
    // Later entries shift down one slot, and a focus index above idx drops by one so it keeps
    // pointing at the same object. If the removed object had the focus, the policy picks the
    // object now at idx (NEXT) or at idx-1 (PREV), clamped: removing focused index 0 of 3 under
    // PREV gives -1, clamped to 0. DEFOCUSED is skipped for an object being deleted.
    int32_t idx = index_of(g, obj);
    if(idx < 0) return;
    bool was_focused = g->focused == idx;
    if(was_focused) {
        lv_obj_remove_state(obj, LV_STATE_FOCUSED | LV_STATE_EDITED | LV_STATE_FOCUS_KEY);
        g->focused = -1;
        if(!obj->is_deleting) lv_obj_send_event(obj, LV_EVENT_DEFOCUSED, g);
    }
    for(uint32_t i = (uint32_t)idx; i + 1 < g->obj_cnt; i++) g->objs[i] = g->objs[i + 1];
    g->obj_cnt--;
    if(g->obj_cnt == 0) {
        lv_free(g->objs);
        g->objs = NULL;
    }
    if(g->focused > idx) g->focused--;
    obj->spec_attr->group_p = NULL;
    if(was_focused && g->obj_cnt) {
        int32_t next = g->refocus_policy == LV_GROUP_REFOCUS_POLICY_PREV ? idx - 1 : idx;
        if(next < 0) next = 0;
        if(next >= (int32_t)g->obj_cnt) next = (int32_t)g->obj_cnt - 1;
        focus_index(g, next);
    }
}

void lv_group_obj_deleted(lv_obj_t* obj)
{
    if(lv_obj_get_group(obj)) lv_group_remove_obj(obj);
}

// Removing from the end avoids shifting, and the loop ends because each call lowers obj_cnt by
// one.
void lv_group_remove_all_objs(lv_group_t* group)
{
    while(group->obj_cnt) lv_group_remove_obj(group->objs[group->obj_cnt - 1]);
}

void lv_group_focus_obj(lv_obj_t* obj)
{
    lv_group_t* g = lv_obj_get_group(obj);
    if(g == NULL || g->frozen) return;
    // Edit mode is left first, so the object gets the focus without the EDITED state.
    lv_group_set_editing(g, false);
    focus_index(g, index_of(g, obj));
}

static void focus_step(lv_group_t* g, int32_t dir)
{
    // Tries at most obj_cnt candidates, skipping hidden or disabled ones. With nothing focused,
    // the first try is the first object (forward) or the last (backward). Without wrap, passing an
    // end calls edge_cb and stops. Example: 3 objects, focused 2, forward with wrap gives 0. If
    // every candidate is skipped, the focus stays where it was.
    if(g->frozen || g->obj_cnt == 0) return;
    int32_t start = g->focused;
    int32_t i = start;
    for(uint32_t tries = 0; tries < g->obj_cnt; tries++) {
        if(i < 0) i = dir > 0 ? 0 : (int32_t)g->obj_cnt - 1;
        else {
            i += dir;
            if(i >= (int32_t)g->obj_cnt || i < 0) {
                if(!g->wrap) {
                    if(g->edge_cb) g->edge_cb(g, dir > 0);
                    return;
                }
                i = dir > 0 ? 0 : (int32_t)g->obj_cnt - 1;
            }
        }
        lv_obj_t* o = g->objs[i];
        if(lv_obj_has_flag(o, LV_OBJ_FLAG_HIDDEN) || lv_obj_has_state(o, LV_STATE_DISABLED)) continue;
        focus_index(g, i);
        return;
    }
}

void lv_group_focus_next(lv_group_t* group)
{
    focus_step(group, 1);
}

void lv_group_focus_prev(lv_group_t* group)
{
    focus_step(group, -1);
}

void lv_group_focus_freeze(lv_group_t* group, bool en)
{
    // While frozen, focus_obj, focus_next and focus_prev do nothing. Adding or removing members
    // still moves the focus.
    group->frozen = en;
}

void lv_group_set_focus_cb(lv_group_t* group, lv_group_focus_cb_t focus_cb)
{
    group->focus_cb = focus_cb;
}

void lv_group_set_edge_cb(lv_group_t* group, lv_group_edge_cb_t edge_cb)
{
    group->edge_cb = edge_cb;
}

void lv_group_set_refocus_policy(lv_group_t* group, lv_group_refocus_policy_t policy)
{
    group->refocus_policy = policy;
}

void lv_group_set_editing(lv_group_t* group, bool edit)
{
    // Only the focused object's EDITED state follows the flag. Later focus changes add EDITED
    // through focus_index while editing is on.
    if(group->editing == edit) return;
    group->editing = edit;
    lv_obj_t* f = lv_group_get_focused(group);
    if(f) lv_obj_set_state(f, LV_STATE_EDITED, edit);
}

void lv_group_set_wrap(lv_group_t* group, bool en)
{
    group->wrap = en;
}

lv_obj_t* lv_group_get_focused(const lv_group_t* group)
{
    // NULL for a NULL group or when focused is outside 0..obj_cnt-1.
    if(group == NULL || group->focused < 0 || group->focused >= (int32_t)group->obj_cnt) return NULL;
    return group->objs[group->focused];
}

bool lv_group_get_editing(const lv_group_t* group)
{
    return group->editing;
}

bool lv_group_get_wrap(lv_group_t* group)
{
    return group->wrap;
}

uint32_t lv_group_get_obj_count(lv_group_t* group)
{
    return group->obj_cnt;
}

lv_obj_t* lv_group_get_obj_by_index(lv_group_t* group, uint32_t index)
{
    return index < group->obj_cnt ? group->objs[index] : NULL;
}

lv_group_t* lv_obj_get_group(const lv_obj_t* obj)
{
    // Reads without allocating, so an object that never got spec_attr reports no group.
    return obj->spec_attr ? obj->spec_attr->group_p : NULL;
}

void lv_group_set_user_data(lv_group_t* group, void* user_data)
{
    group->user_data = user_data;
}

void* lv_group_get_user_data(lv_group_t* group)
{
    return group->user_data;
}
