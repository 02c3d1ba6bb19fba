// STAND-IN for the SD/MMC host driver (see kivo_hal_sdmmc_standin.h).
// What the image observes is kept: the card information, "alive" dropping
// after a failed transfer, the range check, and a dead card costing the
// caller its full time-out in virtual time.

#include "kivo_hal_sdmmc_standin.h"

#include <string.h>

#include <kivo.h>
#include <kivo_hal_sdmmc.h>

#define TAG "KivoHalSDMMC"

// Host-side data error bits as the driver reports them.
#define SDMMC_STANDIN_ERROR_DATA_CRC_FAIL 0x2U

// State of the slot and the card as the host sees it.
static struct {
    SdCard* card; // card in the slot, null when empty
    bool card_alive; // brought up, no failed transfer since
    KivoHalSdInfo info; // what bring-up found
} sdmmc_standin;

void kivo_hal_sdmmc_standin_attach(SdCard* card) {
    sdmmc_standin.card = card;
    sdmmc_standin.card_alive = false;
    memset(&sdmmc_standin.info, 0, sizeof(sdmmc_standin.info));
}

SdCard* kivo_hal_sdmmc_standin_card(void) {
    return sdmmc_standin.card;
}

void kivo_hal_sdmmc_init(bool have_rtos) {
    (void)have_rtos;
    sdmmc_standin.card_alive = false;
    kivo_log_print_format(KivoLogLevelInfo, TAG, "Init OK");
}

bool kivo_hal_sdmmc_init_card(void) {
    sdmmc_standin.card_alive = false;
    SdCard* card = sdmmc_standin.card;
    if(!sd_card_is_responding(card)) {
        kivo_log_print_format(KivoLogLevelError, TAG, "SD card init failed");
        return false;
    }

    KivoHalSdInfo* info = &sdmmc_standin.info;
    memset(info, 0, sizeof(*info));
    info->logical_block_count = card->block_count;
    info->logical_block_size = SD_CARD_BLOCK_SIZE;
    info->version = KivoHalSdVersion2;
    info->type = KivoHalSdTypeHCXC;
    info->speed = KivoHalSdSpeedHigh;
    info->manufacturer_id = card->identity.manufacturer_id;
    memcpy(info->oem_id, card->identity.oem_id, sizeof(info->oem_id));
    memcpy(info->product_name, card->identity.product_name, sizeof(info->product_name));
    info->product_revision_major = card->identity.revision_major;
    info->product_revision_minor = card->identity.revision_minor;
    info->product_serial_number = card->identity.serial_number;
    info->manufacturing_month = card->identity.manufacturing_month;
    info->manufacturing_year = card->identity.manufacturing_year;

    sdmmc_standin.card_alive = true;
    return true;
}

bool kivo_hal_sd_alive(void) {
    return sdmmc_standin.card_alive;
}

bool kivo_hal_sdmmc_get_card_info(KivoHalSdInfo* info) {
    kivo_check(info);
    *info = sdmmc_standin.info;
    return true;
}

// Range check and fault handling shared by both directions.
static bool sdmmc_standin_transfer(
    bool write,
    uint8_t* read_buffer,
    const uint8_t* write_buffer,
    uint32_t address,
    uint32_t count,
    size_t timeout_ms) {
    if(count == 0) return true;
    if((uint64_t)address + count > sdmmc_standin.info.logical_block_count) {
        kivo_log_print_format(KivoLogLevelError, TAG, "Address out of range");
        return false;
    }

    SdCardResult result = write ? sd_card_write(sdmmc_standin.card, address, count, write_buffer) :
                                  sd_card_read(sdmmc_standin.card, address, count, read_buffer);
    if(result == SdCardResultOk) return true;

    if(result == SdCardResultNoResponse) {
        // the host waits out its time-out
        if(kivo_kernel_is_running() && !kivo_kernel_is_irq_or_masked()) {
            kivo_delay_ms((uint32_t)timeout_ms);
        }
        kivo_log_print_format(
            KivoLogLevelError,
            TAG,
            "DMA operation timeout for %lu blocks at 0x%08lx",
            (unsigned long)count,
            (unsigned long)address);
    } else {
        kivo_log_print_format(
            KivoLogLevelError,
            TAG,
            "DMA operation error 0x%08x for %lu blocks at 0x%08lx",
            SDMMC_STANDIN_ERROR_DATA_CRC_FAIL,
            (unsigned long)count,
            (unsigned long)address);
    }
    sdmmc_standin.card_alive = false;
    return false;
}

bool kivo_hal_sdmmc_read_blocks(uint8_t* buffer, uint32_t address, uint32_t count, size_t timeout_ms) {
    return sdmmc_standin_transfer(false, buffer, nullptr, address, count, timeout_ms);
}

bool kivo_hal_sdmmc_write_blocks(
    const uint8_t* buffer,
    uint32_t address,
    uint32_t count,
    size_t timeout_ms) {
    return sdmmc_standin_transfer(true, nullptr, buffer, address, count, timeout_ms);
}
