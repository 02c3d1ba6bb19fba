/*
 * ffconf.h - configuration of our FatFs-compatible FAT/exFAT library.
 *
 * The library follows the application interface of FatFs release R0.15
 * (names, types, constants, result numbering and documented behaviour).
 * The options below carry FatFs's macro names. The implementation supports
 * exactly this configuration: the values marked "fixed" cannot be changed
 * without changing the library, the others are informative.
 */
#ifndef FFCONF_DEF
#define FFCONF_DEF 80286 /* configuration revision this file follows (R0.15) */

/* Function configuration */
#define FF_FS_READONLY   0 /* fixed: read-write */
#define FF_FS_MINIMIZE   0 /* fixed: full API */
#define FF_USE_FIND      0 /* fixed: no f_findfirst/f_findnext */
#define FF_USE_MKFS      1 /* fixed: f_mkfs available */
#define FF_USE_FASTSEEK  0 /* fixed: no cluster link map */
#define FF_USE_EXPAND    0 /* fixed: no f_expand */
#define FF_USE_CHMOD     0 /* fixed: no f_chmod/f_utime */
#define FF_USE_LABEL     1 /* fixed: f_getlabel/f_setlabel available */
#define FF_USE_FORWARD   0 /* fixed: no f_forward */
#define FF_USE_STRFUNC   0 /* fixed: no string functions */

/* Locale and namespace configuration */
#define FF_CODE_PAGE     437 /* fixed: OEM code page of short names (U.S.) */
#define FF_USE_LFN       2   /* fixed: long names, work buffers on the stack */
#define FF_MAX_LFN       255 /* fixed: long name length in UTF-16 units */
#define FF_LFN_UNICODE   2   /* fixed: TCHAR is char, names are UTF-8 */
#define FF_LFN_BUF       255 /* FILINFO.fname size in bytes, less the terminator */
#define FF_SFN_BUF       12  /* FILINFO.altname size in bytes, less the terminator */
#define FF_FS_RPATH      0   /* fixed: no current directory (no f_chdir); "." and ".." segments
                                in a path are applied to the path text */

/* Drive/volume configuration */
#define FF_VOLUMES         2 /* fixed: volumes "0:" and "1:" */
#define FF_STR_VOLUME_ID   0 /* fixed: numeric volume ids only */
#define FF_MULTI_PARTITION 1 /* fixed: the application supplies VolToPart[] */
#define FF_MIN_SS          512 /* fixed: sector size in bytes */
#define FF_MAX_SS          512 /* fixed: sector size in bytes */
#define FF_LBA64           0   /* fixed: 32-bit sector numbers, MBR only (volumes up to 2 TiB) */
#define FF_MIN_GPT         0x10000000
#define FF_USE_TRIM        0   /* fixed: no CTRL_TRIM */

/* System configuration */
#define FF_FS_TINY       0 /* fixed: each FIL has its own sector buffer */
#define FF_FS_EXFAT      1 /* fixed: exFAT supported, FSIZE_t is 64-bit */
#define FF_FS_NORTC      0 /* fixed: the application supplies get_fattime() */
#define FF_FS_NOFSINFO   0 /* fixed: FSINFO free count and next-free hint are trusted when sane */
#define FF_FS_LOCK       0 /* fixed: no open-object lock table */
#define FF_FS_REENTRANT  0 /* fixed: the caller serialises access */

#endif /* FFCONF_DEF */
