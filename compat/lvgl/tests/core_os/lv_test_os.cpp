// The operating-system layer of the host tests over pthreads. It records the
// threads it starts and counts wake-ups, for the tests to check.
#include "lv_test_os_log.h"

#include <pthread.h>

#include <cstdlib>

#include "lvgl.h"

// Shared with the tests through lv_test_os_log.h; its counters are atomic because both the draw
// thread and the caller's thread update them.
OsLog os_log;

static void* thread_entry(void* arg)
{
    // arg is the caller's lv_thread_t, so that struct must stay alive and unmoved while the thread
    // runs.
    auto* t = static_cast<lv_thread_t*>(arg);
    t->callback(t->user_data);
    return nullptr;
}

extern "C" {

lv_result_t lv_thread_init(lv_thread_t* thread, const char* const name, lv_thread_prio_t prio,
                           void (*callback)(void*), size_t stack_size, void* user_data)
{
    thread->callback = callback;
    thread->user_data = user_data;
    // Logged before pthread_create, so a start that fails is still recorded.
    os_log.threads.push_back({name, prio, stack_size});
    return pthread_create(&thread->thread, nullptr, thread_entry, thread) == 0 ? LV_RESULT_OK : LV_RESULT_INVALID;
}

lv_result_t lv_thread_delete(lv_thread_t* thread)
{
    // Joins, so it blocks until the callback has returned.
    return pthread_join(thread->thread, nullptr) == 0 ? LV_RESULT_OK : LV_RESULT_INVALID;
}

lv_result_t lv_mutex_init(lv_mutex_t* mutex)
{
    return pthread_mutex_init(&mutex->mutex, nullptr) == 0 ? LV_RESULT_OK : LV_RESULT_INVALID;
}

lv_result_t lv_mutex_lock(lv_mutex_t* mutex)
{
    // Counted before locking, so calls through lv_mutex_lock_isr and failed locks count too.
    os_log.locks++;
    return pthread_mutex_lock(&mutex->mutex) == 0 ? LV_RESULT_OK : LV_RESULT_INVALID;
}

lv_result_t lv_mutex_lock_isr(lv_mutex_t* mutex)
{
    return lv_mutex_lock(mutex);
}

lv_result_t lv_mutex_unlock(lv_mutex_t* mutex)
{
    return pthread_mutex_unlock(&mutex->mutex) == 0 ? LV_RESULT_OK : LV_RESULT_INVALID;
}

lv_result_t lv_mutex_delete(lv_mutex_t* mutex)
{
    return pthread_mutex_destroy(&mutex->mutex) == 0 ? LV_RESULT_OK : LV_RESULT_INVALID;
}

lv_result_t lv_thread_sync_init(lv_thread_sync_t* sync)
{
    pthread_mutex_init(&sync->mutex, nullptr);
    pthread_cond_init(&sync->cond, nullptr);
    sync->pending = false;
    return LV_RESULT_OK;
}

lv_result_t lv_thread_sync_wait(lv_thread_sync_t* sync)
{
    pthread_mutex_lock(&sync->mutex);
    while(!sync->pending) pthread_cond_wait(&sync->cond, &sync->mutex);
    // Clearing under the mutex consumes the signal, so several signals before one wait wake it
    // only once.
    sync->pending = false;
    pthread_mutex_unlock(&sync->mutex);
    return LV_RESULT_OK;
}

lv_result_t lv_thread_sync_signal(lv_thread_sync_t* sync)
{
    pthread_mutex_lock(&sync->mutex);
    // Set under the mutex before signalling, so a signal sent before the waiter arrives is kept
    // and the wait returns at once.
    sync->pending = true;
    os_log.signals++;
    pthread_cond_signal(&sync->cond);
    pthread_mutex_unlock(&sync->mutex);
    return LV_RESULT_OK;
}

lv_result_t lv_thread_sync_signal_isr(lv_thread_sync_t* sync)
{
    return lv_thread_sync_signal(sync);
}

lv_result_t lv_thread_sync_delete(lv_thread_sync_t* sync)
{
    pthread_cond_destroy(&sync->cond);
    pthread_mutex_destroy(&sync->mutex);
    return LV_RESULT_OK;
}

} // extern "C"
