// Firmware stages: the DfuSe file is checked, written page by page into
// internal flash and then compared page by page with the file.

#include "update_task_i.h"

#include <kivo.h>
#include <kivo_hal_flash.h>
#include <stm32u5xx.h>
#include <update_lib/dfu_file.h>

#define TAG "UpdExecTask"

// The USB identifiers this device's firmware files carry.
static const DfuValidationParams qzr_dfu_params = {
    .vendor = 0x0483,
    .product = 0xDF11,
    .device = 0xFFFF,
};

// Pages are counted from the flash base: with a 0x2000-byte page, page 3 is at base + 0x6000. A
// uint8_t index can reach at most page 255.
static uint32_t update_task_page_address(uint8_t page_index) {
    return (uint32_t)kivo_hal_flash_get_base() + (uint32_t)page_index * kivo_hal_flash_get_page_size();
}

bool update_task_flash_program_page(uint8_t page_index, const uint8_t* data, uint16_t length, void* context) {
    (void)context;
    KIVO_LOG_D(
        TAG,
        "Programming flash page %u at address 0x%08X with update block of length %u",
        (unsigned)page_index,
        (unsigned)update_task_page_address(page_index),
        (unsigned)length);
    // flash errors and timeouts are fatal inside the driver
    kivo_hal_flash_program_page(page_index, data, length);
    return true;
}

bool update_task_compare_flash(uint8_t page_index, const uint8_t* data, uint16_t length, void* context) {
    (void)context;
    uint32_t address = update_task_page_address(page_index);
    KIVO_LOG_D(
        TAG,
        "Comparing flash page %u at address 0x%08X with update block of length %u",
        (unsigned)page_index,
        (unsigned)address,
        (unsigned)length);
    // flash is read through the memory map, a word at a time where it can be
    uint16_t offset = 0;
    // Each word is rebuilt low byte first to match the little-endian word read. The byte loop
    // covers a tail shorter than four bytes, e.g. length 10 compares two words and then bytes 8
    // and 9. The first difference stops the comparison.
    for(; offset + 4 <= length; offset += 4) {
        uint32_t word = mmio_read32(address + offset);
        uint32_t expected = (uint32_t)data[offset] | ((uint32_t)data[offset + 1] << 8) |
                            ((uint32_t)data[offset + 2] << 16) | ((uint32_t)data[offset + 3] << 24);
        if(word != expected) return false;
    }
    for(; offset < length; offset++) {
        if(mmio_read8(address + offset) != data[offset]) return false;
    }
    return true;
}

bool check_address_boundaries(size_t address, void* context) {
    (void)context;
    const size_t begin = kivo_hal_flash_get_base();
    const size_t end = kivo_hal_flash_get_free_end_address();
    KIVO_LOG_D(
        TAG,
        "Checking address 0x%08X against boundaries: 0x%08X - 0x%08X",
        (unsigned)address,
        (unsigned)begin,
        (unsigned)end);
    // The range is half-open: the free end address itself is rejected, as is anything below the
    // base.
    return address >= begin && address < end;
}

static bool update_task_write_dfu_file(UpdateExecutorTask* task) {
    UpdateManifest* manifest = update_config_get_manifest(task->config);

    // If the open fails, stage progress stays at 0, which selects "Failed to open DFU file". The
    // CRC pass reports its own progress through update_task_file_progress, and the percentage
    // where it stops picks between the read and CRC texts.
    update_executor_task_set_progress(task, UpdateExecutorTaskStageValidateDFUImage, 0);
    if(!update_executor_task_open_file(task, updater_manifest_get_path(manifest, UpdateManifestPathDfu))) {
        return false;
    }
    if(!dfu_file_validate_crc(task->file, update_task_file_progress, task)) {
        KIVO_LOG_E(TAG, "DFU file CRC check failed");
        return false;
    }

    uint8_t targets = dfu_file_validate_headers(task->file, &qzr_dfu_params);
    KIVO_LOG_I(TAG, "DFU targets: %u", (unsigned)targets);
    // With zero targets the stage ends before FlashWrite is entered, so no page is written.
    if(targets == 0) return false;

    DfuUpdateTask page_task = {
        .task_cb = update_task_flash_program_page,
        .progress_cb = update_task_file_progress,
        .address_cb = check_address_boundaries,
        .context = task,
        .geometry =
            {
                .base = (uint32_t)kivo_hal_flash_get_base(),
                .page_size = (uint32_t)kivo_hal_flash_get_page_size(),
                .end = (uint32_t)kivo_hal_flash_get_free_end_address(),
            },
    };
    update_executor_task_set_progress(task, UpdateExecutorTaskStageFlashWrite, 0);
    // every element is checked before the first page is erased
    if(!dfu_file_check_targets(&page_task, task->file, targets)) {
        KIVO_LOG_E(TAG, "DFU file elements rejected, flash untouched");
        return false;
    }
    if(!dfu_file_process_targets(&page_task, task->file, targets)) {
        KIVO_LOG_E(TAG, "Flash write failed");
        return false;
    }

    // The verify pass reuses the same targets, geometry and address filter and swaps only the page
    // callback, so each written page is read back against the file.
    page_task.task_cb = update_task_compare_flash;
    update_executor_task_set_progress(task, UpdateExecutorTaskStageFlashValidate, 0);
    if(!dfu_file_process_targets(&page_task, task->file, targets)) {
        KIVO_LOG_E(TAG, "Flash contents differ from the DFU file");
        return false;
    }
    return true;
}

// The package file is closed whatever the result, so the later stages start with the shared handle
// free.
bool update_task_write_dfu(UpdateExecutorTask* task) {
    kivo_check(task);
    bool result = update_task_write_dfu_file(task);
    // closed when its stages end: a later stage may write where it lies
    update_task_close_file(task);
    return result;
}
