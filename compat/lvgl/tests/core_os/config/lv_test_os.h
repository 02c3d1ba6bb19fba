/**
 * @file lv_test_os.h
 * The operating-system layer types of the host tests (over pthreads).
 */
#ifndef LV_TEST_OS_H
#define LV_TEST_OS_H

#include <pthread.h>
#include <stdbool.h>

typedef struct {
    pthread_t thread;
    void (*callback)(void*);
    void* user_data;
} lv_thread_t;

typedef struct {
    pthread_mutex_t mutex;
} lv_mutex_t;

/* one waiter; a signal given before the wait is kept */
typedef struct {
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    bool pending;
} lv_thread_sync_t;

#endif
