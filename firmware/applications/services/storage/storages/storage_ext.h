#pragma once

// The SD card volumes: the back-end of "/bkp" (FAT volume "0:/", first
// partition) and "/ext" (FAT volume "1:/", second partition).

#include <stddef.h>

#include "../storage_i.h"

// Sets up one volume and links its FAT driver (unit 0 gives "0:/", unit 1 "1:/").
void storage_ext_init(StorageData* storage, size_t logical_unit_number);

// Brings the card up through the SD host: FSE_OK or FSE_NOT_READY.
FS_Error storage_ext_init_bsp(void);

FS_Error storage_ext_mount(StorageData* storage);
FS_Error storage_ext_unmount(StorageData* storage);

// Repartitions the whole card (256 MiB first partition, the rest second) and
// puts exFAT on both.
FS_Error storage_ext_mk_partititons(void);

// Card bring-up and mounting at service start: "/bkp" read-only after its
// checks, then "/ext".
void storage_ext_start(Storage* app);
