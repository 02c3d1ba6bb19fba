/*
 * Wraps a kernel event group that is built statically at the start of a heap block, so the flag
 * pointer doubles as the kernel handle. Set, clear and a successful wait also notify the flag's
 * event-loop link, marking bits coming in or going out for any subscriber. Allocation, freeing and
 * waiting must run outside interrupts.
 */
#include "event_flag.h"

#include "check.h"
#include "critical.h"
#include "event_loop_link.h"
#include "kernel.h"

#include <FreeRTOS.h>
#include <event_groups.h>

#include <stdlib.h>

struct KivoEventFlag {
    StaticEventGroup_t container; // the kernel event group lives here
    KivoEventLoopLink event_loop_link;
};

// The casts from KivoEventFlag* to EventGroupHandle_t below depend on this layout.
static_assert(offsetof(KivoEventFlag, container) == 0, "the kernel handle must be the flag");

KivoEventFlag* kivo_event_flag_alloc(void) {
    kivo_check(!kivo_kernel_is_isr());

    // calloc zeroes the event-loop link, which satisfies the null checks made when the flag is
    // freed.
    KivoEventFlag* flag = (KivoEventFlag*)calloc(1, sizeof(KivoEventFlag));
    EventGroupHandle_t group = xEventGroupCreateStatic(&flag->container);
    kivo_check(group == (EventGroupHandle_t)flag);

    return flag;
}

void kivo_event_flag_free(KivoEventFlag* flag) {
    kivo_check(!kivo_kernel_is_isr());
    kivo_check(flag);
    // The flag may only be freed once it is detached from any event loop.
    kivo_check(flag->event_loop_link.item_in == nullptr);
    kivo_check(flag->event_loop_link.item_out == nullptr);

    vEventGroupDelete((EventGroupHandle_t)flag);
    free(flag);
}

uint32_t kivo_event_flag_set(KivoEventFlag* flag, uint32_t flags) {
    kivo_check(flag);
    // Only bits 0..23 are accepted: the mask is 0xFFFFFF, so, for example, 0x1000000 stops the
    // system.
    kivo_check((flags & ~(KIVO_EVENT_FLAG_MAX_BITS - 1U)) == 0U);

    EventGroupHandle_t group = (EventGroupHandle_t)flag;
    uint32_t rflags;

    // bits and notification in one section: a subscriber never sees them
    // out of order
    KIVO_CRITICAL_ENTER();
    if(kivo_kernel_is_isr()) {
        BaseType_t woken = pdFALSE;
        // From an interrupt the set is only queued, so the result is the requested `flags` rather
        // than the group's bits.
        if(xEventGroupSetBitsFromISR(group, (EventBits_t)flags, &woken) == pdFAIL) {
            rflags = (uint32_t)KivoFlagErrorResource;
        } else {
            rflags = flags;
            portYIELD_FROM_ISR(woken);
        }
    } else {
        rflags = (uint32_t)xEventGroupSetBits(group, (EventBits_t)flags);
    }
    // an error result carries no bits
    if(!(rflags & KivoFlagError) && (rflags & flags)) {
        kivo_event_loop_link_notify(&flag->event_loop_link, KivoEventLoopEventIn);
    }
    KIVO_CRITICAL_EXIT();

    return rflags;
}

uint32_t kivo_event_flag_clear(KivoEventFlag* flag, uint32_t flags) {
    kivo_check(flag);
    kivo_check((flags & ~(KIVO_EVENT_FLAG_MAX_BITS - 1U)) == 0U);

    EventGroupHandle_t group = (EventGroupHandle_t)flag;
    uint32_t rflags;

    KIVO_CRITICAL_ENTER();
    if(kivo_kernel_is_isr()) {
        // The group's bits are read before clearing, because the ISR clear reports only pass or
        // fail.
        rflags = (uint32_t)xEventGroupGetBitsFromISR(group);
        if(xEventGroupClearBitsFromISR(group, (EventBits_t)flags) == pdFAIL) {
            rflags = (uint32_t)KivoFlagErrorResource;
        } else {
            // the clear runs on the timer service: switch to it now
            portYIELD_FROM_ISR(pdTRUE);
        }
    } else {
        rflags = (uint32_t)xEventGroupClearBits(group, (EventBits_t)flags);
    }
    // Notifies only if some requested bit was set before the clear.
    if(!(rflags & KivoFlagError) && (rflags & flags)) {
        kivo_event_loop_link_notify(&flag->event_loop_link, KivoEventLoopEventOut);
    }
    KIVO_CRITICAL_EXIT();

    return rflags;
}

uint32_t kivo_event_flag_get(KivoEventFlag* flag) {
    kivo_check(flag);

    EventGroupHandle_t group = (EventGroupHandle_t)flag;
    // Masked code also takes the ISR variant.
    if(kivo_kernel_is_irq_or_masked()) {
        return (uint32_t)xEventGroupGetBitsFromISR(group);
    }
    return (uint32_t)xEventGroupGetBits(group);
}

uint32_t kivo_event_flag_wait(
    KivoEventFlag* flag,
    uint32_t flags,
    uint32_t options,
    uint32_t timeout) {
    kivo_check(!kivo_kernel_is_isr());
    kivo_check(flag);
    kivo_check((flags & ~(KIVO_EVENT_FLAG_MAX_BITS - 1U)) == 0U);

    bool wait_all = options & KivoFlagWaitAll;
    bool clear = !(options & KivoFlagNoClear);

    uint32_t rflags = (uint32_t)xEventGroupWaitBits(
        (EventGroupHandle_t)flag,
        (EventBits_t)flags,
        clear ? pdTRUE : pdFALSE,
        wait_all ? pdTRUE : pdFALSE,
        (TickType_t)timeout);

    // The returned bits are checked against the request. For example, with KivoFlagWaitAll on 0x3
    // and only 0x1 set at the timeout, done is false.
    bool done = wait_all ? ((rflags & flags) == flags) : ((rflags & flags) != 0U);
    if(!done) {
        // A timeout of 0 is a poll, so failing it reports Resource rather than Timeout.
        return timeout ? (uint32_t)KivoFlagErrorTimeout : (uint32_t)KivoFlagErrorResource;
    }

    // Every successful wait notifies an outgoing event, whether or not KivoFlagNoClear kept the
    // bits set.
    kivo_event_loop_link_notify(&flag->event_loop_link, KivoEventLoopEventOut);
    return rflags;
}
