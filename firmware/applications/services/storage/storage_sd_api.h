#pragma once

// Card and volume information of the SD back-end.

#include <stdint.h>

typedef enum {
    FST_UNKNOWN = 0,
    FST_FAT12 = 1,
    FST_FAT16 = 2,
    FST_FAT32 = 3,
    FST_EXFAT = 4,
} SDFsType;

typedef struct {
    SDFsType fs_type;
    uint32_t kb_total; // KiB, in steps of 512 KiB
    uint32_t kb_free; // KiB, in steps of 512 KiB
    uint16_t cluster_size; // sectors per cluster
    uint16_t sector_size; // bytes, always 512
    char label[34]; // volume label

    // Card identification, as the SD host reports it
    uint8_t manufacturer_id;
    char oem_id[3];
    char product_name[6];
    uint8_t product_revision_major;
    uint8_t product_revision_minor;
    uint32_t product_serial_number;
    uint8_t manufacturing_month;
    uint16_t manufacturing_year;
} SDInfo;
