#pragma once

// Backup NVM: the record in battery-backed SRAM that carries the boot mode,
// a few flags and the fault word between this image and the main firmware.

#include <stdbool.h>
#include <stdint.h>

typedef enum {
    KivoHalNvmFlagDebug = 0,
    KivoHalNvmFlagDetailedFilename = 1,
    KivoHalNvmFlagStorageFormatInternal = 2,
    KivoHalNvmFlagRebootIntoShippingMode = 3,
    KivoHalNvmFlagCount = 4,
} KivoHalNvmFlag;

typedef enum {
    KivoHalNvmBootModeNormal = 0,
    KivoHalNvmBootModeUpdate = 1,
} KivoHalNvmBootMode;

void kivo_hal_nvm_init_early(void);
void kivo_hal_nvm_init(void);

bool kivo_hal_nvm_is_flag_set(KivoHalNvmFlag flag);

KivoHalNvmBootMode kivo_hal_nvm_get_boot_mode(void);

// Address of the message of the crash that restarts the device.
void kivo_hal_nvm_set_fault_data(uint32_t value);
