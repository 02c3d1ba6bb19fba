/* Draw tasks and their dispatch to the software draw unit. With an
 * operating-system layer the unit runs on its own thread ("swdraw"): the
 * refresher hands it a layer's tasks, wakes it and waits until it is done. */
#include "lv_draw.h"

#include "../misc/lv_assert.h"
#include "../osal/lv_os.h"
#include "../stdlib/lv_mem.h"
#include "sw/lv_draw_sw.h"

// The descriptor is zeroed first, so `border_width` and `outline_width` start at 0 and
// lv_draw_rect adds no border or outline task until a caller sets them. The background starts as
// opaque white.
void lv_draw_rect_dsc_init(lv_draw_rect_dsc_t* dsc)
{
    lv_memzero(dsc, sizeof(*dsc));
    dsc->bg_color = lv_color_white();
    dsc->bg_opa = LV_OPA_COVER;
    dsc->bg_image_opa = LV_OPA_COVER;
    dsc->border_opa = LV_OPA_COVER;
    dsc->border_side = LV_BORDER_SIDE_FULL;
    dsc->outline_opa = LV_OPA_COVER;
    dsc->shadow_opa = LV_OPA_COVER;
    dsc->base.dsc_size = sizeof(*dsc);
}

void lv_draw_fill_dsc_init(lv_draw_fill_dsc_t* dsc)
{
    lv_memzero(dsc, sizeof(*dsc));
    dsc->opa = LV_OPA_COVER;
    dsc->base.dsc_size = sizeof(*dsc);
}

void lv_draw_border_dsc_init(lv_draw_border_dsc_t* dsc)
{
    lv_memzero(dsc, sizeof(*dsc));
    dsc->opa = LV_OPA_COVER;
    dsc->side = LV_BORDER_SIDE_FULL;
    dsc->base.dsc_size = sizeof(*dsc);
}

// Both selection bounds start at the largest uint32_t value. `dsc_size` records how many bytes
// add_task later copies.
void lv_draw_label_dsc_init(lv_draw_label_dsc_t* dsc)
{
    lv_memzero(dsc, sizeof(*dsc));
    dsc->opa = LV_OPA_COVER;
    dsc->color = lv_color_black();
    dsc->sel_start = 0xFFFFFFFF;
    dsc->sel_end = 0xFFFFFFFF;
    dsc->base.dsc_size = sizeof(*dsc);
}

void lv_draw_image_dsc_init(lv_draw_image_dsc_t* dsc)
{
    lv_memzero(dsc, sizeof(*dsc));
    dsc->recolor = lv_color_black();
    dsc->opa = LV_OPA_COVER;
    dsc->scale_x = LV_SCALE_NONE;
    dsc->scale_y = LV_SCALE_NONE;
    dsc->antialias = 1;
    dsc->base.dsc_size = sizeof(*dsc);
}

// Zeroing leaves `draw_task_head` NULL. The caller must set `draw_buf`, `buf_area` and
// `_clip_area` before drawing, because add_task clips every shape against `_clip_area`.
void lv_layer_init(lv_layer_t* layer)
{
    lv_memzero(layer, sizeof(*layer));
}

// Queues one draw task. It copies `dsc_size` bytes of the descriptor to the heap, so the caller's
// descriptor (often a stack variable) may go away once this returns. The copy's `base.layer` is
// pointed at this layer. The task keeps the full shape in `area` and its visible part in
// `clip_area`.
static void add_task(lv_layer_t* layer, lv_draw_task_type_t type, const void* dsc, size_t dsc_size,
                     const lv_area_t* coords)
{
    lv_area_t clip;
    lv_area_t shape = *coords;
    // A shape entirely outside the clip area allocates nothing and adds no task.
    if(!lv_area_intersect(&clip, &layer->_clip_area, &shape)) return;
    lv_draw_task_t* t = (lv_draw_task_t*)lv_malloc_zeroed(sizeof(lv_draw_task_t));
    LV_ASSERT_MALLOC(t);
    t->draw_dsc = lv_malloc(dsc_size);
    LV_ASSERT_MALLOC(t->draw_dsc);
    lv_memcpy(t->draw_dsc, dsc, dsc_size);
    t->type = type;
    t->area = shape;
    t->clip_area = clip;
    t->target_layer = layer;
    ((lv_draw_dsc_base_t*)t->draw_dsc)->layer = layer;
    if(type == LV_DRAW_TASK_TYPE_LABEL) {
        lv_draw_label_dsc_t* ld = (lv_draw_label_dsc_t*)t->draw_dsc;
        // Local text is duplicated so the task does not point into the caller's buffer.
        // lv_draw_character relies on this for its stack buffer, and free_tasks frees the copy.
        if(ld->text_local && ld->text) ld->text = lv_strdup(ld->text);
    }
    // The task is appended at the tail, so tasks run in the order they were added and later ones
    // paint over earlier ones. Reaching the tail walks the whole list on each add.
    lv_draw_task_t** p = &layer->draw_task_head;
    while(*p) p = &(*p)->next;
    *p = t;
}

void lv_draw_fill(lv_layer_t* layer, const lv_draw_fill_dsc_t* dsc, const lv_area_t* coords)
{
    // An opacity at or below LV_OPA_MIN counts as invisible, and no task is created.
    if(dsc->opa <= LV_OPA_MIN) return;
    add_task(layer, LV_DRAW_TASK_TYPE_FILL, dsc, sizeof(*dsc), coords);
}

void lv_draw_border(lv_layer_t* layer, const lv_draw_border_dsc_t* dsc, const lv_area_t* coords)
{
    if(dsc->opa <= LV_OPA_MIN || dsc->width <= 0 || dsc->side == LV_BORDER_SIDE_NONE) return;
    add_task(layer, LV_DRAW_TASK_TYPE_BORDER, dsc, sizeof(*dsc), coords);
}

// Splits the rectangle into up to four tasks in a fixed order: fill, background image, border,
// outline. The shadow fields are not read here.
void lv_draw_rect(lv_layer_t* layer, const lv_draw_rect_dsc_t* dsc, const lv_area_t* coords)
{
    if(dsc->bg_opa > LV_OPA_MIN) {
        lv_draw_fill_dsc_t f;
        lv_draw_fill_dsc_init(&f);
        f.base = dsc->base;
        f.opa = dsc->bg_opa;
        f.color = dsc->bg_color;
        f.radius = dsc->radius;
        f.grad = dsc->bg_grad;
        f.blend_mode = dsc->blend_mode;
        lv_draw_fill(layer, &f, coords);
    }
    if(dsc->bg_image_src && dsc->bg_image_opa > LV_OPA_MIN) {
        lv_draw_image_dsc_t img;
        lv_draw_image_dsc_init(&img);
        img.base = dsc->base;
        img.src = dsc->bg_image_src;
        img.opa = dsc->bg_image_opa;
        img.recolor = dsc->bg_image_recolor;
        img.recolor_opa = dsc->bg_image_recolor_opa;
        img.blend_mode = dsc->blend_mode;
        lv_image_header_t header;
        if(lv_draw_sw_image_get_header(img.src, &header)) {
            /* centred in the rectangle */
            lv_area_t a;
            // Centring example: a 100-wide rectangle and a 40-wide image give x1 = coords->x1 + 30
            // and x2 = x1 + 39. If the image is wider than the rectangle the offset is negative
            // and the image overhangs it. The overhang is then clipped by add_task.
            a.x1 = coords->x1 + (lv_area_get_width(coords) - (int32_t)header.w) / 2;
            a.y1 = coords->y1 + (lv_area_get_height(coords) - (int32_t)header.h) / 2;
            a.x2 = a.x1 + (int32_t)header.w - 1;
            a.y2 = a.y1 + (int32_t)header.h - 1;
            lv_draw_image(layer, &img, &a);
        }
    }
    if(dsc->border_width > 0 && dsc->border_opa > LV_OPA_MIN) {
        lv_draw_border_dsc_t b;
        lv_draw_border_dsc_init(&b);
        b.base = dsc->base;
        b.color = dsc->border_color;
        b.width = dsc->border_width;
        b.radius = dsc->radius;
        b.opa = dsc->border_opa;
        b.side = dsc->border_side;
        b.blend_mode = dsc->blend_mode;
        lv_draw_border(layer, &b, coords);
    }
    if(dsc->outline_width > 0 && dsc->outline_opa > LV_OPA_MIN) {
        lv_draw_border_dsc_t o;
        lv_draw_border_dsc_init(&o);
        o.base = dsc->base;
        o.color = dsc->outline_color;
        o.width = dsc->outline_width;
        o.opa = dsc->outline_opa;
        // The outline is a border drawn on an area grown by pad + width on every side. For
        // example, pad 2 and width 3 grow it by 5. A rounded rectangle's radius grows by the same
        // amount, and square corners stay square.
        int32_t grow = dsc->outline_pad + dsc->outline_width;
        o.radius = dsc->radius > 0 ? dsc->radius + grow : 0;
        o.blend_mode = dsc->blend_mode;
        lv_area_t a = *coords;
        lv_area_increase(&a, grow, grow);
        lv_draw_border(layer, &o, &a);
    }
}

void lv_draw_label(lv_layer_t* layer, const lv_draw_label_dsc_t* dsc, const lv_area_t* coords)
{
    // Empty text or a missing font adds nothing.
    if(dsc->opa <= LV_OPA_MIN || dsc->text == NULL || dsc->text[0] == '\0' || dsc->font == NULL) return;
    add_task(layer, LV_DRAW_TASK_TYPE_LABEL, dsc, sizeof(*dsc), coords);
}

// Encodes the code point as UTF-8 into a zeroed 5-byte buffer, so the string stays terminated
// after up to 4 bytes. For example, U+00E9 gives 0xC3 0xA9.
void lv_draw_character(lv_layer_t* layer, lv_draw_label_dsc_t* dsc, const lv_point_t* point, uint32_t unicode_letter)
{
    char buf[5] = {0};
    /* encode the letter as UTF-8 */
    if(unicode_letter < 0x80) buf[0] = (char)unicode_letter;
    else if(unicode_letter < 0x800) {
        buf[0] = (char)(0xC0 | (unicode_letter >> 6));
        buf[1] = (char)(0x80 | (unicode_letter & 0x3F));
    }
    else if(unicode_letter < 0x10000) {
        buf[0] = (char)(0xE0 | (unicode_letter >> 12));
        buf[1] = (char)(0x80 | ((unicode_letter >> 6) & 0x3F));
        buf[2] = (char)(0x80 | (unicode_letter & 0x3F));
    }
    else {
        buf[0] = (char)(0xF0 | (unicode_letter >> 18));
        buf[1] = (char)(0x80 | ((unicode_letter >> 12) & 0x3F));
        buf[2] = (char)(0x80 | ((unicode_letter >> 6) & 0x3F));
        buf[3] = (char)(0x80 | (unicode_letter & 0x3F));
    }
    // A copy is used so the caller's descriptor is left untouched. `text_local` makes add_task
    // duplicate the stack buffer before this function returns.
    lv_draw_label_dsc_t d = *dsc;
    d.text = buf;
    d.text_local = 1;
    d.flag = (lv_text_flag_t)(d.flag | LV_TEXT_FLAG_EXPAND);
    // The label box starts at `point` and extends 1000 pixels right and down.
    lv_area_t a = {point->x, point->y, point->x + 1000, point->y + 1000};
    lv_draw_label(layer, &d, &a);
}

void lv_draw_image(lv_layer_t* layer, const lv_draw_image_dsc_t* dsc, const lv_area_t* coords)
{
    if(dsc->opa <= LV_OPA_MIN || dsc->src == NULL) return;
    add_task(layer, LV_DRAW_TASK_TYPE_IMAGE, dsc, sizeof(*dsc), coords);
}

// Takes ownership of `dsc->buf`. If the layer is rejected here, the buffer is destroyed at once.
// Otherwise the task owns it and free_tasks destroys it. Either way the caller must not use it
// after this call.
void lv_draw_layer_blend(lv_layer_t* layer, const lv_draw_layer_blend_dsc_t* dsc, const lv_area_t* coords)
{
    lv_area_t clip;
    if(dsc->opa <= LV_OPA_MIN || !lv_area_intersect(&clip, &layer->_clip_area, coords)) {
        lv_draw_buf_destroy(dsc->buf);
        return;
    }
    add_task(layer, LV_DRAW_TASK_TYPE_LAYER, dsc, sizeof(*dsc), coords);
}

// Releases what each task owns: duplicated label text, a layer task's draw buffer, the descriptor
// copy, and the task itself.
static void free_tasks(lv_draw_task_t* t)
{
    while(t) {
        lv_draw_task_t* next = t->next;
        if(t->type == LV_DRAW_TASK_TYPE_LABEL) {
            lv_draw_label_dsc_t* ld = (lv_draw_label_dsc_t*)t->draw_dsc;
            if(ld->text_local) lv_free((void*)ld->text);
        }
        if(t->type == LV_DRAW_TASK_TYPE_LAYER) lv_draw_buf_destroy(((lv_draw_layer_blend_dsc_t*)t->draw_dsc)->buf);
        lv_free(t->draw_dsc);
        lv_free(t);
        t = next;
    }
}

// Runs the tasks in list order on the calling thread, marking each one in progress and then ready.
static void execute_tasks(lv_draw_task_t* t)
{
    for(; t; t = t->next) {
        t->state = LV_DRAW_TASK_STATE_IN_PROGRESS;
        lv_draw_sw_execute(t);
        t->state = LV_DRAW_TASK_STATE_READY;
    }
}

#if LV_USE_OS != LV_OS_NONE
/* the software draw unit and its thread */
static struct {
    lv_thread_t thread;
    lv_thread_sync_t sync;          /* wakes the draw thread */
    lv_draw_task_t* volatile tasks; /* handed over; NULL when done */
    volatile bool exit;
    volatile bool running;
} sw_unit;
static lv_thread_sync_t dispatch_sync; /* wakes the refresher */

static void sw_thread(void* arg)
{
    LV_UNUSED(arg);
    while(true) {
        while(sw_unit.tasks == NULL && !sw_unit.exit) lv_thread_sync_wait(&sw_unit.sync);
        if(sw_unit.exit) break;
        execute_tasks(sw_unit.tasks);
        // Clearing `tasks` only after every task has executed is the completion signal that
        // lv_draw_layer_render waits for.
        sw_unit.tasks = NULL;
        lv_thread_sync_signal(&dispatch_sync);
    }
    // Clearing `running` and then signalling lets lv_draw_deinit's wait loop finish.
    sw_unit.running = false;
    lv_thread_sync_signal(&dispatch_sync);
}
#endif

void lv_draw_init(void)
{
    lv_draw_sw_init();
#if LV_USE_OS != LV_OS_NONE
    // The shared state is zeroed before the thread starts, because the thread reads `tasks` and
    // `exit` as soon as it runs.
    lv_memzero(&sw_unit, sizeof(sw_unit));
    lv_thread_sync_init(&sw_unit.sync);
    lv_thread_sync_init(&dispatch_sync);
    // `running` is set before the thread is created, so lv_draw_deinit cannot see false before the
    // thread has even begun.
    sw_unit.running = true;
    lv_thread_init(&sw_unit.thread, LV_DRAW_SW_THREAD_NAME, LV_DRAW_THREAD_PRIO, sw_thread,
                   LV_DRAW_THREAD_STACK_SIZE, NULL);
#endif
}

void lv_draw_deinit(void)
{
#if LV_USE_OS != LV_OS_NONE
    // Shutdown order: request exit, wake the thread, wait until it reports it has stopped, and
    // only then delete the thread and the two sync objects it waits on.
    sw_unit.exit = true;
    lv_thread_sync_signal(&sw_unit.sync);
    while(sw_unit.running) lv_thread_sync_wait(&dispatch_sync);
    lv_thread_delete(&sw_unit.thread);
    lv_thread_sync_delete(&sw_unit.sync);
    lv_thread_sync_delete(&dispatch_sync);
#endif
    // The software unit is torn down last, after its thread has stopped executing tasks.
    lv_draw_sw_deinit();
}

// Blocks until every queued task of the layer has been drawn, then frees the tasks. A layer with
// no tasks returns without setting `all_tasks_added`.
void lv_draw_layer_render(lv_layer_t* layer)
{
    lv_draw_task_t* tasks = layer->draw_task_head;
    if(tasks == NULL) return;
    layer->all_tasks_added = true;
#if LV_USE_OS != LV_OS_NONE
    sw_unit.tasks = tasks;
    lv_thread_sync_signal(&sw_unit.sync);
    while(sw_unit.tasks != NULL) lv_thread_sync_wait(&dispatch_sync);
#else
    execute_tasks(tasks);
#endif
    // The head is reset before freeing, so the layer holds no dangling list and can take new tasks
    // afterwards.
    layer->draw_task_head = NULL;
    free_tasks(tasks);
}
