/**
 * @file lv_fs.h
 * File-system layer: drivers registered by drive letter ("C:/path"), an
 * optional default drive for paths without a letter, a read cache per open
 * file and directory reading.
 */
#ifndef LV_FS_H
#define LV_FS_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/** Longest path (letter prefix excluded) the layer passes to a driver. */
#define LV_FS_MAX_PATH_LENGTH 256
/** Longest file name (with its terminator) that dir_read hands back. */
#define LV_FS_MAX_FN_LENGTH 64

typedef enum {
    LV_FS_RES_OK = 0,
    LV_FS_RES_HW_ERR,     /* low-level hardware error */
    LV_FS_RES_FS_ERR,     /* error in the file system structure */
    LV_FS_RES_NOT_EX,     /* driver, file or directory does not exist */
    LV_FS_RES_FULL,       /* disk full */
    LV_FS_RES_LOCKED,     /* the file is already opened */
    LV_FS_RES_DENIED,     /* access denied */
    LV_FS_RES_BUSY,       /* the file system cannot handle it, try later */
    LV_FS_RES_TOUT,       /* process time out */
    LV_FS_RES_NOT_IMP,    /* requested function is not implemented */
    LV_FS_RES_OUT_OF_MEM, /* not enough memory for an internal operation */
    LV_FS_RES_INV_PARAM,  /* invalid parameter among arguments */
    LV_FS_RES_UNKNOWN,    /* other unknown error */
} lv_fs_res_t;

typedef enum {
    LV_FS_MODE_WR = 0x01,
    LV_FS_MODE_RD = 0x02,
} lv_fs_mode_t;

typedef enum {
    LV_FS_SEEK_SET = 0x00,
    LV_FS_SEEK_CUR = 0x01,
    LV_FS_SEEK_END = 0x02,
} lv_fs_whence_t;

typedef struct _lv_fs_drv_t lv_fs_drv_t;

struct _lv_fs_drv_t {
    /** the drive letter, 'A' to 'Z' */
    char letter;
    /** bytes of read cache given to each file opened on this drive (0: none) */
    uint32_t cache_size;
    bool (*ready_cb)(lv_fs_drv_t* drv);

    void* (*open_cb)(lv_fs_drv_t* drv, const char* path, lv_fs_mode_t mode);
    lv_fs_res_t (*close_cb)(lv_fs_drv_t* drv, void* file_p);
    lv_fs_res_t (*read_cb)(lv_fs_drv_t* drv, void* file_p, void* buf, uint32_t btr, uint32_t* br);
    lv_fs_res_t (*write_cb)(
        lv_fs_drv_t* drv,
        void* file_p,
        const void* buf,
        uint32_t btw,
        uint32_t* bw);
    lv_fs_res_t (*seek_cb)(lv_fs_drv_t* drv, void* file_p, uint32_t pos, lv_fs_whence_t whence);
    lv_fs_res_t (*tell_cb)(lv_fs_drv_t* drv, void* file_p, uint32_t* pos_p);

    void* (*dir_open_cb)(lv_fs_drv_t* drv, const char* path);
    lv_fs_res_t (*dir_read_cb)(lv_fs_drv_t* drv, void* rddir_p, char* fn, uint32_t fn_len);
    lv_fs_res_t (*dir_close_cb)(lv_fs_drv_t* drv, void* rddir_p);

    void* user_data;
};

/** Read cache of one open file: bytes [start, end] of the file are in buffer. */
typedef struct {
    uint32_t start;         /* first cached file offset (UINT32_MAX: empty) */
    uint32_t end;           /* last cached file offset, inclusive */
    uint32_t file_position; /* the position the caller sees */
    void* buffer;
} lv_fs_file_cache_t;

typedef struct {
    void* file_d;
    lv_fs_drv_t* drv;
    lv_fs_file_cache_t* cache;
} lv_fs_file_t;

typedef struct {
    void* dir_d;
    lv_fs_drv_t* drv;
} lv_fs_dir_t;

/** Set up the layer (no drivers); called by lv_init. */
void lv_fs_init(void);
/** Forget every registered driver; called by lv_deinit. */
void lv_fs_deinit(void);

/** Clear a driver record before filling it in. */
void lv_fs_drv_init(lv_fs_drv_t* drv);
/**
 * Register a driver (the record must stay valid). A later registration of
 * the same letter takes precedence.
 */
void lv_fs_drv_register(lv_fs_drv_t* drv);
/** The driver of a letter or NULL. */
lv_fs_drv_t* lv_fs_get_drv(char letter);
/** A driver exists for the letter and it is ready (no ready_cb: ready). */
bool lv_fs_is_ready(char letter);

/**
 * Open "X:path" on drive X (or "path" on the default drive, when one is
 * configured with LV_FS_DEFAULT_DRIVER_LETTER).
 */
lv_fs_res_t lv_fs_open(lv_fs_file_t* file_p, const char* path, lv_fs_mode_t mode);
lv_fs_res_t lv_fs_close(lv_fs_file_t* file_p);
lv_fs_res_t lv_fs_read(lv_fs_file_t* file_p, void* buf, uint32_t btr, uint32_t* br);
lv_fs_res_t lv_fs_write(lv_fs_file_t* file_p, const void* buf, uint32_t btw, uint32_t* bw);
lv_fs_res_t lv_fs_seek(lv_fs_file_t* file_p, uint32_t pos, lv_fs_whence_t whence);
lv_fs_res_t lv_fs_tell(lv_fs_file_t* file_p, uint32_t* pos);

lv_fs_res_t lv_fs_dir_open(lv_fs_dir_t* rddir_p, const char* path);
/** Next entry name into fn (fn_len bytes); "" after the last one. */
lv_fs_res_t lv_fs_dir_read(lv_fs_dir_t* rddir_p, char* fn, uint32_t fn_len);
lv_fs_res_t lv_fs_dir_close(lv_fs_dir_t* rddir_p);

/** The registered letters, zero-terminated, into buf (room for 27). */
char* lv_fs_get_letters(char* buf);
/** The text after the last '.' of the file name ("" when none). */
const char* lv_fs_get_ext(const char* fn);
/** Remove the last path component in place ("a/b/c" -> "a/b"). */
char* lv_fs_up(char* path);
/** The last path component ("a/b/c" -> "c"). */
const char* lv_fs_get_last(const char* path);

#ifdef __cplusplus
}
#endif

#endif
