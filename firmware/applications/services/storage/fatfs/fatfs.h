#pragma once

// FAT glue of the image: links the SD card driver into the FAT library's
// driver table and supplies the volume-to-partition table and time stamps.

#include <stddef.h>
#include <stdint.h>

// Links the SD driver; the Nth link writes the volume path "N:/" into path
// (4 characters). Returns 0 on success, 1 when no link is left (path unwritten).
uint8_t fatfs_init(char* path, size_t logical_unit_number);
