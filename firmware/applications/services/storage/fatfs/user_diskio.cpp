#include "user_diskio.h"

#include <kivo_hal_sdmmc.h>

// Per transfer; a card that does not answer in time is reported dead.
#define SD_FATFS_TIMEOUT_MS 10000

// The card was brought up by the storage start-up; nothing to do here.
static DSTATUS sd_fatfs_initialize(BYTE lun) {
    (void)lun;
    return 0;
}

static DSTATUS sd_fatfs_status(BYTE lun) {
    (void)lun;
    return kivo_hal_sd_alive() ? 0 : STA_NOINIT;
}

static DRESULT sd_fatfs_read(BYTE lun, BYTE* buff, LBA_t sector, UINT count) {
    (void)lun;
    bool ok = kivo_hal_sdmmc_read_blocks(buff, (uint32_t)sector, count, SD_FATFS_TIMEOUT_MS);
    return ok ? RES_OK : RES_ERROR;
}

static DRESULT sd_fatfs_write(BYTE lun, const BYTE* buff, LBA_t sector, UINT count) {
    (void)lun;
    bool ok = kivo_hal_sdmmc_write_blocks(buff, (uint32_t)sector, count, SD_FATFS_TIMEOUT_MS);
    return ok ? RES_OK : RES_ERROR;
}

static DRESULT sd_fatfs_ioctl(BYTE lun, BYTE cmd, void* buff) {
    if(sd_fatfs_status(lun) & STA_NOINIT) return RES_NOTRDY;

    KivoHalSdInfo info;
    kivo_hal_sdmmc_get_card_info(&info);
    switch(cmd) {
    case CTRL_SYNC:
        // transfers complete before they return
        return RES_OK;
    case GET_SECTOR_COUNT:
        *(LBA_t*)buff = info.logical_block_count;
        return RES_OK;
    case GET_SECTOR_SIZE:
        *(WORD*)buff = (WORD)info.logical_block_size;
        return RES_OK;
    case GET_BLOCK_SIZE:
        *(DWORD*)buff = info.logical_block_size;
        return RES_OK;
    default:
        return RES_PARERR;
    }
}

const Diskio_drvTypeDef sd_fatfs_driver = {
    sd_fatfs_initialize,
    sd_fatfs_status,
    sd_fatfs_read,
    sd_fatfs_write,
    sd_fatfs_ioctl,
};
