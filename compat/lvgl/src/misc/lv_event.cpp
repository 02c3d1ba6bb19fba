/* Event lists and the stack of events in progress (to notice deleted targets). */
#include "lv_event.h"

#include "../stdlib/lv_mem.h"
#include "lv_assert.h"

static lv_event_t* event_head;
static uint32_t last_id = LV_EVENT_LAST;

void lv_event_push(lv_event_t* e)
{
    e->prev = event_head;
    event_head = e;
}

void lv_event_pop(lv_event_t* e)
{
    event_head = e->prev;
}

void lv_event_mark_deleted(void* target)
{
    for(lv_event_t* e = event_head; e; e = e->prev) {
        if(e->original_target == target || e->current_target == target) e->deleted = 1;
    }
}

/* drop the entries removed while the list was dispatched */
static void event_list_compact(lv_event_list_t* list)
{
    uint32_t kept = 0;
    for(uint32_t i = 0; i < list->cnt; i++) {
        if(list->dsc[i]->cb == NULL) {
            lv_free(list->dsc[i]);
            continue;
        }
        list->dsc[kept++] = list->dsc[i];
    }
    list->cnt = kept;
    list->has_removed = 0;
    if(list->cnt == 0) {
        lv_free(list->dsc);
        list->dsc = NULL;
    }
}

lv_result_t lv_event_send(lv_event_list_t* list, lv_event_t* e, bool preprocess)
{
    if(list == NULL) return LV_RESULT_OK;
    /* callbacks may add entries (the count is read again) or remove them
     * (they stay in place, without a callback, until the end) */
    list->traversing++;
    for(uint32_t i = 0; i < list->cnt; i++) {
        lv_event_dsc_t* dsc = list->dsc[i];
        if(dsc->cb == NULL) continue;
        bool is_pre = (dsc->filter & LV_EVENT_PREPROCESS) != 0;
        if(is_pre != preprocess) continue;
        uint32_t filter = dsc->filter & ~(uint32_t)LV_EVENT_PREPROCESS;
        if(filter != LV_EVENT_ALL && filter != (uint32_t)e->code) continue;
        e->user_data = dsc->user_data;
        dsc->cb(e);
        /* the owner of the list was deleted, and the list with it */
        if(e->deleted) return LV_RESULT_INVALID;
        if(e->stop_processing) break;
    }
    list->traversing--;
    if(list->traversing == 0 && list->has_removed) event_list_compact(list);
    return LV_RESULT_OK;
}

lv_event_dsc_t* lv_event_add(lv_event_list_t* list, lv_event_cb_t cb, lv_event_code_t filter, void* user_data)
{
    lv_event_dsc_t* dsc = (lv_event_dsc_t*)lv_malloc(sizeof(lv_event_dsc_t));
    LV_ASSERT_MALLOC(dsc);
    dsc->cb = cb;
    dsc->filter = filter;
    dsc->user_data = user_data;
    lv_event_dsc_t** arr = (lv_event_dsc_t**)lv_realloc(list->cnt ? list->dsc : NULL,
                                                        sizeof(lv_event_dsc_t*) * (list->cnt + 1));
    LV_ASSERT_MALLOC(arr);
    list->dsc = arr;
    list->dsc[list->cnt++] = dsc;
    return dsc;
}

bool lv_event_remove(lv_event_list_t* list, uint32_t index)
{
    if(list == NULL || index >= list->cnt) return false;
    if(list->traversing) {
        /* being dispatched: keep the place until the dispatch ends */
        if(list->dsc[index]->cb == NULL) return false;
        list->dsc[index]->cb = NULL;
        list->has_removed = 1;
        return true;
    }
    lv_free(list->dsc[index]);
    for(uint32_t i = index; i + 1 < list->cnt; i++) list->dsc[i] = list->dsc[i + 1];
    list->cnt--;
    if(list->cnt == 0) {
        lv_free(list->dsc);
        list->dsc = NULL;
    }
    return true;
}

bool lv_event_remove_dsc(lv_event_list_t* list, lv_event_dsc_t* dsc)
{
    for(uint32_t i = 0; list && i < list->cnt; i++) {
        if(list->dsc[i] == dsc) return lv_event_remove(list, i);
    }
    return false;
}

/* Frees at once, even during a dispatch: the owner is going away, or the
 * dispatch finds no entries left (it reads the count again). */
void lv_event_remove_all(lv_event_list_t* list)
{
    for(uint32_t i = 0; i < list->cnt; i++) lv_free(list->dsc[i]);
    lv_free(list->dsc);
    list->dsc = NULL;
    list->cnt = 0;
    list->has_removed = 0;
}

uint32_t lv_event_get_count(lv_event_list_t* list)
{
    return list ? list->cnt : 0;
}

lv_event_dsc_t* lv_event_get_dsc(lv_event_list_t* list, uint32_t index)
{
    if(list == NULL || index >= list->cnt) return NULL;
    return list->dsc[index];
}

lv_event_cb_t lv_event_dsc_get_cb(lv_event_dsc_t* dsc)
{
    return dsc ? dsc->cb : NULL;
}

void* lv_event_dsc_get_user_data(lv_event_dsc_t* dsc)
{
    return dsc ? dsc->user_data : NULL;
}

void* lv_event_get_target(lv_event_t* e)
{
    return e->original_target;
}

void* lv_event_get_current_target(lv_event_t* e)
{
    return e->current_target;
}

lv_event_code_t lv_event_get_code(lv_event_t* e)
{
    return (lv_event_code_t)(e->code & ~LV_EVENT_PREPROCESS);
}

void* lv_event_get_param(lv_event_t* e)
{
    return e->param;
}

void* lv_event_get_user_data(lv_event_t* e)
{
    return e->user_data;
}

void lv_event_stop_bubbling(lv_event_t* e)
{
    e->stop_bubbling = 1;
}

void lv_event_stop_processing(lv_event_t* e)
{
    e->stop_processing = 1;
}

uint32_t lv_event_register_id(void)
{
    return ++last_id;
}
