#pragma once

// SD/MMC host: card bring-up and 512-byte block transfers on SDMMC1.

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

typedef enum {
    KivoHalSdVersion1 = 0,
    KivoHalSdVersion2 = 1,
} KivoHalSdVersion;

typedef enum {
    KivoHalSdTypeSC = 0,
    KivoHalSdTypeHCXC = 1,
    KivoHalSdTypeMMCLowCapacity = 2,
    KivoHalSdTypeMMCHighCapacity = 3,
} KivoHalSdType;

typedef enum {
    KivoHalSdSpeedNormal = 0,
    KivoHalSdSpeedHigh = 1,
    KivoHalSdSpeedUltraHigh = 2,
} KivoHalSdSpeed;

// What the host reports about the card.
typedef struct {
    uint32_t logical_block_count;
    uint32_t logical_block_size; // always 512
    KivoHalSdVersion version;
    KivoHalSdType type;
    KivoHalSdSpeed speed;

    // Card identification register (SD layout)
    uint8_t manufacturer_id;
    char oem_id[3]; // 2 characters and a terminator
    char product_name[6]; // 5 characters and a terminator
    uint8_t product_revision_major;
    uint8_t product_revision_minor;
    uint32_t product_serial_number;
    uint8_t manufacturing_month; // 1..12
    uint16_t manufacturing_year; // 2000 + year field
} KivoHalSdInfo;

void kivo_hal_sdmmc_init(bool have_rtos);

// Brings the card up; true on success.
bool kivo_hal_sdmmc_init_card(void);

// The card came up and no transfer has failed since.
bool kivo_hal_sd_alive(void);

// Copy of the card information; always true.
bool kivo_hal_sdmmc_get_card_info(KivoHalSdInfo* info);

// Block transfers; address and count in 512-byte blocks, any buffer alignment.
bool kivo_hal_sdmmc_read_blocks(uint8_t* buffer, uint32_t address, uint32_t count, size_t timeout_ms);
bool kivo_hal_sdmmc_write_blocks(const uint8_t* buffer, uint32_t address, uint32_t count, size_t timeout_ms);
