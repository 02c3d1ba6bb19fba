/* Timers: a list walked by lv_timer_handler; new timers go to the head. */
#include "lv_timer.h"

#include "../osal/lv_os.h"
#include "../stdlib/lv_mem.h"
#include "../tick/lv_tick.h"
#include "lv_assert.h"

// Singly linked list: lv_timer_create pushes onto the head and lv_timer_delete unlinks.
static lv_timer_t* timer_head;
static bool timers_enabled = true;
// Set by lv_timer_delete and cleared at the start of each pass. After a callback, a true value
// means the saved next pointer or the timer itself may have been freed.
static bool timer_deleted;   /* a timer was deleted while the list was walked */
// Set by lv_timer_create; the handler restarts its walk when it sees this.
static bool timer_created;
// Estimate of ticks until the next timer is due. Setters reset it to 0 so that
// lv_timer_periodic_handler runs on its next call.
static uint32_t time_till_next = 0;
static uint32_t periodic_last_tick;
// Makes lv_timer_handler return at once when it is called again from inside a timer callback.
static bool handler_running;
/* idle measurement: time spent in the handler within the current window */
static uint32_t idle_window_start;
static uint32_t busy_in_window;
// Last idle percentage; it stays 100 until the first window completes.
static uint32_t idle_last = 100;

void lv_timer_core_init(void)
{
    timer_head = NULL;
    timers_enabled = true;
    time_till_next = 0;
    periodic_last_tick = lv_tick_get();
    idle_window_start = periodic_last_tick;
    busy_in_window = 0;
    idle_last = 100;
}

// Deleting the head each time empties the list.
void lv_timer_core_deinit(void)
{
    while(timer_head) lv_timer_delete(timer_head);
}

// Ticks until the timer is due; 0 once the period has elapsed.
static uint32_t time_remaining(lv_timer_t* t)
{
    uint32_t elp = lv_tick_elaps(t->last_run);
    return elp >= t->period ? 0 : t->period - elp;
}

/* run one timer if it is due; true when the list changed under us */
static bool timer_exec(lv_timer_t* t)
{
    if(t->paused) return false;
    if(lv_tick_elaps(t->last_run) < t->period) return false;
    if(t->repeat_count > 0) t->repeat_count--;
    // last_run is set before the callback, so a callback that calls lv_timer_reset or
    // lv_timer_ready changes the next due time.
    t->last_run = lv_tick_get();
    if(t->timer_cb && t->repeat_count != 0) t->timer_cb(t);
    else if(t->timer_cb && t->repeat_count == 0) t->timer_cb(t);
    // Any deletion during the callback may have freed t, so t is not touched again.
    if(timer_deleted) return true;
    if(t->repeat_count == 0) {
        if(t->auto_delete) lv_timer_delete(t);
        else t->paused = 1;
        return true;
    }
    return false;
}

uint32_t lv_timer_handler(void)
{
    lv_lock();
    if(handler_running || !timers_enabled) {
        lv_unlock();
        return 1;
    }
    handler_running = true;
    uint32_t handler_start = lv_tick_get();
    /* restart the walk whenever a callback created or deleted a timer */
    bool restart;
    // Caps the walk at 1000 passes, so callbacks that keep creating or deleting timers cannot hold
    // the handler forever.
    int guard = 0;
    do {
        restart = false;
        timer_deleted = false;
        timer_created = false;
        for(lv_timer_t* t = timer_head; t != NULL;) {
            // Saved before running t, since t may be freed.
            lv_timer_t* next = t->next;
            if(timer_exec(t) || timer_created || timer_deleted) {
                restart = true;
                break;
            }
            t = next;
        }
    } while(restart && ++guard < 1000);

    // LV_NO_TIMER_READY is returned when every timer is paused or there are none.
    uint32_t next_due = LV_NO_TIMER_READY;
    for(lv_timer_t* t = timer_head; t != NULL; t = t->next) {
        if(t->paused) continue;
        uint32_t r = time_remaining(t);
        if(r < next_due) next_due = r;
    }
    time_till_next = next_due;
    busy_in_window += lv_tick_elaps(handler_start);
    uint32_t window = lv_tick_elaps(idle_window_start);
    // Every 500 ticks, idle becomes the share of the window not spent in the handler; for example,
    // 100 busy ticks in 500 give 100 - 100 * 100 / 500 = 80.
    if(window >= 500) {
        // Clamped so that 100 - busy * 100 / window cannot wrap below zero.
        uint32_t busy = busy_in_window > window ? window : busy_in_window;
        idle_last = 100 - busy * 100 / window;
        idle_window_start = lv_tick_get();
        busy_in_window = 0;
    }
    handler_running = false;
    lv_unlock();
    return next_due;
}

void lv_timer_periodic_handler(void)
{
    // Runs the handler only when the last estimate has elapsed or was reset to 0.
    if(lv_tick_elaps(periodic_last_tick) >= time_till_next || time_till_next == 0) {
        uint32_t left = lv_timer_handler();
        periodic_last_tick = lv_tick_get();
        time_till_next = left;
    }
}

uint32_t lv_timer_handler_run_in_period(uint32_t period)
{
    // One static tick shared by all callers, so two callers with different periods share a single
    // schedule.
    static uint32_t last_tick = 0;
    if(lv_tick_elaps(last_tick) >= period) {
        last_tick = lv_tick_get();
        return lv_timer_handler();
    }
    return 1;
}

lv_timer_t* lv_timer_create_basic(void)
{
    return lv_timer_create(NULL, 500, NULL);
}

lv_timer_t* lv_timer_create(lv_timer_cb_t timer_xcb, uint32_t period, void* user_data)
{
    lv_timer_t* t = (lv_timer_t*)lv_malloc_zeroed(sizeof(lv_timer_t));
    LV_ASSERT_MALLOC(t);
    if(t == NULL) return NULL;
    t->period = period;
    t->timer_cb = timer_xcb;
    t->repeat_count = -1;
    t->auto_delete = 1;
    // The first run comes one full period after creation.
    t->last_run = lv_tick_get();
    t->user_data = user_data;
    t->next = timer_head;
    timer_head = t;
    timer_created = true;
    /* the new timer may be due before the handler's last estimate */
    time_till_next = 0;
    return t;
}

void lv_timer_delete(lv_timer_t* timer)
{
    if(timer == NULL) return;
    // Walking a pointer to the link unlinks the head and any later node the same way; a timer not
    // in the list is ignored.
    lv_timer_t** p = &timer_head;
    while(*p && *p != timer) p = &(*p)->next;
    if(*p == NULL) return;
    *p = timer->next;
    timer_deleted = true;
    lv_free(timer);
}

void lv_timer_pause(lv_timer_t* timer)
{
    timer->paused = 1;
}

void lv_timer_resume(lv_timer_t* timer)
{
    timer->paused = 0;
    time_till_next = 0;
}

void lv_timer_set_cb(lv_timer_t* timer, lv_timer_cb_t timer_cb)
{
    timer->timer_cb = timer_cb;
}

void lv_timer_set_period(lv_timer_t* timer, uint32_t period)
{
    timer->period = period;
    time_till_next = 0;
}

void lv_timer_ready(lv_timer_t* timer)
{
    // Puts last_run period + 1 ticks in the past, so the elapsed time already exceeds the period
    // and the next handler pass runs the timer.
    timer->last_run = lv_tick_get() - timer->period - 1;
    time_till_next = 0;
}

void lv_timer_set_repeat_count(lv_timer_t* timer, int32_t repeat_count)
{
    timer->repeat_count = repeat_count;
}

void lv_timer_set_auto_delete(lv_timer_t* timer, bool auto_delete)
{
    timer->auto_delete = auto_delete ? 1 : 0;
}

void lv_timer_set_user_data(lv_timer_t* timer, void* user_data)
{
    timer->user_data = user_data;
}

void lv_timer_reset(lv_timer_t* timer)
{
    timer->last_run = lv_tick_get();
    time_till_next = 0;
}

void lv_timer_enable(bool en)
{
    timers_enabled = en;
}

uint32_t lv_timer_get_idle(void)
{
    /* percentage of the last half-second window not spent in lv_timer_handler */
    return idle_last;
}

uint32_t lv_timer_get_time_until_next(void)
{
    return time_till_next;
}

lv_timer_t* lv_timer_get_next(lv_timer_t* timer)
{
    return timer == NULL ? timer_head : timer->next;
}
