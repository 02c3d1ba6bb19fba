/* Displays and their refresh: invalid areas are collected between refreshes;
 * the refresh timer brings the layout up to date, draws the layers (bottom,
 * active screen, top, system) over each invalid area into the draw buffer
 * and hands the pixels to the flush callback. */
#include "../core/lv_obj.h"
#include "../core/lv_obj_private.h"
#include "../stdlib/lv_mem.h"
#include "../themes/lv_theme.h"
#include "../tick/lv_tick.h"
#include "lv_display_private.h"

// Keeps a linked list of displays, with one default display and one display marked as currently
// refreshing. Each display gathers invalid areas from lv_display_invalidate_area into a fixed
// array. Its refresh timer then updates the layout of its four root objects, merges overlapping
// areas and redraws them. In partial mode it renders horizontal bands through a reusable buffer,
// and otherwise it renders straight into a screen-sized buffer. Each result goes to the flush
// callback, and the refresh waits until lv_display_flush_ready clears the flushing flag. Most
// getters fall back to the default display when passed NULL.
static lv_display_t* disp_head;
// Getters given NULL use this display. It is set by the first lv_display_create and moves to the
// list head when it is deleted.
static lv_display_t* disp_default;
// Non-NULL only while lv_display_refr_timer runs, so code reached during layout or drawing can
// learn which display it serves.
static lv_display_t* disp_refreshing;

void lv_display_core_init(void)
{
    disp_head = NULL;
    disp_default = NULL;
}

// Deletes from the head until the list is empty; each lv_display_delete unlinks its display, so
// the loop ends.
void lv_display_core_deinit(void)
{
    while(disp_head) lv_display_delete(disp_head);
}

lv_display_t* lv_refr_get_disp_refreshing(void)
{
    return disp_refreshing;
}

// Builds a root object that is not a screen: it is created with no parent and then dropped from
// the screen list at once, so screens[] holds only real screens. Its styles and click flag are
// removed so it draws nothing of its own and does not take input.
static lv_obj_t* create_layer(lv_display_t* disp)
{
    lv_obj_t* layer = lv_obj_create(NULL);
    lv_display_remove_screen(disp, layer);
    lv_obj_remove_style_all(layer);
    lv_obj_remove_flag(layer, LV_OBJ_FLAG_CLICKABLE);
    return layer;
}

lv_display_t* lv_display_create(int32_t hor_res, int32_t ver_res)
{
    // Zeroed so the buffers, callbacks, screen array, inv_p and all flags start as NULL or zero.
    lv_display_t* disp = (lv_display_t*)lv_malloc_zeroed(sizeof(lv_display_t));
    LV_ASSERT_MALLOC(disp);
    if(disp == NULL) return NULL;
    disp->hor_res = hor_res;
    disp->ver_res = ver_res;
    disp->dpi = LV_DPI_DEF;
    disp->color_format = LV_COLOR_FORMAT_NATIVE;
    disp->render_mode = LV_DISPLAY_RENDER_MODE_PARTIAL;
    // A counter, not a flag: invalidation works while it is positive, so each
    // lv_display_enable_invalidation(false) needs a matching true.
    disp->inv_en_cnt = 1;
    disp->last_activity_time = lv_tick_get();
    // Pushed at the front, so lv_display_get_next(NULL) yields the newest display first.
    disp->next = disp_head;
    disp_head = disp;
    // The display is the timer's user_data; lv_display_refr_timer reads it back from there.
    disp->refr_timer = lv_timer_create(lv_display_refr_timer, LV_DEF_REFR_PERIOD, disp);

    /* the layers are made on this display, whatever the default is */
    lv_display_t* prev_default = disp_default;
    disp_default = disp;
    disp->bottom_layer = create_layer(disp);
    // Created without create_layer, so it stays in the screen list as the display's first screen.
    disp->act_scr = lv_obj_create(NULL);
    disp->top_layer = create_layer(disp);
    disp->sys_layer = create_layer(disp);
    lv_obj_remove_flag(disp->top_layer, LV_OBJ_FLAG_SCROLLABLE);
    lv_obj_remove_flag(disp->sys_layer, LV_OBJ_FLAG_SCROLLABLE);
    // Puts back the previous default; if there was none, the new display stays default.
    disp_default = prev_default ? prev_default : disp;

    // Marks the whole screen invalid so the first timer run draws everything.
    lv_display_invalidate_area(disp, NULL);
    return disp;
}

void lv_display_delete(lv_display_t* disp)
{
    if(disp == NULL) return;
    // Sent first, so listeners still see every layer and screen.
    lv_display_send_event(disp, LV_EVENT_DELETE, NULL);
    /* the layers and screens go first, while the display still exists */
    lv_obj_t* layers[3] = {disp->sys_layer, disp->top_layer, disp->bottom_layer};
    // The fields are cleared before the deletes, so nothing reached through the display during
    // them finds a layer that is being deleted.
    disp->sys_layer = disp->top_layer = disp->bottom_layer = NULL;
    for(lv_obj_t* l : layers) {
        if(l) lv_obj_delete(l);
    }
    while(disp->screen_cnt) lv_obj_delete(disp->screens[disp->screen_cnt - 1]);
    // The pointer-to-pointer walk unlinks the head or a middle node the same way; a display not in
    // the list leaves the list unchanged.
    lv_display_t** p = &disp_head;
    while(*p && *p != disp) p = &(*p)->next;
    if(*p) *p = disp->next;
    // The default moves to the new head, which is NULL once the last display is gone.
    if(disp_default == disp) disp_default = disp_head;
    if(disp->refr_timer) lv_timer_delete(disp->refr_timer);
    lv_event_remove_all(&disp->event_list);
    lv_free(disp->screens);
    lv_free(disp);
}

void lv_display_set_default(lv_display_t* disp)
{
    disp_default = disp;
}

lv_display_t* lv_display_get_default(void)
{
    return disp_default;
}

lv_display_t* lv_display_get_next(lv_display_t* disp)
{
    // Pass NULL to start iterating; a NULL result ends it.
    return disp == NULL ? disp_head : disp->next;
}

void lv_display_add_screen(lv_display_t* disp, lv_obj_t* scr)
{
    // Grows the array by exactly one slot per call; duplicates are not checked.
    disp->screens = (lv_obj_t**)lv_realloc(disp->screens,
                                           sizeof(lv_obj_t*) * (disp->screen_cnt + 1));
    LV_ASSERT_MALLOC(disp->screens);
    disp->screens[disp->screen_cnt++] = scr;
}

// Removes the first match by shifting later entries down, which keeps their order: [A,B,C] without
// B becomes [A,C] with screen_cnt 2. The array is not shrunk.
void lv_display_remove_screen(lv_display_t* disp, lv_obj_t* scr)
{
    for(uint32_t i = 0; i < disp->screen_cnt; i++) {
        if(disp->screens[i] != scr) continue;
        for(uint32_t j = i; j + 1 < disp->screen_cnt; j++) disp->screens[j] = disp->screens[j + 1];
        disp->screen_cnt--;
        break;
    }
    // Cleared even when scr was not found in the array, so neither pointer keeps a removed screen.
    if(disp->act_scr == scr) disp->act_scr = NULL;
    if(disp->prev_scr == scr) disp->prev_scr = NULL;
}

/*--------------------------------------------------------------------------
 * Settings
 *------------------------------------------------------------------------*/
void lv_display_set_resolution(lv_display_t* disp, int32_t hor_res, int32_t ver_res)
{
    // The same size is a no-op and sends no event.
    if(disp->hor_res == hor_res && disp->ver_res == ver_res) return;
    disp->hor_res = hor_res;
    disp->ver_res = ver_res;
    // Every root object is marked dirty so its size follows the new resolution at the next
    // refresh.
    lv_obj_t* all[3] = {disp->bottom_layer, disp->top_layer, disp->sys_layer};
    for(lv_obj_t* l : all) {
        if(l) lv_obj_mark_layout_as_dirty(l);
    }
    for(uint32_t i = 0; i < disp->screen_cnt; i++) lv_obj_mark_layout_as_dirty(disp->screens[i]);
    lv_display_invalidate_area(disp, NULL);
    lv_display_send_event(disp, LV_EVENT_RESOLUTION_CHANGED, NULL);
}

int32_t lv_display_get_horizontal_resolution(const lv_display_t* disp)
{
    if(disp == NULL) disp = disp_default;
    // With neither a display nor a default, the result is 0.
    return disp ? disp->hor_res : 0;
}

int32_t lv_display_get_vertical_resolution(const lv_display_t* disp)
{
    if(disp == NULL) disp = disp_default;
    return disp ? disp->ver_res : 0;
}

void lv_display_set_dpi(lv_display_t* disp, int32_t dpi)
{
    disp->dpi = dpi;
}

int32_t lv_display_get_dpi(const lv_display_t* disp)
{
    if(disp == NULL) disp = disp_default;
    return disp ? disp->dpi : LV_DPI_DEF;
}

void lv_display_set_buffers(lv_display_t* disp, void* buf1, void* buf2, uint32_t buf_size,
                            lv_display_render_mode_t render_mode)
{
    LV_ASSERT_NULL(buf1);
    uint32_t stride = lv_draw_buf_width_to_stride((uint32_t)disp->hor_res, disp->color_format);
    uint32_t h = (uint32_t)disp->ver_res;
    // In partial mode the row count comes from the buffer size: with a 640-byte stride and
    // buf_size 12800, h is 20 rows. The other modes need the buffer to hold the whole screen.
    if(render_mode == LV_DISPLAY_RENDER_MODE_PARTIAL) h = buf_size / stride;
    else LV_ASSERT_MSG(stride * h <= buf_size, "the buffer is smaller than the screen");
    lv_draw_buf_init(&disp->static_buf_1, (uint32_t)disp->hor_res, h, disp->color_format, stride, buf1, buf_size);
    lv_draw_buf_t* b2 = NULL;
    if(buf2) {
        // The second buffer gets the same geometry and size as the first.
        lv_draw_buf_init(&disp->static_buf_2, (uint32_t)disp->hor_res, h, disp->color_format, stride, buf2, buf_size);
        b2 = &disp->static_buf_2;
    }
    lv_display_set_draw_buffers(disp, &disp->static_buf_1, b2);
    lv_display_set_render_mode(disp, render_mode);
}

void lv_display_set_draw_buffers(lv_display_t* disp, lv_draw_buf_t* buf1, lv_draw_buf_t* buf2)
{
    disp->buf_1 = buf1;
    disp->buf_2 = buf2;
    // Rendering starts in the first buffer.
    disp->buf_act = buf1;
}

void lv_display_set_render_mode(lv_display_t* disp, lv_display_render_mode_t render_mode)
{
    disp->render_mode = render_mode;
}

void lv_display_set_flush_cb(lv_display_t* disp, lv_display_flush_cb_t flush_cb)
{
    disp->flush_cb = flush_cb;
}

void lv_display_set_flush_wait_cb(lv_display_t* disp, lv_display_flush_wait_cb_t wait_cb)
{
    disp->flush_wait_cb = wait_cb;
}

void lv_display_set_color_format(lv_display_t* disp, lv_color_format_t color_format)
{
    disp->color_format = color_format;
    // The headers are rewritten in place so each stride matches the new format; the buffer sizes
    // are not changed.
    lv_draw_buf_t* bufs[2] = {disp->buf_1, disp->buf_2};
    for(lv_draw_buf_t* b : bufs) {
        if(b == NULL) continue;
        b->header.cf = color_format;
        b->header.stride = lv_draw_buf_width_to_stride(b->header.w, color_format);
    }
    lv_display_send_event(disp, LV_EVENT_COLOR_FORMAT_CHANGED, NULL);
}

lv_color_format_t lv_display_get_color_format(lv_display_t* disp)
{
    if(disp == NULL) disp = disp_default;
    return disp ? disp->color_format : LV_COLOR_FORMAT_UNKNOWN;
}

void lv_display_flush_ready(lv_display_t* disp)
{
    // Ends the wait loop in flush(). The flush callback must call it, or something else must call
    // it later, once the pixels are taken.
    disp->flushing = 0;
    disp->flushing_last = 0;
}

bool lv_display_flush_is_last(lv_display_t* disp)
{
    // True only while the final chunk of a refresh is being flushed.
    return disp->flushing_last != 0;
}

lv_draw_buf_t* lv_display_get_buf_active(lv_display_t* disp)
{
    return disp->buf_act;
}

void lv_display_set_user_data(lv_display_t* disp, void* user_data)
{
    disp->user_data = user_data;
}

void* lv_display_get_user_data(lv_display_t* disp)
{
    return disp->user_data;
}

void lv_display_set_driver_data(lv_display_t* disp, void* driver_data)
{
    disp->driver_data = driver_data;
}

void* lv_display_get_driver_data(lv_display_t* disp)
{
    return disp->driver_data;
}

lv_event_dsc_t* lv_display_add_event_cb(lv_display_t* disp, lv_event_cb_t event_cb, lv_event_code_t filter,
                                        void* user_data)
{
    return lv_event_add(&disp->event_list, event_cb, filter, user_data);
}

uint32_t lv_display_get_event_count(lv_display_t* disp)
{
    return lv_event_get_count(&disp->event_list);
}

lv_event_dsc_t* lv_display_get_event_dsc(lv_display_t* disp, uint32_t index)
{
    return lv_event_get_dsc(&disp->event_list, index);
}

bool lv_display_delete_event(lv_display_t* disp, uint32_t index)
{
    return lv_event_remove(&disp->event_list, index);
}

uint32_t lv_display_remove_event_cb_with_user_data(lv_display_t* disp, lv_event_cb_t event_cb, void* user_data)
{
    uint32_t removed = 0;
    // Walks backwards so removing index i does not shift entries still to be visited. A NULL
    // event_cb matches any callback, but user_data must match exactly.
    for(int32_t i = (int32_t)disp->event_list.cnt - 1; i >= 0; i--) {
        lv_event_dsc_t* d = disp->event_list.dsc[i];
        if((event_cb == NULL || d->cb == event_cb) && d->user_data == user_data) {
            lv_event_remove(&disp->event_list, (uint32_t)i);
            removed++;
        }
    }
    return removed;
}

lv_result_t lv_display_send_event(lv_display_t* disp, lv_event_code_t code, void* param)
{
    lv_event_t e;
    lv_memzero(&e, sizeof(e));
    e.code = code;
    e.current_target = disp;
    e.original_target = disp;
    e.param = param;
    lv_event_push(&e);
    // The list runs twice, with the flag true and then false. The second run is skipped if the
    // first does not return LV_RESULT_OK or sets stop_processing.
    lv_result_t res = lv_event_send(&disp->event_list, &e, true);
    if(res == LV_RESULT_OK && !e.stop_processing) res = lv_event_send(&disp->event_list, &e, false);
    lv_event_pop(&e);
    return res;
}

lv_display_t* lv_event_get_display(lv_event_t* e)
{
    // Only valid for events sent through lv_display_send_event, where current_target is the
    // display.
    return (lv_display_t*)e->current_target;
}

void lv_display_set_theme(lv_display_t* disp, lv_theme_t* th)
{
    if(disp == NULL) disp = disp_default;
    disp->theme = th;
    if(th) th->disp = disp;
    /* a display that has nothing on it yet: its first screen takes the theme too */
    if(th && disp->act_scr && lv_obj_get_child_count(disp->act_scr) == 0 && disp->screen_cnt == 1 &&
       lv_obj_get_child_count(disp->top_layer) == 0 && lv_obj_get_child_count(disp->sys_layer) == 0) {
        lv_theme_apply(disp->act_scr);
    }
}

lv_theme_t* lv_display_get_theme(lv_display_t* disp)
{
    if(disp == NULL) disp = disp_default;
    return disp ? disp->theme : NULL;
}

lv_obj_t* lv_display_get_screen_active(lv_display_t* disp)
{
    if(disp == NULL) disp = disp_default;
    return disp ? disp->act_scr : NULL;
}

lv_obj_t* lv_display_get_screen_prev(lv_display_t* disp)
{
    if(disp == NULL) disp = disp_default;
    return disp ? disp->prev_scr : NULL;
}

lv_obj_t* lv_display_get_layer_top(lv_display_t* disp)
{
    if(disp == NULL) disp = disp_default;
    return disp ? disp->top_layer : NULL;
}

lv_obj_t* lv_display_get_layer_sys(lv_display_t* disp)
{
    if(disp == NULL) disp = disp_default;
    return disp ? disp->sys_layer : NULL;
}

lv_obj_t* lv_display_get_layer_bottom(lv_display_t* disp)
{
    if(disp == NULL) disp = disp_default;
    return disp ? disp->bottom_layer : NULL;
}

void lv_screen_load(lv_obj_t* scr)
{
    lv_display_t* disp = lv_obj_get_display(scr);
    // Loading the already active screen, or a screen with no display, does nothing.
    if(disp == NULL || disp->act_scr == scr) return;
    lv_obj_t* old = disp->act_scr;
    // prev_scr is overwritten even when there was no old screen, so it can become NULL.
    disp->prev_scr = old;
    disp->act_scr = scr;
    // The old screen is told it is unloaded before the new one is told it is loaded.
    if(old) lv_obj_send_event(old, LV_EVENT_SCREEN_UNLOADED, NULL);
    lv_obj_send_event(scr, LV_EVENT_SCREEN_LOADED, NULL);
    // The new screen is laid out and the whole display redrawn at the next refresh.
    lv_obj_mark_layout_as_dirty(scr);
    lv_display_invalidate_area(disp, NULL);
}

lv_obj_t* lv_screen_active(void)
{
    return lv_display_get_screen_active(NULL);
}

lv_obj_t* lv_layer_top(void)
{
    return lv_display_get_layer_top(NULL);
}

lv_obj_t* lv_layer_sys(void)
{
    return lv_display_get_layer_sys(NULL);
}

lv_obj_t* lv_layer_bottom(void)
{
    return lv_display_get_layer_bottom(NULL);
}

/*--------------------------------------------------------------------------
 * Invalidation
 *------------------------------------------------------------------------*/
void lv_display_invalidate_area(lv_display_t* disp, const lv_area_t* area)
{
    // Calls for a NULL display, or while the counter is zero or below, are ignored.
    if(disp == NULL || disp->inv_en_cnt <= 0) return;
    /* what is drawn now is already being drawn */
    if(disp->rendering_in_progress) return;
    // Coordinates are inclusive: a 320x240 display gives (0,0)-(319,239).
    lv_area_t scr = {0, 0, disp->hor_res - 1, disp->ver_res - 1};
    lv_area_t a;
    if(area == NULL) {
        // A NULL area means the whole screen, which covers every stored area, so those are
        // discarded.
        disp->inv_p = 0;
        a = scr;
    }
    else if(!lv_area_intersect(&a, area, &scr)) {
        return;
    }
    // Full render mode always stores the whole screen.
    if(disp->render_mode == LV_DISPLAY_RENDER_MODE_FULL) a = scr;
    // Listeners get a pointer to the local area, so a change they make is what gets stored.
    lv_display_send_event(disp, LV_EVENT_INVALIDATE_AREA, &a);
    // An area already inside a stored one adds nothing.
    for(uint32_t i = 0; i < disp->inv_p; i++) {
        if(lv_area_is_in(&a, &disp->inv_areas[i], 0)) return;
    }
    // When the LV_INV_BUF_SIZE slots are full, everything collapses into one full-screen area.
    if(disp->inv_p < LV_INV_BUF_SIZE) {
        disp->inv_areas[disp->inv_p++] = a;
    }
    else {
        disp->inv_p = 0;
        disp->inv_areas[disp->inv_p++] = scr;
    }
    // Resumes the refresh timer in case it is paused, so the new area gets drawn.
    if(disp->refr_timer) lv_timer_resume(disp->refr_timer);
    lv_display_send_event(disp, LV_EVENT_REFR_REQUEST, NULL);
}

void lv_display_enable_invalidation(lv_display_t* disp, bool en)
{
    if(disp == NULL) disp = disp_default;
    // Calls are counted: two false calls followed by one true leave the counter at 0, so
    // invalidation stays disabled.
    disp->inv_en_cnt += en ? 1 : -1;
}

bool lv_display_is_invalidation_enabled(lv_display_t* disp)
{
    if(disp == NULL) disp = disp_default;
    return disp->inv_en_cnt > 0;
}

lv_timer_t* lv_display_get_refr_timer(lv_display_t* disp)
{
    return disp->refr_timer;
}

void lv_display_delete_refr_timer(lv_display_t* disp)
{
    if(disp->refr_timer) lv_timer_delete(disp->refr_timer);
    // Afterwards invalidations resume no timer and lv_refr_now skips this display.
    disp->refr_timer = NULL;
}

uint32_t lv_display_get_inactive_time(const lv_display_t* disp)
{
    if(disp == NULL) disp = disp_default;
    // Milliseconds since the last lv_display_trigger_activity, or since creation.
    return lv_tick_elaps(disp->last_activity_time);
}

void lv_display_trigger_activity(lv_display_t* disp)
{
    if(disp == NULL) disp = disp_default;
    disp->last_activity_time = lv_tick_get();
}

/*--------------------------------------------------------------------------
 * Refresh
 *------------------------------------------------------------------------*/
/* the object and its children, clipped to `clip`, into `layer` */
static void redraw_obj_and_children(lv_layer_t* layer, lv_obj_t* obj, const lv_area_t* clip_parent,
                                    const lv_area_t* clip)
{
    // The object draws with its own clip, then its children with the child clip, then its
    // post-drawing with its own clip again.
    layer->_clip_area = *clip;
    lv_obj_send_event(obj, LV_EVENT_DRAW_MAIN_BEGIN, layer);
    lv_obj_send_event(obj, LV_EVENT_DRAW_MAIN, layer);
    lv_obj_send_event(obj, LV_EVENT_DRAW_MAIN_END, layer);

    /* children are clipped to the object unless it lets them overflow */
    lv_area_t child_clip = *clip_parent;
    bool visible = true;
    if(!lv_obj_has_flag(obj, LV_OBJ_FLAG_OVERFLOW_VISIBLE)) visible = lv_area_intersect(&child_clip, clip_parent, &obj->coords);
    if(visible) {
        uint32_t n = lv_obj_get_child_count(obj);
        for(uint32_t i = 0; i < n; i++) {
            // Reset before each child, because drawing the previous child may have changed the
            // clip area.
            layer->_clip_area = child_clip;
            lv_obj_redraw(layer, obj->spec_attr->children[i]);
        }
    }
    layer->_clip_area = *clip;
    lv_obj_send_event(obj, LV_EVENT_DRAW_POST_BEGIN, layer);
    lv_obj_send_event(obj, LV_EVENT_DRAW_POST, layer);
    lv_obj_send_event(obj, LV_EVENT_DRAW_POST_END, layer);
}

void lv_obj_redraw(lv_layer_t* layer, lv_obj_t* obj)
{
    // A hidden object hides its whole subtree.
    if(lv_obj_has_flag(obj, LV_OBJ_FLAG_HIDDEN)) return;
    lv_area_t clip_parent = layer->_clip_area;
    lv_area_t coords = obj->coords;
    int32_t ext = obj->spec_attr ? obj->spec_attr->ext_draw_size : 0;
    // The extra draw size lets drawing reach outside coords. Coords (10,10)-(50,50) with ext 5
    // become (5,5)-(55,55) before the intersection with the parent clip.
    lv_area_increase(&coords, ext, ext);
    lv_area_t clip;
    if(!lv_area_intersect(&clip, &clip_parent, &coords)) return;

    /* a layered opacity or a blend mode applies to the object with its
     * children: they are drawn into a simple layer of their own (the visible
     * part of the object's area), which is then combined with this one */
    lv_opa_t opa_layered = lv_obj_get_style_opa_layered(obj, LV_PART_MAIN);
    lv_blend_mode_t blend_mode = lv_obj_get_style_blend_mode(obj, LV_PART_MAIN);
    // A layered opacity at or below LV_OPA_MIN skips the object and all its children.
    if(opa_layered <= LV_OPA_MIN) return;
    if(opa_layered < LV_OPA_MAX || blend_mode != LV_BLEND_MODE_NORMAL) {
        // The buffer covers only the clipped area: a clip of (5,5)-(55,55) gives 51x51 pixels.
        lv_draw_buf_t* buf = lv_draw_buf_create((uint32_t)lv_area_get_width(&clip),
                                                (uint32_t)lv_area_get_height(&clip), LV_COLOR_FORMAT_ARGB8888, 0);
        LV_ASSERT_MALLOC(buf);
        lv_draw_buf_clear(buf, NULL);
        lv_layer_t sub;
        lv_layer_init(&sub);
        sub.draw_buf = buf;
        sub.color_format = LV_COLOR_FORMAT_ARGB8888;
        // buf_area is set to clip so that screen coordinates map onto this smaller buffer.
        sub.buf_area = clip;
        sub.parent = layer;
        // Inside the sub-layer the children are bounded by the same visible area as the object.
        redraw_obj_and_children(&sub, obj, &clip, &clip);
        // The sub-layer is rendered completely before it is blended with the given opacity and
        // blend mode.
        lv_draw_layer_render(&sub);

        lv_draw_layer_blend_dsc_t d;
        lv_memzero(&d, sizeof(d));
        d.base.obj = obj;
        d.base.dsc_size = sizeof(d);
        d.buf = buf;
        d.opa = opa_layered;
        d.blend_mode = blend_mode;
        layer->_clip_area = clip;
        lv_draw_layer_blend(layer, &d, &clip);
        // Restores the caller's clip so the following siblings draw with it.
        layer->_clip_area = clip_parent;
        return;
    }

    redraw_obj_and_children(layer, obj, &clip_parent, &clip);
    layer->_clip_area = clip_parent;
}

/* merge overlapping invalid areas when that does not draw more pixels */
static void join_areas(lv_display_t* disp)
{
    lv_memzero(disp->inv_area_joined, sizeof(disp->inv_area_joined));
    for(uint32_t i = 0; i < disp->inv_p; i++) {
        if(disp->inv_area_joined[i]) continue;
        for(uint32_t j = 0; j < disp->inv_p; j++) {
            if(i == j || disp->inv_area_joined[j]) continue;
            if(!lv_area_is_on(&disp->inv_areas[i], &disp->inv_areas[j])) continue;
            lv_area_t joined;
            lv_area_join(&joined, &disp->inv_areas[i], &disp->inv_areas[j]);
            if(lv_area_get_size(&joined) <
               lv_area_get_size(&disp->inv_areas[i]) + lv_area_get_size(&disp->inv_areas[j])) {
                disp->inv_areas[i] = joined;
                disp->inv_area_joined[j] = 1;
            }
        }
    }
}

static void draw_layers(lv_display_t* disp, lv_layer_t* layer)
{
    // Drawn in this order, so the system layer covers the top layer, which covers the screen,
    // which covers the bottom layer.
    lv_obj_t* order[4] = {disp->bottom_layer, disp->act_scr, disp->top_layer, disp->sys_layer};
    for(lv_obj_t* o : order) {
        if(o) lv_obj_redraw(layer, o);
    }
}

static void flush(lv_display_t* disp, const lv_area_t* area, uint8_t* px, bool last)
{
    // Set before the callback, so a callback that calls lv_display_flush_ready right away causes
    // no wait.
    disp->flushing = 1;
    disp->flushing_last = last ? 1 : 0;
    lv_display_send_event(disp, LV_EVENT_FLUSH_START, (void*)area);
    if(disp->flush_cb) disp->flush_cb(disp, area, px);
    else disp->flushing = 0;
    if(disp->flushing) {
        lv_display_send_event(disp, LV_EVENT_FLUSH_WAIT_START, NULL);
        // Spins until lv_display_flush_ready clears the flag, calling flush_wait_cb on each pass
        // if one is set.
        while(disp->flushing) {
            if(disp->flush_wait_cb) disp->flush_wait_cb(disp);
        }
        lv_display_send_event(disp, LV_EVENT_FLUSH_WAIT_FINISH, NULL);
    }
    lv_display_send_event(disp, LV_EVENT_FLUSH_FINISH, (void*)area);
}

// The layer spans the whole screen, so each merged area is cleared and redrawn at its own place in
// the buffer. One flush then covers the bounding box of all the areas, with the pixel pointer at
// the start of the buffer. Areas (0,0)-(9,9) and (100,50)-(109,59) flush as (0,0)-(109,59).
static void refresh_direct(lv_display_t* disp)
{
    lv_draw_buf_t* buf = disp->buf_act;
    lv_layer_t layer;
    lv_layer_init(&layer);
    layer.draw_buf = buf;
    layer.color_format = disp->color_format;
    lv_area_set(&layer.buf_area, 0, 0, disp->hor_res - 1, disp->ver_res - 1);
    lv_area_t flushed = {0, 0, -1, -1};
    bool any = false;
    for(uint32_t i = 0; i < disp->inv_p; i++) {
        if(disp->inv_area_joined[i]) continue;
        lv_area_t a = disp->inv_areas[i];
        lv_draw_buf_clear(buf, &a);
        layer._clip_area = a;
        draw_layers(disp, &layer);
        lv_draw_layer_render(&layer);
        if(any) lv_area_join(&flushed, &flushed, &a);
        else flushed = a;
        any = true;
    }
    lv_display_send_event(disp, LV_EVENT_RENDER_READY, NULL);
    /* the whole frame is in the buffer: one flush of the changed region */
    if(any) flush(disp, &flushed, buf->data, true);
}

// Each merged area is drawn in horizontal bands, and the buffer is reshaped to the area's width. A
// band's row count is the lower of buf_1's height and data_size divided by the area's stride.
// Example: data_size 12800 and a 200-byte stride allow 64 rows; if buf_1 is 20 rows high, a 50-row
// area becomes bands of 20, 20 and 10.
static void refresh_partial(lv_display_t* disp)
{
    lv_draw_buf_t* buf = disp->buf_act;
    uint32_t max_rows = disp->buf_1->header.h;
    uint32_t data_size = buf->data_size;
    // Finds the last merged area, so that only its final band is flagged as last.
    uint32_t last_i = 0;
    for(uint32_t i = 0; i < disp->inv_p; i++) {
        if(!disp->inv_area_joined[i]) last_i = i;
    }
    for(uint32_t i = 0; i < disp->inv_p; i++) {
        if(disp->inv_area_joined[i]) continue;
        lv_area_t a = disp->inv_areas[i];
        int32_t w = lv_area_get_width(&a);
        uint32_t stride = lv_draw_buf_width_to_stride((uint32_t)w, disp->color_format);
        int32_t rows = (int32_t)LV_MIN(max_rows, data_size / stride);
        for(int32_t y = a.y1; y <= a.y2; y += rows) {
            // The final band is cut off at the bottom of the area.
            lv_area_t part = {a.x1, y, a.x2, LV_MIN(a.y2, y + rows - 1)};
            lv_draw_buf_reshape(buf, disp->color_format, (uint32_t)w, (uint32_t)lv_area_get_height(&part), stride);
            lv_draw_buf_clear(buf, NULL);
            lv_layer_t layer;
            lv_layer_init(&layer);
            layer.draw_buf = buf;
            layer.color_format = disp->color_format;
            layer.buf_area = part;
            layer._clip_area = part;
            draw_layers(disp, &layer);
            lv_draw_layer_render(&layer);
            bool last = i == last_i && part.y2 == a.y2;
            // RENDER_READY is sent only once, before the final flush of the refresh.
            if(last) lv_display_send_event(disp, LV_EVENT_RENDER_READY, NULL);
            flush(disp, &part, buf->data, last);
            // With two buffers the next band alternates to the other one; with one, the same
            // buffer is reused.
            if(disp->buf_2) disp->buf_act = disp->buf_act == disp->buf_1 ? disp->buf_2 : disp->buf_1;
            buf = disp->buf_act;
        }
    }
}

void lv_display_refr_timer(lv_timer_t* timer)
{
    lv_display_t* disp = (lv_display_t*)timer->user_data;
    lv_display_send_event(disp, LV_EVENT_REFR_START, NULL);
    disp_refreshing = disp;
    lv_obj_t* order[4] = {disp->bottom_layer, disp->act_scr, disp->top_layer, disp->sys_layer};
    for(lv_obj_t* o : order) {
        // Layouts are updated even when nothing is invalid. Areas invalidated by layout changes
        // are thus counted in the check below.
        if(o) lv_obj_update_layout(o);
    }
    // Without a buffer, the collected areas are kept for a later run.
    if(disp->inv_p == 0 || disp->buf_act == NULL) {
        disp_refreshing = NULL;
        lv_display_send_event(disp, LV_EVENT_REFR_READY, NULL);
        return;
    }
    join_areas(disp);
    // The flag blocks invalidations from drawing handlers until the render finishes.
    disp->rendering_in_progress = true;
    lv_display_send_event(disp, LV_EVENT_RENDER_START, NULL);
    if(disp->render_mode == LV_DISPLAY_RENDER_MODE_PARTIAL) refresh_partial(disp);
    else refresh_direct(disp);
    disp->rendering_in_progress = false;
    // Areas are cleared only after all of them are drawn and flushed.
    disp->inv_p = 0;
    disp_refreshing = NULL;
    lv_display_send_event(disp, LV_EVENT_REFR_READY, NULL);
}

void lv_refr_now(lv_display_t* disp)
{
    // Animations are advanced first, so the synchronous refresh draws their current values. Then
    // either the given display is refreshed or, when it is NULL, every display is; a display
    // without a timer is skipped.
    lv_anim_refr_now();
    if(disp) {
        if(disp->refr_timer) lv_display_refr_timer(disp->refr_timer);
        return;
    }
    for(lv_display_t* d = disp_head; d; d = d->next) {
        if(d->refr_timer) lv_display_refr_timer(d->refr_timer);
    }
}
