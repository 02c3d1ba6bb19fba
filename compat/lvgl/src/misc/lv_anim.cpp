/* Animations, advanced by one timer at the display refresh period. */
#include "lv_anim.h"

#include "../stdlib/lv_mem.h"
#include "../tick/lv_tick.h"
#include "lv_assert.h"
#include "lv_math.h"
#include "lv_timer.h"

// Singly linked list of running animations, newest first; anim_list_changed is set by start and
// free and read by the timer callback to notice edits made during its loop.
static lv_anim_t* anim_head;
static lv_timer_t* anim_timer;
static bool anim_list_changed;

static void anim_timer_cb(lv_timer_t* t);

void lv_anim_core_init(void)
{
    anim_head = NULL;
    anim_timer = lv_timer_create(anim_timer_cb, LV_DEF_REFR_PERIOD, NULL);
}

void lv_anim_core_deinit(void)
{
    lv_anim_delete_all();
    lv_timer_delete(anim_timer);
    anim_timer = NULL;
}

void lv_anim_init(lv_anim_t* a)
{
    lv_memzero(a, sizeof(*a));
    a->duration = 500;
    a->start_value = 0;
    a->end_value = 100;
    a->repeat_cnt = 1;
    a->path_cb = lv_anim_path_linear;
    a->early_apply = 1;
}

static void anim_apply(lv_anim_t* a, int32_t v)
{
    // Callbacks run only when the value changes; start sets current_value to INT32_MIN so the
    // first apply normally goes through.
    if(v == a->current_value) return;
    a->current_value = v;
    if(a->exec_cb) a->exec_cb(a->var, v);
    if(a->custom_exec_cb) a->custom_exec_cb(a, v);
}

lv_anim_t* lv_anim_start(const lv_anim_t* a)
{
    // Starting replaces any animation with the same var and exec_cb; with no exec_cb nothing is
    // replaced.
    if(a->exec_cb != NULL) lv_anim_delete(a->var, a->exec_cb);
    lv_anim_t* n = (lv_anim_t*)lv_malloc(sizeof(lv_anim_t));
    LV_ASSERT_MALLOC(n);
    if(n == NULL) return NULL;
    *n = *a;
    n->last_timer_run = lv_tick_get();
    n->current_value = INT32_MIN;
    // get_value_cb makes start and end relative: start 0, end 100 and a returned 50 give 50 to
    // 150.
    if(n->get_value_cb) {
        int32_t v = n->get_value_cb(n);
        n->start_value += v;
        n->end_value += v;
    }
    n->next = anim_head;
    anim_head = n;
    anim_list_changed = true;
    // The start value is applied even during a delay (negative act_time); start_cb runs here only
    // when there is no delay.
    if(n->early_apply) {
        if(n->act_time >= 0 && n->start_cb && !n->start_cb_called) {
            n->start_cb_called = 1;
            n->start_cb(n);
        }
        anim_apply(n, n->start_value);
    }
    if(anim_timer) lv_timer_resume(anim_timer);
    return n;
}

static void anim_free(lv_anim_t* a)
{
    // Unlinked before deleted_cb runs, and freed after it.
    lv_anim_t** p = &anim_head;
    while(*p && *p != a) p = &(*p)->next;
    if(*p) *p = a->next;
    anim_list_changed = true;
    if(a->deleted_cb) a->deleted_cb(a);
    lv_free(a);
}

bool lv_anim_delete(void* var, lv_anim_exec_xcb_t exec_cb)
{
    bool deleted = false;
    lv_anim_t* a = anim_head;
    while(a) {
        // Saved first because anim_free releases a.
        lv_anim_t* next = a->next;
        if((var == NULL || a->var == var) && (exec_cb == NULL || a->exec_cb == exec_cb)) {
            anim_free(a);
            deleted = true;
        }
        a = next;
    }
    return deleted;
}

void lv_anim_delete_all(void)
{
    while(anim_head) anim_free(anim_head);
}

lv_anim_t* lv_anim_get(void* var, lv_anim_exec_xcb_t exec_cb)
{
    for(lv_anim_t* a = anim_head; a; a = a->next) {
        if(a->var == var && (exec_cb == NULL || a->exec_cb == exec_cb)) return a;
    }
    return NULL;
}

uint16_t lv_anim_count_running(void)
{
    uint16_t n = 0;
    for(lv_anim_t* a = anim_head; a; a = a->next) n++;
    return n;
}

uint32_t lv_anim_speed_to_time(uint32_t speed, int32_t start, int32_t end)
{
    // Speed is units per second: 0 to 200 at speed 100 gives 2000 ms; zero speed or distance gives
    // 1.
    uint32_t d = (uint32_t)LV_ABS(start - end);
    uint32_t time = speed ? (d * 1000) / speed : 0;
    return time ? time : 1;
}

uint32_t lv_anim_get_playtime(const lv_anim_t* a)
{
    if(a->repeat_cnt == LV_ANIM_REPEAT_INFINITE) return LV_ANIM_PLAYTIME_INFINITE;
    uint32_t one = (uint32_t)a->duration + a->playback_delay + a->playback_duration;
    // Example: duration 500, no playback, repeat 3, repeat_delay 100, act_time 0 gives 1500 + 200
    // = 1700 ms.
    return one * a->repeat_cnt + a->repeat_delay * (a->repeat_cnt ? a->repeat_cnt - 1 : 0) - a->act_time;
}

/* one run ended: repeat, play back or finish; true when the animation was freed */
static bool anim_ready(lv_anim_t* a)
{
    // One repeat is used per full cycle: after a forward run without playback, or after the
    // backward run with playback.
    if(a->playback_now == 0 && a->repeat_cnt > 0 && a->repeat_cnt != LV_ANIM_REPEAT_INFINITE &&
       a->playback_duration == 0)
        a->repeat_cnt--;
    else if(a->playback_now == 1 && a->repeat_cnt > 0 && a->repeat_cnt != LV_ANIM_REPEAT_INFINITE)
        a->repeat_cnt--;

    if(a->repeat_cnt == 0 && (a->playback_duration == 0 || a->playback_now == 1)) {
        if(a->completed_cb) a->completed_cb(a);
        anim_free(a);
        return true;
    }
    // A negative act_time is a wait: the timer counts it up to 0 before values change again.
    a->act_time = -(int32_t)a->repeat_delay;
    // Playback swaps start with end and duration with playback_duration. Example: 0 to 100 in 500
    // ms with playback 300 runs 100 to 0 in 300 ms next.
    if(a->playback_duration != 0) {
        if(a->playback_now == 0) a->act_time = -(int32_t)a->playback_delay;
        a->playback_now = a->playback_now == 0 ? 1 : 0;
        int32_t tmp = a->start_value;
        a->start_value = a->end_value;
        a->end_value = tmp;
        uint32_t d = a->playback_duration;
        a->playback_duration = (uint32_t)a->duration;
        a->duration = (int32_t)d;
    }
    return false;
}

static void anim_timer_cb(lv_timer_t* t)
{
    LV_UNUSED(t);
    uint32_t now = lv_tick_get();
    // Cleared before the loop so that only starts and frees made by callbacks in this pass set it
    // again.
    anim_list_changed = false;
    lv_anim_t* a = anim_head;
    while(a) {
        lv_anim_t* next = a->next;
        // Each animation measures its own elapsed time, so one started mid-period is not advanced
        // by the whole period.
        uint32_t elaps = lv_tick_diff(now, a->last_timer_run);
        a->last_timer_run = now;
        int32_t prev_act = a->act_time;
        a->act_time += (int32_t)elaps;
        if(a->act_time >= 0) {
            if(prev_act < 0 && a->start_cb && !a->start_cb_called) {
                a->start_cb_called = 1;
                a->start_cb(a);
            }
            // Clamped so the last step lands exactly on the path's end value.
            if(a->act_time > a->duration) a->act_time = a->duration;
            int32_t v = a->path_cb ? a->path_cb(a) : a->end_value;
            anim_apply(a, v);
            // Skipped when a callback changed the list, because a may already be freed.
            if(a->act_time >= a->duration && !anim_list_changed) anim_ready(a);
        }
        // A completed animation is freed by anim_ready and sets the flag too, so at most one
        // finishes per pass.
        if(anim_list_changed) {
            /* the list changed in a callback: stop here, the rest runs next time */
            break;
        }
        a = next;
    }
}

void lv_anim_refr_now(void)
{
    anim_timer_cb(anim_timer);
}

static int32_t path_step(const lv_anim_t* a, int32_t step)
{
    // Maps progress 0..LV_BEZIER_VAL_MAX linearly onto start..end.
    return lv_map(step, 0, LV_BEZIER_VAL_MAX, a->start_value, a->end_value);
}

static int32_t anim_progress(const lv_anim_t* a)
{
    // Zero or negative duration means full progress, so the path jumps to its end.
    if(a->duration <= 0) return LV_BEZIER_VAL_MAX;
    // Example: act_time 250 of duration 500 gives half of LV_BEZIER_VAL_MAX.
    return lv_map(a->act_time, 0, a->duration, 0, LV_BEZIER_VAL_MAX);
}

int32_t lv_anim_path_linear(const lv_anim_t* a)
{
    return path_step(a, anim_progress(a));
}

int32_t lv_anim_path_ease_in(const lv_anim_t* a)
{
    // The ease paths only reshape progress through lv_cubic_bezier before the same mapping as the
    // linear path.
    return path_step(a, lv_cubic_bezier(anim_progress(a), 426, 0, 1024, 1024));
}

int32_t lv_anim_path_ease_out(const lv_anim_t* a)
{
    return path_step(a, lv_cubic_bezier(anim_progress(a), 0, 0, 594, 1024));
}

int32_t lv_anim_path_ease_in_out(const lv_anim_t* a)
{
    return path_step(a, lv_cubic_bezier(anim_progress(a), 426, 0, 594, 1024));
}

int32_t lv_anim_path_overshoot(const lv_anim_t* a)
{
    return path_step(a, lv_cubic_bezier(anim_progress(a), 341, 0, 683, 1400));
}

int32_t lv_anim_path_bounce(const lv_anim_t* a)
{
    int32_t t = anim_progress(a);
    /* a decaying bounce: 1 - |cos| scaled down each half */
    int32_t v = LV_BEZIER_VAL_MAX - (int32_t)((int64_t)LV_ABS(lv_trigo_cos((int16_t)(t * 450 / 1024))) *
                                              (LV_BEZIER_VAL_MAX - t) / LV_TRIGO_SIN_MAX);
    return path_step(a, v);
}

int32_t lv_anim_path_step(const lv_anim_t* a)
{
    // Holds the start value for the whole duration, then jumps to the end value.
    return a->act_time >= a->duration ? a->end_value : a->start_value;
}
