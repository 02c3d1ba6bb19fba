/**
 * @file lv_tick.h
 * The library's millisecond clock: from a callback (lv_tick_set_cb) or
 * counted with lv_tick_inc; and its blocking delay (lv_delay_set_cb).
 */
#ifndef LV_TICK_H
#define LV_TICK_H

#include "../misc/lv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t (*lv_tick_get_cb_t)(void);
typedef void (*lv_delay_cb_t)(uint32_t ms);

/** Advance the counted clock by `tick_period` ms (only used without a tick callback). */
void lv_tick_inc(uint32_t tick_period);
/** Milliseconds since start. */
uint32_t lv_tick_get(void);
/** Milliseconds since `prev_tick` (wrap-around safe). */
uint32_t lv_tick_elaps(uint32_t prev_tick);
uint32_t lv_tick_diff(uint32_t tick, uint32_t prev_tick);
/** Wait `ms` milliseconds with the delay callback (busy-waits on the clock without one). */
void lv_delay_ms(uint32_t ms);
void lv_tick_set_cb(lv_tick_get_cb_t cb);
void lv_delay_set_cb(lv_delay_cb_t cb);

#ifdef __cplusplus
}
#endif

#endif
