/* The base object: class system, creation and deletion, tree, flags,
 * states and event dispatch. */
#include "lv_obj.h"

#include "../display/lv_display_private.h"
#include "../misc/lv_timer.h"
#include "../stdlib/lv_mem.h"
#include "../themes/lv_theme.h"
#include "lv_group.h"
#include "lv_obj_private.h"

#define MY_CLASS (&lv_obj_class)

static void lv_obj_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj);
static void lv_obj_destructor(const lv_obj_class_t* class_p, lv_obj_t* obj);
static void lv_obj_event(const lv_obj_class_t* class_p, lv_event_t* e);

// Root of every class chain; base_class NULL ends each walk. Its editable and group_def are FALSE,
// so inherited lookups that reach it give false.
const lv_obj_class_t lv_obj_class = {
    .base_class = NULL,
    .constructor_cb = lv_obj_constructor,
    .destructor_cb = lv_obj_destructor,
    .event_cb = lv_obj_event,
    .user_data = NULL,
    .name = "obj",
    .width_def = LV_DPI_DEF,
    .height_def = LV_DPI_DEF,
    .editable = LV_OBJ_CLASS_EDITABLE_FALSE,
    .group_def = LV_OBJ_CLASS_GROUP_DEF_FALSE,
    .instance_size = sizeof(lv_obj_t),
    .theme_inheritable = LV_OBJ_CLASS_THEME_INHERITABLE_FALSE,
};

void lv_obj_core_init(void)
{
}

lv_obj_t* lv_obj_create(lv_obj_t* parent)
{
    // Creation is two steps: allocate and link into the tree, then run theme, constructors, group
    // join and events. A NULL result means no parent was given and no default display exists.
    lv_obj_t* obj = lv_obj_class_create_obj(MY_CLASS, parent);
    if(obj == NULL) return NULL;
    lv_obj_class_init_obj(obj);
    return obj;
}

/*--------------------------------------------------------------------------
 * Class system
 *------------------------------------------------------------------------*/
static uint32_t get_instance_size(const lv_obj_class_t* class_p)
{
    // Classes that add no fields may leave instance_size 0, so the first non-zero size up the
    // chain is used, falling back to sizeof(lv_obj_t).
    const lv_obj_class_t* c = class_p;
    while(c && c->instance_size == 0) c = c->base_class;
    return c ? c->instance_size : sizeof(lv_obj_t);
}

void lv_obj_allocate_spec_attr(lv_obj_t* obj)
{
    // spec_attr is allocated lazily and only once. It holds children, the event list, the group
    // pointer and the scroll settings.
    if(obj->spec_attr) return;
    obj->spec_attr = (lv_obj_spec_attr_t*)lv_malloc_zeroed(sizeof(lv_obj_spec_attr_t));
    LV_ASSERT_MALLOC(obj->spec_attr);
    obj->spec_attr->scroll_dir = LV_DIR_ALL;
    obj->spec_attr->scrollbar_mode = LV_SCROLLBAR_MODE_AUTO;
}

static void add_child(lv_obj_t* parent, lv_obj_t* obj)
{
    lv_obj_allocate_spec_attr(parent);
    lv_obj_spec_attr_t* s = parent->spec_attr;
    // New children are appended, so the most recently added child has the highest index.
    s->children = (lv_obj_t**)lv_realloc(s->child_cnt ? s->children : NULL, sizeof(lv_obj_t*) * (s->child_cnt + 1));
    LV_ASSERT_MALLOC(s->children);
    s->children[s->child_cnt++] = obj;
}

static void remove_child(lv_obj_t* parent, lv_obj_t* obj)
{
    // Later children shift down, and the array is freed at zero so child_cnt 0 always goes with
    // children NULL. Nothing happens if obj is not a child.
    lv_obj_spec_attr_t* s = parent->spec_attr;
    if(s == NULL) return;
    for(uint32_t i = 0; i < s->child_cnt; i++) {
        if(s->children[i] != obj) continue;
        for(uint32_t j = i; j + 1 < s->child_cnt; j++) s->children[j] = s->children[j + 1];
        s->child_cnt--;
        if(s->child_cnt == 0) {
            lv_free(s->children);
            s->children = NULL;
        }
        return;
    }
}

lv_obj_t* lv_obj_class_create_obj(const lv_obj_class_t* class_p, lv_obj_t* parent)
{
    uint32_t s = get_instance_size(class_p);
    lv_obj_t* obj = (lv_obj_t*)lv_malloc_zeroed(s);
    LV_ASSERT_MALLOC(obj);
    if(obj == NULL) return NULL;
    obj->class_p = class_p;
    obj->parent = parent;

    // A screen covers its default display, e.g. 320x240 gives 0,0..319,239. A child starts as a
    // 1x1 area at its parent's top-left corner until layout sizes it.
    if(parent == NULL) {
        /* a screen of the default display */
        lv_display_t* disp = lv_display_get_default();
        if(disp == NULL) {
            LV_LOG_WARN("No display created yet. No place to assign the new screen");
            lv_free(obj);
            return NULL;
        }
        obj->disp = disp;
        lv_display_add_screen(disp, obj);
        lv_area_set(&obj->coords, 0, 0, disp->hor_res - 1, disp->ver_res - 1);
    }
    else {
        add_child(parent, obj);
        lv_area_set(&obj->coords, parent->coords.x1, parent->coords.y1, parent->coords.x1, parent->coords.y1);
    }
    obj->flags = LV_OBJ_FLAG_CLICKABLE | LV_OBJ_FLAG_SNAPPABLE | LV_OBJ_FLAG_CLICK_FOCUSABLE |
                 LV_OBJ_FLAG_SCROLLABLE | LV_OBJ_FLAG_SCROLL_ELASTIC | LV_OBJ_FLAG_SCROLL_MOMENTUM |
                 LV_OBJ_FLAG_SCROLL_WITH_ARROW;
    // Only children get press lock, scroll chaining and gesture bubbling; screens never do.
    if(parent) obj->flags |= LV_OBJ_FLAG_PRESS_LOCK | LV_OBJ_FLAG_SCROLL_CHAIN | LV_OBJ_FLAG_GESTURE_BUBBLE;
    return obj;
}

static void obj_construct(const lv_obj_class_t* class_p, lv_obj_t* obj)
{
    // Recurses to the root class first, so base constructors run before derived ones. During each
    // base call obj->class_p is set to that base and then restored.
    if(class_p->base_class) {
        /* constructors run from the base class down; each sees its own class in class_p */
        const lv_obj_class_t* original = obj->class_p;
        obj->class_p = class_p->base_class;
        obj_construct(class_p->base_class, obj);
        obj->class_p = original;
    }
    if(class_p->constructor_cb) class_p->constructor_cb(class_p, obj);
}

void lv_obj_class_init_obj(lv_obj_t* obj)
{
    if(obj == NULL) return;
    lv_obj_mark_layout_as_dirty(obj);
    // style_refresh_off holds back refreshes while the theme and constructors set styles, so one
    // full refresh follows. Order: theme, constructors, refresh, size, default group, parent CHILD
    // events, invalidate, display CREATE.
    obj->style_refresh_off = 1;
    /* the display's theme styles the object before its constructors run */
    lv_theme_apply(obj);
    obj_construct(obj->class_p, obj);
    obj->style_refresh_off = 0;
    lv_obj_refresh_style(obj, LV_PART_ANY, LV_STYLE_PROP_ANY);
    lv_obj_refresh_self_size(obj);

    if(lv_obj_is_group_def(obj)) {
        lv_group_t* def = lv_group_get_default();
        if(def) lv_group_add_obj(def, obj);
    }
    lv_obj_t* parent = obj->parent;
    if(parent) {
        lv_obj_send_event(parent, LV_EVENT_CHILD_CHANGED, obj);
        lv_obj_send_event(parent, LV_EVENT_CHILD_CREATED, obj);
    }
    lv_obj_invalidate(obj);
    /* announce the finished object on its display */
    lv_display_t* disp = lv_obj_get_display(obj);
    if(disp) lv_display_send_event(disp, LV_EVENT_CREATE, obj);
}

bool lv_obj_is_editable(lv_obj_t* obj)
{
    // INHERIT defers to the base class; a chain that ends without a decision gives false.
    const lv_obj_class_t* c = obj->class_p;
    while(c && c->editable == LV_OBJ_CLASS_EDITABLE_INHERIT) c = c->base_class;
    return c ? c->editable == LV_OBJ_CLASS_EDITABLE_TRUE : false;
}

bool lv_obj_is_group_def(lv_obj_t* obj)
{
    const lv_obj_class_t* c = obj->class_p;
    while(c && c->group_def == LV_OBJ_CLASS_GROUP_DEF_INHERIT) c = c->base_class;
    return c ? c->group_def == LV_OBJ_CLASS_GROUP_DEF_TRUE : false;
}

bool lv_obj_check_type(const lv_obj_t* obj, const lv_obj_class_t* class_p)
{
    // Exact class only; lv_obj_has_class also accepts base classes.
    return obj && obj->class_p == class_p;
}

bool lv_obj_has_class(const lv_obj_t* obj, const lv_obj_class_t* class_p)
{
    if(obj == NULL) return false;
    for(const lv_obj_class_t* c = obj->class_p; c; c = c->base_class) {
        if(c == class_p) return true;
    }
    return false;
}

const lv_obj_class_t* lv_obj_get_class(const lv_obj_t* obj)
{
    return obj->class_p;
}

static bool obj_valid_in(const lv_obj_t* root, const lv_obj_t* obj)
{
    // Depth-first pointer search of the subtree under root.
    if(root == obj) return true;
    uint32_t n = lv_obj_get_child_count(root);
    for(uint32_t i = 0; i < n; i++) {
        if(obj_valid_in(root->spec_attr->children[i], obj)) return true;
    }
    return false;
}

bool lv_obj_is_valid(const lv_obj_t* obj)
{
    // Walks every screen and the top, system and bottom layers of every display, so the cost grows
    // with the number of objects.
    for(lv_display_t* d = lv_display_get_next(NULL); d; d = lv_display_get_next(d)) {
        for(uint32_t i = 0; i < d->screen_cnt; i++) {
            if(obj_valid_in(d->screens[i], obj)) return true;
        }
        if(d->top_layer && obj_valid_in(d->top_layer, obj)) return true;
        if(d->sys_layer && obj_valid_in(d->sys_layer, obj)) return true;
        if(d->bottom_layer && obj_valid_in(d->bottom_layer, obj)) return true;
    }
    return false;
}

/*--------------------------------------------------------------------------
 * Deletion
 *------------------------------------------------------------------------*/
static void obj_delete_core(lv_obj_t* obj)
{
    // The flag makes a second delete of the same object a no-op, e.g. from its own DELETE handler.
    // lv_group_remove_obj also reads it to skip DEFOCUSED.
    if(obj->is_deleting) return;
    obj->is_deleting = 1;
    lv_obj_send_event(obj, LV_EVENT_DELETE, NULL);

    /* children first */
    lv_obj_t* child = lv_obj_get_child(obj, 0);
    // Each child's deletion removes it from the children array, so index 0 is always the next
    // remaining child and the loop ends once the array is freed.
    while(child) {
        obj_delete_core(child);
        child = lv_obj_get_child(obj, 0);
    }

    // Group, animations and pending event dispatches are unlinked before the destructors run,
    // because the base destructor frees spec_attr that lv_obj_get_group reads.
    lv_group_obj_deleted(obj);
    lv_anim_delete(obj, NULL);
    lv_event_mark_deleted(obj);

    // A child leaves its parent's array; a screen leaves its display's screen list.
    if(obj->parent) remove_child(obj->parent, obj);
    else {
        lv_display_t* disp = obj->disp;
        if(disp) lv_display_remove_screen(disp, obj);
    }

    /* destructors from the object's class up to the base */
    const lv_obj_class_t* c = obj->class_p;
    // Destructors run from the object's class up to the base, the reverse of construction.
    while(c) {
        if(c->destructor_cb) c->destructor_cb(c, obj);
        c = c->base_class;
    }
    lv_free(obj);
}

void lv_obj_delete(lv_obj_t* obj)
{
    if(obj == NULL || obj->is_deleting) return;
    // Invalidates first, while the object's area is still known. The parent gets NULL as the CHILD
    // event parameter because the object is gone by then.
    lv_obj_invalidate(obj);
    lv_obj_t* parent = obj->parent;
    obj_delete_core(obj);
    if(parent) {
        lv_obj_mark_layout_as_dirty(parent);
        lv_obj_send_event(parent, LV_EVENT_CHILD_CHANGED, NULL);
        lv_obj_send_event(parent, LV_EVENT_CHILD_DELETED, NULL);
    }
}

void lv_obj_clean(lv_obj_t* obj)
{
    lv_obj_invalidate(obj);
    // Deleting a child removes it from the array, so index 0 is re-read after each deletion.
    lv_obj_t* child = lv_obj_get_child(obj, 0);
    while(child) {
        lv_obj_delete(child);
        child = lv_obj_get_child(obj, 0);
    }
}

static void delete_async_cb(lv_timer_t* t)
{
    lv_obj_delete((lv_obj_t*)t->user_data);
}

void lv_obj_delete_delayed(lv_obj_t* obj, uint32_t delay_ms)
{
    // A one-shot timer carries the object in user_data and deletes it when it runs.
    lv_timer_t* t = lv_timer_create(delete_async_cb, delay_ms, obj);
    lv_timer_set_repeat_count(t, 1);
}

void lv_obj_delete_async(lv_obj_t* obj)
{
    // A delay of 0 still defers the delete to the timer's run instead of doing it during the call.
    lv_obj_delete_delayed(obj, 0);
}

/*--------------------------------------------------------------------------
 * Flags and states
 *------------------------------------------------------------------------*/
void lv_obj_add_flag(lv_obj_t* obj, lv_obj_flag_t f)
{
    // Invalidates before hiding so the old area is redrawn. If the hidden object has its group's
    // focus, the focus moves on. Parent and object layouts are marked dirty when layout
    // participation changes or HIDDEN or FLOATING is set.
    bool was_on_layout = lv_obj_is_layout_positioned(obj);
    if(f & LV_OBJ_FLAG_HIDDEN) lv_obj_invalidate(obj);
    obj->flags |= f;
    if(f & LV_OBJ_FLAG_HIDDEN) {
        if(lv_obj_has_state(obj, LV_STATE_FOCUSED)) {
            lv_group_t* g = lv_obj_get_group(obj);
            if(g && lv_group_get_focused(g) == obj) lv_group_focus_next(g);
        }
        lv_obj_invalidate(obj);
    }
    if(was_on_layout != lv_obj_is_layout_positioned(obj) || (f & (LV_OBJ_FLAG_HIDDEN | LV_OBJ_FLAG_FLOATING))) {
        if(obj->parent) lv_obj_mark_layout_as_dirty(obj->parent);
        lv_obj_mark_layout_as_dirty(obj);
    }
}

void lv_obj_remove_flag(lv_obj_t* obj, lv_obj_flag_t f)
{
    // Showing an object again invalidates it and marks both layouts dirty, as does a change of
    // layout participation or clearing FLOATING.
    bool was_on_layout = lv_obj_is_layout_positioned(obj);
    obj->flags &= ~f;
    if(f & LV_OBJ_FLAG_HIDDEN) {
        lv_obj_invalidate(obj);
        if(obj->parent) lv_obj_mark_layout_as_dirty(obj->parent);
        lv_obj_mark_layout_as_dirty(obj);
    }
    if(was_on_layout != lv_obj_is_layout_positioned(obj) || (f & LV_OBJ_FLAG_FLOATING)) {
        if(obj->parent) lv_obj_mark_layout_as_dirty(obj->parent);
        lv_obj_mark_layout_as_dirty(obj);
    }
}

void lv_obj_update_flag(lv_obj_t* obj, lv_obj_flag_t f, bool v)
{
    if(v) lv_obj_add_flag(obj, f);
    else lv_obj_remove_flag(obj, f);
}

bool lv_obj_has_flag(const lv_obj_t* obj, lv_obj_flag_t f)
{
    // Every bit of f must be set; lv_obj_has_flag_any needs just one.
    return (obj->flags & f) == f;
}

bool lv_obj_has_flag_any(const lv_obj_t* obj, lv_obj_flag_t f)
{
    return (obj->flags & f) != 0;
}

static void update_state(lv_obj_t* obj, lv_state_t new_state)
{
    // A call that leaves the state unchanged does no refresh or invalidate.
    if(obj->state == new_state) return;
    obj->state = new_state;
    /* styles of the new state may change anything: sizes, text, colours */
    lv_obj_refresh_style(obj, LV_PART_ANY, LV_STYLE_PROP_ANY);
    lv_obj_invalidate(obj);
}

void lv_obj_add_state(lv_obj_t* obj, lv_state_t state)
{
    update_state(obj, (lv_state_t)(obj->state | state));
}

void lv_obj_remove_state(lv_obj_t* obj, lv_state_t state)
{
    update_state(obj, (lv_state_t)(obj->state & ~state));
}

void lv_obj_set_state(lv_obj_t* obj, lv_state_t state, bool v)
{
    if(v) lv_obj_add_state(obj, state);
    else lv_obj_remove_state(obj, state);
}

lv_state_t lv_obj_get_state(const lv_obj_t* obj)
{
    return obj->state;
}

bool lv_obj_has_state(const lv_obj_t* obj, lv_state_t state)
{
    // True if any bit of the mask is set, unlike lv_obj_has_flag, which needs all bits.
    return (obj->state & state) ? true : false;
}

/*--------------------------------------------------------------------------
 * Tree
 *------------------------------------------------------------------------*/
lv_obj_t* lv_obj_get_parent(const lv_obj_t* obj)
{
    return obj ? obj->parent : NULL;
}

uint32_t lv_obj_get_child_count(const lv_obj_t* obj)
{
    return (obj && obj->spec_attr) ? obj->spec_attr->child_cnt : 0;
}

lv_obj_t* lv_obj_get_child(const lv_obj_t* obj, int32_t idx)
{
    int32_t cnt = (int32_t)lv_obj_get_child_count(obj);
    // Negative indexes count from the end: with 3 children, -1 gives index 2, and -4 gives -1, so
    // NULL.
    if(idx < 0) idx = cnt + idx;
    if(idx < 0 || idx >= cnt) return NULL;
    return obj->spec_attr->children[idx];
}

lv_obj_t* lv_obj_get_child_by_type(const lv_obj_t* obj, int32_t idx, const lv_obj_class_t* class_p)
{
    int32_t cnt = (int32_t)lv_obj_get_child_count(obj);
    // Counts only exact class matches. A negative idx counts matches from the end: -1 is the last
    // child of that class.
    if(idx >= 0) {
        for(int32_t i = 0; i < cnt; i++) {
            lv_obj_t* c = obj->spec_attr->children[i];
            if(c->class_p == class_p) {
                if(idx == 0) return c;
                idx--;
            }
        }
    }
    else {
        idx = -idx - 1;
        for(int32_t i = cnt - 1; i >= 0; i--) {
            lv_obj_t* c = obj->spec_attr->children[i];
            if(c->class_p == class_p) {
                if(idx == 0) return c;
                idx--;
            }
        }
    }
    return NULL;
}

uint32_t lv_obj_get_child_count_by_type(const lv_obj_t* obj, const lv_obj_class_t* class_p)
{
    uint32_t n = 0;
    uint32_t cnt = lv_obj_get_child_count(obj);
    for(uint32_t i = 0; i < cnt; i++) n += obj->spec_attr->children[i]->class_p == class_p;
    return n;
}

int32_t lv_obj_get_index(const lv_obj_t* obj)
{
    lv_obj_t* parent = obj->parent;
    // A screen has no parent, so the count is 0 and the result is -1.
    uint32_t cnt = lv_obj_get_child_count(parent);
    for(uint32_t i = 0; i < cnt; i++) {
        if(parent->spec_attr->children[i] == obj) return (int32_t)i;
    }
    return -1;
}

lv_obj_t* lv_obj_get_sibling(const lv_obj_t* obj, int32_t idx)
{
    if(obj->parent == NULL) return NULL;
    // Offset from the object's own index, e.g. index 2 with idx -1 gives child 1; out of range
    // gives NULL.
    return lv_obj_get_child(obj->parent, lv_obj_get_index(obj) + idx);
}

void lv_obj_set_parent(lv_obj_t* obj, lv_obj_t* parent)
{
    // Screens cannot be moved, and a NULL or unchanged parent is ignored. The object is appended
    // last in its new parent.
    if(obj->parent == NULL || parent == NULL || obj->parent == parent) return;
    lv_obj_invalidate(obj);
    lv_obj_t* old = obj->parent;
    remove_child(old, obj);
    add_child(parent, obj);
    obj->parent = parent;
    lv_obj_mark_layout_as_dirty(old);
    lv_obj_mark_layout_as_dirty(parent);
    lv_obj_mark_layout_as_dirty(obj);
    lv_obj_send_event(old, LV_EVENT_CHILD_CHANGED, obj);
    lv_obj_send_event(parent, LV_EVENT_CHILD_CHANGED, obj);
    lv_obj_refresh_style(obj, LV_PART_ANY, LV_STYLE_PROP_ANY);
    lv_obj_invalidate(obj);
}

void lv_obj_move_to_index(lv_obj_t* obj, int32_t index)
{
    lv_obj_t* parent = obj->parent;
    if(parent == NULL) return;
    int32_t cnt = (int32_t)lv_obj_get_child_count(parent);
    // Negative indexes count from the end, then are clamped to the valid range. Entries between
    // the two positions shift one step: moving A of A B C D to 2 gives B C A D.
    if(index < 0) index = cnt + index;
    if(index < 0) index = 0;
    if(index >= cnt) index = cnt - 1;
    int32_t old = lv_obj_get_index(obj);
    if(old == index) return;
    lv_obj_t** ch = parent->spec_attr->children;
    if(old < index) {
        for(int32_t i = old; i < index; i++) ch[i] = ch[i + 1];
    }
    else {
        for(int32_t i = old; i > index; i--) ch[i] = ch[i - 1];
    }
    ch[index] = obj;
    lv_obj_mark_layout_as_dirty(parent);
    lv_obj_send_event(parent, LV_EVENT_CHILD_CHANGED, NULL);
    lv_obj_invalidate(parent);
}

void lv_obj_move_foreground(lv_obj_t* obj)
{
    lv_obj_move_to_index(obj, -1);
}

void lv_obj_move_background(lv_obj_t* obj)
{
    lv_obj_move_to_index(obj, 0);
}

void lv_obj_swap(lv_obj_t* obj1, lv_obj_t* obj2)
{
    lv_obj_t* p1 = obj1->parent;
    lv_obj_t* p2 = obj2->parent;
    if(p1 == NULL || p2 == NULL) return;
    // The objects trade slots and parents, so they may come from different parents.
    int32_t i1 = lv_obj_get_index(obj1);
    int32_t i2 = lv_obj_get_index(obj2);
    p1->spec_attr->children[i1] = obj2;
    p2->spec_attr->children[i2] = obj1;
    obj1->parent = p2;
    obj2->parent = p1;
    lv_obj_mark_layout_as_dirty(p1);
    lv_obj_mark_layout_as_dirty(p2);
    lv_obj_invalidate(p1);
    lv_obj_invalidate(p2);
}

lv_obj_t* lv_obj_get_screen(const lv_obj_t* obj)
{
    const lv_obj_t* o = obj;
    while(o && o->parent) o = o->parent;
    return (lv_obj_t*)o;
}

lv_display_t* lv_obj_get_display(const lv_obj_t* obj)
{
    const lv_obj_t* scr = lv_obj_get_screen(obj);
    // Only screens carry disp, so the display is read from the root.
    return scr ? scr->disp : NULL;
}

/*--------------------------------------------------------------------------
 * Events
 *------------------------------------------------------------------------*/
static bool event_is_bubbled(lv_event_code_t code)
{
    // These events concern only the object itself and never reach its parent, even with
    // EVENT_BUBBLE set.
    switch(code) {
    case LV_EVENT_HIT_TEST:
    case LV_EVENT_COVER_CHECK:
    case LV_EVENT_REFR_EXT_DRAW_SIZE:
    case LV_EVENT_DRAW_MAIN_BEGIN:
    case LV_EVENT_DRAW_MAIN:
    case LV_EVENT_DRAW_MAIN_END:
    case LV_EVENT_DRAW_POST_BEGIN:
    case LV_EVENT_DRAW_POST:
    case LV_EVENT_DRAW_POST_END:
    case LV_EVENT_DRAW_TASK_ADDED:
    case LV_EVENT_REFRESH:
    case LV_EVENT_DELETE:
    case LV_EVENT_CREATE:
    case LV_EVENT_CHILD_CREATED:
    case LV_EVENT_CHILD_DELETED:
    case LV_EVENT_CHILD_CHANGED:
    case LV_EVENT_SIZE_CHANGED:
    case LV_EVENT_STYLE_CHANGED:
    case LV_EVENT_GET_SELF_SIZE:
    case LV_EVENT_LAYOUT_CHANGED: return false;
    default: return true;
    }
}

static lv_result_t event_send_core(lv_event_t* e)
{
    lv_obj_t* target = (lv_obj_t*)e->current_target;
    lv_event_list_t* list = target->spec_attr ? &target->spec_attr->event_list : NULL;
    // Order: pre handlers, class handlers, post handlers, then the parent. The list pointer is
    // read again after the class handlers, since spec_attr may have been created meanwhile. On
    // bubbling only current_target changes; original_target stays the first object.
    lv_result_t res = lv_event_send(list, e, true);
    if(res != LV_RESULT_OK || e->stop_processing) return res;
    res = lv_obj_event_base(NULL, e);
    if(res != LV_RESULT_OK || e->stop_processing) return res;
    list = target->spec_attr ? &target->spec_attr->event_list : NULL;
    res = lv_event_send(list, e, false);
    if(res != LV_RESULT_OK || e->stop_processing) return res;
    if(!e->stop_bubbling && target->parent && lv_obj_has_flag(target, LV_OBJ_FLAG_EVENT_BUBBLE) &&
       event_is_bubbled(e->code)) {
        e->current_target = target->parent;
        res = event_send_core(e);
    }
    return res;
}

lv_result_t lv_obj_send_event(lv_obj_t* obj, lv_event_code_t event_code, void* param)
{
    // A NULL object is a no-op that reports OK. The event lives on the stack and is pushed for the
    // length of the dispatch.
    if(obj == NULL) return LV_RESULT_OK;
    lv_event_t e;
    lv_memzero(&e, sizeof(e));
    e.current_target = obj;
    e.original_target = obj;
    e.code = event_code;
    e.param = param;
    lv_event_push(&e);
    lv_result_t res = event_send_core(&e);
    lv_event_pop(&e);
    return res;
}

lv_result_t lv_obj_event_base(const lv_obj_class_t* class_p, lv_event_t* e)
{
    const lv_obj_class_t* base;
    // A NULL class starts at the object's own class; otherwise dispatch starts at class_p's base,
    // so a subclass handler passes its own class to chain up. Classes without event_cb are
    // skipped. INVALID means the object was deleted during the handler.
    if(class_p == NULL) base = ((lv_obj_t*)e->current_target)->class_p;
    else base = class_p->base_class;
    while(base && base->event_cb == NULL) base = base->base_class;
    if(base == NULL) return LV_RESULT_OK;
    base->event_cb(base, e);
    if(e->deleted) return LV_RESULT_INVALID;
    return LV_RESULT_OK;
}

lv_event_dsc_t* lv_obj_add_event_cb(lv_obj_t* obj, lv_event_cb_t event_cb, lv_event_code_t filter, void* user_data)
{
    // Allocates spec_attr if needed, since the event list lives there.
    lv_obj_allocate_spec_attr(obj);
    return lv_event_add(&obj->spec_attr->event_list, event_cb, filter, user_data);
}

uint32_t lv_obj_get_event_count(lv_obj_t* obj)
{
    return obj->spec_attr ? lv_event_get_count(&obj->spec_attr->event_list) : 0;
}

lv_event_dsc_t* lv_obj_get_event_dsc(lv_obj_t* obj, uint32_t index)
{
    return obj->spec_attr ? lv_event_get_dsc(&obj->spec_attr->event_list, index) : NULL;
}

bool lv_obj_remove_event(lv_obj_t* obj, uint32_t index)
{
    return obj->spec_attr ? lv_event_remove(&obj->spec_attr->event_list, index) : false;
}

bool lv_obj_remove_event_cb(lv_obj_t* obj, lv_event_cb_t event_cb)
{
    uint32_t n = lv_obj_get_event_count(obj);
    // Removes only the first match; a NULL callback matches the first entry of any kind.
    for(uint32_t i = 0; i < n; i++) {
        if(event_cb == NULL || lv_obj_get_event_dsc(obj, i)->cb == event_cb) return lv_obj_remove_event(obj, i);
    }
    return false;
}

bool lv_obj_remove_event_dsc(lv_obj_t* obj, lv_event_dsc_t* dsc)
{
    return obj->spec_attr ? lv_event_remove_dsc(&obj->spec_attr->event_list, dsc) : false;
}

uint32_t lv_obj_remove_event_cb_with_user_data(lv_obj_t* obj, lv_event_cb_t event_cb, void* user_data)
{
    uint32_t removed = 0;
    // Walks backwards so removals do not shift entries not yet visited.
    for(int32_t i = (int32_t)lv_obj_get_event_count(obj) - 1; i >= 0; i--) {
        lv_event_dsc_t* d = lv_obj_get_event_dsc(obj, (uint32_t)i);
        if((event_cb == NULL || d->cb == event_cb) && d->user_data == user_data) {
            lv_obj_remove_event(obj, (uint32_t)i);
            removed++;
        }
    }
    return removed;
}

lv_obj_t* lv_event_get_target_obj(lv_event_t* e)
{
    return (lv_obj_t*)e->original_target;
}

lv_obj_t* lv_event_get_current_target_obj(lv_event_t* e)
{
    return (lv_obj_t*)e->current_target;
}

lv_layer_t* lv_event_get_layer(lv_event_t* e)
{
    switch(e->code) {
    case LV_EVENT_DRAW_MAIN_BEGIN:
    case LV_EVENT_DRAW_MAIN:
    case LV_EVENT_DRAW_MAIN_END:
    case LV_EVENT_DRAW_POST_BEGIN:
    case LV_EVENT_DRAW_POST:
    case LV_EVENT_DRAW_POST_END: return (lv_layer_t*)e->param;
    default: LV_LOG_WARN("Not interpreted with this event code"); return NULL;
    }
}

lv_point_t* lv_event_get_self_size_info(lv_event_t* e)
{
    return e->code == LV_EVENT_GET_SELF_SIZE ? (lv_point_t*)e->param : NULL;
}

void lv_event_set_ext_draw_size(lv_event_t* e, int32_t size)
{
    if(e->code != LV_EVENT_REFR_EXT_DRAW_SIZE) return;
    int32_t* cur = (int32_t*)e->param;
    // Keeps the largest size any handler asks for: with 5 stored, 3 leaves 5 and 8 makes 8.
    if(*cur < size) *cur = size;
}

lv_area_t* lv_event_get_old_size(lv_event_t* e)
{
    return e->code == LV_EVENT_SIZE_CHANGED ? (lv_area_t*)e->param : NULL;
}

lv_anim_t* lv_event_get_scroll_anim(lv_event_t* e)
{
    if(e->code != LV_EVENT_SCROLL_BEGIN) {
        LV_LOG_WARN("Not interpreted with this event code");
        return NULL;
    }
    return (lv_anim_t*)e->param;
}

/*--------------------------------------------------------------------------
 * The base class
 *------------------------------------------------------------------------*/
static void lv_obj_constructor(const lv_obj_class_t* class_p, lv_obj_t* obj)
{
    LV_UNUSED(class_p);
    LV_UNUSED(obj);
}

static void lv_obj_destructor(const lv_obj_class_t* class_p, lv_obj_t* obj)
{
    LV_UNUSED(class_p);
    // Frees styles, event callbacks, the children array and spec_attr. Children were already
    // deleted by then.
    lv_obj_style_remove_all_internal(obj);
    if(obj->spec_attr) {
        lv_event_remove_all(&obj->spec_attr->event_list);
        if(obj->spec_attr->children) lv_free(obj->spec_attr->children);
        lv_free(obj->spec_attr);
        obj->spec_attr = NULL;
    }
}

static void lv_obj_event(const lv_obj_class_t* class_p, lv_event_t* e)
{
    LV_UNUSED(class_p);
    lv_obj_t* obj = lv_event_get_current_target_obj(e);
    switch(e->code) {
    case LV_EVENT_DRAW_MAIN: lv_obj_draw_main(e); break;
    case LV_EVENT_DRAW_POST: lv_obj_draw_scrollbar(obj, lv_event_get_layer(e)); break;
    // A content-sized object or a layout container must be laid out again when its children
    // change.
    case LV_EVENT_CHILD_CHANGED: {
        /* a content-sized object or a layout container must be laid out again */
        lv_obj_mark_layout_as_dirty(obj);
        break;
    }
    case LV_EVENT_SIZE_CHANGED: {
        lv_obj_layout_mark_children_dirty(obj);
        break;
    }
    case LV_EVENT_STYLE_CHANGED: lv_obj_mark_layout_as_dirty(obj); break;
    default: break;
    }
}
