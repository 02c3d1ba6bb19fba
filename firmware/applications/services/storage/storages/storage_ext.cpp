/*
 * Serves the SD card volumes "/bkp" and "/ext" on top of the FAT library. Each volume's
 * StorageData holds an SDData (FATFS object and drive prefix) that storage_ext_init allocates
 * before any mount. The same fs_api table serves both volumes: its callbacks get the StorageData
 * as ctx, turn service calls into FAT calls, and map each FRESULT to an FS_Error. File and
 * directory handles get a heap FIL or DIR at open, which their close frees. At start-up the card
 * is brought up first, then "/bkp" is mounted, size-checked and made read-only, and only then is
 * "/ext" mounted.
 */
#include "storage_ext.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <diskio.h>
#include <ff.h>
#include <kivo_hal_sdmmc.h>

#include "../fatfs/fatfs.h"
#include "../storage_processing.h"

#define TAG "StorageExt"
#define TAG_STARTUP "Storage"

#define SD_LABEL "Tarvelo SD"
#define SD_SECTOR_SIZE 512
// Size of the work area handed to f_mkfs and f_fdisk, and the length f_mkfs is told it has.
#define SD_WORK_BUFFER_SIZE 512

// 256 MiB, in sectors
#define SD_BKP_PARTITION_SECTORS ((LBA_t)0x80000)

// A first partition whose file system holds 513 MiB or more comes from an
// old partition table.
#define SD_BKP_MAX_TOTAL 0x200FFFFFULL

// Per-volume back-end state, reached through StorageData::data.
typedef struct {
    FATFS* fs; // registered with the FAT library at mount
    char* path; // "0:/" or "1:/"
} SDData;

// Results not listed here, such as disk errors, timeouts or locks, all become FSE_INTERNAL.
// FR_NO_FILESYSTEM is reported as FSE_NOT_EXIST, so an unformatted card looks the same as a
// missing object.
static FS_Error storage_ext_parse_error(FRESULT error) {
    switch(error) {
    case FR_OK:
        return FSE_OK;
    case FR_NOT_READY:
        return FSE_NOT_READY;
    case FR_NO_FILE:
    case FR_NO_PATH:
    case FR_NO_FILESYSTEM:
        return FSE_NOT_EXIST;
    case FR_INVALID_NAME:
        return FSE_INVALID_NAME;
    case FR_DENIED:
        return FSE_DENIED;
    case FR_EXIST:
        return FSE_EXIST;
    case FR_INVALID_OBJECT:
    case FR_INVALID_PARAMETER:
        return FSE_INVALID_PARAMETER;
    default:
        return FSE_INTERNAL;
    }
}

// Records a FAT result in the handle; true when it maps to FSE_OK.
static bool storage_ext_record(File* file, FRESULT result) {
    // The raw FRESULT goes into internal_error_id, so a caller can still tell apart causes that
    // share one mapped code, such as FR_NO_FILE and FR_NO_PATH.
    file->internal_error_id = result;
    file->error_id = storage_ext_parse_error(result);
    return file->error_id == FSE_OK;
}

// Every fs_api callback gets the volume's StorageData as ctx; this reaches its SDData.
static SDData* storage_ext_data(void* ctx) {
    return (SDData*)((StorageData*)ctx)->data;
}

// Volumes -----------------------------------------------------------------------------

FS_Error storage_ext_init_bsp(void) {
    return kivo_hal_sdmmc_init_card() ? FSE_OK : FSE_NOT_READY;
}

FS_Error storage_ext_mount(StorageData* storage) {
    SDData* sd_data = (SDData*)storage->data;
    // Option 1 mounts at once, so a missing or unreadable file system is reported here and not at
    // first access. On failure the status is left as it was; for example, FR_NO_FILESYSTEM returns
    // FSE_NOT_EXIST and does not set StorageStatusOK.
    FRESULT result = f_mount(sd_data->fs, sd_data->path, 1);
    if(result == FR_OK) storage->status = StorageStatusOK;
    return storage_ext_parse_error(result);
}

FS_Error storage_ext_unmount(StorageData* storage) {
    SDData* sd_data = (SDData*)storage->data;
    // A NULL work area unregisters the volume from the FAT library.
    FRESULT result = f_mount(NULL, sd_data->path, 0);
    if(result == FR_OK) storage->status = StorageStatusNotReady;
    return storage_ext_parse_error(result);
}

// The two proxies adapt the void* context of fs_api to the typed mount and unmount functions.
static FS_Error storage_ext_mount_proxy(void* ctx) {
    return storage_ext_mount((StorageData*)ctx);
}

static FS_Error storage_ext_unmount_proxy(void* ctx) {
    return storage_ext_unmount((StorageData*)ctx);
}

static FS_Error storage_ext_format(void* ctx) {
    StorageData* storage = (StorageData*)ctx;
    SDData* sd_data = (SDData*)storage->data;

    void* work = malloc(SD_WORK_BUFFER_SIZE);
    // FM_ANY lets the library choose the FAT type from the volume size; the zeros take its
    // defaults for FAT count, alignment, root entries and cluster size.
    MKFS_PARM options = {FM_ANY, 0, 0, 0, 0};
    FRESULT result = f_mkfs(sd_data->path, &options, work, SD_WORK_BUFFER_SIZE);
    free(work);

    // The status is set before the result is checked, so a failed f_mkfs leaves the volume marked
    // not accessible. From here it moves through NoFS to NotMounted, and the mount at the end sets
    // OK.
    storage->status = StorageStatusNotAccessible;
    if(result != FR_OK) return storage_ext_parse_error(result);

    // the label goes to this volume: a bare label would name the default one
    storage->status = StorageStatusNoFS;
    // sizeof counts the label's terminator, so two more bytes hold exactly the drive digit and
    // ':', as in "1:" followed by the label for "1:/".
    char label[sizeof(SD_LABEL) + 2];
    snprintf(label, sizeof(label), "%c:%s", sd_data->path[0], SD_LABEL);
    result = f_setlabel(label);
    if(result != FR_OK) return storage_ext_parse_error(result);

    storage->status = StorageStatusNotMounted;
    return storage_ext_mount(storage);
}

static FS_Error storage_ext_info(void* ctx, SDInfo* info) {
    SDData* sd_data = storage_ext_data(ctx);
    // Zeroing first means every field a failing step skips reads as 0 or as an empty string.
    memset(info, 0, sizeof(SDInfo));

    // f_getfree runs only when the label was read, and the returned error comes from whichever
    // file-system call ran last. The card identification below is filled whatever happened here.
    FRESULT result = f_getlabel(sd_data->path, info->label, NULL);
    if(result == FR_OK) {
        DWORD free_clusters;
        FATFS* fs;
        result = f_getfree(sd_data->path, &free_clusters, &fs);
        if(result == FR_OK) {
            switch(fs->fs_type) {
            case FS_FAT12:
                info->fs_type = FST_FAT12;
                break;
            case FS_FAT16:
                info->fs_type = FST_FAT16;
                break;
            case FS_FAT32:
                info->fs_type = FST_FAT32;
                break;
            case FS_EXFAT:
                info->fs_type = FST_EXFAT;
                break;
            default:
                info->fs_type = FST_UNKNOWN;
                break;
            }
            // KiB in steps of 512 KiB
            uint32_t total_sectors = (uint32_t)((fs->n_fatent - 2) * fs->csize);
            uint32_t free_sectors = (uint32_t)(free_clusters * fs->csize);
            // There are 1024 sectors of 512 bytes in 512 KiB, so the division rounds down to whole
            // steps. For example, 3,000,000 sectors give 2929 × 512 = 1,499,648 KiB.
            info->kb_total = total_sectors / 1024 * 512;
            info->kb_free = free_sectors / 1024 * 512;
            info->cluster_size = (uint16_t)fs->csize;
            info->sector_size = SD_SECTOR_SIZE;
        }
    }

    KivoHalSdInfo card;
    // When the SD host gives no card data, these fields stay at the zeros from the memset.
    if(kivo_hal_sdmmc_get_card_info(&card)) {
        info->manufacturer_id = card.manufacturer_id;
        memcpy(info->oem_id, card.oem_id, sizeof(info->oem_id));
        memcpy(info->product_name, card.product_name, sizeof(info->product_name));
        info->product_revision_major = card.product_revision_major;
        info->product_revision_minor = card.product_revision_minor;
        info->product_serial_number = card.product_serial_number;
        info->manufacturing_month = card.manufacturing_month;
        info->manufacturing_year = card.manufacturing_year;
    }

    return storage_ext_parse_error(result);
}

static const char* storage_ext_prefix(void* ctx) {
    // Gives callers the drive prefix ("0:/" or "1:/") that the FAT library's paths need for this
    // volume.
    return storage_ext_data(ctx)->path;
}

// Works on physical drive 0 directly and needs no mounted volume. It checks the size, writes the
// partition table, then makes exFAT on "0:/" and then "1:/", and stops at the first failure.
FS_Error storage_ext_mk_partititons(void) {
    LBA_t sector_count = 0;
    DRESULT disk_result = disk_ioctl(0, GET_SECTOR_COUNT, &sector_count);
    if(disk_result != RES_OK) {
        kivo_log_print_format(KivoLogLevelError, TAG, "disk_ioctl failed: %d", disk_result);
        return FSE_INTERNAL;
    }

    // Does the whole layout fit? Checked before the MBR is written, so that a
    // card too small keeps its old layout: the first partition where fdisk
    // puts it, and behind it the smallest exFAT volume the formatter makes.
    DWORD block_size = 1;
    // When the block size cannot be read, 1 is used for the minimum-size estimate.
    if(disk_ioctl(0, GET_BLOCK_SIZE, &block_size) != RES_OK) block_size = 1;
    LBA_t ext_start = FF_FDISK_FIRST_SECTOR + SD_BKP_PARTITION_SECTORS;
    // The second partition starts after the first one, so the card must reach its start plus the
    // smallest exFAT volume that fits there.
    LBA_t needed = ext_start + ff_mkfs_exfat_min(ext_start, block_size);
    if(sector_count < needed) {
        kivo_log_print_format(
            KivoLogLevelError,
            TAG,
            "Card too small: %lu sectors, %lu needed",
            (unsigned long)sector_count,
            (unsigned long)needed);
        return FSE_INVALID_PARAMETER;
    }

    // The first entry is 256 MiB of sectors, the second asks for the rest of the card, and the
    // zeros leave the other two table slots unused.
    LBA_t partitions[4] = {SD_BKP_PARTITION_SECTORS, sector_count - SD_BKP_PARTITION_SECTORS, 0, 0};
    void* work = malloc(SD_WORK_BUFFER_SIZE);
    FS_Error error = FSE_OK;
    FRESULT result = f_fdisk(0, partitions, work);
    if(result != FR_OK) {
        kivo_log_print_format(KivoLogLevelError, TAG, "f_fdisk failed: %d", result);
        error = storage_ext_parse_error(result);
    }

    // Both volumes are forced to exFAT here, whereas storage_ext_format lets the library choose.
    MKFS_PARM options = {FM_EXFAT, 0, 0, 0, 0};
    static const char* const drives[] = {"0:/", "1:/"};
    for(const char* drive : drives) {
        // A failed f_fdisk skips every f_mkfs, and a failed first f_mkfs skips the second one. The
        // work area is freed on every path.
        if(error != FSE_OK) break;
        result = f_mkfs(drive, &options, work, SD_WORK_BUFFER_SIZE);
        if(result != FR_OK) {
            kivo_log_print_format(KivoLogLevelError, TAG, "f_mkfs \"%s\" failed: %d", drive, result);
            error = storage_ext_parse_error(result);
        }
    }
    free(work);
    return error;
}

// Files -----------------------------------------------------------------------------------

static bool storage_ext_file_open(
    void* ctx,
    File* file,
    const char* path,
    FS_AccessMode access_mode,
    FS_OpenMode open_mode) {
    StorageData* storage = (StorageData*)ctx;

    // Each service flag adds its own FAT flag, so flags passed together are combined into one FAT
    // mode.
    BYTE mode = 0;
    if(access_mode & FSAM_READ) mode |= FA_READ;
    if(access_mode & FSAM_WRITE) mode |= FA_WRITE;
    if(open_mode & FSOM_OPEN_EXISTING) mode |= FA_OPEN_EXISTING;
    if(open_mode & FSOM_OPEN_ALWAYS) mode |= FA_OPEN_ALWAYS;
    if(open_mode & FSOM_OPEN_APPEND) mode |= FA_OPEN_APPEND;
    if(open_mode & FSOM_CREATE_NEW) mode |= FA_CREATE_NEW;
    if(open_mode & FSOM_CREATE_ALWAYS) mode |= FA_CREATE_ALWAYS;

    // the object stays attached after a failed open; the close frees it
    FIL* file_data = (FIL*)malloc(sizeof(FIL));
    // A FIL that never opened stays zeroed, so the later f_close on it reports FR_INVALID_OBJECT
    // (FSE_INVALID_PARAMETER) and the close still frees it.
    memset(file_data, 0, sizeof(FIL));
    storage_set_storage_file_data(file, file_data, storage);
    return storage_ext_record(file, f_open(file_data, path, mode));
}

static bool storage_ext_file_close(void* ctx, File* file) {
    StorageData* storage = (StorageData*)ctx;
    FIL* file_data = (FIL*)storage_get_storage_file_data(file, storage);
    // The object is freed and detached whatever f_close reports, so after any close the handle has
    // no FIL left.
    storage_ext_record(file, f_close(file_data));
    free(file_data);
    storage_set_storage_file_data(file, NULL, storage);
    return file->error_id == FSE_OK;
}

static uint32_t storage_ext_file_read(void* ctx, File* file, void* buff, uint32_t bytes_to_read) {
    FIL* file_data = (FIL*)storage_get_storage_file_data(file, (StorageData*)ctx);
    UINT bytes_read = 0;
    // The return is the count that actually moved, with bytes_read starting at 0 for the case
    // where the library sets nothing. A short count with FSE_OK means the end of the file was
    // reached.
    storage_ext_record(file, f_read(file_data, buff, bytes_to_read, &bytes_read));
    return bytes_read;
}

static uint32_t
    storage_ext_file_write(void* ctx, File* file, const void* buff, uint32_t bytes_to_write) {
    FIL* file_data = (FIL*)storage_get_storage_file_data(file, (StorageData*)ctx);
    UINT bytes_written = 0;
    // As with reads, a short count can come with FSE_OK, for example when the volume runs out of
    // space.
    storage_ext_record(file, f_write(file_data, buff, bytes_to_write, &bytes_written));
    return bytes_written;
}

static bool storage_ext_file_seek(void* ctx, File* file, uint32_t offset, bool from_start) {
    FIL* file_data = (FIL*)storage_get_storage_file_data(file, (StorageData*)ctx);
    // A relative seek adds an unsigned offset to the current position, so it only moves forward:
    // from 100 with offset 20 it goes to 120.
    FSIZE_t target = from_start ? (FSIZE_t)offset : (FSIZE_t)f_tell(file_data) + offset;
    return storage_ext_record(file, f_lseek(file_data, target));
}

static uint64_t storage_ext_file_tell(void* ctx, File* file) {
    FIL* file_data = (FIL*)storage_get_storage_file_data(file, (StorageData*)ctx);
    // f_tell, f_size and f_eof read fields and cannot fail, so FSE_OK is set directly. Only eof
    // also clears internal_error_id; tell and size leave the previous raw code there.
    file->error_id = FSE_OK;
    return f_tell(file_data);
}

static bool storage_ext_file_truncate(void* ctx, File* file) {
    FIL* file_data = (FIL*)storage_get_storage_file_data(file, (StorageData*)ctx);
    return storage_ext_record(file, f_truncate(file_data));
}

static uint64_t storage_ext_file_size(void* ctx, File* file) {
    FIL* file_data = (FIL*)storage_get_storage_file_data(file, (StorageData*)ctx);
    file->error_id = FSE_OK;
    return f_size(file_data);
}

static bool storage_ext_file_sync(void* ctx, File* file) {
    FIL* file_data = (FIL*)storage_get_storage_file_data(file, (StorageData*)ctx);
    return storage_ext_record(file, f_sync(file_data));
}

static bool storage_ext_file_eof(void* ctx, File* file) {
    FIL* file_data = (FIL*)storage_get_storage_file_data(file, (StorageData*)ctx);
    file->error_id = FSE_OK;
    file->internal_error_id = 0;
    return f_eof(file_data);
}

// Directories ---------------------------------------------------------------------------

static bool storage_ext_dir_open(void* ctx, File* file, const char* path) {
    StorageData* storage = (StorageData*)ctx;
    DIR* file_data = (DIR*)malloc(sizeof(DIR));
    // As with files, the DIR stays attached even when f_opendir fails, so the matching close still
    // has an object to free.
    memset(file_data, 0, sizeof(DIR));
    storage_set_storage_file_data(file, file_data, storage);
    return storage_ext_record(file, f_opendir(file_data, path));
}

static bool storage_ext_dir_close(void* ctx, File* file) {
    StorageData* storage = (StorageData*)ctx;
    DIR* file_data = (DIR*)storage_get_storage_file_data(file, storage);
    storage_ext_record(file, f_closedir(file_data));
    free(file_data);
    storage_set_storage_file_data(file, NULL, storage);
    return file->error_id == FSE_OK;
}

static void storage_ext_fill_info(const FILINFO* entry, FileInfo* fileinfo) {
    fileinfo->size = entry->fsize;
    // Only the size and the directory flag are taken from the FAT entry.
    fileinfo->flags = (entry->fattrib & AM_DIR) ? FSF_DIRECTORY : 0;
}

static bool storage_ext_dir_read(
    void* ctx,
    File* file,
    FileInfo* fileinfo,
    char* name,
    uint16_t name_length) {
    DIR* file_data = (DIR*)storage_get_storage_file_data(file, (StorageData*)ctx);
    FILINFO entry;
    // The entry is zeroed, so on an error the caller gets size 0, no flags and an empty name.
    memset(&entry, 0, sizeof(entry));
    storage_ext_record(file, f_readdir(file_data, &entry));

    if(fileinfo) storage_ext_fill_info(&entry, fileinfo);
    // snprintf keeps at most name_length − 1 characters and terminates them.
    if(name && name_length) snprintf(name, name_length, "%s", entry.fname);

    // an empty name marks the end of the directory
    if(entry.fname[0] == 0 && file->error_id == FSE_OK) file->error_id = FSE_NOT_EXIST;
    return file->error_id == FSE_OK;
}

static bool storage_ext_dir_rewind(void* ctx, File* file) {
    DIR* file_data = (DIR*)storage_get_storage_file_data(file, (StorageData*)ctx);
    // A NULL entry makes f_readdir rewind to the first entry.
    return storage_ext_record(file, f_readdir(file_data, NULL));
}

// Paths ------------------------------------------------------------------------------------

static FS_Error storage_ext_common_stat(void* ctx, const char* path, FileInfo* fileinfo) {
    (void)ctx;
    FILINFO entry;
    memset(&entry, 0, sizeof(entry));
    FRESULT result = f_stat(path, &entry);
    if(fileinfo) storage_ext_fill_info(&entry, fileinfo);
    return storage_ext_parse_error(result);
}

static FS_Error storage_ext_common_remove(void* ctx, const char* path) {
    (void)ctx;
    return storage_ext_parse_error(f_unlink(path));
}

static FS_Error storage_ext_common_mkdir(void* ctx, const char* path) {
    (void)ctx;
    return storage_ext_parse_error(f_mkdir(path));
}

static FS_Error storage_ext_common_fs_info(
    void* ctx,
    const char* fs_path,
    uint64_t* total_space,
    uint64_t* free_space) {
    (void)fs_path;
    // fs_path is ignored, and the figures come from this volume's own prefix.
    SDData* sd_data = storage_ext_data(ctx);
    DWORD free_clusters;
    FATFS* fs;
    FRESULT result = f_getfree(sd_data->path, &free_clusters, &fs);
    if(result == FR_OK) {
        // The cast to 64 bits comes before the products because they pass 32 bits. For example,
        // with n_fatent 1,000,002 and csize 64, 1,000,000 × 64 × 512 = 32,768,000,000 bytes.
        if(total_space) *total_space = (uint64_t)(fs->n_fatent - 2) * fs->csize * SD_SECTOR_SIZE;
        if(free_space) *free_space = (uint64_t)free_clusters * fs->csize * SD_SECTOR_SIZE;
    }
    return storage_ext_parse_error(result);
}

// Full service paths of one volume name one file when their volume prefixes
// are the same and the rest names one object for the FAT layer's lookups
// (case folding, separators, dot segments): the same relation, not a copy.
static bool storage_ext_common_equivalent_path(const char* path1, const char* path2) {
    // strncmp compares the volume prefix exactly, case included. Only the part after it goes
    // through the FAT rules, and a path shorter than the prefix never matches.
    size_t prefix = strlen(STORAGE_EXT_PATH_PREFIX);
    if(strlen(path1) < prefix || strlen(path2) < prefix) return false;
    if(strncmp(path1, path2, prefix) != 0) return false;
    return ff_path_equal(path1 + prefix, path2 + prefix) != 0;
}

// One table serves both volumes; the ctx each callback receives tells them apart.
static const FS_Api fs_api = {
    .file =
        {
            .open = storage_ext_file_open,
            .close = storage_ext_file_close,
            .read = storage_ext_file_read,
            .write = storage_ext_file_write,
            .seek = storage_ext_file_seek,
            .tell = storage_ext_file_tell,
            .truncate = storage_ext_file_truncate,
            .size = storage_ext_file_size,
            .sync = storage_ext_file_sync,
            .eof = storage_ext_file_eof,
        },
    .dir =
        {
            .open = storage_ext_dir_open,
            .close = storage_ext_dir_close,
            .read = storage_ext_dir_read,
            .rewind = storage_ext_dir_rewind,
        },
    .common =
        {
            .stat = storage_ext_common_stat,
            .remove = storage_ext_common_remove,
            .mkdir = storage_ext_common_mkdir,
            .fs_info = storage_ext_common_fs_info,
            .equivalent_path = storage_ext_common_equivalent_path,
        },
    .storage =
        {
            .mount = storage_ext_mount_proxy,
            .unmount = storage_ext_unmount_proxy,
            .format = storage_ext_format,
            .info = storage_ext_info,
            .prefix = storage_ext_prefix,
        },
};

void storage_ext_init(StorageData* storage, size_t logical_unit_number) {
    SDData* sd_data = (SDData*)malloc(sizeof(SDData));
    sd_data->fs = (FATFS*)malloc(sizeof(FATFS));
    memset(sd_data->fs, 0, sizeof(FATFS));
    // Four bytes hold a drive prefix like "0:/" and its terminator; fatfs_init fills it in for the
    // given unit.
    sd_data->path = (char*)malloc(4);
    memset(sd_data->path, 0, 4);

    storage->data = sd_data;
    storage->fs_api = &fs_api;
    fatfs_init(sd_data->path, logical_unit_number);
}

// Start-up ---------------------------------------------------------------------------------

void storage_ext_start(Storage* app) {
    // Every failure below returns early, so "/ext" is mounted only when "/bkp" mounted and passed
    // its checks.
    FS_Error error = storage_ext_init_bsp();
    if(error != FSE_OK) {
        kivo_log_print_format(KivoLogLevelError, TAG_STARTUP, "Storage bsp init failed: %d", error);
        return;
    }

    StorageData* bkp = &app->storage[ST_BKP];
    if(storage_ext_mount(bkp) != FSE_OK) {
        kivo_log_print_format(
            KivoLogLevelError, TAG_STARTUP, "Backup mount failed: %s", storage_data_status_text(bkp));
        return;
    }

    uint64_t total_space = 0;
    uint64_t free_space = 0;
    bool is_read_only = false;
    KivoString* path = kivo_string_alloc_set_str(STORAGE_BKP_PATH_PREFIX);
    // The query goes through service path processing, which refuses volumes that are not ready, so
    // it must follow the mount. The scratch strings are cleared afterwards, as is done after every
    // message.
    error = storage_process_common_fs_info(app, path, &total_space, &free_space, &is_read_only);
    storage_processing_clear_scratch(app);
    kivo_string_free(path);
    if(error != FSE_OK) {
        kivo_log_print_format(
            KivoLogLevelError, TAG_STARTUP, "Backup check failed: %s", storage_data_status_text(bkp));
        storage_ext_unmount(bkp);
        return;
    }

    // A 256 MiB first partition passes; a first partition holding 1 GiB is unmounted and "/ext" is
    // left unmounted as well.
    if(total_space > SD_BKP_MAX_TOTAL) {
        kivo_log_print_format(
            KivoLogLevelError,
            TAG_STARTUP,
            "Backup partition is too big, probably old partition table, size: %lluMiB",
            (unsigned long long)(total_space >> 20));
        storage_ext_unmount(bkp);
        return;
    }

    // Read-only is set only once the checks have passed.
    bkp->read_only = true;

    StorageData* ext = &app->storage[ST_EXT];
    // A failed "/ext" mount is only logged; "/bkp" stays mounted.
    if(storage_ext_mount(ext) != FSE_OK) {
        kivo_log_print_format(
            KivoLogLevelError, TAG_STARTUP, "External mount failed: %s", storage_data_status_text(ext));
    }
}
