#pragma once

// The SD card as a FAT disk: block transfers through the SD/MMC host.

#include <ff_gen_drv.h>

extern const Diskio_drvTypeDef sd_fatfs_driver;
