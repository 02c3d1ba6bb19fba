/**
 * @file lv_os.h
 * The operating-system layer: threads, mutexes and a thread wake-up primitive.
 *
 * With LV_OS_NONE everything runs on the caller's thread and these calls do
 * nothing. With LV_OS_CUSTOM the application's header LV_OS_CUSTOM_INCLUDE
 * defines lv_thread_t, lv_mutex_t and lv_thread_sync_t, and the application
 * implements every function below except lv_lock, lv_lock_isr and lv_unlock.
 */
#ifndef LV_OS_H
#define LV_OS_H

#include "../misc/lv_types.h"

#if LV_USE_OS == LV_OS_CUSTOM
#include LV_OS_CUSTOM_INCLUDE
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    LV_THREAD_PRIO_LOWEST,
    LV_THREAD_PRIO_LOW,
    LV_THREAD_PRIO_MID,
    LV_THREAD_PRIO_HIGH,
    LV_THREAD_PRIO_HIGHEST,
} lv_thread_prio_t;

#if LV_USE_OS == LV_OS_NONE
typedef int lv_mutex_t;
typedef int lv_thread_t;
typedef int lv_thread_sync_t;

static inline lv_result_t lv_thread_init(lv_thread_t* thread, const char* const name, lv_thread_prio_t prio,
                                         void (*callback)(void*), size_t stack_size, void* user_data)
{
    LV_UNUSED(thread); LV_UNUSED(name); LV_UNUSED(prio); LV_UNUSED(callback);
    LV_UNUSED(stack_size); LV_UNUSED(user_data);
    return LV_RESULT_INVALID;
}
static inline lv_result_t lv_thread_delete(lv_thread_t* thread) { LV_UNUSED(thread); return LV_RESULT_INVALID; }
static inline lv_result_t lv_mutex_init(lv_mutex_t* mutex) { LV_UNUSED(mutex); return LV_RESULT_OK; }
static inline lv_result_t lv_mutex_lock(lv_mutex_t* mutex) { LV_UNUSED(mutex); return LV_RESULT_OK; }
static inline lv_result_t lv_mutex_lock_isr(lv_mutex_t* mutex) { LV_UNUSED(mutex); return LV_RESULT_OK; }
static inline lv_result_t lv_mutex_unlock(lv_mutex_t* mutex) { LV_UNUSED(mutex); return LV_RESULT_OK; }
static inline lv_result_t lv_mutex_delete(lv_mutex_t* mutex) { LV_UNUSED(mutex); return LV_RESULT_OK; }
static inline lv_result_t lv_thread_sync_init(lv_thread_sync_t* sync) { LV_UNUSED(sync); return LV_RESULT_INVALID; }
static inline lv_result_t lv_thread_sync_wait(lv_thread_sync_t* sync) { LV_UNUSED(sync); return LV_RESULT_INVALID; }
static inline lv_result_t lv_thread_sync_signal(lv_thread_sync_t* sync) { LV_UNUSED(sync); return LV_RESULT_INVALID; }
static inline lv_result_t lv_thread_sync_signal_isr(lv_thread_sync_t* sync) { LV_UNUSED(sync); return LV_RESULT_INVALID; }
static inline lv_result_t lv_thread_sync_delete(lv_thread_sync_t* sync) { LV_UNUSED(sync); return LV_RESULT_INVALID; }
#else
/** Create and start a thread running callback(user_data). */
lv_result_t lv_thread_init(lv_thread_t* thread, const char* const name, lv_thread_prio_t prio,
                           void (*callback)(void*), size_t stack_size, void* user_data);
lv_result_t lv_thread_delete(lv_thread_t* thread);
lv_result_t lv_mutex_init(lv_mutex_t* mutex);
lv_result_t lv_mutex_lock(lv_mutex_t* mutex);
lv_result_t lv_mutex_lock_isr(lv_mutex_t* mutex);
lv_result_t lv_mutex_unlock(lv_mutex_t* mutex);
lv_result_t lv_mutex_delete(lv_mutex_t* mutex);
/** A wake-up for one waiting thread; a signal given before the wait is kept. */
lv_result_t lv_thread_sync_init(lv_thread_sync_t* sync);
lv_result_t lv_thread_sync_wait(lv_thread_sync_t* sync);
lv_result_t lv_thread_sync_signal(lv_thread_sync_t* sync);
lv_result_t lv_thread_sync_signal_isr(lv_thread_sync_t* sync);
lv_result_t lv_thread_sync_delete(lv_thread_sync_t* sync);
#endif

/** Take the library's global lock (every call into the library from another thread holds it). */
void lv_lock(void);
lv_result_t lv_lock_isr(void);
void lv_unlock(void);

/* library start-up and shut-down of the global lock */
void lv_os_init(void);
void lv_os_deinit(void);

#ifdef __cplusplus
}
#endif

#endif
