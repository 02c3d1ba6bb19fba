/*
 * Wraps a FreeRTOS static semaphore in a heap object whose first field is the kernel record, so
 * the object pointer is the kernel handle. A maximum of one gives a binary semaphore, anything
 * larger a counting one. Acquire and release work from tasks or interrupts and, on success, notify
 * the event-loop link: Out after taking, In after giving. The exported contract reports count for
 * In and space for Out.
 */
#include "semaphore.h"

#include "check.h"
#include "kernel.h"

#include <FreeRTOS.h>
#include <semphr.h>

#include <stdlib.h>

struct KivoSemaphore {
    StaticSemaphore_t container; // the kernel semaphore lives here
    KivoEventLoopLink event_loop_link;
    uint32_t max_count;
};

static_assert(offsetof(KivoSemaphore, container) == 0, "the kernel handle must be the semaphore");

KivoSemaphore* kivo_semaphore_alloc(uint32_t max_count, uint32_t initial_count) {
    kivo_check(!kivo_kernel_is_isr());
    kivo_check(max_count > 0U);
    kivo_check(initial_count <= max_count);

    // calloc zeroes the link, so item_in and item_out start null as free requires.
    KivoSemaphore* semaphore = (KivoSemaphore*)calloc(1, sizeof(KivoSemaphore));
    SemaphoreHandle_t hsem;
    // A binary semaphore is created empty, so an initial count of one is set by a single give.
    if(max_count == 1U) {
        hsem = xSemaphoreCreateBinaryStatic(&semaphore->container);
        if(hsem && initial_count == 1U) {
            kivo_check(xSemaphoreGive(hsem) == pdPASS);
        }
    } else {
        hsem = xSemaphoreCreateCountingStatic(max_count, initial_count, &semaphore->container);
    }
    // Checks the kernel used the container at offset zero, which the handle casts below rely on.
    kivo_check(hsem == (SemaphoreHandle_t)semaphore);
    semaphore->max_count = max_count;

    return semaphore;
}

void kivo_semaphore_free(KivoSemaphore* semaphore) {
    kivo_check(!kivo_kernel_is_isr());
    kivo_check(semaphore);
    kivo_check(semaphore->event_loop_link.item_in == nullptr);
    kivo_check(semaphore->event_loop_link.item_out == nullptr);

    vSemaphoreDelete((SemaphoreHandle_t)semaphore);
    free(semaphore);
}

KivoStatus kivo_semaphore_acquire(KivoSemaphore* semaphore, uint32_t timeout) {
    kivo_check(semaphore);

    SemaphoreHandle_t hsem = (SemaphoreHandle_t)semaphore;
    // An interrupt cannot block, so only a zero timeout is accepted, and an empty semaphore
    // reports ErrorResource.
    if(kivo_kernel_is_isr()) {
        if(timeout != 0U) {
            return KivoStatusErrorParameter;
        }
        BaseType_t woken = pdFALSE;
        if(xSemaphoreTakeFromISR(hsem, &woken) != pdPASS) {
            return KivoStatusErrorResource;
        }
        portYIELD_FROM_ISR(woken);
    } else if(xSemaphoreTake(hsem, timeout) != pdPASS) {
        // A zero timeout is a single try, so failing it reports ErrorResource, not ErrorTimeout.
        return timeout ? KivoStatusErrorTimeout : KivoStatusErrorResource;
    }

    kivo_event_loop_link_notify(&semaphore->event_loop_link, KivoEventLoopEventOut);
    return KivoStatusOk;
}

KivoStatus kivo_semaphore_release(KivoSemaphore* semaphore) {
    kivo_check(semaphore);

    SemaphoreHandle_t hsem = (SemaphoreHandle_t)semaphore;
    if(kivo_kernel_is_isr()) {
        BaseType_t woken = pdFALSE;
        // A give fails once the count is at its maximum: with max 3 and count 3, release returns
        // ErrorResource.
        if(xSemaphoreGiveFromISR(hsem, &woken) != pdPASS) {
            return KivoStatusErrorResource;
        }
        portYIELD_FROM_ISR(woken);
    } else if(xSemaphoreGive(hsem) != pdPASS) {
        return KivoStatusErrorResource;
    }

    kivo_event_loop_link_notify(&semaphore->event_loop_link, KivoEventLoopEventIn);
    return KivoStatusOk;
}

uint32_t kivo_semaphore_get_count(KivoSemaphore* semaphore) {
    kivo_check(semaphore);

    SemaphoreHandle_t hsem = (SemaphoreHandle_t)semaphore;
    // Unlike acquire and release, this tests for masked interrupts too before choosing the FromISR
    // query.
    if(kivo_kernel_is_irq_or_masked()) {
        return (uint32_t)uxSemaphoreGetCountFromISR(hsem);
    }
    return (uint32_t)uxSemaphoreGetCount(hsem);
}

uint32_t kivo_semaphore_get_space(KivoSemaphore* semaphore) {
    kivo_check(semaphore);
    // Max 4 with a count of 1 gives 3 free.
    return semaphore->max_count - kivo_semaphore_get_count(semaphore);
}

static KivoEventLoopLink* kivo_semaphore_event_loop_get_link(KivoEventLoopObject* object) {
    KivoSemaphore* semaphore = (KivoSemaphore*)object;
    kivo_assert(semaphore);
    return &semaphore->event_loop_link;
}

static bool kivo_semaphore_event_loop_get_level(KivoEventLoopObject* object, KivoEventLoopEvent event) {
    KivoSemaphore* semaphore = (KivoSemaphore*)object;
    if(event == KivoEventLoopEventIn) {
        return kivo_semaphore_get_count(semaphore) > 0;
    } else if(event == KivoEventLoopEventOut) {
        return kivo_semaphore_get_space(semaphore) > 0;
    }
    // Only In and Out have a level; any other event ends in kivo_crash.
    kivo_crash();
}

const KivoEventLoopContract kivo_semaphore_event_loop_contract = {
    .get_link = kivo_semaphore_event_loop_get_link,
    .get_level = kivo_semaphore_event_loop_get_level,
};
