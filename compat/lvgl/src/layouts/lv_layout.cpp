/* The layout registry; the flex layout registers itself at start-up. */
#include "lv_layout.h"

#include "../core/lv_obj.h"
#include "../stdlib/lv_mem.h"
#include "flex/lv_flex.h"

typedef struct {
    lv_layout_update_cb_t cb;
    void* user_data;
} layout_dsc_t;

static layout_dsc_t* layouts;
static uint32_t layout_cnt;

void lv_layout_init(void)
{
    layout_cnt = LV_LAYOUT_LAST;
    layouts = (layout_dsc_t*)lv_malloc_zeroed(sizeof(layout_dsc_t) * layout_cnt);
#if LV_USE_FLEX
    lv_flex_init();
#endif
}

void lv_layout_deinit(void)
{
    lv_free(layouts);
    layouts = NULL;
    layout_cnt = 0;
}

uint32_t lv_layout_register(lv_layout_update_cb_t cb, void* user_data)
{
    layouts = (layout_dsc_t*)lv_realloc(layouts, sizeof(layout_dsc_t) * (layout_cnt + 1));
    LV_ASSERT_MALLOC(layouts);
    layouts[layout_cnt].cb = cb;
    layouts[layout_cnt].user_data = user_data;
    return layout_cnt++;
}

/* the flex layout takes the fixed id LV_LAYOUT_FLEX */
void lv_layout_set_builtin(uint32_t id, lv_layout_update_cb_t cb)
{
    if(id < layout_cnt) layouts[id].cb = cb;
}

void lv_layout_apply(lv_obj_t* obj)
{
    uint32_t id = lv_obj_get_style_layout(obj, LV_PART_MAIN);
    if(id > 0 && id < layout_cnt && layouts[id].cb) {
        layouts[id].cb(obj, layouts[id].user_data);
        /* a content-sized container takes the size of its placed children, then places them again */
        if(lv_obj_refr_size(obj)) layouts[id].cb(obj, layouts[id].user_data);
        lv_obj_send_event(obj, LV_EVENT_LAYOUT_CHANGED, NULL);
    }
}
