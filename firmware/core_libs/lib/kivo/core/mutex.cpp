/*
 * Wraps a FreeRTOS static mutex in a heap object whose first field is the kernel record, so the
 * object pointer is the kernel handle. The type fixed at allocation selects plain or recursive
 * take and give for every later call. Acquire and release refuse to run in an interrupt, and on
 * success notify the event-loop link: Out after taking, In after giving.
 */
#include "mutex.h"

#include "check.h"
#include "event_loop_link.h"
#include "kernel.h"

#include <FreeRTOS.h>
#include <semphr.h>

#include <stdlib.h>

struct KivoMutex {
    StaticSemaphore_t container; // the kernel mutex lives here
    KivoEventLoopLink event_loop_link;
    KivoMutexType type;
};

static_assert(offsetof(KivoMutex, container) == 0, "the kernel handle must be the mutex");

KivoMutex* kivo_mutex_alloc(KivoMutexType type) {
    kivo_check(!kivo_kernel_is_isr());

    // calloc zeroes the link, so item_in and item_out start null as free requires.
    KivoMutex* mutex = (KivoMutex*)calloc(1, sizeof(KivoMutex));
    SemaphoreHandle_t hsem = nullptr;
    if(type == KivoMutexTypeNormal) {
        hsem = xSemaphoreCreateMutexStatic(&mutex->container);
    } else if(type == KivoMutexTypeRecursive) {
        hsem = xSemaphoreCreateRecursiveMutexStatic(&mutex->container);
    } else {
        kivo_crash();
    }
    // Confirms the kernel built the mutex in the container at offset zero, which the handle casts
    // below rely on.
    kivo_check(hsem == (SemaphoreHandle_t)mutex);
    mutex->type = type;

    return mutex;
}

void kivo_mutex_free(KivoMutex* mutex) {
    kivo_check(!kivo_kernel_is_isr());
    kivo_check(mutex);
    kivo_check(mutex->event_loop_link.item_in == nullptr);
    kivo_check(mutex->event_loop_link.item_out == nullptr);

    vSemaphoreDelete((SemaphoreHandle_t)mutex);
    free(mutex);
}

KivoStatus kivo_mutex_acquire(KivoMutex* mutex, uint32_t timeout) {
    kivo_check(mutex);
    // Mutexes cannot be taken from an interrupt, so the call returns ErrorISR instead of reaching
    // the kernel.
    if(kivo_kernel_is_isr()) {
        return KivoStatusErrorISR;
    }

    SemaphoreHandle_t hsem = (SemaphoreHandle_t)mutex;
    // A recursive mutex counts nested takes by its holder, and each one needs a matching release.
    BaseType_t taken = (mutex->type == KivoMutexTypeRecursive) ?
                           xSemaphoreTakeRecursive(hsem, timeout) :
                           xSemaphoreTake(hsem, timeout);
    if(taken != pdPASS) {
        // A zero timeout is a single try, so failing it reports ErrorResource, not ErrorTimeout.
        return timeout ? KivoStatusErrorTimeout : KivoStatusErrorResource;
    }

    kivo_event_loop_link_notify(&mutex->event_loop_link, KivoEventLoopEventOut);
    return KivoStatusOk;
}

KivoStatus kivo_mutex_release(KivoMutex* mutex) {
    kivo_check(mutex);
    if(kivo_kernel_is_isr()) {
        return KivoStatusErrorISR;
    }

    SemaphoreHandle_t hsem = (SemaphoreHandle_t)mutex;
    BaseType_t given = (mutex->type == KivoMutexTypeRecursive) ? xSemaphoreGiveRecursive(hsem) :
                                                                 xSemaphoreGive(hsem);
    // The kernel refuses some gives, such as releasing a recursive mutex the caller does not hold.
    if(given != pdPASS) {
        return KivoStatusErrorResource;
    }

    kivo_event_loop_link_notify(&mutex->event_loop_link, KivoEventLoopEventIn);
    return KivoStatusOk;
}

KivoThreadId kivo_mutex_get_owner(KivoMutex* mutex) {
    kivo_check(mutex);

    SemaphoreHandle_t hsem = (SemaphoreHandle_t)mutex;
    // Outside a task context only the FromISR query may be used.
    if(kivo_kernel_is_irq_or_masked()) {
        return (KivoThreadId)xSemaphoreGetMutexHolderFromISR(hsem);
    }
    return (KivoThreadId)xSemaphoreGetMutexHolder(hsem);
}
