// Stand-in of the image's vector table (the board's start files): the
// kernel's SVCall and PendSV handlers and a SysTick handler that drives the
// kernel tick once the scheduler runs. Unused exceptions have no handler, so
// the simulated CPU reports them as faults. Tests may put their own handlers
// on interrupt lines.

#include "standins.h"

#include <FreeRTOS.h>
#include <task.h>

#include <sim_flash.h>
#include <sim_icache.h>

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

// Power-up of the microcontroller's peripheral models that exist so far.
static void standin_board_models_power_up(void) {
    sim_flash_power_up();
    sim_icache_power_up();
}

SimConfig standin_sim_config(void) {
    sim_reset_hook_register(standin_board_models_power_up);
    SimConfig config;
    config.vector_table = standin_vectors();
    config.vector_table_count = STANDIN_VECTORS_COUNT;
    // the image runs from SRAM and its table sits at the start of it
    config.vector_table_address = 0x20000000U;
    return config;
}
