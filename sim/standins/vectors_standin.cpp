// Stand-in of the image's vector table (the board's start files): the
// kernel's SVCall and PendSV handlers and a SysTick handler that drives the
// kernel tick once the scheduler runs. Unused exceptions have no handler, so
// the simulated CPU reports them as faults. Tests may put their own handlers
// on interrupt lines.
// Stand-in. Removed by: board layer II (interrupt registry and fault reports).

#include "standins.h"

#include <FreeRTOS.h>
#include <task.h>

static void standin_vectors_systick(void) {
    if(xTaskGetSchedulerState() != taskSCHEDULER_NOT_STARTED) {
        xPortSysTickHandler();
    }
}

// The table, with the kernel's handlers in place from its first use.
static SimHandler* standin_vectors(void) {
    static SimHandler vectors[STANDIN_VECTORS_COUNT] = {};
    if(vectors[15] == nullptr) {
        vectors[11] = vPortSVCHandler;
        vectors[14] = xPortPendSVHandler;
        vectors[15] = standin_vectors_systick;
    }
    return vectors;
}

void standin_vectors_set(uint32_t exception_number, SimHandler handler) {
    if(exception_number >= 16 && exception_number < STANDIN_VECTORS_COUNT) {
        standin_vectors()[exception_number] = handler;
    }
}

const SimHandler* standin_vectors_table(void) {
    return standin_vectors();
}
