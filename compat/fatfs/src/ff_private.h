// Internals shared by the modules of the FAT library (core, mkfs/fdisk):
// little-endian field access, on-disk layout offsets and limits.
#pragma once

#include <string.h>

#include "diskio.h"
#include "ff.h"

#define FF_SS 512u // sector size in bytes

// Little-endian field access
static inline WORD ld_word(const BYTE* p) { return (WORD)(p[0] | (p[1] << 8)); }
static inline DWORD ld_dword(const BYTE* p)
{
	return (DWORD)p[0] | ((DWORD)p[1] << 8) | ((DWORD)p[2] << 16) | ((DWORD)p[3] << 24);
}
static inline QWORD ld_qword(const BYTE* p) { return (QWORD)ld_dword(p) | ((QWORD)ld_dword(p + 4) << 32); }
static inline void st_word(BYTE* p, WORD v) { p[0] = (BYTE)v; p[1] = (BYTE)(v >> 8); }
static inline void st_dword(BYTE* p, DWORD v)
{
	p[0] = (BYTE)v; p[1] = (BYTE)(v >> 8); p[2] = (BYTE)(v >> 16); p[3] = (BYTE)(v >> 24);
}
static inline void st_qword(BYTE* p, QWORD v) { st_dword(p, (DWORD)v); st_dword(p + 4, (DWORD)(v >> 32)); }

// FAT boot sector (BPB) fields
enum {
	BS_JmpBoot = 0, BS_OEMName = 3, BPB_BytsPerSec = 11, BPB_SecPerClus = 13, BPB_RsvdSecCnt = 14,
	BPB_NumFATs = 16, BPB_RootEntCnt = 17, BPB_TotSec16 = 19, BPB_Media = 21, BPB_FATSz16 = 22,
	BPB_SecPerTrk = 24, BPB_NumHeads = 26, BPB_HiddSec = 28, BPB_TotSec32 = 32,
	BS_DrvNum = 36, BS_NTres = 37, BS_BootSig = 38, BS_VolID = 39, BS_VolLab = 43, BS_FilSysType = 54,
	BPB_FATSz32 = 36, BPB_ExtFlags32 = 40, BPB_FSVer32 = 42, BPB_RootClus32 = 44, BPB_FSInfo32 = 48,
	BPB_BkBootSec32 = 50, BS_DrvNum32 = 64, BS_NTres32 = 65, BS_BootSig32 = 66, BS_VolID32 = 67,
	BS_VolLab32 = 71, BS_FilSysType32 = 82, BS_55AA = 510,
};

// exFAT boot sector fields
enum {
	BPB_ZeroedEx = 11, BPB_VolOfsEx = 64, BPB_TotSecEx = 72, BPB_FatOfsEx = 80, BPB_FatSzEx = 84,
	BPB_DataOfsEx = 88, BPB_NumClusEx = 92, BPB_RootClusEx = 96, BPB_VolIDEx = 100, BPB_FSVerEx = 104,
	BPB_VolFlagEx = 106, BPB_BytsPerSecEx = 108, BPB_SecPerClusEx = 109, BPB_NumFATsEx = 110,
	BPB_DrvNumEx = 111, BPB_PercInUseEx = 112,
};

// FAT32 FSINFO sector fields
enum { FSI_LeadSig = 0, FSI_StrucSig = 484, FSI_Free_Count = 488, FSI_Nxt_Free = 492, FSI_TrailSig = 508 };

// MBR partition table
enum { MBR_Table = 446, SZ_PTE = 16, PTE_Boot = 0, PTE_StHead = 1, PTE_System = 4, PTE_EdHead = 5,
       PTE_StLba = 8, PTE_SizLba = 12 };

// FAT directory entry fields
enum {
	DIR_Name = 0, DIR_Attr = 11, DIR_NTres = 12, DIR_CrtTime10 = 13, DIR_CrtTime = 14, DIR_LstAccDate = 18,
	DIR_FstClusHI = 20, DIR_ModTime = 22, DIR_FstClusLO = 26, DIR_FileSize = 28,
	LDIR_Ord = 0, LDIR_Attr = 11, LDIR_Type = 12, LDIR_Chksum = 13, LDIR_FstClusLO = 26,
};

// exFAT directory entry fields (file, stream extension, name entries)
enum {
	XDIR_Type = 0, XDIR_NumLabel = 1, XDIR_Label = 2, XDIR_CaseSum = 4, XDIR_NumSec = 1, XDIR_SetSum = 2,
	XDIR_Attr = 4, XDIR_CrtTime = 8, XDIR_ModTime = 12, XDIR_AccTime = 16, XDIR_CrtTime10 = 20,
	XDIR_ModTime10 = 21, XDIR_CrtTZ = 22, XDIR_ModTZ = 23, XDIR_AccTZ = 24,
	XDIR_GenFlags = 33, XDIR_NumName = 35, XDIR_NameHash = 36, XDIR_ValidFileSize = 40,
	XDIR_FstClus = 52, XDIR_FileSize = 56,
};

// exFAT entry types
enum { ET_BITMAP = 0x81, ET_UPCASE = 0x82, ET_VLABEL = 0x83, ET_FILEDIR = 0x85, ET_STREAM = 0xC0,
       ET_FILENAME = 0xC1 };

#define SZDIRE 32u              // size of a directory entry
#define DDEM 0xE5               // deleted entry mark
#define RDDEM 0x05              // replacement of 0xE5 as first name byte
#define LLEF 0x40               // last long name entry flag
#define AM_VOL 0x08             // volume label attribute
#define AM_LFN 0x0F             // long name entry attribute
#define AM_MASK 0x3F
#define AM_MASKX 0x37

#define MAX_FAT12 0xFF5u
#define MAX_FAT16 0xFFF5u
#define MAX_FAT32 0x0FFFFFF5u
#define MAX_EXFAT 0x7FFFFFFDu
#define MAX_DIR 0x200000u       // FAT directory size limit in bytes
#define MAX_DIR_EX 0x10000000u  // exFAT directory size limit in bytes
#define MAXDIRB (((FF_MAX_LFN + 44u) / 15u) * SZDIRE) // exFAT entry set buffer: 608 bytes

// Volume number of a path ("N:" prefix, default 0); advances *path past the
// prefix. Returns -1 for an invalid drive.
int ff_path_volume(const TCHAR** path);
// Mounted volume object of a volume number, or null
FATFS* ff_volume_object(int vol);
