/**
 * @file lv_fs.cpp
 * File-system layer over drivers registered by letter, with a read cache
 * per open file.
 */
#include "lv_fs.h"

#include "../lv_conf_internal.h"
#include "lv_log.h"
#include "../stdlib/lv_mem.h"
#include "../stdlib/lv_string.h"

#ifndef LV_FS_DEFAULT_DRIVER_LETTER
// With '\0' there is no default drive, and lv_fs_resolve turns down every path that lacks an "X:"
// prefix.
#define LV_FS_DEFAULT_DRIVER_LETTER '\0'
#endif

/* room for every letter A-Z and a few more registrations of the same letter */
#define LV_FS_DRIVER_SLOTS 32

// Registered driver records in registration order; only the first lv_fs_driver_count entries are
// read, and each record stays owned by the caller.
static lv_fs_drv_t* lv_fs_drivers[LV_FS_DRIVER_SLOTS];
static uint32_t lv_fs_driver_count;

/*------------------------------------------------------------------------*/

void lv_fs_init(void) {
    // Only the count is reset; the old pointers in the array are left in place but become
    // unreachable.
    lv_fs_driver_count = 0;
}

void lv_fs_deinit(void) {
    lv_fs_driver_count = 0;
}

void lv_fs_drv_init(lv_fs_drv_t* drv) {
    // Zeroing leaves every callback NULL, so the matching operation answers LV_FS_RES_NOT_IMP. It
    // also sets cache_size to 0, so there is no cache, and leaves ready_cb unset, so the drive
    // counts as always ready.
    lv_memzero(drv, sizeof(*drv));
}

// A repeated letter takes over the old slot in place, so the count and the order of letters stay
// the same. When all 32 slots are used, a new letter is dropped with only a warning.
void lv_fs_drv_register(lv_fs_drv_t* drv) {
    /* a new registration of a letter replaces the older one */
    for(uint32_t i = 0; i < lv_fs_driver_count; i++) {
        if(lv_fs_drivers[i]->letter == drv->letter) {
            lv_fs_drivers[i] = drv;
            return;
        }
    }
    if(lv_fs_driver_count >= LV_FS_DRIVER_SLOTS) {
        LV_LOG_WARN("No room for driver '%c'", drv->letter);
        return;
    }
    lv_fs_drivers[lv_fs_driver_count++] = drv;
}

// Linear search by exact character, so 'c' and 'C' are different drives.
lv_fs_drv_t* lv_fs_get_drv(char letter) {
    for(uint32_t i = 0; i < lv_fs_driver_count; i++) {
        if(lv_fs_drivers[i]->letter == letter) return lv_fs_drivers[i];
    }
    return NULL;
}

bool lv_fs_is_ready(char letter) {
    lv_fs_drv_t* drv = lv_fs_get_drv(letter);
    if(drv == NULL) return false;
    if(drv->ready_cb == NULL) return true;
    return drv->ready_cb(drv);
}

/*------------------------------------------------------------------------*/

static bool lv_fs_path_has_letter(const char* path) {
    // The && stops before path[1] when path[0] is not a letter, so an empty string is never read
    // past its terminator. "C:/a" passes; "/a" and "C/a" do not.
    char c = path[0];
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    return letter && path[1] == ':';
}

/* The driver a path names and the path it hands to that driver. */
static lv_fs_drv_t* lv_fs_resolve(const char* path, const char** real_path) {
    // Example: "S:/img.bin" gives driver 'S' and real path "/img.bin". A path without a prefix
    // goes whole to the default drive. On a NULL return, real_path may be left unset.
    if(path == NULL) return NULL;
    if(lv_fs_path_has_letter(path)) {
        *real_path = path + 2;
        return lv_fs_get_drv(path[0]);
    }
    if(LV_FS_DEFAULT_DRIVER_LETTER == '\0') return NULL;
    *real_path = path;
    return lv_fs_get_drv(LV_FS_DEFAULT_DRIVER_LETTER);
}

static void lv_fs_cache_invalidate(lv_fs_file_cache_t* cache) {
    // Setting start above end marks the cache empty, so the hit test in lv_fs_read_cached fails
    // for every position.
    cache->start = UINT32_MAX;
    cache->end = 0;
}

lv_fs_res_t lv_fs_open(lv_fs_file_t* file_p, const char* path, lv_fs_mode_t mode) {
    // The handle is cleared first so that close, read or write after a failed open answer
    // LV_FS_RES_INV_PARAM instead of using stale pointers.
    file_p->file_d = NULL;
    file_p->drv = NULL;
    file_p->cache = NULL;
    if(path == NULL) return LV_FS_RES_INV_PARAM;

    const char* real_path = NULL;
    lv_fs_drv_t* drv = lv_fs_resolve(path, &real_path);
    if(drv == NULL) {
        LV_LOG_WARN("Can't open file (%s): unknown driver letter", path);
        return LV_FS_RES_NOT_EX;
    }
    if(drv->ready_cb && !drv->ready_cb(drv)) {
        LV_LOG_WARN("Can't open file (%s): driver not ready", path);
        return LV_FS_RES_HW_ERR;
    }
    if(drv->open_cb == NULL) return LV_FS_RES_NOT_IMP;

    void* file_d = drv->open_cb(drv, real_path, mode);
    // Either NULL or (void*)-1 from the driver counts as a failed open.
    if(file_d == NULL || file_d == (void*)-1) return LV_FS_RES_UNKNOWN;

    file_p->drv = drv;
    file_p->file_d = file_d;
    // The cache record starts zeroed, so file_position is 0 and buffer stays NULL until the first
    // refill allocates cache_size bytes.
    if(drv->cache_size) {
        file_p->cache = (lv_fs_file_cache_t*)lv_malloc_zeroed(sizeof(lv_fs_file_cache_t));
        lv_fs_cache_invalidate(file_p->cache);
    }
    return LV_FS_RES_OK;
}

lv_fs_res_t lv_fs_close(lv_fs_file_t* file_p) {
    if(file_p->drv == NULL) return LV_FS_RES_INV_PARAM;
    if(file_p->drv->close_cb == NULL) return LV_FS_RES_NOT_IMP;
    // The driver's result is returned, but the cache is freed and the handle cleared whatever that
    // result is.
    lv_fs_res_t res = file_p->drv->close_cb(file_p->drv, file_p->file_d);
    if(file_p->cache) {
        lv_free(file_p->cache->buffer);
        lv_free(file_p->cache);
    }
    file_p->file_d = NULL;
    file_p->drv = NULL;
    file_p->cache = NULL;
    return res;
}

/*------------------------------------------------------------------------*/

/* Move the driver's own position to the caller's before touching the file. */
static lv_fs_res_t lv_fs_sync_position(lv_fs_file_t* file_p) {
    // Cached reads, seeks and writes move only cache->file_position, so the driver is moved to
    // that position before each real read or write.
    lv_fs_drv_t* drv = file_p->drv;
    if(drv->seek_cb == NULL) return LV_FS_RES_NOT_IMP;
    return drv->seek_cb(drv, file_p->file_d, file_p->cache->file_position, LV_FS_SEEK_SET);
}

// Each pass does one of three things: copies a cached run, reads a large remainder straight
// through, or refills the cache. It stops after a direct read, an error or end of file. Example
// with cache_size 64, cache [100,163], position 150 and btr 20: 14 bytes come from the cache, the
// next pass misses at 164, refills [164,227] and copies the last 6.
static lv_fs_res_t lv_fs_read_cached(lv_fs_file_t* file_p, uint8_t* buf, uint32_t btr, uint32_t* br) {
    lv_fs_drv_t* drv = file_p->drv;
    lv_fs_file_cache_t* cache = file_p->cache;
    uint32_t done = 0;
    lv_fs_res_t res = LV_FS_RES_OK;

    while(done < btr) {
        // The start <= end test rejects the empty cache, whose start is UINT32_MAX. available
        // counts the bytes from pos through the inclusive end.
        uint32_t pos = cache->file_position;
        /* in the cache? */
        if(cache->start <= cache->end && pos >= cache->start && pos <= cache->end) {
            uint32_t available = cache->end - pos + 1;
            uint32_t n = btr - done < available ? btr - done : available;
            lv_memcpy(buf + done, (uint8_t*)cache->buffer + (pos - cache->start), n);
            done += n;
            cache->file_position += n;
            continue;
        }
        res = lv_fs_sync_position(file_p);
        if(res != LV_FS_RES_OK) break;
        /* bigger than the cache: straight into the caller's buffer */
        uint32_t want = btr - done;
        // A request of at least cache_size bytes skips the cache and ends the loop after one
        // driver read, so a short read ends the call with whatever arrived.
        if(want >= drv->cache_size) {
            uint32_t got = 0;
            res = drv->read_cb(drv, file_p->file_d, buf + done, want, &got);
            if(got > want) got = want;
            done += got;
            cache->file_position += got;
            break;
        }
        /* refill the cache from the current position */
        if(cache->buffer == NULL) cache->buffer = lv_malloc(drv->cache_size);
        // A result of OK with got == 0 means end of file: the loop ends with the bytes copied so
        // far and res OK. Only the bytes actually read are marked cached, so a short refill leaves
        // a smaller [start, end].
        uint32_t got = 0;
        res = drv->read_cb(drv, file_p->file_d, cache->buffer, drv->cache_size, &got);
        if(got > drv->cache_size) got = drv->cache_size;
        if(res != LV_FS_RES_OK || got == 0) {
            lv_fs_cache_invalidate(cache);
            break;
        }
        // The new run starts at pos, so the next pass is a hit that copies from offset 0 of
        // buffer.
        cache->start = pos;
        cache->end = pos + got - 1;
    }
    if(br) *br = done;
    return res;
}

lv_fs_res_t lv_fs_read(lv_fs_file_t* file_p, void* buf, uint32_t btr, uint32_t* br) {
    // *br is zeroed before any check, so callers see 0 on every early error. Uncached files pass
    // straight to read_cb, and got is clamped to btr.
    if(br) *br = 0;
    if(file_p->drv == NULL) return LV_FS_RES_INV_PARAM;
    if(file_p->drv->read_cb == NULL) return LV_FS_RES_NOT_IMP;
    if(file_p->cache) return lv_fs_read_cached(file_p, (uint8_t*)buf, btr, br);

    uint32_t got = 0;
    lv_fs_res_t res = file_p->drv->read_cb(file_p->drv, file_p->file_d, buf, btr, &got);
    if(got > btr) got = btr;
    if(br) *br = got;
    return res;
}

lv_fs_res_t lv_fs_write(lv_fs_file_t* file_p, const void* buf, uint32_t btw, uint32_t* bw) {
    if(bw) *bw = 0;
    if(file_p->drv == NULL) return LV_FS_RES_INV_PARAM;
    if(file_p->drv->write_cb == NULL) return LV_FS_RES_NOT_IMP;
    // Cached bytes may be overwritten, so the driver is first moved to the caller's position and
    // the cache is emptied. file_position then advances by the bytes actually written. Uncached
    // files rely on the driver's own position.
    if(file_p->cache) {
        /* the cached bytes may be overwritten: drop them */
        lv_fs_res_t res = lv_fs_sync_position(file_p);
        if(res != LV_FS_RES_OK) return res;
        lv_fs_cache_invalidate(file_p->cache);
    }
    uint32_t put = 0;
    lv_fs_res_t res = file_p->drv->write_cb(file_p->drv, file_p->file_d, buf, btw, &put);
    if(put > btw) put = btw;
    if(file_p->cache) file_p->cache->file_position += put;
    if(bw) *bw = put;
    return res;
}

lv_fs_res_t lv_fs_seek(lv_fs_file_t* file_p, uint32_t pos, lv_fs_whence_t whence) {
    lv_fs_drv_t* drv = file_p->drv;
    if(drv == NULL) return LV_FS_RES_INV_PARAM;
    if(drv->seek_cb == NULL) return LV_FS_RES_NOT_IMP;
    // Without a cache, the driver performs the seek itself.
    if(file_p->cache == NULL) return drv->seek_cb(drv, file_p->file_d, pos, whence);

    lv_fs_file_cache_t* cache = file_p->cache;
    switch(whence) {
        // SET and CUR only move the tracked position; the driver itself is moved by
        // lv_fs_sync_position on the next read or write. CUR adds pos as an unsigned value.
        case LV_FS_SEEK_SET:
            cache->file_position = pos;
            return LV_FS_RES_OK;
        case LV_FS_SEEK_CUR:
            cache->file_position += pos;
            return LV_FS_RES_OK;
        case LV_FS_SEEK_END: {
            /* only the driver knows where the end is */
            lv_fs_res_t res = drv->seek_cb(drv, file_p->file_d, pos, LV_FS_SEEK_END);
            if(res != LV_FS_RES_OK) return res;
            // After an END seek, the driver's position is read back with tell_cb so that
            // file_position holds an absolute offset.
            if(drv->tell_cb == NULL) return LV_FS_RES_NOT_IMP;
            uint32_t where = 0;
            res = drv->tell_cb(drv, file_p->file_d, &where);
            if(res == LV_FS_RES_OK) cache->file_position = where;
            return res;
        }
    }
    return LV_FS_RES_INV_PARAM;
}

// Cached files report file_position without calling the driver. *pos is set to 0 before any check.
lv_fs_res_t lv_fs_tell(lv_fs_file_t* file_p, uint32_t* pos) {
    *pos = 0;
    if(file_p->drv == NULL) return LV_FS_RES_INV_PARAM;
    if(file_p->cache) {
        *pos = file_p->cache->file_position;
        return LV_FS_RES_OK;
    }
    if(file_p->drv->tell_cb == NULL) return LV_FS_RES_NOT_IMP;
    return file_p->drv->tell_cb(file_p->drv, file_p->file_d, pos);
}

/*------------------------------------------------------------------------*/

lv_fs_res_t lv_fs_dir_open(lv_fs_dir_t* rddir_p, const char* path) {
    // Uses the same path resolution and ready check as lv_fs_open, but creates no cache.
    rddir_p->dir_d = NULL;
    rddir_p->drv = NULL;
    if(path == NULL) return LV_FS_RES_INV_PARAM;
    const char* real_path = NULL;
    lv_fs_drv_t* drv = lv_fs_resolve(path, &real_path);
    if(drv == NULL) return LV_FS_RES_NOT_EX;
    if(drv->ready_cb && !drv->ready_cb(drv)) return LV_FS_RES_HW_ERR;
    if(drv->dir_open_cb == NULL) return LV_FS_RES_NOT_IMP;
    void* dir_d = drv->dir_open_cb(drv, real_path);
    if(dir_d == NULL || dir_d == (void*)-1) return LV_FS_RES_UNKNOWN;
    rddir_p->drv = drv;
    rddir_p->dir_d = dir_d;
    return LV_FS_RES_OK;
}

lv_fs_res_t lv_fs_dir_read(lv_fs_dir_t* rddir_p, char* fn, uint32_t fn_len) {
    // fn_len 0 is refused before fn is touched; otherwise fn starts as "", so an error leaves an
    // empty name.
    if(fn_len == 0) return LV_FS_RES_INV_PARAM;
    fn[0] = '\0';
    if(rddir_p->drv == NULL || rddir_p->dir_d == NULL) return LV_FS_RES_INV_PARAM;
    if(rddir_p->drv->dir_read_cb == NULL) return LV_FS_RES_NOT_IMP;
    lv_fs_res_t res = rddir_p->drv->dir_read_cb(rddir_p->drv, rddir_p->dir_d, fn, fn_len);
    // The last byte is forced to a terminator in case the driver filled all fn_len bytes.
    fn[fn_len - 1] = '\0';
    return res;
}

lv_fs_res_t lv_fs_dir_close(lv_fs_dir_t* rddir_p) {
    if(rddir_p->drv == NULL || rddir_p->dir_d == NULL) return LV_FS_RES_INV_PARAM;
    if(rddir_p->drv->dir_close_cb == NULL) return LV_FS_RES_NOT_IMP;
    lv_fs_res_t res = rddir_p->drv->dir_close_cb(rddir_p->drv, rddir_p->dir_d);
    rddir_p->dir_d = NULL;
    rddir_p->drv = NULL;
    return res;
}

/*------------------------------------------------------------------------*/

char* lv_fs_get_letters(char* buf) {
    // Letters come out in registration order; buf needs lv_fs_driver_count + 1 bytes.
    uint32_t n = 0;
    for(uint32_t i = 0; i < lv_fs_driver_count; i++) buf[n++] = lv_fs_drivers[i]->letter;
    buf[n] = '\0';
    return buf;
}

const char* lv_fs_get_ext(const char* fn) {
    // Scans back from the end and stops at the first '/', '\\' or ':', so a dot in a folder name
    // is not taken. "a/img.png" gives "png"; "d.x/file" and "file." give "". The result points
    // into fn, or at a literal.
    size_t len = lv_strlen(fn);
    for(size_t i = len; i > 0; i--) {
        char c = fn[i - 1];
        if(c == '.') return &fn[i];
        if(c == '/' || c == '\\' || c == ':') break;
    }
    return "";
}

char* lv_fs_up(char* path) {
    size_t len = lv_strlen(path);
    // Traces: "a/b/c/" drops the trailing '/', then backs over "c" and its '/', leaving "a/b";
    // "abc" and "/a" both become "". Only the length changes, and the terminator is written in
    // place.
    if(len == 0) return path;
    /* a trailing separator belongs to the last component */
    if(path[len - 1] == '/' || path[len - 1] == '\\') len--;
    while(len > 0 && path[len - 1] != '/' && path[len - 1] != '\\') len--;
    /* drop the separator too */
    if(len > 0) len--;
    path[len] = '\0';
    return path;
}

const char* lv_fs_get_last(const char* path) {
    size_t len = lv_strlen(path);
    if(len == 0) return path;
    // "a/b/c" gives "c". A trailing separator is skipped while searching but kept in the result,
    // so "a/b/" gives "b/". "/" and "" come back unchanged, and a name without separators comes
    // back whole.
    size_t i = len - 1;
    if(path[i] == '/' || path[i] == '\\') {
        if(i == 0) return path;
        i--;
    }
    while(i > 0 && path[i] != '/' && path[i] != '\\') i--;
    if(path[i] == '/' || path[i] == '\\') i++;
    return &path[i];
}
