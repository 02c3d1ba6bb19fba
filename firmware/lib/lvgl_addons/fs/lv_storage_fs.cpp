// The graphics library's file-system driver over the storage service. The
// driver's file and directory handles are storage File objects.
#include "lv_storage_fs.h"

#include <kivo.h>
#include <storage.h>

#define TAG "LvStorageFs"

#ifndef LV_FS_STORAGE_CACHE_SIZE
// Used only when no configuration has defined it; it gives each file open on this drive a
// 5120-byte read cache.
#define LV_FS_STORAGE_CACHE_SIZE 5120
#endif

// The driver record is static because the library keeps the pointer it is given at registration.
static lv_fs_drv_t lv_storage_fs_driver;

static lv_fs_res_t lv_storage_fs_result(bool ok) {
    // Every failure maps to a hardware error, so callers cannot tell one failure from another.
    return ok ? LV_FS_RES_OK : LV_FS_RES_HW_ERR;
}

static void* lv_storage_fs_open(lv_fs_drv_t* drv, const char* path, lv_fs_mode_t mode) {
    Storage* storage = (Storage*)drv->user_data;
    File* file = storage_file_alloc(storage);
    // Any mode other than read-only, write-only included, opens the file read-write.
    // FSOM_OPEN_EXISTING makes a missing file fail instead of being created, and the nullptr
    // returned below tells the library the open failed.
    FS_AccessMode access = (mode == LV_FS_MODE_RD) ? FSAM_READ : FSAM_READ_WRITE;
    if(!storage_file_open(file, path, access, FSOM_OPEN_EXISTING)) {
        storage_file_free(file);
        return nullptr;
    }
    return file;
}

static lv_fs_res_t lv_storage_fs_close(lv_fs_drv_t* drv, void* file_p) {
    KIVO_UNUSED(drv);
    File* file = (File*)file_p;
    bool ok = storage_file_close(file);
    // The File is freed whatever the close reports, so the handle is dead after either outcome.
    storage_file_free(file);
    return lv_storage_fs_result(ok);
}

static lv_fs_res_t
    lv_storage_fs_read(lv_fs_drv_t* drv, void* file_p, void* buf, uint32_t btr, uint32_t* br) {
    KIVO_UNUSED(drv);
    *br = (uint32_t)storage_file_read((File*)file_p, buf, btr);
    // A read always reports success; a short or failed read shows only as a smaller *br.
    return LV_FS_RES_OK;
}

static lv_fs_res_t lv_storage_fs_write(
    lv_fs_drv_t* drv,
    void* file_p,
    const void* buf,
    uint32_t btw,
    uint32_t* bw) {
    KIVO_UNUSED(drv);
    *bw = (uint32_t)storage_file_write((File*)file_p, buf, btw);
    // As with reads, a short write shows only in *bw.
    return LV_FS_RES_OK;
}

static lv_fs_res_t
    lv_storage_fs_seek(lv_fs_drv_t* drv, void* file_p, uint32_t pos, lv_fs_whence_t whence) {
    KIVO_UNUSED(drv);
    File* file = (File*)file_p;

    uint32_t position;
    switch(whence) {
    case LV_FS_SEEK_SET:
        position = pos;
        break;
    case LV_FS_SEEK_CUR:
        // The offset is unsigned, so it can only move forward: at 100 with pos 20 the target is
        // 120.
        position = (uint32_t)storage_file_tell(file) + pos;
        break;
    case LV_FS_SEEK_END: {
        // further back than the start lands at the start
        uint64_t size = storage_file_size(file);
        // With a 1000-byte file, pos 200 gives 800 and pos 1500 gives 0.
        position = (pos <= size) ? (uint32_t)(size - pos) : 0;
        break;
    }
    default:
        return LV_FS_RES_INV_PARAM;
    }
    // Every branch has already worked out an absolute position, and it is passed that way.
    return lv_storage_fs_result(storage_file_seek(file, position, true));
}

static lv_fs_res_t lv_storage_fs_tell(lv_fs_drv_t* drv, void* file_p, uint32_t* pos_p) {
    KIVO_UNUSED(drv);
    *pos_p = (uint32_t)storage_file_tell((File*)file_p);
    return LV_FS_RES_OK;
}

static void* lv_storage_fs_dir_open(lv_fs_drv_t* drv, const char* path) {
    Storage* storage = (Storage*)drv->user_data;
    File* dir = storage_file_alloc(storage);
    // A directory handle is also a storage File, freed again if the open fails.
    if(!storage_dir_open(dir, path)) {
        storage_file_free(dir);
        return nullptr;
    }
    return dir;
}

// The next entry's name; "" after the last one.
static lv_fs_res_t lv_storage_fs_dir_read(lv_fs_drv_t* drv, void* rddir_p, char* fn, uint32_t fn_len) {
    KIVO_UNUSED(drv);
    File* dir = (File*)rddir_p;
    // A zero-length buffer cannot hold even the terminator.
    if(fn_len == 0) return LV_FS_RES_INV_PARAM;
    // The storage call takes a 16-bit length, so larger buffers are clamped: 70000 becomes 65535.
    uint16_t length = fn_len > UINT16_MAX ? UINT16_MAX : (uint16_t)fn_len;
    if(storage_dir_read(dir, nullptr, fn, length)) return LV_FS_RES_OK;
    fn[0] = '\0';
    // The end of the directory shows as a failed read with FSE_NOT_EXIST, which is reported as
    // success with an empty name. Any other error is a hardware error.
    return storage_file_get_error(dir) == FSE_NOT_EXIST ? LV_FS_RES_OK : LV_FS_RES_HW_ERR;
}

static lv_fs_res_t lv_storage_fs_dir_close(lv_fs_drv_t* drv, void* rddir_p) {
    KIVO_UNUSED(drv);
    File* dir = (File*)rddir_p;
    bool ok = storage_dir_close(dir);
    storage_file_free(dir);
    return lv_storage_fs_result(ok);
}

void lv_storage_driver_init(void) {
    lv_fs_drv_t* drv = &lv_storage_fs_driver;
    lv_fs_drv_init(drv);
    // 'C' matches LV_FS_DEFAULT_DRIVER_LETTER, so paths with no drive prefix also land here.
    drv->letter = 'C';
    drv->cache_size = LV_FS_STORAGE_CACHE_SIZE;
    drv->open_cb = lv_storage_fs_open;
    drv->close_cb = lv_storage_fs_close;
    drv->read_cb = lv_storage_fs_read;
    drv->write_cb = lv_storage_fs_write;
    drv->seek_cb = lv_storage_fs_seek;
    drv->tell_cb = lv_storage_fs_tell;
    drv->dir_open_cb = lv_storage_fs_dir_open;
    drv->dir_read_cb = lv_storage_fs_dir_read;
    drv->dir_close_cb = lv_storage_fs_dir_close;
    // The storage record is not closed here; it stays open for as long as the driver is
    // registered.
    drv->user_data = kivo_record_open("storage");
    lv_fs_drv_register(drv);
}
