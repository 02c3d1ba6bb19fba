/* The library's millisecond clock. */
#include "lv_tick.h"

static volatile uint32_t sys_time;
static lv_tick_get_cb_t tick_get_cb;
static lv_delay_cb_t delay_cb;

void lv_tick_inc(uint32_t tick_period)
{
    // The counted clock advances only here, so without a tick callback something must call
    // lv_tick_inc regularly, or lv_tick_get stays still.
    sys_time = sys_time + tick_period;
}

uint32_t lv_tick_get(void)
{
    // A registered callback takes priority, and sys_time is then ignored.
    if(tick_get_cb) return tick_get_cb();
    return sys_time;
}

uint32_t lv_tick_elaps(uint32_t prev_tick)
{
    return lv_tick_diff(lv_tick_get(), prev_tick);
}

uint32_t lv_tick_diff(uint32_t tick, uint32_t prev_tick)
{
    // Unsigned subtraction gives the right elapsed time across the 32-bit wrap; for example,
    // prev_tick 0xFFFFFFF0 and tick 0x10 give 0x20, which is 32 ms.
    return tick - prev_tick; /* modular arithmetic handles the wrap */
}

void lv_delay_ms(uint32_t ms)
{
    if(delay_cb) {
        delay_cb(ms);
        return;
    }
    uint32_t start = lv_tick_get();
    // This busy-wait ends only if the clock advances meanwhile, either from the tick callback or
    // from another context calling lv_tick_inc.
    while(lv_tick_elaps(start) < ms) {
    }
}

void lv_tick_set_cb(lv_tick_get_cb_t cb)
{
    tick_get_cb = cb;
}

void lv_delay_set_cb(lv_delay_cb_t cb)
{
    delay_cb = cb;
}
