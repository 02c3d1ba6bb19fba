/*
 * ff.h - our FatFs-compatible FAT12/FAT16/FAT32/exFAT file system library.
 *
 * Interface: FatFs release R0.15 (names, types, constants, FRESULT numbering
 * and documented behaviour), in the configuration of ffconf.h: long file
 * names in UTF-8 with their work buffers on the caller's stack, exFAT with
 * 64-bit file sizes, two volumes mapped to partitions through VolToPart[],
 * f_mkfs, f_fdisk, volume labels, 512-byte sectors, 32-bit LBA.
 *
 * The application supplies get_fattime(), VolToPart[] and the disk_* layer
 * (diskio.h; ff_gen_drv.h provides a dispatching one).
 *
 * Deliberate differences from the original's undefined corners: f_lseek past
 * the end of a writable file fills the new part with zeros; f_rename refuses
 * to move a folder into itself or below itself (FR_DENIED); an exFAT volume is
 * flagged dirty while it has unsynchronised changes; exFAT data past a file's
 * ValidDataLength reads as zeros, and is zero-filled when the file is opened
 * for writing; "." and ".." in paths are resolved against the path text.
 */
#ifndef FF_DEFINED
#define FF_DEFINED 80286 /* revision of the interface (R0.15) */

#include <stdint.h>

#include "ffconf.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Integer types */
typedef unsigned int UINT;
typedef unsigned char BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef uint64_t QWORD;
typedef WORD WCHAR;

/* Path characters: UTF-8 */
typedef char TCHAR;
#define _T(x) x
#define _TEXT(x) x

/* File size and sector number types */
typedef QWORD FSIZE_t;
typedef DWORD LBA_t;

/* Volume to partition mapping (supplied by the application) */
typedef struct {
	BYTE pd; /* physical drive number */
	BYTE pt; /* partition: 0 = auto detect, 1-4 = MBR partition */
} PARTITION;
extern PARTITION VolToPart[];

/* Filesystem object */
typedef struct {
	BYTE fs_type;   /* FS_FAT12..FS_EXFAT, 0 when not mounted */
	BYTE pdrv;      /* physical drive of the volume */
	BYTE ldrv;      /* logical drive number */
	BYTE n_fats;    /* number of FATs (1 or 2) */
	BYTE wflag;     /* win[] is dirty (b0) */
	BYTE fsi_flag;  /* FSINFO control: b7 disabled, b0 dirty */
	WORD id;        /* mount id, invalidates objects of an earlier mount */
	WORD n_rootdir; /* root directory entries (FAT12/16) */
	WORD csize;     /* cluster size in sectors */
	WCHAR* lfnbuf;  /* long name work buffer (caller's stack) */
	BYTE* dirbuf;   /* exFAT entry set work buffer (caller's stack) */
	DWORD last_clst; /* last allocated cluster (allocation hint) */
	DWORD free_clst; /* free clusters, 0xFFFFFFFF when unknown */
	DWORD n_fatent;  /* number of FAT entries: clusters + 2 */
	DWORD fsize;     /* sectors per FAT */
	LBA_t volbase;   /* first sector of the volume */
	LBA_t fatbase;   /* first sector of the FAT */
	LBA_t dirbase;   /* root directory: sector (FAT12/16) or cluster */
	LBA_t database;  /* first sector of the data area */
	LBA_t bitbase;   /* first sector of the exFAT allocation bitmap */
	LBA_t winsect;   /* sector held in win[] */
	WORD n_mod;      /* open files with unsynchronised changes */
	BYTE xflag;      /* exFAT volume flags state: b0 dirty set by us, b1 dirty at mount */
	BYTE win[FF_MAX_SS]; /* window on directory, FAT and bitmap sectors */
} FATFS;

/* Object identifier of files and directories */
typedef struct {
	FATFS* fs;       /* hosting volume */
	WORD id;         /* mount id of the volume */
	BYTE attr;       /* object attributes */
	BYTE stat;       /* exFAT chain state: 0 FAT chain, 2 contiguous */
	DWORD sclust;    /* first cluster, 0 when empty (or root) */
	FSIZE_t objsize; /* object size */
	DWORD n_cont, n_frag; /* kept for layout compatibility */
	DWORD c_scl;     /* exFAT: first cluster of the containing directory */
	DWORD c_size;    /* exFAT: size of the containing directory (b7-0: its chain state) */
	DWORD c_ofs;     /* exFAT: offset of the entry set in the containing directory */
} FFOBJID;

/* File object */
typedef struct {
	FFOBJID obj;     /* object identifier */
	BYTE flag;       /* open mode and state flags */
	BYTE err;        /* sticky hard error */
	FSIZE_t fptr;    /* read/write pointer */
	DWORD clust;     /* cluster holding the byte before fptr */
	LBA_t sect;      /* sector held in buf[], 0 when none */
	LBA_t dir_sect;  /* sector of the directory entry (FAT) */
	BYTE* dir_ptr;   /* directory entry in the window (FAT) */
	FSIZE_t valid;   /* end of the valid data (exFAT ValidDataLength); reads past it give zeros */
	BYTE buf[FF_MAX_SS]; /* file data sector buffer */
} FIL;

/* Directory object */
typedef struct {
	FFOBJID obj;     /* object identifier */
	DWORD dptr;      /* current read/write offset */
	DWORD clust;     /* current cluster */
	LBA_t sect;      /* current sector, 0 at the end of the table */
	BYTE* dir;       /* current entry in the window */
	BYTE fn[12];     /* short name (8.3) and its status flags */
	DWORD blk_ofs;   /* offset of the first entry of the current block */
} DIR;

/* File information */
typedef struct {
	FSIZE_t fsize;   /* file size */
	WORD fdate;      /* modification date */
	WORD ftime;      /* modification time */
	BYTE fattrib;    /* attributes */
	TCHAR altname[FF_SFN_BUF + 1]; /* short name */
	TCHAR fname[FF_LFN_BUF + 1];   /* primary name */
} FILINFO;

/* Format parameters of f_mkfs */
typedef struct {
	BYTE fmt;      /* FM_* format options */
	BYTE n_fat;    /* number of FATs */
	UINT align;    /* data area alignment in sectors */
	UINT n_root;   /* root directory entries (FAT12/16) */
	DWORD au_size; /* cluster size in bytes, 0 for the default */
} MKFS_PARM;

/* Results of file functions */
typedef enum {
	FR_OK = 0,              /* (0) succeeded */
	FR_DISK_ERR,            /* (1) a hard error in the low level disk I/O layer */
	FR_INT_ERR,             /* (2) assertion failed (inconsistent volume) */
	FR_NOT_READY,           /* (3) the physical drive does not work */
	FR_NO_FILE,             /* (4) could not find the file */
	FR_NO_PATH,             /* (5) could not find the path */
	FR_INVALID_NAME,        /* (6) the path name format is invalid */
	FR_DENIED,              /* (7) access denied or directory full */
	FR_EXIST,               /* (8) access denied: object exists */
	FR_INVALID_OBJECT,      /* (9) the file/directory object is invalid */
	FR_WRITE_PROTECTED,     /* (10) the physical drive is write protected */
	FR_INVALID_DRIVE,       /* (11) the logical drive number is invalid */
	FR_NOT_ENABLED,         /* (12) the volume has no work area */
	FR_NO_FILESYSTEM,       /* (13) no valid FAT volume */
	FR_MKFS_ABORTED,        /* (14) f_mkfs aborted */
	FR_TIMEOUT,             /* (15) could not get access to the volume in time */
	FR_LOCKED,              /* (16) refused by the file sharing policy */
	FR_NOT_ENOUGH_CORE,     /* (17) work buffer missing or too small */
	FR_TOO_MANY_OPEN_FILES, /* (18) too many open files */
	FR_INVALID_PARAMETER    /* (19) given parameter is invalid */
} FRESULT;

/* File functions */
FRESULT f_open(FIL* fp, const TCHAR* path, BYTE mode);
FRESULT f_close(FIL* fp);
FRESULT f_read(FIL* fp, void* buff, UINT btr, UINT* br);
FRESULT f_write(FIL* fp, const void* buff, UINT btw, UINT* bw);
FRESULT f_lseek(FIL* fp, FSIZE_t ofs);
FRESULT f_truncate(FIL* fp);
FRESULT f_sync(FIL* fp);
FRESULT f_opendir(DIR* dp, const TCHAR* path);
FRESULT f_closedir(DIR* dp);
FRESULT f_readdir(DIR* dp, FILINFO* fno);
FRESULT f_mkdir(const TCHAR* path);
FRESULT f_unlink(const TCHAR* path);
FRESULT f_rename(const TCHAR* path_old, const TCHAR* path_new);
FRESULT f_stat(const TCHAR* path, FILINFO* fno);
FRESULT f_mount(FATFS* fs, const TCHAR* path, BYTE opt);
FRESULT f_getfree(const TCHAR* path, DWORD* nclst, FATFS** fatfs);
FRESULT f_getlabel(const TCHAR* path, TCHAR* label, DWORD* vsn);
FRESULT f_setlabel(const TCHAR* label);
FRESULT f_mkfs(const TCHAR* path, const MKFS_PARM* opt, void* work, UINT len);
FRESULT f_fdisk(BYTE pdrv, const LBA_t ptbl[], void* work);

/* Our extensions, to check a layout before anything is written: f_fdisk puts
 * the first partition at sector FF_FDISK_FIRST_SECTOR and each next one right
 * behind the one before; ff_mkfs_exfat_min is the smallest volume in sectors
 * that f_mkfs formats as exFAT with the default cluster size when the volume
 * starts at sector b_vol of a drive of that block size (GET_BLOCK_SIZE). */
#define FF_FDISK_FIRST_SECTOR 63
DWORD ff_mkfs_exfat_min(LBA_t b_vol, DWORD block_size);

#define f_eof(fp) ((int)((fp)->fptr == (fp)->obj.objsize))
#define f_error(fp) ((fp)->err)
#define f_tell(fp) ((fp)->fptr)
#define f_size(fp) ((fp)->obj.objsize)
#define f_rewind(fp) f_lseek((fp), 0)
#define f_rewinddir(dp) f_readdir((dp), 0)
#define f_rmdir(path) f_unlink(path)
#define f_unmount(path) f_mount(0, path, 0)

/* Time stamp of new and changed objects, supplied by the application:
 * bits 31-25 year from 1980, 24-21 month, 20-16 day, 15-11 hour,
 * 10-5 minute, 4-0 second / 2 */
DWORD get_fattime(void);

/* Unicode support */
WCHAR ff_oem2uni(WCHAR oem, WORD cp);
WCHAR ff_uni2oem(DWORD uni, WORD cp);
DWORD ff_wtoupper(DWORD uni);

/* Our extension: do two paths of one volume (without their drive number) name
 * the same object, by the relation lookups use? Separators ('/' or '\\', one
 * or more) split names, "." and ".." apply to the path text as in every path
 * argument, each name drops its trailing dots and spaces and its characters
 * compare folded with ff_wtoupper. A short-name alias of a long name is not
 * known from the text and does not match it. Returns 1 when they do. */
int ff_path_equal(const TCHAR* path1, const TCHAR* path2);

/* File access mode and open method flags (f_open) */
#define FA_READ          0x01
#define FA_WRITE         0x02
#define FA_OPEN_EXISTING 0x00
#define FA_CREATE_NEW    0x04
#define FA_CREATE_ALWAYS 0x08
#define FA_OPEN_ALWAYS   0x10
#define FA_OPEN_APPEND   0x30

/* Fast seek control (not available in this configuration) */
#define CREATE_LINKMAP ((FSIZE_t)0 - 1)

/* Format options (MKFS_PARM.fmt) */
#define FM_FAT   0x01
#define FM_FAT32 0x02
#define FM_EXFAT 0x04
#define FM_ANY   0x07
#define FM_SFD   0x08

/* Filesystem type (FATFS.fs_type) */
#define FS_FAT12 1
#define FS_FAT16 2
#define FS_FAT32 3
#define FS_EXFAT 4

/* File attribute bits for directory entries (FILINFO.fattrib) */
#define AM_RDO 0x01 /* read only */
#define AM_HID 0x02 /* hidden */
#define AM_SYS 0x04 /* system */
#define AM_DIR 0x10 /* directory */
#define AM_ARC 0x20 /* archive */

#ifdef __cplusplus
}
#endif

#endif /* FF_DEFINED */
