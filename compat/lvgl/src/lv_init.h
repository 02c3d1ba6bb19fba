/**
 * @file lv_init.h
 */
#ifndef LV_INIT_H
#define LV_INIT_H

#include "misc/lv_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/** Start the library: call once before any other call. */
void lv_init(void);
/** Stop the library and free what it holds (displays, timers, ...). */
void lv_deinit(void);
bool lv_is_initialized(void);

#ifdef __cplusplus
}
#endif

#endif
