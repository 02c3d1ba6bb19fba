/**
 * @file lv_os_kivo.h
 * The graphics library's operating-system layer over the runtime: the types
 * the library embeds (named by LV_OS_CUSTOM_INCLUDE in lv_conf.h) and the
 * library's assertion hook. The functions are the library's (osal/lv_os.h).
 *
 * Priority map (library -> runtime): lowest 14, low 15, mid 16, high 17,
 * highest 18.
 */
#ifndef LV_OS_KIVO_H
#define LV_OS_KIVO_H

#include <stdbool.h>

#include <kivo.h>

typedef struct {
    KivoThread* kivo_thread; // the runtime thread, never freed
    void (*callback)(void*); // the body the library asked for
    void* user_data; // its argument
} lv_thread_t;

typedef struct {
    KivoMutex* mutex; // normal (not recursive)
} lv_mutex_t;

// One waiter; a signal given before the wait is remembered (at most one).
typedef struct {
    KivoThreadId sync_thread; // the waiting thread, or null
    bool sync_pending; // a signal arrived while nobody waited
} lv_thread_sync_t;

#ifdef __cplusplus
extern "C" {
#endif

// The library's assertion handler: stops the system with "LVGL Assert".
KIVO_NORETURN void lv_os_kivo_assert_failed(void);

#ifdef __cplusplus
}
#endif

#endif
