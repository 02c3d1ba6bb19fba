// The graphics library's operating-system layer over the runtime: threads,
// normal mutexes (the library's global lock is one of them) and a one-waiter
// wake-up built on thread flag 1.
#include "lv_os_kivo.h"

#include <lvgl.h>

// thread flag that wakes a thread waiting in lv_thread_sync_wait
#define LV_OS_KIVO_SYNC_FLAG 1U

// runtime priority of each library priority, in the library's order
static const KivoThreadPriority lv_os_kivo_priority_map[] = {
    KivoThreadPriorityLowest, // LV_THREAD_PRIO_LOWEST
    KivoThreadPriorityLow, // LV_THREAD_PRIO_LOW
    KivoThreadPriorityNormal, // LV_THREAD_PRIO_MID
    KivoThreadPriorityHigh, // LV_THREAD_PRIO_HIGH
    KivoThreadPriorityHighest, // LV_THREAD_PRIO_HIGHEST
};
static_assert(KIVO_COUNT_OF(lv_os_kivo_priority_map) == LV_THREAD_PRIO_HIGHEST + 1);

void lv_os_kivo_assert_failed(void) {
    kivo_crash("LVGL Assert");
}

// ---------------------------------------------------------------------------
// Threads

static int32_t lv_os_kivo_thread_body(void* context) {
    lv_thread_t* thread = (lv_thread_t*)context;
    thread->callback(thread->user_data);
    return 0;
}

lv_result_t lv_thread_init(
    lv_thread_t* thread,
    const char* const name,
    lv_thread_prio_t prio,
    void (*callback)(void*),
    size_t stack_size,
    void* user_data) {
    kivo_check(thread);
    kivo_check(callback);
    kivo_check((size_t)prio < KIVO_COUNT_OF(lv_os_kivo_priority_map));

    thread->callback = callback;
    thread->user_data = user_data;
    thread->kivo_thread =
        kivo_thread_alloc_ex(name, (uint32_t)stack_size, lv_os_kivo_thread_body, thread);
    kivo_thread_set_priority(thread->kivo_thread, lv_os_kivo_priority_map[prio]);
    kivo_thread_start(thread->kivo_thread);
    return LV_RESULT_OK;
}

lv_result_t lv_thread_delete(lv_thread_t* thread) {
    kivo_check(thread);
    kivo_crash("KivoOsal: Cannot delete threads");
}

// ---------------------------------------------------------------------------
// Mutexes

lv_result_t lv_mutex_init(lv_mutex_t* mutex) {
    kivo_check(mutex);
    mutex->mutex = kivo_mutex_alloc(KivoMutexTypeNormal);
    return LV_RESULT_OK;
}

lv_result_t lv_mutex_lock(lv_mutex_t* mutex) {
    kivo_check(mutex);
    KivoStatus status = kivo_mutex_acquire(mutex->mutex, KivoWaitForever);
    return status == KivoStatusOk ? LV_RESULT_OK : LV_RESULT_INVALID;
}

// From an interrupt a mutex cannot be taken (the runtime refuses): invalid.
// From a thread, only when it is free right now.
lv_result_t lv_mutex_lock_isr(lv_mutex_t* mutex) {
    kivo_check(mutex);
    KivoStatus status = kivo_mutex_acquire(mutex->mutex, 0);
    return status == KivoStatusOk ? LV_RESULT_OK : LV_RESULT_INVALID;
}

lv_result_t lv_mutex_unlock(lv_mutex_t* mutex) {
    kivo_check(mutex);
    KivoStatus status = kivo_mutex_release(mutex->mutex);
    return status == KivoStatusOk ? LV_RESULT_OK : LV_RESULT_INVALID;
}

lv_result_t lv_mutex_delete(lv_mutex_t* mutex) {
    kivo_check(mutex);
    kivo_mutex_free(mutex->mutex);
    mutex->mutex = nullptr;
    return LV_RESULT_OK;
}

// ---------------------------------------------------------------------------
// Thread wake-up

lv_result_t lv_thread_sync_init(lv_thread_sync_t* sync) {
    kivo_check(sync);
    sync->sync_thread = nullptr;
    sync->sync_pending = false;
    return LV_RESULT_OK;
}

lv_result_t lv_thread_sync_wait(lv_thread_sync_t* sync) {
    kivo_check(sync);

    // a signal already given?
    bool wait = false;
    KIVO_CRITICAL_ENTER();
    if(sync->sync_pending) {
        sync->sync_pending = false;
    } else {
        sync->sync_thread = kivo_thread_get_current_id();
        wait = true;
    }
    KIVO_CRITICAL_EXIT();

    if(wait) {
        uint32_t flags =
            kivo_thread_flags_wait(LV_OS_KIVO_SYNC_FLAG, KivoFlagWaitAny, KivoWaitForever);
        if(flags & KivoFlagError) return LV_RESULT_INVALID;
    }
    return LV_RESULT_OK;
}

lv_result_t lv_thread_sync_signal(lv_thread_sync_t* sync) {
    kivo_check(sync);

    KivoThreadId waiter;
    KIVO_CRITICAL_ENTER();
    waiter = sync->sync_thread;
    sync->sync_thread = nullptr;
    if(waiter == nullptr) sync->sync_pending = true;
    KIVO_CRITICAL_EXIT();

    if(waiter) kivo_thread_flags_set(waiter, LV_OS_KIVO_SYNC_FLAG);
    return LV_RESULT_OK;
}

// The same steps are safe in an interrupt: a critical section and a flag.
lv_result_t lv_thread_sync_signal_isr(lv_thread_sync_t* sync) {
    return lv_thread_sync_signal(sync);
}

lv_result_t lv_thread_sync_delete(lv_thread_sync_t* sync) {
    kivo_check(sync);
    return LV_RESULT_OK;
}
