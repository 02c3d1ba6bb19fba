// Stand-in of the image's vector table (the board's start files): the
// kernel's SVCall and PendSV handlers and a SysTick handler that drives the
// kernel tick once the scheduler runs. Unused exceptions have no handler, so
// the simulated CPU reports them as faults. Tests may put their own handlers
// on interrupt lines.

#include "standins.h"

#include <FreeRTOS.h>
#include <task.h>

static void standin_vectors_systick(void) {
    if(xTaskGetSchedulerState() != taskSCHEDULER_NOT_STARTED) {
        xPortSysTickHandler();
    }
}

static SimHandler standin_vectors[STANDIN_VECTORS_COUNT] = {};

static void standin_vectors_reset(void) {
    for(SimHandler& handler : standin_vectors) {
        handler = nullptr;
    }
    standin_vectors[11] = vPortSVCHandler;
    standin_vectors[14] = xPortPendSVHandler;
    standin_vectors[15] = standin_vectors_systick;
}

void standin_vectors_set(uint32_t exception_number, SimHandler handler) {
    if(standin_vectors[15] == nullptr) {
        standin_vectors_reset();
    }
    if(exception_number >= 16 && exception_number < STANDIN_VECTORS_COUNT) {
        standin_vectors[exception_number] = handler;
    }
}

SimConfig standin_sim_config(void) {
    if(standin_vectors[15] == nullptr) {
        standin_vectors_reset();
    }
    SimConfig config;
    config.vector_table = standin_vectors;
    config.vector_table_count = STANDIN_VECTORS_COUNT;
    // the image runs from SRAM and its table sits at the start of it
    config.vector_table_address = 0x20000000U;
    return config;
}
