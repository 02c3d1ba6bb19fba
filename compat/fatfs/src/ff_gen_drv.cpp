// Driver-link glue: a table of up to FF_VOLUMES linked block drivers, and
// the disk_* layer of the FAT library dispatching to them by physical drive.

#include "ff_gen_drv.h"

static Disk_drvTypeDef disk; // linked drivers

uint8_t FATFS_LinkDriverEx(const Diskio_drvTypeDef* drv, char* path, uint8_t lun)
{
	if (!drv || disk.nbr >= FF_VOLUMES) return 1;
	uint8_t n = disk.nbr;
	// Links normally fill slots from 0 upward, so slot nbr is free. An unlink can leave a hole,
	// though: with drivers in slots 0, 1 and 2, unlinking slot 1 makes nbr 2 while slot 2 is still
	// taken, and the scan picks slot 1.
	if (disk.drv[n]) { // a lower link was removed: take the first free number
		for (n = 0; n < FF_VOLUMES && disk.drv[n]; n++) {}
	}
	disk.is_initialized[n] = 0;
	disk.drv[n] = drv;
	disk.lun[n] = lun;
	disk.nbr = (uint8_t)(disk.nbr + 1);
	// The caller's buffer must hold four characters; it receives the slot as a "n:/" root path,
	// for example "1:/".
	if (path) {
		path[0] = (char)('0' + n);
		path[1] = ':';
		path[2] = '/';
		path[3] = 0;
	}
	return 0;
}

uint8_t FATFS_LinkDriver(const Diskio_drvTypeDef* drv, char* path)
{
	return FATFS_LinkDriverEx(drv, path, 0);
}

uint8_t FATFS_UnLinkDriverEx(char* path, uint8_t lun)
{
	(void)lun;
	if (!path || disk.nbr == 0) return 1;
	// The slot comes from the path's first character alone; lun is ignored.
	int n = path[0] - '0';
	if (n < 0 || n >= FF_VOLUMES || !disk.drv[n]) return 1;
	disk.drv[n] = nullptr;
	disk.lun[n] = 0;
	disk.is_initialized[n] = 0;
	disk.nbr = (uint8_t)(disk.nbr - 1);
	return 0;
}

uint8_t FATFS_UnLinkDriver(char* path)
{
	return FATFS_UnLinkDriverEx(path, 0);
}

uint8_t FATFS_GetAttachedDriversNbr(void)
{
	return disk.nbr;
}

DSTATUS disk_status(BYTE pdrv)
{
	if (pdrv >= FF_VOLUMES || !disk.drv[pdrv]) return STA_NOINIT;
	return disk.drv[pdrv]->disk_status(disk.lun[pdrv]);
}

DSTATUS disk_initialize(BYTE pdrv)
{
	if (pdrv >= FF_VOLUMES || !disk.drv[pdrv]) return STA_NOINIT;
	// Once initialized, the driver's init is not run again; its current status is returned.
	if (disk.is_initialized[pdrv]) return disk.drv[pdrv]->disk_status(disk.lun[pdrv]);
	DSTATUS st = disk.drv[pdrv]->disk_initialize(disk.lun[pdrv]);
	// The flag is set only when the driver clears STA_NOINIT, so a failed init is retried on the
	// next call.
	if (!(st & STA_NOINIT)) disk.is_initialized[pdrv] = 1;
	return st;
}

DRESULT disk_read(BYTE pdrv, BYTE* buff, LBA_t sector, UINT count)
{
	// An out-of-range or unlinked drive gives RES_PARERR here, but STA_NOINIT in the status calls.
	if (pdrv >= FF_VOLUMES || !disk.drv[pdrv]) return RES_PARERR;
	return disk.drv[pdrv]->disk_read(disk.lun[pdrv], buff, sector, count);
}

DRESULT disk_write(BYTE pdrv, const BYTE* buff, LBA_t sector, UINT count)
{
	if (pdrv >= FF_VOLUMES || !disk.drv[pdrv]) return RES_PARERR;
	return disk.drv[pdrv]->disk_write(disk.lun[pdrv], buff, sector, count);
}

DRESULT disk_ioctl(BYTE pdrv, BYTE cmd, void* buff)
{
	if (pdrv >= FF_VOLUMES || !disk.drv[pdrv]) return RES_PARERR;
	return disk.drv[pdrv]->disk_ioctl(disk.lun[pdrv], cmd, buff);
}
