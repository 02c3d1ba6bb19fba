// Stand-in of the board bring-up and core services: the order of
// kivo_hal_init_early and kivo_hal_init is kept, with only the steps that
// exist so far (NVM and the debug flag, the log port, the flash option fix).
// Stand-in. Removed by: board layer II (kivo_hal_init_early and kivo_hal_init in bring-up order).

#include "standins.h"

#include <kivo_hal.h>
#include <kivo_hal_cortex.h>
#include <kivo_hal_flash.h>
#include <kivo_hal_interrupt.h>
#include <kivo_hal_nvm.h>
#include <kivo_hal_sdmmc.h>

// Core clock of the board after its clock tree is set up.
#define STANDIN_BOARD_CORE_CLOCK_HZ 160000000U

void kivo_hal_init_early(void) {
    // cycle counter on, from 0
    CoreDebug->DEMCR = CoreDebug->DEMCR | CoreDebug_DEMCR_TRCENA_Msk;
    DWT->CYCCNT = 0;
    DWT->CTRL = DWT->CTRL | DWT_CTRL_CYCCNTENA_Msk;

    kivo_hal_nvm_init_early();
}

void kivo_hal_init(void) {
    standin_debug_uart_attach();
    kivo_hal_nvm_init();
    kivo_hal_sdmmc_init(false);
    kivo_hal_flash_init();
}

void kivo_hal_cortex_system_reset(void) {
    __DSB();
    SCB->AIRCR = (0x5FAUL << SCB_AIRCR_VECTKEY_Pos) | SCB_AIRCR_SYSRESETREQ_Msk;
    __DSB();
    for(;;) {
        __NOP();
    }
}

uint32_t kivo_hal_cpu_get_cycle_count(void) {
    return DWT->CYCCNT;
}

uint32_t kivo_hal_cpu_get_cycles_per_us(void) {
    return STANDIN_BOARD_CORE_CLOCK_HZ / 1000000U;
}

void kivo_hal_debug_enable(void) {
}

void kivo_hal_debug_disable(void) {
}

// Names of the core exceptions; the chip's interrupt lines have none yet.
static const char* const standin_board_exception_names[16] = {
    nullptr, nullptr, "NMI", "HardFault", "MemMgmt", "BusFault", "UsageFault", nullptr,
    nullptr, nullptr, nullptr, "SVC", "DebugMon", nullptr, "PendSV", "SysTick",
};

const char* kivo_hal_interrupt_get_name(uint8_t exception_number) {
    if(exception_number < 16) {
        return standin_board_exception_names[exception_number];
    }
    return nullptr;
}
