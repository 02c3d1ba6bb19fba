/*
 * ff_gen_drv.h - driver-link glue between the FAT library and block drivers,
 * in the style of the vendor's generic driver layer. Each link attaches a
 * driver and a logical unit to the next physical drive number N and writes
 * the volume path "N:/"; disk_initialize/status/read/write/ioctl dispatch by
 * physical drive to the linked driver, passing its logical unit.
 */
#ifndef FF_GEN_DRV_H
#define FF_GEN_DRV_H

#include <stdint.h>

#include "diskio.h"
#include "ff.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Operations of a block driver; the BYTE argument is the logical unit */
typedef struct {
	DSTATUS (*disk_initialize)(BYTE);
	DSTATUS (*disk_status)(BYTE);
	DRESULT (*disk_read)(BYTE, BYTE*, LBA_t, UINT);
	DRESULT (*disk_write)(BYTE, const BYTE*, LBA_t, UINT);
	DRESULT (*disk_ioctl)(BYTE, BYTE, void*);
} Diskio_drvTypeDef;

/* Table of linked drivers, indexed by physical drive number */
typedef struct {
	uint8_t is_initialized[FF_VOLUMES];     /* disk_initialize succeeded once */
	const Diskio_drvTypeDef* drv[FF_VOLUMES];
	uint8_t lun[FF_VOLUMES];
	volatile uint8_t nbr;                   /* number of links made */
} Disk_drvTypeDef;

/* Links a driver with a logical unit; writes "N:/" into path (4 bytes).
 * Returns 0 on success, 1 when all FF_VOLUMES links are taken. */
uint8_t FATFS_LinkDriverEx(const Diskio_drvTypeDef* drv, char* path, uint8_t lun);
/* Same with logical unit 0 */
uint8_t FATFS_LinkDriver(const Diskio_drvTypeDef* drv, char* path);
/* Removes the link of the volume path "N:/"; a later link takes the lowest
 * free drive number. Returns 0 on success, 1 when nothing is linked there. */
uint8_t FATFS_UnLinkDriverEx(char* path, uint8_t lun);
uint8_t FATFS_UnLinkDriver(char* path);
/* Number of links currently made */
uint8_t FATFS_GetAttachedDriversNbr(void);

#ifdef __cplusplus
}
#endif

#endif /* FF_GEN_DRV_H */
