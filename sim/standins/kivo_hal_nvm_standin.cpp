// Stand-in of the backup NVM record (battery-backed SRAM): the fields this
// image reads and writes, kept in host memory so they survive a restart of
// the simulated board as they survive a reset of the device.
// Stand-in. Removed by: board layer I (backup NVM, RTC, identity).

#include "standins.h"

#include <core/log.h>
#include <kivo_hal_cortex.h>
#include <kivo_hal_nvm.h>

typedef struct {
    uint32_t flags; // bit n = KivoHalNvmFlag n
    uint32_t boot_mode; // KivoHalNvmBootMode
    uint32_t fault_data; // message address of the crash that last restarted the device
} StandinNvm;

static StandinNvm standin_nvm = {};

void standin_nvm_clear(void) {
    standin_nvm = {};
}

void standin_nvm_set_boot_mode(uint32_t boot_mode) {
    standin_nvm.boot_mode = boot_mode;
}

void standin_nvm_set_flag(uint32_t flag, bool set) {
    if(flag >= 32) {
        return;
    }
    if(set) {
        standin_nvm.flags |= 1U << flag;
    } else {
        standin_nvm.flags &= ~(1U << flag);
    }
}

uint32_t standin_nvm_get_fault_data(void) {
    return standin_nvm.fault_data;
}

void kivo_hal_nvm_init_early(void) {
    if(kivo_hal_nvm_is_flag_set(KivoHalNvmFlagDebug)) {
        kivo_hal_debug_enable();
        kivo_log_set_level(KivoLogLevelDebug);
    } else {
        kivo_hal_debug_disable();
        kivo_log_set_level(KivoLogLevelDefault);
    }
}

void kivo_hal_nvm_init(void) {
}

bool kivo_hal_nvm_is_flag_set(KivoHalNvmFlag flag) {
    if((uint32_t)flag >= 32) {
        return false;
    }
    return (standin_nvm.flags >> flag) & 1U;
}

KivoHalNvmBootMode kivo_hal_nvm_get_boot_mode(void) {
    return (KivoHalNvmBootMode)(standin_nvm.boot_mode & 0xFFU);
}

void kivo_hal_nvm_set_fault_data(uint32_t value) {
    standin_nvm.fault_data = value;
}
