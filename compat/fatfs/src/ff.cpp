// Core of the FAT library: volume mounting, FAT and allocation bitmap access,
// cluster chains, directory tables (8.3 + long names on FAT, entry sets on
// exFAT), path resolution and the file/directory API.
//
// All sector traffic for FAT, bitmap and directory tables goes through the
// volume's one-sector window (FATFS.win); file data goes through the file's
// own sector buffer or straight between the disk and the caller's buffer.
// Every walk along a cluster chain is bounded by the number of clusters of
// the volume, so corrupt volumes end in FR_INT_ERR instead of a hang.

#include "ff_private.h"

static FATFS* FatFs[FF_VOLUMES]; // registered volume objects
static WORD Fsid;                // mount id counter

// Long-name and exFAT entry set work buffers live on the stack of each API
// function that resolves names; making one points the volume at them.
struct NameBuf {
	WCHAR lfn[FF_MAX_LFN + 1];
	BYTE dir[MAXDIRB];
	explicit NameBuf(FATFS* fs)
	{
		fs->lfnbuf = lfn;
		fs->dirbuf = dir;
	}
};

// Private bits of FIL.flag
#define FA_SEEKEND 0x20
#define FA_MODIFIED 0x40
#define FA_DIRTY 0x80

// Name status flags in DIR.fn[11]
#define NSFLAG 11
#define NS_LOSS 0x01   // lossy conversion: needs a numeric tail
#define NS_LFN 0x02    // needs a long name
#define NS_LAST 0x04   // last segment of the path
#define NS_BODY 0x08   // lower-case body
#define NS_EXT 0x10    // lower-case extension
#define NS_DOT 0x20    // dot entry
#define NS_NOLFN 0x40  // do not find by long name
#define NS_NONAME 0x80 // no name: the origin directory itself

// xflag bits
#define XF_DIRTY_SET 0x01
#define XF_DIRTY_MOUNT 0x02

#define INVALID_SECT ((LBA_t)0xFFFFFFFF)

static const BYTE zero_block[4096] = {0};

//------------------------------------------------------------------------
// Volume path

int ff_path_volume(const TCHAR** path)
{
	const TCHAR* p = *path;
	if (!p) return -1;
	// "N:" prefix?
	const TCHAR* c = p;
	while (*c && *c != ':' && *c != '/' && *c != '\\') c++;
	if (*c != ':') return 0;
	if (c - p != 1 || p[0] < '0' || p[0] >= '0' + FF_VOLUMES) return -1;
	*path = c + 1;
	return p[0] - '0';
}

FATFS* ff_volume_object(int vol)
{
	return (vol >= 0 && vol < FF_VOLUMES) ? FatFs[vol] : nullptr;
}

//------------------------------------------------------------------------
// Window on the volume's metadata sectors

static FRESULT win_flush(FATFS* fs)
{
	if (!fs->wflag) return FR_OK;
	LBA_t s = fs->winsect;
	if (disk_write(fs->pdrv, fs->win, s, 1) != RES_OK) return FR_DISK_ERR;
	fs->wflag = 0;
	// a FAT sector: mirror into the second FAT
	if (s - fs->fatbase < fs->fsize && fs->n_fats == 2) {
		if (disk_write(fs->pdrv, fs->win, s + fs->fsize, 1) != RES_OK) return FR_DISK_ERR;
	}
	return FR_OK;
}

static FRESULT win_load(FATFS* fs, LBA_t sect)
{
	if (sect == fs->winsect) return FR_OK;
	FRESULT res = win_flush(fs);
	if (res != FR_OK) return res;
	if (disk_read(fs->pdrv, fs->win, sect, 1) != RES_OK) {
		fs->winsect = INVALID_SECT;
		return FR_DISK_ERR;
	}
	fs->winsect = sect;
	return FR_OK;
}

// FAT32 keeps its clean-shutdown flag in bit 27 of the second FAT entry
#define FAT32_CLEAN_BIT 0x08000000u

// Raises the volume's dirty flag before the first change after a clean
// state: exFAT's VolumeDirty, FAT32's cleared clean-shutdown bit (in both FATs)
static FRESULT vol_touch(FATFS* fs)
{
	if ((fs->fs_type != FS_EXFAT && fs->fs_type != FS_FAT32) || (fs->xflag & (XF_DIRTY_SET | XF_DIRTY_MOUNT)))
		return FR_OK;
	FRESULT res = win_load(fs, fs->fs_type == FS_EXFAT ? fs->volbase : fs->fatbase);
	if (res != FR_OK) return res;
	if (fs->fs_type == FS_EXFAT) fs->win[BPB_VolFlagEx] |= 0x02;
	else st_dword(fs->win + 4, ld_dword(fs->win + 4) & ~FAT32_CLEAN_BIT);
	fs->wflag = 1;
	res = win_flush(fs);
	if (res == FR_OK && disk_ioctl(fs->pdrv, CTRL_SYNC, nullptr) != RES_OK) res = FR_DISK_ERR;
	if (res == FR_OK) fs->xflag |= XF_DIRTY_SET;
	return res;
}

// Writes back the window, FSINFO and (exFAT) clears the dirty flag when
// nothing is pending any more, then flushes the drive.
static FRESULT sync_fs(FATFS* fs)
{
	FRESULT res = win_flush(fs);
	if (res != FR_OK) return res;
	if (fs->fs_type == FS_FAT32 && fs->fsi_flag == 1) {
		res = win_load(fs, fs->volbase + 1); // FSINFO sits right after the boot sector
		if (res != FR_OK) return res;
		memset(fs->win, 0, FF_SS);
		st_dword(fs->win + FSI_LeadSig, 0x41615252);
		st_dword(fs->win + FSI_StrucSig, 0x61417272);
		st_dword(fs->win + FSI_Free_Count, fs->free_clst);
		st_dword(fs->win + FSI_Nxt_Free, fs->last_clst);
		st_dword(fs->win + FSI_TrailSig, 0xAA550000);
		fs->wflag = 1;
		res = win_flush(fs);
		if (res != FR_OK) return res;
		fs->fsi_flag = 0;
	}
	if (fs->fs_type == FS_FAT32 && (fs->xflag & XF_DIRTY_SET) && fs->n_mod == 0) {
		if (disk_ioctl(fs->pdrv, CTRL_SYNC, nullptr) != RES_OK) return FR_DISK_ERR;
		res = win_load(fs, fs->fatbase);
		if (res != FR_OK) return res;
		st_dword(fs->win + 4, ld_dword(fs->win + 4) | FAT32_CLEAN_BIT);
		fs->wflag = 1;
		res = win_flush(fs);
		if (res != FR_OK) return res;
		fs->xflag &= (BYTE)~XF_DIRTY_SET;
	}
	if (fs->fs_type == FS_EXFAT && (fs->xflag & XF_DIRTY_SET) && fs->n_mod == 0) {
		if (disk_ioctl(fs->pdrv, CTRL_SYNC, nullptr) != RES_OK) return FR_DISK_ERR;
		res = win_load(fs, fs->volbase);
		if (res != FR_OK) return res;
		fs->win[BPB_VolFlagEx] &= (BYTE)~0x02;
		// share of the heap in use, or "unknown" when the free count is
		// (neither byte is covered by the boot region checksum)
		DWORD n = fs->n_fatent - 2;
		fs->win[BPB_PercInUseEx] = (fs->free_clst <= n) ? (BYTE)((QWORD)(n - fs->free_clst) * 100 / n) : 0xFF;
		fs->wflag = 1;
		res = win_flush(fs);
		if (res != FR_OK) return res;
		fs->xflag &= (BYTE)~XF_DIRTY_SET;
	}
	if (disk_ioctl(fs->pdrv, CTRL_SYNC, nullptr) != RES_OK) return FR_DISK_ERR;
	return FR_OK;
}

static LBA_t clst2sect(const FATFS* fs, DWORD clst)
{
	clst -= 2;
	if (clst >= fs->n_fatent - 2) return 0;
	return fs->database + (LBA_t)fs->csize * clst;
}

static DWORD clst_bytes(const FATFS* fs) { return (DWORD)fs->csize * FF_SS; }

//------------------------------------------------------------------------
// FAT entries and the exFAT allocation bitmap

// Next cluster of clst in the chain of obj: the FAT value, 0xFFFFFFFF on a
// disk error, 1 on an invalid cluster. exFAT contiguous objects have no FAT
// chain: the next cluster is the following one up to the object's size.
static DWORD get_fat(FFOBJID* obj, DWORD clst)
{
	FATFS* fs = obj->fs;
	if (clst < 2 || clst >= fs->n_fatent) return 1;
	switch (fs->fs_type) {
	case FS_FAT12: {
		UINT bc = clst + clst / 2;
		if (win_load(fs, fs->fatbase + bc / FF_SS) != FR_OK) return 0xFFFFFFFF;
		UINT w = fs->win[bc % FF_SS];
		bc++;
		if (win_load(fs, fs->fatbase + bc / FF_SS) != FR_OK) return 0xFFFFFFFF;
		w |= (UINT)fs->win[bc % FF_SS] << 8;
		return (clst & 1) ? (w >> 4) : (w & 0xFFF);
	}
	case FS_FAT16:
		if (win_load(fs, fs->fatbase + clst / (FF_SS / 2)) != FR_OK) return 0xFFFFFFFF;
		return ld_word(fs->win + clst * 2 % FF_SS);
	case FS_FAT32:
		if (win_load(fs, fs->fatbase + clst / (FF_SS / 4)) != FR_OK) return 0xFFFFFFFF;
		return ld_dword(fs->win + clst * 4 % FF_SS) & 0x0FFFFFFF;
	case FS_EXFAT: {
		if ((obj->stat & 3) == 2 && obj->sclust) {
			DWORD n = (DWORD)((obj->objsize + clst_bytes(fs) - 1) / clst_bytes(fs));
			if (clst - obj->sclust >= n) return 1;
			return (clst - obj->sclust + 1 < n) ? clst + 1 : 0x7FFFFFFF;
		}
		if (win_load(fs, fs->fatbase + clst / (FF_SS / 4)) != FR_OK) return 0xFFFFFFFF;
		DWORD v = ld_dword(fs->win + clst * 4 % FF_SS);
		return (v >= 0xFFFFFFF7) ? 0x7FFFFFFF : v & 0x7FFFFFFF;
	}
	default:
		return 1;
	}
}

static FRESULT put_fat(FATFS* fs, DWORD clst, DWORD val)
{
	if (clst < 2 || clst >= fs->n_fatent) return FR_INT_ERR;
	FRESULT res;
	switch (fs->fs_type) {
	case FS_FAT12: {
		UINT bc = clst + clst / 2;
		res = win_load(fs, fs->fatbase + bc / FF_SS);
		if (res != FR_OK) return res;
		BYTE* p = fs->win + bc % FF_SS;
		*p = (clst & 1) ? (BYTE)((*p & 0x0F) | ((val << 4) & 0xF0)) : (BYTE)val;
		fs->wflag = 1;
		bc++;
		res = win_load(fs, fs->fatbase + bc / FF_SS);
		if (res != FR_OK) return res;
		p = fs->win + bc % FF_SS;
		*p = (clst & 1) ? (BYTE)(val >> 4) : (BYTE)((*p & 0xF0) | ((val >> 8) & 0x0F));
		fs->wflag = 1;
		return FR_OK;
	}
	case FS_FAT16:
		res = win_load(fs, fs->fatbase + clst / (FF_SS / 2));
		if (res != FR_OK) return res;
		st_word(fs->win + clst * 2 % FF_SS, (WORD)val);
		fs->wflag = 1;
		return FR_OK;
	case FS_FAT32:
	case FS_EXFAT: {
		res = win_load(fs, fs->fatbase + clst / (FF_SS / 4));
		if (res != FR_OK) return res;
		BYTE* p = fs->win + clst * 4 % FF_SS;
		if (fs->fs_type == FS_FAT32) val = (val & 0x0FFFFFFF) | (ld_dword(p) & 0xF0000000);
		st_dword(p, val);
		fs->wflag = 1;
		return FR_OK;
	}
	default:
		return FR_INT_ERR;
	}
}

// End-of-chain mark of the volume's FAT
static DWORD fat_eoc(const FATFS* fs) { return fs->fs_type == FS_EXFAT ? 0xFFFFFFFF : 0x0FFFFFFF; }

// exFAT bitmap: state of one cluster (1 used, 0 free, 0xFF disk error)
static BYTE bitmap_get(FATFS* fs, DWORD clst)
{
	DWORD bit = clst - 2;
	if (win_load(fs, fs->bitbase + bit / (FF_SS * 8)) != FR_OK) return 0xFF;
	return (fs->win[bit / 8 % FF_SS] >> (bit % 8)) & 1;
}

// exFAT bitmap: marks a run of clusters used (1) or free (0)
static FRESULT bitmap_set(FATFS* fs, DWORD clst, DWORD count, int used)
{
	if (clst < 2 || clst >= fs->n_fatent || count > fs->n_fatent - clst) return FR_INT_ERR;
	DWORD bit = clst - 2;
	while (count--) {
		FRESULT res = win_load(fs, fs->bitbase + bit / (FF_SS * 8));
		if (res != FR_OK) return res;
		BYTE* p = fs->win + bit / 8 % FF_SS;
		BYTE m = (BYTE)(1u << (bit % 8));
		if (used) *p |= m;
		else *p &= (BYTE)~m;
		fs->wflag = 1;
		bit++;
	}
	return FR_OK;
}

// Is clst free? 1 yes, 0 no, 0xFF disk error
static BYTE cluster_free(FATFS* fs, DWORD clst)
{
	if (fs->fs_type == FS_EXFAT) {
		BYTE b = bitmap_get(fs, clst);
		return b == 0xFF ? b : !b;
	}
	FFOBJID o = {};
	o.fs = fs;
	DWORD v = get_fat(&o, clst);
	if (v == 0xFFFFFFFF) return 0xFF;
	return v == 0;
}

static void free_count_add(FATFS* fs, long delta)
{
	if (fs->free_clst <= fs->n_fatent - 2) {
		long v = (long)fs->free_clst + delta;
		fs->free_clst = (v < 0 || (DWORD)v > fs->n_fatent - 2) ? 0xFFFFFFFF : (DWORD)v;
	}
	fs->fsi_flag |= 1;
}

// exFAT: gives a contiguous object a FAT chain of its clusters so that it can
// continue with a cluster elsewhere
static FRESULT chain_materialize(FFOBJID* obj)
{
	FATFS* fs = obj->fs;
	DWORD n = (DWORD)((obj->objsize + clst_bytes(fs) - 1) / clst_bytes(fs));
	if (n == 0) n = 1;
	for (DWORD i = 0; i < n; i++) {
		DWORD c = obj->sclust + i;
		FRESULT res = put_fat(fs, c, (i + 1 < n) ? c + 1 : 0xFFFFFFFF);
		if (res != FR_OK) return res;
	}
	obj->stat &= (BYTE)~3;
	return FR_OK;
}

// Frees the chain from clst on; pclst (if not 0) becomes the new end.
static FRESULT remove_chain(FFOBJID* obj, DWORD clst, DWORD pclst)
{
	FATFS* fs = obj->fs;
	if (clst < 2 || clst >= fs->n_fatent) return FR_INT_ERR;
	FRESULT res;
	bool contiguous = fs->fs_type == FS_EXFAT && (obj->stat & 3) == 2;
	if (pclst != 0 && !contiguous) {
		res = put_fat(fs, pclst, fat_eoc(fs));
		if (res != FR_OK) return res;
	}
	if (contiguous) {
		DWORD n = (DWORD)((obj->objsize + clst_bytes(fs) - 1) / clst_bytes(fs));
		if (clst < obj->sclust || clst - obj->sclust >= n) return FR_INT_ERR;
		DWORD cnt = n - (clst - obj->sclust);
		res = bitmap_set(fs, clst, cnt, 0);
		if (res != FR_OK) return res;
		free_count_add(fs, (long)cnt);
		if (clst - 1 < fs->last_clst && fs->last_clst < fs->n_fatent) fs->last_clst = clst - 1;
		return FR_OK;
	}
	for (DWORD steps = 0; steps < fs->n_fatent; steps++) {
		DWORD nxt = get_fat(obj, clst);
		if (nxt == 0xFFFFFFFF) return FR_DISK_ERR;
		if (nxt < 2 && nxt != 0) return FR_INT_ERR;
		if (fs->fs_type == FS_EXFAT) {
			res = bitmap_set(fs, clst, 1, 0);
		} else {
			res = put_fat(fs, clst, 0);
		}
		if (res != FR_OK) return res;
		free_count_add(fs, 1);
		if (nxt == 0 || nxt >= fs->n_fatent) return nxt == 0 ? FR_INT_ERR : FR_OK;
		clst = nxt;
	}
	return FR_INT_ERR; // longer than the volume: a loop
}

// Extends the chain of obj after clst (0: starts a new chain). Returns the
// new (or already following) cluster, 0 when the volume is full, 1 on an
// internal error, 0xFFFFFFFF on a disk error.
static DWORD create_chain(FFOBJID* obj, DWORD clst)
{
	FATFS* fs = obj->fs;
	DWORD scl;
	if (clst == 0) {
		scl = fs->last_clst;
		if (scl < 2 || scl >= fs->n_fatent) scl = 1;
	} else {
		DWORD cs = get_fat(obj, clst);
		if (cs < 2 || cs == 0xFFFFFFFF) return cs;
		if (cs < fs->n_fatent) return cs; // the chain goes on already
		scl = clst;
	}
	if (fs->free_clst == 0) return 0;
	// the cluster right after scl first (keeps files contiguous), then a scan
	DWORD ncl = 0;
	DWORD cand = scl;
	for (DWORD i = 0; i < fs->n_fatent - 2; i++) {
		cand++;
		if (cand >= fs->n_fatent) cand = 2;
		BYTE f = cluster_free(fs, cand);
		if (f == 0xFF) return 0xFFFFFFFF;
		if (f) { ncl = cand; break; }
		if (i == 0 && clst != 0 && fs->last_clst >= 2 && fs->last_clst < fs->n_fatent && fs->last_clst != scl) {
			cand = fs->last_clst; // not contiguous anyway: continue from the hint
		}
	}
	if (ncl == 0) return 0;
	FRESULT res;
	if (fs->fs_type == FS_EXFAT) {
		res = bitmap_set(fs, ncl, 1, 1);
		if (res != FR_OK) return 0xFFFFFFFF;
		if (clst == 0) {
			obj->stat = (BYTE)((obj->stat & ~3) | 2); // new objects start contiguous
		} else if ((obj->stat & 3) == 2 && ncl != clst + 1) {
			res = chain_materialize(obj);
			if (res == FR_OK) res = put_fat(fs, clst, ncl);
			if (res == FR_OK) res = put_fat(fs, ncl, 0xFFFFFFFF);
		} else if ((obj->stat & 3) != 2) {
			res = put_fat(fs, ncl, 0xFFFFFFFF);
			if (res == FR_OK) res = put_fat(fs, clst, ncl);
		}
	} else {
		res = put_fat(fs, ncl, fat_eoc(fs));
		if (res == FR_OK && clst != 0) res = put_fat(fs, clst, ncl);
	}
	if (res != FR_OK) return res == FR_DISK_ERR ? 0xFFFFFFFF : 1;
	fs->last_clst = ncl;
	free_count_add(fs, -1);
	return ncl;
}

//------------------------------------------------------------------------
// Directory tables

static DWORD ld_clust(const FATFS* fs, const BYTE* dir)
{
	DWORD cl = ld_word(dir + DIR_FstClusLO);
	if (fs->fs_type == FS_FAT32) cl |= (DWORD)ld_word(dir + DIR_FstClusHI) << 16;
	return cl;
}

static void st_clust(const FATFS* fs, BYTE* dir, DWORD cl)
{
	st_word(dir + DIR_FstClusLO, (WORD)cl);
	if (fs->fs_type == FS_FAT32) st_word(dir + DIR_FstClusHI, (WORD)(cl >> 16));
}

// Fills a cluster with zeros; the window is left on its first sector.
// The zeros reach the disk before the window is written back: when the
// window holds the FAT link that adds the cluster to a table, a power cut
// must never leave the table running into the cluster's stale bytes.
static FRESULT dir_clear(FATFS* fs, DWORD clst)
{
	LBA_t sect = clst2sect(fs, clst);
	if (sect == 0) return FR_INT_ERR;
	FRESULT res;
	if (fs->winsect - sect < fs->csize) { // the window on the cluster itself?
		res = win_flush(fs);
		if (res != FR_OK) return res;
	}
	for (UINT n = 0; n < fs->csize;) {
		UINT cnt = fs->csize - n;
		if (cnt > sizeof zero_block / FF_SS) cnt = sizeof zero_block / FF_SS;
		if (disk_write(fs->pdrv, zero_block, sect + n, cnt) != RES_OK) return FR_DISK_ERR;
		n += cnt;
	}
	res = win_flush(fs);
	if (res != FR_OK) return res;
	memset(fs->win, 0, FF_SS);
	fs->winsect = sect;
	return FR_OK;
}

// Positions dp at byte offset ofs of its table
static FRESULT dir_sdi(DIR* dp, DWORD ofs)
{
	FATFS* fs = dp->obj.fs;
	if (ofs >= (DWORD)(fs->fs_type == FS_EXFAT ? MAX_DIR_EX : MAX_DIR) || ofs % SZDIRE) return FR_INT_ERR;
	dp->dptr = ofs;
	DWORD clst = dp->obj.sclust;
	if (clst == 0 && fs->fs_type >= FS_FAT32) {
		clst = fs->dirbase; // root directory of FAT32/exFAT is a cluster chain
		if (fs->fs_type == FS_EXFAT) dp->obj.stat = 0;
	}
	LBA_t sect;
	if (clst == 0) { // static root table of FAT12/16
		if (ofs / SZDIRE >= fs->n_rootdir) return FR_INT_ERR;
		sect = fs->dirbase;
	} else {
		DWORD csz = clst_bytes(fs);
		if (ofs / csz >= fs->n_fatent - 2) return FR_INT_ERR;
		while (ofs >= csz) {
			clst = get_fat(&dp->obj, clst);
			if (clst == 0xFFFFFFFF) return FR_DISK_ERR;
			if (clst < 2 || clst >= fs->n_fatent) return FR_INT_ERR;
			ofs -= csz;
		}
		sect = clst2sect(fs, clst);
		if (sect == 0) return FR_INT_ERR;
	}
	dp->clust = clst;
	dp->sect = sect + ofs / FF_SS;
	dp->dir = fs->win + ofs % FF_SS;
	return FR_OK;
}

// Moves dp to the next entry. At the end of the table: FR_NO_FILE, or with
// stretch the table grows by a zeroed cluster (FR_DENIED when full).
static FRESULT dir_next(DIR* dp, int stretch)
{
	FATFS* fs = dp->obj.fs;
	DWORD ofs = dp->dptr + SZDIRE;
	if (dp->sect == 0) return FR_NO_FILE;
	if (ofs >= (DWORD)(fs->fs_type == FS_EXFAT ? MAX_DIR_EX : MAX_DIR)) { dp->sect = 0; return FR_NO_FILE; }
	if (ofs % FF_SS == 0) {
		dp->sect++;
		if (dp->clust == 0) { // static root
			if (ofs / SZDIRE >= fs->n_rootdir) { dp->sect = 0; return FR_NO_FILE; }
		} else if ((ofs / FF_SS & (fs->csize - 1)) == 0) { // cluster boundary
			if (ofs / clst_bytes(fs) >= fs->n_fatent - 2) return FR_INT_ERR; // longer than the volume
			DWORD clst = get_fat(&dp->obj, dp->clust);
			if (clst <= 1) return FR_INT_ERR;
			if (clst == 0xFFFFFFFF) return FR_DISK_ERR;
			if (clst >= fs->n_fatent) {
				if (!stretch) { dp->sect = 0; return FR_NO_FILE; }
				FRESULT res = vol_touch(fs);
				if (res != FR_OK) return res;
				clst = create_chain(&dp->obj, dp->clust);
				if (clst == 0) return FR_DENIED;
				if (clst == 1) return FR_INT_ERR;
				if (clst == 0xFFFFFFFF) return FR_DISK_ERR;
				res = dir_clear(fs, clst);
				if (res != FR_OK) return res;
				if (fs->fs_type == FS_EXFAT) {
					dp->obj.objsize += clst_bytes(fs);
					dp->obj.stat |= 4; // the parent's entry needs the new size
				}
			}
			dp->clust = clst;
			dp->sect = clst2sect(fs, clst);
			if (dp->sect == 0) return FR_INT_ERR;
		}
	}
	dp->dptr = ofs;
	dp->dir = fs->win + ofs % FF_SS;
	return FR_OK;
}

static bool entry_free(const FATFS* fs, const BYTE* dir)
{
	if (fs->fs_type == FS_EXFAT) return (dir[XDIR_Type] & 0x80) == 0;
	return dir[DIR_Name] == DDEM || dir[DIR_Name] == 0;
}

// Finds n consecutive free entries; dp is left on the first of them
static FRESULT dir_alloc(DIR* dp, UINT n)
{
	FATFS* fs = dp->obj.fs;
	FRESULT res = dir_sdi(dp, 0);
	UINT cnt = 0;
	DWORD first = 0;
	while (res == FR_OK) {
		res = win_load(fs, dp->sect);
		if (res != FR_OK) break;
		if (entry_free(fs, dp->dir)) {
			if (cnt++ == 0) first = dp->dptr;
			if (cnt == n) return dir_sdi(dp, first);
		} else {
			cnt = 0;
		}
		res = dir_next(dp, 1);
	}
	if (res == FR_NO_FILE) res = FR_DENIED;
	return res;
}

// Checksum of an 8.3 name, carried by its long name entries
static BYTE sfn_sum(const BYTE* name)
{
	BYTE sum = 0;
	for (UINT i = 0; i < 11; i++) sum = (BYTE)(((sum & 1) << 7) + (sum >> 1) + name[i]);
	return sum;
}

// exFAT entry set checksum over dirbuf (bytes 2-3 of the first entry skipped)
static WORD xdir_sum(const BYTE* dir)
{
	UINT sz = ((UINT)dir[XDIR_NumSec] + 1) * SZDIRE;
	WORD sum = 0;
	for (UINT i = 0; i < sz; i++) {
		if (i == XDIR_SetSum || i == XDIR_SetSum + 1) continue;
		sum = (WORD)(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + dir[i]);
	}
	return sum;
}

// exFAT name hash of an up-cased name
static WORD xname_sum(const WCHAR* name)
{
	WORD sum = 0;
	for (; *name; name++) {
		WCHAR c = (WCHAR)ff_wtoupper(*name);
		sum = (WORD)(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + (c & 0xFF));
		sum = (WORD)(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + (c >> 8));
	}
	return sum;
}

// Offsets of the 13 characters in a long name entry
static const BYTE lfn_ofs[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

// Collects the part of a long name held by one entry into lfnbuf
static bool lfn_pick(WCHAR* lfnbuf, const BYTE* dir)
{
	if (ld_word(dir + LDIR_FstClusLO) != 0) return false;
	UINT ord = dir[LDIR_Ord] & ~LLEF;
	if (ord == 0 || ord > 20) return false;
	UINT i = (ord - 1) * 13;
	WCHAR wc = 1;
	for (UINT s = 0; s < 13; s++) {
		WCHAR uc = ld_word(dir + lfn_ofs[s]);
		if (wc != 0) {
			if (i >= FF_MAX_LFN + 1) return false;
			lfnbuf[i++] = wc = uc;
		} else if (uc != 0xFFFF) {
			return false;
		}
	}
	if ((dir[LDIR_Ord] & LLEF) && wc != 0) { // name fills the last entry up
		if (i >= FF_MAX_LFN + 1) return false;
		lfnbuf[i] = 0;
	}
	return true;
}

// Compares one long name entry with the matching part of lfnbuf, ignoring case
static bool lfn_cmp(const WCHAR* lfnbuf, const BYTE* dir)
{
	if (ld_word(dir + LDIR_FstClusLO) != 0) return false;
	UINT ord = dir[LDIR_Ord] & 0x3F;
	if (ord == 0 || ord > 20) return false;
	UINT i = (ord - 1) * 13;
	WCHAR wc = 1;
	for (UINT s = 0; s < 13; s++) {
		WCHAR uc = ld_word(dir + lfn_ofs[s]);
		if (wc != 0) {
			if (i >= FF_MAX_LFN + 1 || ff_wtoupper(uc) != ff_wtoupper(lfnbuf[i])) return false;
			i++;
			wc = uc;
		} else if (uc != 0xFFFF) {
			return false;
		}
	}
	if ((dir[LDIR_Ord] & LLEF) && wc != 0 && i < FF_MAX_LFN + 1 && lfnbuf[i] != 0) return false;
	return true;
}

// Fills one long name entry with part ord of the name
static void lfn_put(const WCHAR* lfn, BYTE* dir, UINT ord, BYTE sum, UINT len)
{
	dir[LDIR_Chksum] = sum;
	dir[LDIR_Attr] = AM_LFN;
	dir[LDIR_Type] = 0;
	st_word(dir + LDIR_FstClusLO, 0);
	UINT i = (ord - 1) * 13;
	for (UINT s = 0; s < 13; s++, i++) {
		WCHAR wc = (i < len) ? lfn[i] : (i == len ? 0 : 0xFFFF);
		st_word(dir + lfn_ofs[s], wc);
	}
	if ((ord * 13) >= len) ord |= LLEF;
	dir[LDIR_Ord] = (BYTE)ord;
}

// exFAT: loads the entry set starting at dp's entry (a file entry) into
// dirbuf; dp is left on its last entry.
static FRESULT load_xdir(DIR* dp)
{
	FATFS* fs = dp->obj.fs;
	BYTE* dirb = fs->dirbuf;
	FRESULT res = win_load(fs, dp->sect);
	if (res != FR_OK) return res;
	if (dp->dir[XDIR_Type] != ET_FILEDIR) return FR_INT_ERR;
	memcpy(dirb, dp->dir, SZDIRE);
	UINT sz = ((UINT)dirb[XDIR_NumSec] + 1) * SZDIRE;
	if (sz < 3 * SZDIRE || sz > MAXDIRB) return FR_INT_ERR;
	for (UINT i = SZDIRE; i < sz; i += SZDIRE) {
		res = dir_next(dp, 0);
		if (res == FR_NO_FILE) res = FR_INT_ERR;
		if (res != FR_OK) return res;
		res = win_load(fs, dp->sect);
		if (res != FR_OK) return res;
		memcpy(dirb + i, dp->dir, SZDIRE);
		BYTE t = dirb[i];
		if (i == SZDIRE && t != ET_STREAM) return FR_INT_ERR;
		if (i >= 2 * SZDIRE && i < 2 * SZDIRE + ((dirb[XDIR_NumName] + 14u) / 15u) * SZDIRE && t != ET_FILENAME)
			return FR_INT_ERR;
		if (!(t & 0x80)) return FR_INT_ERR;
	}
	if (sz < (2 + (dirb[XDIR_NumName] + 14u) / 15u) * SZDIRE || dirb[XDIR_NumName] == 0) return FR_INT_ERR;
	if (xdir_sum(dirb) != ld_word(dirb + XDIR_SetSum)) return FR_INT_ERR;
	return FR_OK;
}

// exFAT: writes dirbuf back as the entry set at dp->blk_ofs
static FRESULT store_xdir(DIR* dp)
{
	FATFS* fs = dp->obj.fs;
	BYTE* dirb = fs->dirbuf;
	st_word(dirb + XDIR_SetSum, xdir_sum(dirb));
	UINT n = (UINT)dirb[XDIR_NumSec] + 1;
	FRESULT res = dir_sdi(dp, dp->blk_ofs);
	for (UINT i = 0; res == FR_OK; ) {
		res = win_load(fs, dp->sect);
		if (res != FR_OK) break;
		memcpy(dp->dir, dirb + i * SZDIRE, SZDIRE);
		fs->wflag = 1;
		if (++i == n) return FR_OK;
		res = dir_next(dp, 0);
	}
	return (res == FR_NO_FILE) ? FR_INT_ERR : res;
}

// exFAT: builds a fresh entry set for the name in lfnbuf into dirbuf
static void create_xdir(BYTE* dirb, const WCHAR* lfn)
{
	UINT nlen = 0;
	while (lfn[nlen]) nlen++;
	UINT nent = (nlen + 14) / 15;
	memset(dirb, 0, (2 + nent) * SZDIRE);
	dirb[XDIR_Type] = ET_FILEDIR;
	dirb[XDIR_NumSec] = (BYTE)(1 + nent);
	dirb[SZDIRE] = ET_STREAM;
	dirb[XDIR_NumName] = (BYTE)nlen;
	st_word(dirb + XDIR_NameHash, xname_sum(lfn));
	for (UINT i = 0; i < nlen; i++) {
		BYTE* e = dirb + (2 + i / 15) * SZDIRE;
		e[0] = ET_FILENAME;
		st_word(e + 2 + (i % 15) * 2, lfn[i]);
	}
}

// Reads the next object entry (or the volume label with vol) from dp's
// position. FAT: the long name goes to lfnbuf and blk_ofs marks its first
// entry (0xFFFFFFFF without one). exFAT: the entry set goes to dirbuf.
static FRESULT dir_read(DIR* dp, int vol)
{
	FATFS* fs = dp->obj.fs;
	FRESULT res = FR_NO_FILE;
	BYTE ord = 0xFF, sum = 0xFF;
	while (dp->sect) {
		res = win_load(fs, dp->sect);
		if (res != FR_OK) break;
		BYTE c = dp->dir[DIR_Name];
		if (c == 0) { res = FR_NO_FILE; break; }
		if (fs->fs_type == FS_EXFAT) {
			if (vol) {
				if (c == ET_VLABEL) { res = FR_OK; break; }
			} else if (c == ET_FILEDIR) {
				dp->blk_ofs = dp->dptr;
				res = load_xdir(dp);
				if (res == FR_INT_ERR) {
					// a set nobody can read (damage that no mount check could
					// prove to be a cut): stepped over, so that the rest of the
					// folder stays readable and its name can be made anew
					res = dir_sdi(dp, dp->blk_ofs);
					if (res != FR_OK) break;
					res = dir_next(dp, 0);
					if (res != FR_OK) break;
					continue;
				}
				if (res == FR_OK) dp->obj.attr = fs->dirbuf[XDIR_Attr] & AM_MASK;
				break;
			}
		} else {
			BYTE a = dp->dir[DIR_Attr] & AM_MASK;
			dp->obj.attr = a;
			if (c == DDEM || c == '.' || (int)((a & ~AM_ARC) == AM_VOL) != vol) {
				ord = 0xFF;
			} else if (a == AM_LFN) {
				if (c & LLEF) {
					sum = dp->dir[LDIR_Chksum];
					c &= (BYTE)~LLEF;
					ord = c;
					dp->blk_ofs = dp->dptr;
				}
				ord = (c == ord && sum == dp->dir[LDIR_Chksum] && lfn_pick(fs->lfnbuf, dp->dir)) ? (BYTE)(ord - 1) : 0xFF;
			} else {
				if (ord != 0 || sum != sfn_sum(dp->dir)) dp->blk_ofs = 0xFFFFFFFF;
				res = FR_OK;
				break;
			}
		}
		res = dir_next(dp, 0);
		if (res != FR_OK) break;
	}
	if (res != FR_OK) dp->sect = 0;
	return res;
}

// Finds the object named by lfnbuf/fn in dp's table
static FRESULT dir_find(DIR* dp)
{
	FATFS* fs = dp->obj.fs;
	FRESULT res = dir_sdi(dp, 0);
	if (res != FR_OK) return res;
	if (fs->fs_type == FS_EXFAT) {
		// the stored hash is not trusted to reject a name: another writer's
		// up-case table may differ from ours in rare letters
		UINT len = 0;
		while (fs->lfnbuf[len]) len++;
		while ((res = dir_read(dp, 0)) == FR_OK) {
			const BYTE* d = fs->dirbuf;
			if (d[XDIR_NumName] != len) goto next;
			for (UINT i = 0; i < len; i++) {
				UINT di = 2 * SZDIRE + (i / 15) * SZDIRE + 2 + (i % 15) * 2;
				if (ff_wtoupper(ld_word(d + di)) != ff_wtoupper(fs->lfnbuf[i])) goto next;
			}
			return FR_OK;
		next:
			res = dir_next(dp, 0);
			if (res != FR_OK) break;
		}
		return res;
	}
	BYTE ord = 0xFF, sum = 0xFF;
	dp->blk_ofs = 0xFFFFFFFF;
	for (;;) {
		res = win_load(fs, dp->sect);
		if (res != FR_OK) return res;
		BYTE c = dp->dir[DIR_Name];
		if (c == 0) return FR_NO_FILE;
		BYTE a = dp->dir[DIR_Attr] & AM_MASK;
		dp->obj.attr = a;
		if (c == DDEM || ((a & AM_VOL) && a != AM_LFN)) {
			ord = 0xFF;
			dp->blk_ofs = 0xFFFFFFFF;
		} else if (a == AM_LFN) {
			if (!(dp->fn[NSFLAG] & NS_NOLFN)) {
				if (c & LLEF) {
					sum = dp->dir[LDIR_Chksum];
					c &= (BYTE)~LLEF;
					ord = c;
					dp->blk_ofs = dp->dptr;
				}
				ord = (c == ord && sum == dp->dir[LDIR_Chksum] && lfn_cmp(fs->lfnbuf, dp->dir)) ? (BYTE)(ord - 1) : 0xFF;
			}
		} else {
			if (ord == 0 && sum == sfn_sum(dp->dir)) return FR_OK;
			if (!(dp->fn[NSFLAG] & NS_LOSS) && !memcmp(dp->dir, dp->fn, 11)) return FR_OK;
			ord = 0xFF;
			dp->blk_ofs = 0xFFFFFFFF;
		}
		res = dir_next(dp, 0);
		if (res != FR_OK) return res;
	}
}

// Short name with a numeric tail: body cut to fit "~N" (and a hash for
// high sequence numbers so that long runs of similar names stay cheap)
static void gen_numname(BYTE* dst, const BYTE* src, const WCHAR* lfn, UINT seq)
{
	memcpy(dst, src, 11);
	char tail[16];
	UINT tl = 0;
	DWORD n = seq;
	if (seq > 5) { // mix in a hash of the long name
		DWORD h = seq;
		for (const WCHAR* p = lfn; *p; p++) h = h * 31 + *p;
		n = h & 0xFFFF;
		char hx[8];
		UINT hl = 0;
		for (UINT i = 0; i < 4; i++) { BYTE d = (BYTE)(n & 0xF); hx[hl++] = (char)(d < 10 ? '0' + d : 'A' + d - 10); n >>= 4; }
		while (hl) tail[tl++] = hx[--hl];
		n = seq - 5;
		if (n > 9) n = n % 9 + 1;
	}
	char num[8];
	UINT nl = 0;
	do { num[nl++] = (char)('0' + n % 10); n /= 10; } while (n);
	tail[tl++] = '~';
	while (nl) tail[tl++] = num[--nl];
	// the tail goes after the body, cut so that body + tail fits in 8
	UINT body = 0;
	while (body < 8 && dst[body] != ' ') body++;
	UINT pos = (body + tl > 8) ? 8 - tl : body;
	for (UINT i = 0; i < tl; i++) dst[pos + i] = (BYTE)tail[i];
	for (UINT i = pos + tl; i < 8; i++) dst[i] = ' ';
}

// exFAT: writes a stretched directory's new size into its parent's entry
static FRESULT update_parent_size(DIR* dp)
{
	FATFS* fs = dp->obj.fs;
	if (!(dp->obj.stat & 4)) return FR_OK;
	dp->obj.stat &= (BYTE)~4;
	if (dp->obj.sclust == 0 || dp->obj.sclust == fs->dirbase) return FR_OK; // root has no entry
	DIR pj = {};
	pj.obj.fs = fs;
	pj.obj.sclust = dp->obj.c_scl;
	pj.obj.stat = (BYTE)(dp->obj.c_size & 0xFF);
	pj.obj.objsize = dp->obj.c_size & ~0xFFu;
	FRESULT res = dir_sdi(&pj, dp->obj.c_ofs);
	if (res == FR_OK) { pj.blk_ofs = dp->obj.c_ofs; res = load_xdir(&pj); }
	if (res != FR_OK) return res;
	st_qword(fs->dirbuf + XDIR_FileSize, dp->obj.objsize);
	st_qword(fs->dirbuf + XDIR_ValidFileSize, dp->obj.objsize);
	fs->dirbuf[XDIR_GenFlags] = (BYTE)(1 | ((dp->obj.stat & 3) == 2 ? 2 : 0));
	return store_xdir(&pj);
}

// Creates the entries of the object named in dp (lfnbuf/fn). On return dp
// is on the main entry (FAT) or the set's first entry with dirbuf built (exFAT).
static FRESULT dir_register(DIR* dp)
{
	FATFS* fs = dp->obj.fs;
	BYTE ns = dp->fn[NSFLAG];
	if (ns & (NS_DOT | NS_NONAME)) return FR_INVALID_NAME;
	UINT len = 0;
	while (fs->lfnbuf[len]) len++;
	FRESULT res = vol_touch(fs);
	if (res != FR_OK) return res;
	if (fs->fs_type == FS_EXFAT) {
		UINT n = 2 + (len + 14) / 15;
		// dirbuf is used by the parent update of a stretch: build the set after
		res = dir_alloc(dp, n);
		if (res != FR_OK) return res;
		dp->blk_ofs = dp->dptr;
		DWORD blk = dp->blk_ofs;
		if (dp->obj.stat & 4) {
			res = update_parent_size(dp);
			if (res != FR_OK) return res;
			// keep the position of the allocated set
			res = dir_sdi(dp, blk);
			if (res != FR_OK) return res;
		}
		dp->blk_ofs = blk;
		create_xdir(fs->dirbuf, fs->lfnbuf);
		return FR_OK;
	}
	BYTE sn[12];
	memcpy(sn, dp->fn, 12);
	if (ns & NS_LOSS) { // find a free numbered short name
		dp->fn[NSFLAG] = NS_NOLFN;
		UINT seq;
		for (seq = 1; seq < 100; seq++) {
			gen_numname(dp->fn, sn, fs->lfnbuf, seq);
			res = dir_find(dp);
			if (res != FR_OK) break;
		}
		if (seq == 100) return FR_DENIED;
		if (res != FR_NO_FILE) return res;
		dp->fn[NSFLAG] = ns;
	}
	UINT n_ent = (ns & NS_LFN) ? (len + 12) / 13 + 1 : 1;
	res = dir_alloc(dp, n_ent);
	if (res != FR_OK) return res;
	if (n_ent > 1) {
		BYTE sum = sfn_sum(dp->fn);
		for (UINT ord = n_ent - 1; ord > 0; ord--) {
			res = win_load(fs, dp->sect);
			if (res != FR_OK) return res;
			lfn_put(fs->lfnbuf, dp->dir, ord, sum, len);
			fs->wflag = 1;
			res = dir_next(dp, 0);
			if (res != FR_OK) return res == FR_NO_FILE ? FR_INT_ERR : res;
		}
	}
	res = win_load(fs, dp->sect);
	if (res != FR_OK) return res;
	memset(dp->dir, 0, SZDIRE);
	memcpy(dp->dir + DIR_Name, dp->fn, 11);
	dp->dir[DIR_NTres] = ns & (NS_BODY | NS_EXT);
	fs->wflag = 1;
	return FR_OK;
}

// Removes the entries of the object dp points at. The entry that names the
// object goes first (exFAT: the file entry at the start of the set; FAT: the
// short entry after its long name entries): a power cut part way leaves
// only unowned name entries behind, never the object under another name.
static FRESULT dir_remove(DIR* dp)
{
	FATFS* fs = dp->obj.fs;
	DWORD last = dp->dptr;
	FRESULT res;
	if (fs->fs_type != FS_EXFAT) {
		res = win_load(fs, dp->sect);
		if (res != FR_OK) return res;
		dp->dir[DIR_Name] = DDEM;
		fs->wflag = 1;
		if (dp->blk_ofs == 0xFFFFFFFF || dp->blk_ofs >= last) return FR_OK;
	}
	res = (dp->blk_ofs == 0xFFFFFFFF) ? FR_OK : dir_sdi(dp, dp->blk_ofs);
	while (res == FR_OK) {
		if (fs->fs_type != FS_EXFAT && dp->dptr >= last) break; // the short entry: done above
		res = win_load(fs, dp->sect);
		if (res != FR_OK) break;
		if (fs->fs_type == FS_EXFAT) dp->dir[XDIR_Type] &= 0x7F;
		else dp->dir[DIR_Name] = DDEM;
		fs->wflag = 1;
		if (dp->dptr >= last) break;
		res = dir_next(dp, 0);
		if (res == FR_NO_FILE) res = FR_INT_ERR;
	}
	return res;
}

//------------------------------------------------------------------------
// Names: UTF-8 <-> UTF-16, short names

// Decodes one UTF-8 character; 0xFFFFFFFF when malformed
static DWORD utf8_get(const TCHAR** str)
{
	const BYTE* p = (const BYTE*)*str;
	DWORD c = *p++;
	UINT n;
	if (c < 0x80) n = 0;
	else if ((c & 0xE0) == 0xC0) { c &= 0x1F; n = 1; }
	else if ((c & 0xF0) == 0xE0) { c &= 0x0F; n = 2; }
	else if ((c & 0xF8) == 0xF0) { c &= 0x07; n = 3; }
	else return 0xFFFFFFFF;
	for (UINT i = 0; i < n; i++) {
		if ((*p & 0xC0) != 0x80) return 0xFFFFFFFF;
		c = (c << 6) | (*p++ & 0x3F);
	}
	static const DWORD min_of[4] = {0, 0x80, 0x800, 0x10000};
	if (c < min_of[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0xFFFFFFFF;
	*str = (const TCHAR*)p;
	return c;
}

// Encodes one character (a UTF-16 unit or pair in c) as UTF-8 into buf of
// size sz; returns the bytes written, 0 when it does not fit or is invalid
static UINT utf8_put(DWORD c, TCHAR* buf, UINT sz)
{
	if (c >= 0xD800 && c <= 0xDFFF) return 0;
	UINT n = (c < 0x80) ? 1 : (c < 0x800) ? 2 : (c < 0x10000) ? 3 : 4;
	if (n > sz) return 0;
	if (n == 1) { buf[0] = (TCHAR)c; return 1; }
	static const BYTE lead[5] = {0, 0, 0xC0, 0xE0, 0xF0};
	for (UINT i = n - 1; i > 0; i--) { buf[i] = (TCHAR)(0x80 | (c & 0x3F)); c >>= 6; }
	buf[0] = (TCHAR)(lead[n] | c);
	return n;
}

// UTF-16 string to UTF-8; returns false if it does not fit
static bool utf16_to_utf8(const WCHAR* src, UINT srclen, TCHAR* dst, UINT dstsz)
{
	UINT di = 0;
	for (UINT i = 0; i < srclen && src[i]; i++) {
		DWORD c = src[i];
		if (c >= 0xD800 && c <= 0xDBFF) {
			if (i + 1 >= srclen || src[i + 1] < 0xDC00 || src[i + 1] > 0xDFFF) return false;
			c = 0x10000 + ((c - 0xD800) << 10) + (src[++i] - 0xDC00);
		}
		UINT n = utf8_put(c, dst + di, dstsz - 1 - di);
		if (n == 0) return false;
		di += n;
	}
	dst[di] = 0;
	return true;
}

static bool is_sep(TCHAR c) { return c == '/' || c == '\\'; }

// Kind of the path segment at s: 0 a name, 1 ".", 2 "..", 3 none (end).
// *next is set past the segment and its separators.
static int seg_kind(const TCHAR* s, const TCHAR** next)
{
	const TCHAR* e = s;
	while ((BYTE)*e >= ' ' && !is_sep(*e)) e++;
	int kind = (e == s) ? 3 : (e - s == 1 && s[0] == '.') ? 1 : (e - s == 2 && s[0] == '.' && s[1] == '.') ? 2 : 0;
	while (is_sep(*e)) e++;
	*next = e;
	return kind;
}

// Is the name segment ending at rest taken back by a later ".."?
static bool seg_cancelled(const TCHAR* rest)
{
	int bal = 0;
	for (;;) {
		int k = seg_kind(rest, &rest);
		if (k == 3) return false;
		if (k == 0) bal++;
		else if (k == 2 && bal-- == 0) return true;
	}
}

// Past the segments at path that "." and ".." take away: "." itself, "..",
// and a name that a later ".." takes back. Lookups and ff_path_equal skip
// them alike.
static const TCHAR* skip_dropped(const TCHAR* path)
{
	for (;;) {
		const TCHAR* nx;
		int k = seg_kind(path, &nx);
		if (k == 1 || k == 2 || (k == 0 && seg_cancelled(nx))) path = nx;
		else return path;
	}
}

// End of the name segment at s, less the trailing dots and spaces that
// create_name drops too
static const TCHAR* name_end(const TCHAR* s, const TCHAR** seg_end)
{
	const TCHAR* e = s;
	while ((BYTE)*e >= ' ' && !is_sep(*e)) e++;
	*seg_end = e;
	while (e > s && (e[-1] == ' ' || e[-1] == '.')) e--;
	return e;
}

// Do the name segments at *a and *b match as directory lookups match names
// (each character folded with ff_wtoupper)? Both are moved past their segment
// and its separators.
static bool name_equal(const TCHAR** a, const TCHAR** b)
{
	const TCHAR *sa, *sb;
	const TCHAR* ea = name_end(*a, &sa);
	const TCHAR* eb = name_end(*b, &sb);
	const TCHAR* pa = *a;
	const TCHAR* pb = *b;
	bool same = true;
	while (same && pa < ea && pb < eb) {
		DWORD ca = utf8_get(&pa), cb = utf8_get(&pb);
		if (ca == 0xFFFFFFFF || cb == 0xFFFFFFFF) {
			// not a name a lookup accepts: only the same bytes match
			same = (ea - *a) == (eb - *b) && memcmp(*a, *b, (size_t)(ea - *a)) == 0;
			pa = ea;
			pb = eb;
			break;
		}
		same = ff_wtoupper(ca) == ff_wtoupper(cb);
	}
	same = same && pa == ea && pb == eb;
	while (is_sep(*sa)) sa++;
	while (is_sep(*sb)) sb++;
	*a = sa;
	*b = sb;
	return same;
}

int ff_path_equal(const TCHAR* path1, const TCHAR* path2)
{
	while (is_sep(*path1)) path1++;
	while (is_sep(*path2)) path2++;
	for (;;) {
		path1 = skip_dropped(path1);
		path2 = skip_dropped(path2);
		bool end1 = (BYTE)*path1 < ' ', end2 = (BYTE)*path2 < ' ';
		if (end1 || end2) return end1 && end2;
		if (!name_equal(&path1, &path2)) return 0;
	}
}

// Parses one path segment into lfnbuf and the short name dp->fn
static FRESULT create_name(DIR* dp, const TCHAR** path)
{
	WCHAR* lfn = dp->obj.fs->lfnbuf;
	const TCHAR* p = *path;
	UINT di = 0;
	for (;;) {
		TCHAR ch = *p;
		if ((BYTE)ch < ' ' || is_sep(ch)) break;
		DWORD uc = utf8_get(&p);
		if (uc == 0xFFFFFFFF) return FR_INVALID_NAME;
		if (uc < 0x80 && strchr("\"*:<>?|\x7F", (int)uc)) return FR_INVALID_NAME;
		if (uc >= 0x10000) {
			if (di + 2 > FF_MAX_LFN) return FR_INVALID_NAME;
			uc -= 0x10000;
			lfn[di++] = (WCHAR)(0xD800 + (uc >> 10));
			lfn[di++] = (WCHAR)(0xDC00 + (uc & 0x3FF));
		} else {
			if (di >= FF_MAX_LFN) return FR_INVALID_NAME;
			lfn[di++] = (WCHAR)uc;
		}
	}
	while (is_sep(*p)) p++; // doubled separators count as one
	BYTE cf = ((BYTE)*p < ' ') ? NS_LAST : 0;
	*path = p;
	// "." and ".." are not names here
	if ((di == 1 && lfn[0] == '.') || (di == 2 && lfn[0] == '.' && lfn[1] == '.')) return FR_INVALID_NAME;
	// trailing dots and spaces are dropped
	while (di > 0 && (lfn[di - 1] == ' ' || lfn[di - 1] == '.')) di--;
	lfn[di] = 0;
	if (di == 0) return FR_INVALID_NAME;

	// short name: body up to the last dot, extension after it
	BYTE* fn = dp->fn;
	memset(fn, ' ', 11);
	UINT si = 0;
	while (lfn[si] == ' ' || lfn[si] == '.') si++;
	if (si > 0) cf |= NS_LOSS | NS_LFN;
	UINT dot = di;
	while (dot > 0 && lfn[dot - 1] != '.') dot--;
	if (dot > 0) dot--; else dot = di; // dot: index of the last '.', or di
	if (dot < si) dot = di;            // a leading dot only
	BYTE lcase = 0; // b0 body lower, b1 body upper, b2 ext lower, b3 ext upper
	for (int part = 0; part < 2; part++) {
		UINT from = part ? dot + 1 : si, to = part ? di : dot;
		UINT o = part ? 8 : 0, lim = part ? 11 : 8;
		if (part && dot >= di) break;
		for (UINT i = from; i < to; i++) {
			WCHAR w = lfn[i];
			if (w == ' ' || w == '.') { cf |= NS_LOSS | NS_LFN; continue; }
			if (o >= lim) { cf |= NS_LOSS | NS_LFN; break; }
			if (w >= 0x80) {
				cf |= NS_LFN;
				w = ff_uni2oem(ff_wtoupper(w), FF_CODE_PAGE);
				if (w == 0) cf |= NS_LOSS;
			} else if (w >= 'A' && w <= 'Z') {
				lcase |= (BYTE)(part ? 8 : 2);
			} else if (w >= 'a' && w <= 'z') {
				lcase |= (BYTE)(part ? 4 : 1);
				w = (WCHAR)(w - 0x20);
			}
			if (w == 0 || strchr("+,;=[]", (int)w)) { w = '_'; cf |= NS_LOSS | NS_LFN; }
			fn[o++] = (BYTE)w;
		}
	}
	if (fn[0] == ' ') cf |= NS_LOSS | NS_LFN; // nothing left of the body
	if (fn[0] == DDEM) fn[0] = RDDEM;
	if ((lcase & 3) == 3 || (lcase & 12) == 12) cf |= NS_LFN;
	if (!(cf & NS_LFN)) {
		if (lcase & 1) cf |= NS_BODY;
		if (lcase & 4) cf |= NS_EXT;
	}
	fn[NSFLAG] = cf;
	return FR_OK;
}

// Follows path from the root; dp ends on the last segment's entry (or with
// NS_NONAME on the root). guard: a folder the path must not pass through.
static FRESULT follow_path(DIR* dp, const TCHAR* path, DWORD guard = 0)
{
	FATFS* fs = dp->obj.fs;
	while (is_sep(*path)) path++;
	// "." and ".." are applied to the path text: dropped, each ".." with the
	// name before it (at the root, ".." stays at the root)
	path = skip_dropped(path);
	dp->obj.sclust = 0;
	dp->obj.stat = 0;
	dp->obj.objsize = 0;
	dp->obj.c_scl = dp->obj.c_size = dp->obj.c_ofs = 0;
	dp->obj.attr = AM_DIR;
	if ((BYTE)*path < ' ') {
		dp->fn[NSFLAG] = NS_NONAME;
		return dir_sdi(dp, 0);
	}
	for (;;) {
		FRESULT res = create_name(dp, &path);
		if (res != FR_OK) return res;
		// skip what "." and ".." take away; is this the last name standing?
		path = skip_dropped(path);
		if ((BYTE)*path < ' ') dp->fn[NSFLAG] |= NS_LAST;
		res = dir_find(dp);
		BYTE ns = dp->fn[NSFLAG];
		if (res != FR_OK) {
			if (res == FR_NO_FILE && !(ns & NS_LAST)) res = FR_NO_PATH;
			return res;
		}
		if (ns & NS_LAST) return FR_OK;
		if (!(dp->obj.attr & AM_DIR)) return FR_NO_PATH;
		// enter the sub-directory
		if (fs->fs_type == FS_EXFAT) {
			dp->obj.c_scl = dp->obj.sclust;
			dp->obj.c_size = ((DWORD)dp->obj.objsize & 0xFFFFFF00) | dp->obj.stat;
			dp->obj.c_ofs = dp->blk_ofs;
			dp->obj.sclust = ld_dword(fs->dirbuf + XDIR_FstClus);
			dp->obj.objsize = ld_qword(fs->dirbuf + XDIR_FileSize);
			dp->obj.stat = (fs->dirbuf[XDIR_GenFlags] & 2) ? 2 : 0;
		} else {
			res = win_load(fs, dp->sect);
			if (res != FR_OK) return res;
			dp->obj.sclust = ld_clust(fs, dp->dir);
		}
		if (guard && dp->obj.sclust == guard) return FR_DENIED;
	}
}

// Finds the object a path names on fs, from its root, into dj; a path that
// names the root itself is FR_INVALID_NAME
static FRESULT find_object(DIR* dj, FATFS* fs, const TCHAR* path)
{
	*dj = DIR{};
	dj->obj.fs = fs;
	FRESULT res = follow_path(dj, path);
	if (res == FR_OK && (dj->fn[NSFLAG] & NS_NONAME)) res = FR_INVALID_NAME;
	return res;
}

// Object of the entry dp points at (after follow_path/dir_read)
static void obj_from_entry(FFOBJID* obj, DIR* dp)
{
	FATFS* fs = dp->obj.fs;
	obj->fs = fs;
	obj->id = fs->id;
	if (fs->fs_type == FS_EXFAT) {
		const BYTE* d = fs->dirbuf;
		obj->c_scl = dp->obj.sclust;
		obj->c_size = ((DWORD)dp->obj.objsize & 0xFFFFFF00) | (dp->obj.stat & 3);
		obj->c_ofs = dp->blk_ofs;
		obj->sclust = ld_dword(d + XDIR_FstClus);
		obj->objsize = ld_qword(d + XDIR_FileSize);
		obj->stat = (d[XDIR_GenFlags] & 2) ? 2 : 0;
		obj->attr = d[XDIR_Attr] & AM_MASK;
	} else {
		obj->sclust = ld_clust(fs, dp->dir);
		obj->objsize = ld_dword(dp->dir + DIR_FileSize);
		obj->stat = 0;
		obj->attr = dp->dir[DIR_Attr] & AM_MASK;
	}
}

// exFAT: loads the entry set of obj into dirbuf; dj is set up for store_xdir
static FRESULT load_obj_xdir(DIR* dj, const FFOBJID* obj)
{
	memset(dj, 0, sizeof *dj);
	dj->obj.fs = obj->fs;
	dj->obj.sclust = obj->c_scl;
	dj->obj.stat = (BYTE)(obj->c_size & 0xFF);
	dj->obj.objsize = obj->c_size & 0xFFFFFF00;
	dj->blk_ofs = obj->c_ofs;
	FRESULT res = dir_sdi(dj, obj->c_ofs);
	if (res == FR_OK) res = load_xdir(dj);
	return res;
}

// Fills a FILINFO from the entry dp points at
static void get_fileinfo(DIR* dp, FILINFO* fno)
{
	FATFS* fs = dp->obj.fs;
	fno->fname[0] = 0;
	fno->altname[0] = 0;
	if (fs->fs_type == FS_EXFAT) {
		const BYTE* d = fs->dirbuf;
		UINT nl = d[XDIR_NumName], di = 0;
		for (UINT i = 0; i < nl; i++) { // the name straight from its entries
			DWORD c = ld_word(d + 2 * SZDIRE + (i / 15) * SZDIRE + 2 + (i % 15) * 2);
			if (c >= 0xD800 && c <= 0xDBFF && i + 1 < nl) {
				DWORD lo = ld_word(d + 2 * SZDIRE + ((i + 1) / 15) * SZDIRE + 2 + ((i + 1) % 15) * 2);
				if (lo >= 0xDC00 && lo <= 0xDFFF) {
					c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
					i++;
				}
			}
			UINT n = (c == 0) ? 0 : utf8_put(c, fno->fname + di, (UINT)sizeof fno->fname - 1 - di);
			if (n == 0) { di = 0; break; } // does not fit or is not a character
			di += n;
		}
		fno->fname[di] = 0;
		if (di == 0) strcpy(fno->fname, "?");
		fno->fattrib = d[XDIR_Attr] & AM_MASKX;
		fno->fsize = (fno->fattrib & AM_DIR) ? 0 : ld_qword(d + XDIR_FileSize);
		fno->ftime = ld_word(d + XDIR_ModTime);
		fno->fdate = ld_word(d + XDIR_ModTime + 2);
		return;
	}
	const BYTE* dir = dp->dir;
	// short name, with the lower-case flags applied for the primary name
	TCHAR sfn[40], sfn_case[40]; // 11 characters of up to 3 UTF-8 bytes, a dot, the end
	UINT si = 0, ci = 0;
	for (UINT i = 0; i < 11; i++) {
		WCHAR c = dir[i];
		if (c == ' ') continue;
		if (i == 0 && c == RDDEM) c = DDEM;
		if (i == 8) { sfn[si++] = '.'; sfn_case[ci++] = '.'; }
		WCHAR lc = c;
		if (c >= 'A' && c <= 'Z' && (dir[DIR_NTres] & (i >= 8 ? NS_EXT : NS_BODY))) lc = (WCHAR)(c + 0x20);
		WCHAR u = ff_oem2uni(c, FF_CODE_PAGE), ul = ff_oem2uni(lc, FF_CODE_PAGE);
		if (!u) u = '?';
		if (!ul) ul = '?';
		UINT n = utf8_put(u, sfn + si, sizeof sfn - 1 - si);
		UINT m = utf8_put(ul, sfn_case + ci, sizeof sfn_case - 1 - ci);
		if (!n || !m) break;
		si += n;
		ci += m;
	}
	sfn[si] = 0;
	sfn_case[ci] = 0;
	bool have_lfn = dp->blk_ofs != 0xFFFFFFFF &&
		utf16_to_utf8(fs->lfnbuf, FF_MAX_LFN + 1, fno->fname, sizeof fno->fname) && fno->fname[0];
	if (!have_lfn) strcpy(fno->fname, sfn_case);
	if (si < sizeof fno->altname) strcpy(fno->altname, sfn); // else it does not fit: none
	fno->fattrib = dir[DIR_Attr] & AM_MASK;
	fno->fsize = ld_dword(dir + DIR_FileSize);
	fno->ftime = ld_word(dir + DIR_ModTime);
	fno->fdate = ld_word(dir + DIR_ModTime + 2);
}

//------------------------------------------------------------------------
// Mounting

// Boot sector kind at sect: 0 FAT, 1 exFAT, 2 valid signature but not FAT
// (an MBR), 3 no boot sector, 4 disk error
static UINT check_fs(FATFS* fs, LBA_t sect)
{
	fs->wflag = 0;
	fs->winsect = INVALID_SECT;
	if (win_load(fs, sect) != FR_OK) return 4;
	const BYTE* b = fs->win;
	if (!memcmp(b + BS_JmpBoot, "\xEB\x76\x90" "EXFAT   ", 11)) return 1;
	WORD sig = ld_word(b + BS_55AA);
	if ((b[0] == 0xEB || b[0] == 0xE9 || b[0] == 0xE8)) {
		WORD bps = ld_word(b + BPB_BytsPerSec);
		BYTE spc = b[BPB_SecPerClus];
		if (sig == 0xAA55 && !memcmp(b + BS_FilSysType32, "FAT32   ", 8)) return 0;
		if (bps == FF_SS && spc != 0 && (spc & (spc - 1)) == 0 && ld_word(b + BPB_RsvdSecCnt) != 0 &&
		    (b[BPB_NumFATs] == 1 || b[BPB_NumFATs] == 2) && ld_word(b + BPB_RootEntCnt) != 0 &&
		    (ld_word(b + BPB_TotSec16) >= 128 || ld_dword(b + BPB_TotSec32) >= 0x10000) &&
		    ld_word(b + BPB_FATSz16) != 0)
			return 0;
	}
	return sig == 0xAA55 ? 2 : 3;
}

// Finds the volume's boot sector: the partition of VolToPart, or (auto)
// sector 0 or the first FAT partition of the MBR
static UINT find_volume(FATFS* fs, UINT part, LBA_t* bsect)
{
	*bsect = 0;
	UINT fmt = check_fs(fs, 0);
	if (part == 0 && fmt <= 1) return fmt;
	if (fmt == 4) return 4;
	if (fmt == 3) return 3;
	DWORD pt[4];
	BYTE sys[4];
	for (UINT i = 0; i < 4; i++) {
		pt[i] = ld_dword(fs->win + MBR_Table + i * SZ_PTE + PTE_StLba);
		sys[i] = fs->win[MBR_Table + i * SZ_PTE + PTE_System];
	}
	UINT first = part ? part - 1 : 0, last = part ? part - 1 : 3;
	if (first > 3) return 3;
	for (UINT i = first; i <= last; i++) {
		if (sys[i] == 0 || pt[i] == 0) { fmt = 3; continue; }
		fmt = check_fs(fs, pt[i]);
		if (fmt <= 1 || fmt == 4) { *bsect = pt[i]; return fmt; }
	}
	return fmt == 4 ? 4 : 3;
}

static FRESULT mount_exfat(FATFS* fs, LBA_t bsect)
{
	const BYTE* b = fs->win;
	for (UINT i = BPB_ZeroedEx; i < BPB_ZeroedEx + 53; i++) if (b[i]) return FR_NO_FILESYSTEM;
	if (ld_word(b + BPB_FSVerEx) != 0x100) return FR_NO_FILESYSTEM;
	if (b[BPB_BytsPerSecEx] != 9) return FR_NO_FILESYSTEM; // 512-byte sectors only
	if (b[BPB_SecPerClusEx] > 16) return FR_NO_FILESYSTEM; // clusters up to 32 MiB
	if (b[BPB_NumFATsEx] != 1) return FR_NO_FILESYSTEM;
	QWORD tot = ld_qword(b + BPB_TotSecEx);
	if (tot >= 0x100000000ULL) return FR_NO_FILESYSTEM; // beyond 32-bit LBA
	DWORD nclst = ld_dword(b + BPB_NumClusEx);
	if (nclst == 0 || nclst > MAX_EXFAT) return FR_NO_FILESYSTEM;
	fs->csize = (WORD)(1u << b[BPB_SecPerClusEx]);
	fs->n_fats = 1;
	fs->n_fatent = nclst + 2;
	fs->volbase = bsect;
	fs->fatbase = bsect + ld_dword(b + BPB_FatOfsEx);
	fs->fsize = ld_dword(b + BPB_FatSzEx);
	fs->database = bsect + ld_dword(b + BPB_DataOfsEx);
	DWORD fatofs = ld_dword(b + BPB_FatOfsEx), dataofs = ld_dword(b + BPB_DataOfsEx);
	if (fatofs < 24 || fs->fsize == 0 || (QWORD)fs->fsize * FF_SS / 4 < fs->n_fatent ||
	    (QWORD)fatofs + fs->fsize > dataofs || (QWORD)dataofs + (QWORD)nclst * fs->csize > tot ||
	    (QWORD)bsect + tot > 0xFFFFFFFFULL)
		return FR_NO_FILESYSTEM;
	fs->dirbase = ld_dword(b + BPB_RootClusEx);
	if (fs->dirbase < 2 || fs->dirbase >= fs->n_fatent) return FR_NO_FILESYSTEM;
	fs->xflag = (ld_word(b + BPB_VolFlagEx) & 0x02) ? XF_DIRTY_MOUNT : 0;
	fs->fs_type = FS_EXFAT; // needed by the directory walk below
	// the allocation bitmap entry of the root directory
	DIR dj = {};
	dj.obj.fs = fs;
	FRESULT res = dir_sdi(&dj, 0);
	fs->bitbase = 0;
	while (res == FR_OK) {
		res = win_load(fs, dj.sect);
		if (res != FR_OK) break;
		BYTE t = dj.dir[XDIR_Type];
		if (t == 0) break;
		if (t == ET_BITMAP && !(dj.dir[1] & 1)) {
			DWORD bcl = ld_dword(dj.dir + 20);
			QWORD bsz = ld_qword(dj.dir + 24);
			if (bcl < 2 || bcl >= fs->n_fatent || bsz < (nclst + 7) / 8 ||
			    (bcl - 2) + ((nclst + 7) / 8 + clst_bytes(fs) - 1) / clst_bytes(fs) > nclst)
				break;
			fs->bitbase = clst2sect(fs, bcl);
			break;
		}
		res = dir_next(&dj, 0);
	}
	fs->fs_type = 0;
	if (res == FR_DISK_ERR) return res;
	if (fs->bitbase == 0) return FR_NO_FILESYSTEM;
	fs->free_clst = fs->last_clst = 0xFFFFFFFF;
	fs->fsi_flag = 0x80;
	fs->n_rootdir = 0;
	return FR_OK;
}

static FRESULT mount_fat(FATFS* fs, LBA_t bsect)
{
	const BYTE* b = fs->win;
	if (ld_word(b + BPB_BytsPerSec) != FF_SS) return FR_NO_FILESYSTEM;
	DWORD fasize = ld_word(b + BPB_FATSz16);
	if (fasize == 0) fasize = ld_dword(b + BPB_FATSz32);
	fs->fsize = fasize;
	fs->n_fats = b[BPB_NumFATs];
	if (fs->n_fats != 1 && fs->n_fats != 2) return FR_NO_FILESYSTEM;
	fs->csize = b[BPB_SecPerClus];
	if (fs->csize == 0 || (fs->csize & (fs->csize - 1))) return FR_NO_FILESYSTEM;
	fs->n_rootdir = ld_word(b + BPB_RootEntCnt);
	if (fs->n_rootdir % (FF_SS / SZDIRE)) return FR_NO_FILESYSTEM;
	DWORD tsect = ld_word(b + BPB_TotSec16);
	if (tsect == 0) tsect = ld_dword(b + BPB_TotSec32);
	WORD nrsv = ld_word(b + BPB_RsvdSecCnt);
	if (nrsv == 0 || fasize == 0) return FR_NO_FILESYSTEM;
	QWORD sysect = (QWORD)nrsv + (QWORD)fasize * fs->n_fats + fs->n_rootdir / (FF_SS / SZDIRE);
	if (tsect < sysect || (QWORD)bsect + tsect > 0xFFFFFFFFULL) return FR_NO_FILESYSTEM;
	DWORD nclst = (DWORD)((tsect - sysect) / fs->csize);
	if (nclst == 0) return FR_NO_FILESYSTEM;
	BYTE fmt;
	if (nclst <= MAX_FAT12) fmt = FS_FAT12;
	else if (nclst <= MAX_FAT16) fmt = FS_FAT16;
	else if (nclst <= MAX_FAT32) fmt = FS_FAT32;
	else return FR_NO_FILESYSTEM;
	fs->n_fatent = nclst + 2;
	fs->volbase = bsect;
	fs->fatbase = bsect + nrsv;
	fs->database = (LBA_t)(bsect + sysect);
	QWORD szbfat;
	if (fmt == FS_FAT32) {
		if (ld_word(b + BPB_FSVer32) != 0 || fs->n_rootdir != 0) return FR_NO_FILESYSTEM;
		fs->dirbase = ld_dword(b + BPB_RootClus32);
		if (fs->dirbase < 2 || fs->dirbase >= fs->n_fatent) return FR_NO_FILESYSTEM;
		szbfat = (QWORD)fs->n_fatent * 4;
	} else {
		if (fs->n_rootdir == 0) return FR_NO_FILESYSTEM;
		fs->dirbase = fs->fatbase + fasize * fs->n_fats;
		szbfat = (fmt == FS_FAT16) ? (QWORD)fs->n_fatent * 2 : (QWORD)fs->n_fatent * 3 / 2 + (fs->n_fatent & 1);
	}
	if (fs->fsize < (szbfat + FF_SS - 1) / FF_SS) return FR_NO_FILESYSTEM;
	fs->free_clst = fs->last_clst = 0xFFFFFFFF;
	fs->fsi_flag = 0x80;
	if (fmt == FS_FAT32 && ld_word(b + BPB_FSInfo32) == 1 && win_load(fs, bsect + 1) == FR_OK) {
		const BYTE* f = fs->win;
		if (ld_word(f + BS_55AA) == 0xAA55 && ld_dword(f + FSI_LeadSig) == 0x41615252 &&
		    ld_dword(f + FSI_StrucSig) == 0x61417272) {
			fs->fsi_flag = 0;
			DWORD fc = ld_dword(f + FSI_Free_Count), nx = ld_dword(f + FSI_Nxt_Free);
			fs->free_clst = (fc <= fs->n_fatent - 2) ? fc : 0xFFFFFFFF;
			fs->last_clst = (nx >= 2 && nx < fs->n_fatent) ? nx : 0xFFFFFFFF;
		}
	}
	fs->xflag = 0;
	if (fmt == FS_FAT32 && win_load(fs, fs->fatbase) == FR_OK && !(ld_dword(fs->win + 4) & FAT32_CLEAN_BIT))
		fs->xflag = XF_DIRTY_MOUNT;
	fs->fs_type = fmt;
	return FR_OK;
}

//------------------------------------------------------------------------
// Check of an exFAT volume found dirty at mount
//
// The VolumeDirty flag is raised before the first change and cleared only
// after everything has reached the disk, so a volume found dirty was cut off
// part way through a change. The changes this library makes leave, when
// interrupted, only these traces, each of which the check mends:
// - an entry set written over two sectors with only one of them on the disk:
//   every entry is there and well formed and only the set checksum is wrong
//   (the mix of old and new is itself a consistent object): the checksum is
//   written anew;
// - a new entry set whose secondary entries never reached the disk (its file
//   entry is followed by unused entries): nothing can read it; its entries
//   are marked unused;
// - name and stream entries left in use by a removal whose file entry went
//   first: marked unused;
// - a FAT chain running on past its object's size (a folder grown by a
//   cluster whose new size never reached its entry): cut at the size;
// - allocation bitmap bits that no object's clusters explain (clusters taken
//   for data that no entry came to own, or freed after their entry went), and
//   clusters in use that the bitmap lost: the bitmap is rewritten from the
//   tree.
// The tree is walked once per 32768 clusters (the map of clusters in use
// that each walk fills is 4 KiB). Anything else that does not look like the
// library's own work (unknown entry types, a chain leaving the volume, a tree
// deeper than the walk goes) leaves the bitmap as it is and the volume marked
// dirty, for a checker to look at; the mends above are made all the same.

#define CHECK_MAP_CLUSTERS 32768u // clusters covered by one walk of the tree
#define CHECK_MAX_DEPTH 48u       // folder levels below the root the check follows

struct CheckFolder {
	DWORD sclust; // first cluster
	QWORD size;   // size in bytes (0: the root, whose chain ends at an end mark)
	BYTE stat;    // 2: contiguous, 0: FAT chain
	DWORD ofs;    // where the walk goes on in it: the entry after this one (resume) or this one
	bool resume;  // coming back from a sub-folder whose set ends at ofs
};

struct CheckState {
	DWORD first;      // first cluster of this walk's map
	DWORD count;      // clusters in the map
	bool mend;        // first walk: entries and chains are mended
	bool unsound;     // something the check does not understand: the bitmap stays
	DWORD mended;     // entries and chains mended
};

static BYTE check_map[CHECK_MAP_CLUSTERS / 8];       // clusters in use in [first, first + count)
static CheckFolder check_stack[CHECK_MAX_DEPTH + 1]; // folders being walked, the root first

static void check_mark(CheckState* st, DWORD clst)
{
	DWORD i = clst - st->first;
	if (clst >= st->first && i < st->count) check_map[i / 8] |= (BYTE)(1u << (i % 8));
}

// Marks the clusters of an object; cuts a FAT chain that runs on past its
// size (end 0: a table that ends at its chain's end mark, the root)
static FRESULT check_object(FATFS* fs, CheckState* st, DWORD sclust, QWORD size, BYTE stat, bool is_table)
{
	if (sclust == 0) return FR_OK;
	if (sclust < 2 || sclust >= fs->n_fatent) { st->unsound = true; return FR_OK; }
	DWORD csz = clst_bytes(fs);
	QWORD n = (size + csz - 1) / csz;
	if (n == 0 && !is_table) n = 1; // an empty object that kept its cluster
	if (stat == 2) {
		if (n > fs->n_fatent - sclust) { st->unsound = true; return FR_OK; }
		for (DWORD i = 0; i < (DWORD)n; i++) check_mark(st, sclust + i);
		return FR_OK;
	}
	FFOBJID o = {};
	o.fs = fs;
	DWORD c = sclust;
	for (DWORD i = 0;; i++) {
		if (i >= fs->n_fatent) { st->unsound = true; return FR_OK; } // a loop
		check_mark(st, c);
		DWORD nx = get_fat(&o, c);
		if (nx == 0xFFFFFFFF) return FR_DISK_ERR;
		bool end = nx == 0x7FFFFFFF || (fs->fs_type != FS_EXFAT && nx >= 0x0FFFFFF8);
		if (n != 0 && i + 1 == n) { // the size ends the object here
			if (!end && st->mend) {
				FRESULT res = put_fat(fs, c, fat_eoc(fs));
				if (res != FR_OK) return res;
				st->mended++;
			}
			return FR_OK;
		}
		if (end) {
			if (n != 0) st->unsound = true; // shorter than its size
			return FR_OK;
		}
		if (nx < 2 || nx >= fs->n_fatent) { st->unsound = true; return FR_OK; }
		c = nx;
	}
}

// Marks the entries [from, to) of the folder walked in dp as unused
static FRESULT check_free_entries(DIR* dp, DWORD from, DWORD to)
{
	FATFS* fs = dp->obj.fs;
	FRESULT res = dir_sdi(dp, from);
	while (res == FR_OK && dp->dptr < to) {
		res = win_load(fs, dp->sect);
		if (res != FR_OK) break;
		if (fs->fs_type == FS_EXFAT) dp->dir[XDIR_Type] &= 0x7F;
		else dp->dir[DIR_Name] = DDEM;
		fs->wflag = 1;
		res = dir_next(dp, 0);
	}
	return res == FR_NO_FILE ? FR_OK : res;
}

// One walk of the whole tree. dirbuf must point at a work buffer.
static FRESULT check_walk(FATFS* fs, CheckState* st)
{
	FRESULT res = check_object(fs, st, (DWORD)fs->dirbase, 0, 0, true);
	if (res != FR_OK) return res;
	UINT depth = 0;
	check_stack[0] = {0, 0, 0, 0, false};
	BYTE* dirb = fs->dirbuf;
	for (;;) {
		CheckFolder* cf = &check_stack[depth];
		DIR dj = {};
		dj.obj.fs = fs;
		dj.obj.sclust = cf->sclust;
		dj.obj.objsize = cf->size;
		dj.obj.stat = cf->stat;
		res = dir_sdi(&dj, cf->ofs);
		if (res == FR_OK && cf->resume) res = dir_next(&dj, 0);
		bool entered = false;
		while (res == FR_OK) {
			res = win_load(fs, dj.sect);
			if (res != FR_OK) break;
			BYTE t = dj.dir[XDIR_Type];
			if (t == 0) { res = FR_NO_FILE; break; } // the end of the folder
			if (t == ET_BITMAP || t == ET_UPCASE) {
				if (depth == 0) {
					res = check_object(fs, st, ld_dword(dj.dir + 20), ld_qword(dj.dir + 24), 2, false);
				} else {
					st->unsound = true;
				}
			} else if (t == ET_STREAM || t == ET_FILENAME) {
				// left by a removal whose file entry went first
				if (st->mend) {
					dj.dir[XDIR_Type] &= 0x7F;
					fs->wflag = 1;
					st->mended++;
				}
			} else if (t == ET_FILEDIR) {
				DWORD blk = dj.dptr;
				memcpy(dirb, dj.dir, SZDIRE);
				UINT nsec = dirb[XDIR_NumSec];
				UINT have = 0; // secondaries in use that follow
				bool well_formed = nsec >= 2 && (nsec + 1) * SZDIRE <= MAXDIRB;
				while (well_formed && have < nsec) {
					res = dir_next(&dj, 0);
					if (res != FR_OK) break;
					res = win_load(fs, dj.sect);
					if (res != FR_OK) break;
					if (!(dj.dir[XDIR_Type] & 0x80)) break;
					memcpy(dirb + (have + 1) * SZDIRE, dj.dir, SZDIRE);
					have++;
				}
				bool ran_off = res == FR_NO_FILE; // the folder ends inside the set
				if (ran_off) res = FR_OK;
				if (res != FR_OK) break;
				bool complete = well_formed && have == nsec;
				if (complete) {
					UINT nname = dirb[XDIR_NumName];
					if (dirb[SZDIRE] != ET_STREAM || nname == 0 || nsec < 1 + (nname + 14u) / 15u) complete = false;
					for (UINT i = 0; complete && i < (nname + 14u) / 15u; i++)
						if (dirb[(2 + i) * SZDIRE] != ET_FILENAME) complete = false;
					if (!complete) st->unsound = true; // in use, but not as this library writes sets
				} else if (well_formed && st->mend) {
					// a new set whose secondaries never reached the disk: nothing can read it
					res = check_free_entries(&dj, blk, blk + (have + 1) * SZDIRE);
					if (res != FR_OK) break;
					st->mended++;
					// on with what follows the set
					res = ran_off ? FR_NO_FILE : dir_sdi(&dj, blk + (have + 1) * SZDIRE);
					continue;
				} else if (!well_formed) {
					st->unsound = true;
				}
				if (complete) {
					if (xdir_sum(dirb) != ld_word(dirb + XDIR_SetSum) && st->mend) {
						DIR ds = dj;
						ds.blk_ofs = blk;
						res = store_xdir(&ds);
						if (res != FR_OK) break;
						st->mended++;
					}
					DWORD scl = ld_dword(dirb + XDIR_FstClus);
					QWORD size = ld_qword(dirb + XDIR_FileSize);
					BYTE stat = (dirb[SZDIRE + 1] & 2) ? 2 : 0; // GeneralSecondaryFlags of the stream
					if (ld_word(dirb + XDIR_Attr) & AM_DIR) {
						if (depth >= CHECK_MAX_DEPTH) {
							st->unsound = true;
						} else if (scl >= 2) {
							res = check_object(fs, st, scl, size, stat, false);
							if (res != FR_OK) break;
							cf->ofs = dj.dptr; // on after the set when the walk comes back
							cf->resume = true;
							check_stack[++depth] = {scl, size, stat, 0, false};
							entered = true;
							break;
						}
					} else {
						res = check_object(fs, st, scl, size, stat, false);
						if (res != FR_OK) break;
					}
				} else if (!well_formed || !st->mend) {
					// not understood: go on after its file entry
					res = dir_sdi(&dj, blk);
					if (res != FR_OK) break;
				}
			} else if (t & 0x80) {
				if (t != ET_VLABEL || depth > 0) st->unsound = true; // not written by this library
			}
			res = dir_next(&dj, 0);
		}
		if (entered) continue;
		if (res != FR_NO_FILE) return res;
		if (depth == 0) return FR_OK;
		depth--;
	}
}

// Checks and mends an exFAT volume found dirty (see above); the mount stands
// whatever the check finds
static FRESULT check_dirty_exfat(FATFS* fs)
{
	WCHAR lfn[1]; // (no names are looked up)
	BYTE dirb[MAXDIRB];
	fs->lfnbuf = lfn;
	fs->dirbuf = dirb;
	fs->fs_type = FS_EXFAT;
	CheckState st = {};
	st.mend = true;
	DWORD nfree = 0;
	FRESULT res = FR_OK;
	for (DWORD first = 2; first < fs->n_fatent && res == FR_OK && !st.unsound; first += CHECK_MAP_CLUSTERS) {
		st.first = first;
		st.count = (fs->n_fatent - first < CHECK_MAP_CLUSTERS) ? fs->n_fatent - first : CHECK_MAP_CLUSTERS;
		memset(check_map, 0, sizeof check_map);
		res = check_walk(fs, &st);
		st.mend = false;
		if (res != FR_OK || st.unsound) break;
		// the bitmap sectors of this part, as the tree has it
		DWORD bit0 = first - 2;
		for (DWORD b = 0; b < (st.count + 7) / 8 && res == FR_OK; b += FF_SS) {
			res = win_load(fs, fs->bitbase + (bit0 / 8 + b) / FF_SS);
			if (res != FR_OK) break;
			UINT len = ((st.count + 7) / 8 - b < FF_SS) ? (UINT)((st.count + 7) / 8 - b) : FF_SS;
			if (memcmp(fs->win, check_map + b, len)) {
				memcpy(fs->win, check_map + b, len);
				fs->wflag = 1;
				st.mended++;
			}
			for (UINT i = 0; i < len; i++)
				for (UINT k = 0; k < 8; k++)
					if ((b + i) * 8 + k < st.count && !(check_map[b + i] & (1u << k))) nfree++;
		}
	}
	if (res == FR_OK && !st.unsound) {
		fs->free_clst = nfree;
		fs->last_clst = 0xFFFFFFFF;
		fs->xflag = XF_DIRTY_SET; // cleared by the sync below
		fs->n_mod = 0;
		res = sync_fs(fs);
	} else if (res == FR_OK) {
		res = win_flush(fs); // the mends made; the volume stays dirty
	}
	fs->fs_type = 0;
	fs->lfnbuf = nullptr;
	fs->dirbuf = nullptr;
	return res;
}

// FAT32 counterpart of the check above, for a volume found with its
// clean-shutdown bit cleared. The traces of the library's interrupted changes:
// - long name entries that no short entry owns (a new name whose short entry
//   never reached the disk, or a removal whose short entry went first):
//   marked removed;
// - clusters taken in the FAT that no entry owns (data of a file whose entry
//   never got them, a chain freed only in part after its entry let go of it)
//   and chains longer than their file: freed;
// - a FAT sector written to the first FAT but not to its copy: copied;
// - the free cluster count of FSINFO: counted anew.
// Anything not understood leaves the FAT alone and the volume dirty.
static FRESULT check_dirty_fat32(FATFS* fs)
{
	fs->fs_type = FS_FAT32;
	CheckState st = {};
	st.mend = true;
	DWORD nfree = 0;
	FRESULT res = FR_OK;
	for (DWORD first = 2; first < fs->n_fatent && res == FR_OK && !st.unsound; first += CHECK_MAP_CLUSTERS) {
		st.first = first;
		st.count = (fs->n_fatent - first < CHECK_MAP_CLUSTERS) ? fs->n_fatent - first : CHECK_MAP_CLUSTERS;
		memset(check_map, 0, sizeof check_map);
		res = check_object(fs, &st, (DWORD)fs->dirbase, 0, 0, true);
		UINT depth = 0;
		check_stack[0] = {0, 0, 0, 0, false};
		while (res == FR_OK && !st.unsound) {
			CheckFolder* cf = &check_stack[depth];
			DIR dj = {};
			dj.obj.fs = fs;
			dj.obj.sclust = cf->sclust;
			res = dir_sdi(&dj, cf->ofs);
			if (res == FR_OK && cf->resume) res = dir_next(&dj, 0);
			bool entered = false;
			DWORD run = 0xFFFFFFFF; // first entry of the long name entries being read
			BYTE ord = 0, sum = 0;
			while (res == FR_OK) {
				res = win_load(fs, dj.sect);
				if (res != FR_OK) break;
				BYTE c = dj.dir[DIR_Name];
				BYTE a = dj.dir[DIR_Attr] & AM_MASK;
				bool lfn = c != 0 && c != DDEM && a == AM_LFN;
				bool owner = c != 0 && c != DDEM && !lfn && run != 0xFFFFFFFF && ord == 0 && sum == sfn_sum(dj.dir);
				bool next_in_run = lfn && !(c & LLEF) && run != 0xFFFFFFFF && ord != 0 && c == ord && dj.dir[LDIR_Chksum] == sum;
				if (run != 0xFFFFFFFF && !owner && !next_in_run) { // the names before stand alone
					if (st.mend) {
						DWORD here = dj.dptr;
						res = check_free_entries(&dj, run, here);
						if (res == FR_OK) res = dir_sdi(&dj, here);
						if (res != FR_OK) break;
						res = win_load(fs, dj.sect);
						if (res != FR_OK) break;
						st.mended++;
					}
					run = 0xFFFFFFFF;
				}
				if (c == 0) { res = FR_NO_FILE; break; }
				if (lfn) {
					if (c & LLEF) {
						run = dj.dptr;
						ord = (BYTE)((c & ~LLEF) - 1);
						sum = dj.dir[LDIR_Chksum];
					} else if (next_in_run) {
						ord--;
					} else { // a name entry out of any sequence: stands alone
						run = dj.dptr;
						ord = 0xFF;
					}
				} else if (c != DDEM) {
					run = 0xFFFFFFFF;
					bool dot = c == '.';
					if (!dot && !(a & AM_VOL)) {
						DWORD scl = ld_clust(fs, dj.dir);
						if (a & AM_DIR) {
							if (depth >= CHECK_MAX_DEPTH || scl < 2) {
								st.unsound = true;
							} else {
								res = check_object(fs, &st, scl, 0, 0, true);
								if (res != FR_OK) break;
								cf->ofs = dj.dptr;
								cf->resume = true;
								check_stack[++depth] = {scl, 0, 0, 0, false};
								entered = true;
								break;
							}
						} else {
							DWORD size = ld_dword(dj.dir + DIR_FileSize);
							if (scl != 0 && size == 0) st.unsound = true;
							else res = check_object(fs, &st, scl, size, 0, false);
							if (res != FR_OK) break;
						}
					}
				}
				res = dir_next(&dj, 0);
			}
			if (entered) continue;
			if (res != FR_NO_FILE) break;
			res = FR_OK;
			if (depth == 0) break;
			depth--;
		}
		st.mend = false;
		if (res != FR_OK || st.unsound) break;
		// clusters taken that nothing owns
		FFOBJID o = {};
		o.fs = fs;
		for (DWORD i = 0; i < st.count && res == FR_OK; i++) {
			DWORD c = first + i;
			bool used = check_map[i / 8] & (1u << (i % 8));
			DWORD v = get_fat(&o, c);
			if (v == 0xFFFFFFFF) { res = FR_DISK_ERR; break; }
			if (!used && v != 0 && v != 0x0FFFFFF7) { // (bad cluster marks stay)
				res = put_fat(fs, c, 0);
				st.mended++;
			}
			if (!used) nfree++;
		}
	}
	if (res == FR_OK && !st.unsound && fs->n_fats == 2) { // the second FAT as the first
		res = win_flush(fs);
		BYTE* copy = check_map; // (done with it)
		for (DWORD i = 0; i < fs->fsize && res == FR_OK; i++) {
			res = win_load(fs, fs->fatbase + i);
			if (res != FR_OK) break;
			if (disk_read(fs->pdrv, copy, fs->fatbase + fs->fsize + i, 1) != RES_OK) { res = FR_DISK_ERR; break; }
			if (memcmp(copy, fs->win, FF_SS) && disk_write(fs->pdrv, fs->win, fs->fatbase + fs->fsize + i, 1) != RES_OK)
				res = FR_DISK_ERR;
		}
	}
	if (res == FR_OK && !st.unsound) {
		fs->free_clst = nfree;
		fs->last_clst = 0xFFFFFFFF;
		if (!(fs->fsi_flag & 0x80)) fs->fsi_flag = 1;
		fs->xflag = XF_DIRTY_SET; // cleared by the sync below
		fs->n_mod = 0;
		res = sync_fs(fs);
	} else if (res == FR_OK) {
		res = win_flush(fs);
	}
	fs->fs_type = 0;
	return res;
}

// Makes sure the volume of path is mounted; mode != 0 asks for write access
static FRESULT mount_volume(const TCHAR** path, FATFS** rfs, BYTE mode)
{
	*rfs = nullptr;
	int vol = ff_path_volume(path);
	if (vol < 0) return FR_INVALID_DRIVE;
	FATFS* fs = FatFs[vol];
	if (!fs) return FR_NOT_ENABLED;
	*rfs = fs;
	mode &= (BYTE)~FA_READ;
	if (fs->fs_type != 0) {
		DSTATUS st = disk_status(fs->pdrv);
		if (!(st & STA_NOINIT)) {
			if (mode && (st & STA_PROTECT)) return FR_WRITE_PROTECTED;
			return FR_OK;
		}
	}
	fs->fs_type = 0;
	fs->pdrv = VolToPart[vol].pd;
	fs->ldrv = (BYTE)vol;
	DSTATUS st = disk_initialize(fs->pdrv);
	if (st & STA_NOINIT) return FR_NOT_READY;
	if (mode && (st & STA_PROTECT)) return FR_WRITE_PROTECTED;
	WORD ss = 0;
	if (disk_ioctl(fs->pdrv, GET_SECTOR_SIZE, &ss) == RES_OK && ss != 0 && ss != FF_SS) return FR_NO_FILESYSTEM;
	LBA_t bsect;
	UINT fmt = find_volume(fs, VolToPart[vol].pt, &bsect);
	if (fmt == 4) return FR_DISK_ERR;
	if (fmt >= 2) return FR_NO_FILESYSTEM;
	FRESULT res = (fmt == 1) ? mount_exfat(fs, bsect) : mount_fat(fs, bsect);
	if (res != FR_OK) return res;
	fs->n_mod = 0;
	if ((fs->xflag & XF_DIRTY_MOUNT) && !(st & STA_PROTECT)) {
		BYTE type = (fmt == 1) ? (BYTE)FS_EXFAT : fs->fs_type;
		fs->fs_type = 0;
		if (type == FS_EXFAT) res = check_dirty_exfat(fs);
		if (type == FS_FAT32) res = check_dirty_fat32(fs);
		if (res == FR_DISK_ERR) return res;
		fs->fs_type = (type == FS_EXFAT) ? 0 : type;
	}
	if (fmt == 1) fs->fs_type = FS_EXFAT;
	fs->id = ++Fsid;
	fs->n_mod = 0;
	return FR_OK;
}

// Checks that obj belongs to a live mount
static FRESULT validate(FFOBJID* obj, FATFS** rfs)
{
	if (obj && obj->fs && obj->fs->fs_type && obj->id == obj->fs->id && !(disk_status(obj->fs->pdrv) & STA_NOINIT)) {
		*rfs = obj->fs;
		return FR_OK;
	}
	*rfs = nullptr;
	return FR_INVALID_OBJECT;
}

//------------------------------------------------------------------------
// API: volumes

FRESULT f_mount(FATFS* fs, const TCHAR* path, BYTE opt)
{
	const TCHAR* rp = path;
	int vol = ff_path_volume(&rp);
	if (vol < 0) return FR_INVALID_DRIVE;
	if (FatFs[vol]) FatFs[vol]->fs_type = 0;
	if (fs) {
		fs->fs_type = 0;
		fs->winsect = INVALID_SECT;
		fs->wflag = 0;
	}
	FatFs[vol] = fs;
	if (!fs || opt != 1) return FR_OK;
	FATFS* mfs;
	rp = path;
	return mount_volume(&rp, &mfs, 0);
}

FRESULT f_getfree(const TCHAR* path, DWORD* nclst, FATFS** fatfs)
{
	FATFS* fs;
	FRESULT res = mount_volume(&path, &fs, 0);
	if (res != FR_OK) return res;
	if (fatfs) *fatfs = fs;
	if (fs->free_clst > fs->n_fatent - 2) {
		DWORD nfree = 0;
		if (fs->fs_type == FS_EXFAT) {
			DWORD bits = fs->n_fatent - 2;
			for (DWORD i = 0; i < bits;) {
				res = win_load(fs, fs->bitbase + i / (FF_SS * 8));
				if (res != FR_OK) return res;
				BYTE v = fs->win[i / 8 % FF_SS];
				for (UINT k = i % 8; k < 8 && i < bits; k++, i++) if (!(v & (1u << k))) nfree++;
			}
		} else {
			FFOBJID o = {};
			o.fs = fs;
			for (DWORD c = 2; c < fs->n_fatent; c++) {
				DWORD v = get_fat(&o, c);
				if (v == 0xFFFFFFFF) return FR_DISK_ERR;
				if (v == 1) return FR_INT_ERR;
				if (v == 0) nfree++;
			}
		}
		fs->free_clst = nfree;
		fs->fsi_flag |= 1;
	}
	if (nclst) *nclst = fs->free_clst;
	return FR_OK;
}

//------------------------------------------------------------------------
// API: files

static FRESULT seek_within(FIL* fp, FSIZE_t ofs);

FRESULT f_open(FIL* fp, const TCHAR* path, BYTE mode)
{
	if (!fp) return FR_INVALID_OBJECT;
	mode &= FA_READ | FA_WRITE | FA_CREATE_ALWAYS | FA_CREATE_NEW | FA_OPEN_ALWAYS | FA_OPEN_APPEND;
	FATFS* fs;
	FRESULT res = mount_volume(&path, &fs, mode);
	if (res != FR_OK) { fp->obj.fs = nullptr; return res; }
	NameBuf names(fs);
	DIR dj;
	res = find_object(&dj, fs, path);
	if (mode & (FA_CREATE_ALWAYS | FA_OPEN_ALWAYS | FA_CREATE_NEW)) {
		if (res != FR_OK) {
			if (res == FR_NO_FILE) res = dir_register(&dj);
			mode |= FA_CREATE_ALWAYS;
		} else if (dj.obj.attr & (AM_RDO | AM_DIR)) {
			res = FR_DENIED;
		} else if (mode & FA_CREATE_NEW) {
			res = FR_EXIST;
		}
		if (res == FR_OK && (mode & FA_CREATE_ALWAYS)) { // new, or existing to be emptied
			res = vol_touch(fs);
			DWORD tm = get_fattime();
			if (res == FR_OK && fs->fs_type == FS_EXFAT) {
				BYTE* d = fs->dirbuf;
				FFOBJID old = {};
				old.fs = fs;
				old.sclust = ld_dword(d + XDIR_FstClus);
				old.objsize = ld_qword(d + XDIR_FileSize);
				old.stat = (d[XDIR_GenFlags] & 2) ? 2 : 0;
				st_word(d + XDIR_Attr, AM_ARC);
				st_dword(d + XDIR_CrtTime, tm);
				st_dword(d + XDIR_ModTime, tm);
				st_dword(d + XDIR_AccTime, tm);
				d[XDIR_CrtTime10] = d[XDIR_ModTime10] = 0;
				d[XDIR_CrtTZ] = d[XDIR_ModTZ] = d[XDIR_AccTZ] = 0;
				d[XDIR_GenFlags] = 1;
				st_dword(d + XDIR_FstClus, 0);
				st_qword(d + XDIR_FileSize, 0);
				st_qword(d + XDIR_ValidFileSize, 0);
				res = store_xdir(&dj);
				if (res == FR_OK && old.sclust) {
					res = remove_chain(&old, old.sclust, 0);
					fs->last_clst = old.sclust - 1;
				}
				dj.obj.attr = AM_ARC;
			} else if (res == FR_OK) {
				res = win_load(fs, dj.sect);
				if (res == FR_OK) {
					BYTE* dir = dj.dir;
					DWORD cl = ld_clust(fs, dir);
					st_dword(dir + DIR_CrtTime, tm);
					st_dword(dir + DIR_ModTime, tm);
					st_word(dir + DIR_LstAccDate, (WORD)(tm >> 16));
					dir[DIR_Attr] = AM_ARC;
					st_clust(fs, dir, 0);
					st_dword(dir + DIR_FileSize, 0);
					fs->wflag = 1;
					if (cl != 0) {
						FFOBJID old = {};
						old.fs = fs;
						res = remove_chain(&old, cl, 0);
						fs->last_clst = cl - 1;
					}
				}
			}
		}
	} else if (res == FR_OK) {
		if (dj.obj.attr & AM_DIR) res = FR_NO_FILE;
		else if ((mode & FA_WRITE) && (dj.obj.attr & AM_RDO)) res = FR_DENIED;
	}
	if (res == FR_OK) {
		if (fs->fs_type != FS_EXFAT) {
			res = win_load(fs, dj.sect); // the window may have moved since
			fp->dir_sect = dj.sect;
			fp->dir_ptr = dj.dir;
		}
	}
	if (res == FR_OK) {
		memset(&fp->obj, 0, sizeof fp->obj);
		obj_from_entry(&fp->obj, &dj);
		fp->flag = mode & (BYTE)~FA_MODIFIED;
		fp->err = 0;
		fp->sect = 0;
		fp->fptr = 0;
		fp->clust = 0;
		memset(fp->buf, 0, sizeof fp->buf);
		if (mode & FA_CREATE_ALWAYS) {
			fp->flag |= FA_MODIFIED;
			fs->n_mod++;
		}
		fp->valid = fp->obj.objsize;
		if (fs->fs_type == FS_EXFAT) {
			FSIZE_t vdl = ld_qword(fs->dirbuf + XDIR_ValidFileSize);
			if (vdl < fp->valid) fp->valid = vdl;
		}
		if (fp->valid < fp->obj.objsize && (mode & FA_WRITE)) {
			// what lies past the valid data is stale: make it zeros before it counts
			res = seek_within(fp, fp->valid);
			while (res == FR_OK && fp->fptr < fp->obj.objsize) {
				FSIZE_t gap = fp->obj.objsize - fp->fptr;
				UINT n = (gap > sizeof zero_block) ? (UINT)sizeof zero_block : (UINT)gap;
				UINT n_al = FF_SS - (UINT)(fp->fptr % FF_SS);
				if (n_al != FF_SS && n > n_al) n = n_al;
				UINT bw;
				res = f_write(fp, zero_block, n, &bw);
				if (res == FR_OK && bw < n) res = FR_INT_ERR;
			}
			if (res == FR_OK) res = seek_within(fp, 0);
		}
		if (res == FR_OK && (mode & FA_SEEKEND) && fp->obj.objsize > 0) {
			res = f_lseek(fp, fp->obj.objsize);
		}
	}
	if (res != FR_OK) fp->obj.fs = nullptr;
	return res;
}

#define ABORT(fp, r) do { (fp)->err = (BYTE)(r); return (r); } while (0)

// Writes back the file's sector buffer if dirty
static FRESULT file_flush_buf(FIL* fp)
{
	if (!(fp->flag & FA_DIRTY)) return FR_OK;
	if (disk_write(fp->obj.fs->pdrv, fp->buf, fp->sect, 1) != RES_OK) return FR_DISK_ERR;
	fp->flag &= (BYTE)~FA_DIRTY;
	return FR_OK;
}

static void file_mark_modified(FIL* fp)
{
	if (!(fp->flag & FA_MODIFIED)) {
		fp->flag |= FA_MODIFIED;
		fp->obj.fs->n_mod++;
	}
}

FRESULT f_read(FIL* fp, void* buff, UINT btr, UINT* br)
{
	FATFS* fs;
	if (br) *br = 0;
	FRESULT res = validate(fp ? &fp->obj : nullptr, &fs);
	if (res != FR_OK) return res;
	if (fp->err) return (FRESULT)fp->err;
	if (!(fp->flag & FA_READ)) return FR_DENIED;
	if (!br) return FR_INVALID_PARAMETER;
	BYTE* rbuff = (BYTE*)buff;
	FSIZE_t remain = fp->obj.objsize - fp->fptr;
	if (fp->fptr > fp->obj.objsize) remain = 0;
	if (btr > remain) btr = (UINT)remain;
	while (btr > 0) {
		UINT rcnt;
		if (fp->fptr % FF_SS == 0) {
			UINT csect = (UINT)(fp->fptr / FF_SS & (fs->csize - 1));
			if (csect == 0) {
				DWORD clst = (fp->fptr == 0) ? fp->obj.sclust : get_fat(&fp->obj, fp->clust);
				if (clst == 0xFFFFFFFF) ABORT(fp, FR_DISK_ERR);
				if (clst < 2 || clst >= fs->n_fatent) ABORT(fp, FR_INT_ERR);
				fp->clust = clst;
			}
			LBA_t sect = clst2sect(fs, fp->clust);
			if (sect == 0) ABORT(fp, FR_INT_ERR);
			sect += csect;
			UINT cc = btr / FF_SS;
			if (cc > 0) { // whole sectors straight into the caller's buffer
				UINT want = cc;
				if (csect + cc > fs->csize) cc = fs->csize - csect;
				while (cc < want) { // the chain goes on in place: one transfer
					DWORD nx = get_fat(&fp->obj, fp->clust);
					if (nx != fp->clust + 1 || nx >= fs->n_fatent) break;
					fp->clust = nx;
					UINT add = want - cc;
					cc += (add > fs->csize) ? fs->csize : add;
				}
				if (disk_read(fs->pdrv, rbuff, sect, cc) != RES_OK) ABORT(fp, FR_DISK_ERR);
				if ((fp->flag & FA_DIRTY) && fp->sect - sect < cc) memcpy(rbuff + (fp->sect - sect) * FF_SS, fp->buf, FF_SS);
				rcnt = FF_SS * cc;
				goto advance;
			}
			if (fp->sect != sect) {
				if (file_flush_buf(fp) != FR_OK) ABORT(fp, FR_DISK_ERR);
				if (disk_read(fs->pdrv, fp->buf, sect, 1) != RES_OK) ABORT(fp, FR_DISK_ERR);
			}
			fp->sect = sect;
		}
		rcnt = FF_SS - (UINT)(fp->fptr % FF_SS);
		if (rcnt > btr) rcnt = btr;
		memcpy(rbuff, fp->buf + fp->fptr % FF_SS, rcnt);
	advance:
		if (fp->fptr + rcnt > fp->valid) { // past the valid data: zeros
			FSIZE_t z = (fp->fptr > fp->valid) ? fp->fptr : fp->valid;
			memset(rbuff + (z - fp->fptr), 0, (size_t)(fp->fptr + rcnt - z));
		}
		rbuff += rcnt;
		fp->fptr += rcnt;
		*br += rcnt;
		btr -= rcnt;
	}
	return FR_OK;
}

FRESULT f_write(FIL* fp, const void* buff, UINT btw, UINT* bw)
{
	FATFS* fs;
	if (bw) *bw = 0;
	FRESULT res = validate(fp ? &fp->obj : nullptr, &fs);
	if (res != FR_OK) return res;
	if (fp->err) return (FRESULT)fp->err;
	if (!(fp->flag & FA_WRITE)) return FR_DENIED;
	if (!bw) return FR_INVALID_PARAMETER;
	if (fs->fs_type != FS_EXFAT) { // 4 GiB - 1 is the end of a FAT file
		if (fp->fptr >= 0xFFFFFFFFULL) btw = 0;
		else if (fp->fptr + btw > 0xFFFFFFFFULL) btw = (UINT)(0xFFFFFFFFULL - fp->fptr);
	}
	if (btw == 0) return FR_OK;
	res = vol_touch(fs);
	if (res != FR_OK) ABORT(fp, res);
	const BYTE* wbuff = (const BYTE*)buff;
	while (btw > 0) {
		UINT wcnt;
		if (fp->fptr % FF_SS == 0) {
			UINT csect = (UINT)(fp->fptr / FF_SS & (fs->csize - 1));
			if (csect == 0) {
				DWORD clst;
				if (fp->fptr == 0) {
					clst = fp->obj.sclust;
					if (clst == 0) clst = create_chain(&fp->obj, 0);
				} else {
					clst = create_chain(&fp->obj, fp->clust);
				}
				if (clst == 0) break; // volume full
				if (clst == 1) ABORT(fp, FR_INT_ERR);
				if (clst == 0xFFFFFFFF) ABORT(fp, FR_DISK_ERR);
				fp->clust = clst;
				if (fp->obj.sclust == 0) fp->obj.sclust = clst;
				file_mark_modified(fp);
			}
			if (file_flush_buf(fp) != FR_OK) ABORT(fp, FR_DISK_ERR);
			LBA_t sect = clst2sect(fs, fp->clust);
			if (sect == 0) ABORT(fp, FR_INT_ERR);
			sect += csect;
			UINT cc = btw / FF_SS;
			if (cc > 0) { // whole sectors straight from the caller's buffer
				UINT want = cc;
				if (csect + cc > fs->csize) cc = fs->csize - csect;
				while (cc < want) { // next cluster in place: one transfer
					FSIZE_t end = fp->fptr + (FSIZE_t)cc * FF_SS;
					if (end > fp->obj.objsize) fp->obj.objsize = end; // covers the run for the chain walk
					DWORD nx = create_chain(&fp->obj, fp->clust);
					if (nx == 1) ABORT(fp, FR_INT_ERR);
					if (nx == 0xFFFFFFFF) ABORT(fp, FR_DISK_ERR);
					if (nx != fp->clust + 1) break; // elsewhere or full: the next round takes it
					fp->clust = nx;
					UINT add = want - cc;
					cc += (add > fs->csize) ? fs->csize : add;
				}
				if (disk_write(fs->pdrv, wbuff, sect, cc) != RES_OK) ABORT(fp, FR_DISK_ERR);
				if (fp->sect - sect < cc) { // the buffered sector was overwritten
					memcpy(fp->buf, wbuff + (fp->sect - sect) * FF_SS, FF_SS);
					fp->flag &= (BYTE)~FA_DIRTY;
				}
				wcnt = FF_SS * cc;
				goto advance;
			}
			if (fp->sect != sect && fp->fptr < fp->obj.objsize) {
				if (disk_read(fs->pdrv, fp->buf, sect, 1) != RES_OK) ABORT(fp, FR_DISK_ERR);
			}
			fp->sect = sect;
		}
		wcnt = FF_SS - (UINT)(fp->fptr % FF_SS);
		if (wcnt > btw) wcnt = btw;
		memcpy(fp->buf + fp->fptr % FF_SS, wbuff, wcnt);
		fp->flag |= FA_DIRTY;
	advance:
		wbuff += wcnt;
		fp->fptr += wcnt;
		if (fp->fptr > fp->obj.objsize) fp->obj.objsize = fp->fptr;
		if (fp->fptr > fp->valid) fp->valid = fp->fptr;
		*bw += wcnt;
		btw -= wcnt;
		file_mark_modified(fp);
	}
	return FR_OK;
}

FRESULT f_sync(FIL* fp)
{
	FATFS* fs;
	FRESULT res = validate(fp ? &fp->obj : nullptr, &fs);
	if (res != FR_OK) return res;
	if (fp->err) return (FRESULT)fp->err;
	if (!(fp->flag & FA_MODIFIED)) return FR_OK;
	if (file_flush_buf(fp) != FR_OK) ABORT(fp, FR_DISK_ERR);
	DWORD tm = get_fattime();
	if (fs->fs_type == FS_EXFAT) {
		NameBuf names(fs);
		DIR dj;
		res = load_obj_xdir(&dj, &fp->obj);
		if (res == FR_OK) {
			BYTE* d = fs->dirbuf;
			d[XDIR_Attr] |= AM_ARC;
			d[XDIR_GenFlags] = (BYTE)(1 | ((fp->obj.stat == 2 && fp->obj.sclust) ? 2 : 0));
			st_dword(d + XDIR_FstClus, fp->obj.sclust);
			st_qword(d + XDIR_FileSize, fp->obj.objsize);
			st_qword(d + XDIR_ValidFileSize, fp->obj.objsize);
			st_dword(d + XDIR_ModTime, tm);
			d[XDIR_ModTime10] = 0;
			d[XDIR_ModTZ] = 0;
			st_dword(d + XDIR_AccTime, tm);
			res = store_xdir(&dj);
		}
	} else {
		res = win_load(fs, fp->dir_sect);
		if (res == FR_OK) {
			BYTE* dir = fp->dir_ptr;
			dir[DIR_Attr] |= AM_ARC;
			st_clust(fs, dir, fp->obj.sclust);
			st_dword(dir + DIR_FileSize, (DWORD)fp->obj.objsize);
			st_dword(dir + DIR_ModTime, tm);
			st_word(dir + DIR_LstAccDate, (WORD)(tm >> 16));
			fs->wflag = 1;
		}
	}
	if (res != FR_OK) ABORT(fp, res);
	fp->flag &= (BYTE)~FA_MODIFIED;
	if (fs->n_mod) fs->n_mod--;
	res = sync_fs(fs);
	if (res != FR_OK) ABORT(fp, res);
	return FR_OK;
}

FRESULT f_close(FIL* fp)
{
	FRESULT res = f_sync(fp);
	if (res == FR_OK) {
		FATFS* fs;
		res = validate(&fp->obj, &fs);
		if (res == FR_OK) fp->obj.fs = nullptr;
	}
	return res;
}

// Moves the pointer to ofs <= size without allocating
static FRESULT seek_within(FIL* fp, FSIZE_t ofs)
{
	FATFS* fs = fp->obj.fs;
	FSIZE_t ifptr = fp->fptr;
	DWORD bcs = clst_bytes(fs);
	LBA_t nsect = 0;
	DWORD clst = 0;
	fp->fptr = 0;
	if (ofs > 0) {
		if (ifptr > 0 && (ofs - 1) / bcs >= (ifptr - 1) / bcs) { // forward from the current cluster
			fp->fptr = (ifptr - 1) & ~(FSIZE_t)(bcs - 1);
			ofs -= fp->fptr;
			clst = fp->clust;
		} else {
			clst = fp->obj.sclust;
			fp->clust = clst;
		}
		if (clst != 0) {
			for (DWORD steps = 0; ofs > bcs; steps++) {
				if (steps >= fs->n_fatent) ABORT(fp, FR_INT_ERR);
				clst = get_fat(&fp->obj, clst);
				if (clst == 0xFFFFFFFF) ABORT(fp, FR_DISK_ERR);
				if (clst <= 1 || clst >= fs->n_fatent) ABORT(fp, FR_INT_ERR);
				fp->clust = clst;
				fp->fptr += bcs;
				ofs -= bcs;
			}
			fp->fptr += ofs;
			if (ofs % FF_SS) {
				nsect = clst2sect(fs, clst);
				if (nsect == 0) ABORT(fp, FR_INT_ERR);
				nsect += (LBA_t)(ofs / FF_SS);
			}
		} else if (ofs > 0) {
			ABORT(fp, FR_INT_ERR); // bytes without clusters
		}
	}
	if (fp->fptr % FF_SS && nsect != fp->sect) {
		if (file_flush_buf(fp) != FR_OK) ABORT(fp, FR_DISK_ERR);
		if (disk_read(fs->pdrv, fp->buf, nsect, 1) != RES_OK) ABORT(fp, FR_DISK_ERR);
		fp->sect = nsect;
	}
	return FR_OK;
}

FRESULT f_lseek(FIL* fp, FSIZE_t ofs)
{
	FATFS* fs;
	FRESULT res = validate(fp ? &fp->obj : nullptr, &fs);
	if (res != FR_OK) return res;
	if (fp->err) return (FRESULT)fp->err;
	if (fs->fs_type != FS_EXFAT && ofs > 0xFFFFFFFFULL) ofs = 0xFFFFFFFFULL;
	if (ofs > fp->obj.objsize && !(fp->flag & FA_WRITE)) ofs = fp->obj.objsize;
	if (ofs <= fp->obj.objsize) return seek_within(fp, ofs);
	// past the end of a writable file: grow it with zeros
	res = seek_within(fp, fp->obj.objsize);
	while (res == FR_OK && fp->fptr < ofs) {
		FSIZE_t gap = ofs - fp->fptr;
		UINT n = (gap > sizeof zero_block) ? (UINT)sizeof zero_block : (UINT)gap;
		UINT n_al = FF_SS - (UINT)(fp->fptr % FF_SS); // first reach a sector boundary
		if (n_al != FF_SS && n > n_al) n = n_al;
		UINT bw;
		res = f_write(fp, zero_block, n, &bw);
		if (res == FR_OK && bw < n) break; // volume full: stop at the end of what was written
	}
	return res;
}

FRESULT f_truncate(FIL* fp)
{
	FATFS* fs;
	FRESULT res = validate(fp ? &fp->obj : nullptr, &fs);
	if (res != FR_OK) return res;
	if (fp->err) return (FRESULT)fp->err;
	if (!(fp->flag & FA_WRITE)) return FR_DENIED;
	if (fp->fptr >= fp->obj.objsize) return FR_OK;
	res = vol_touch(fs);
	if (res == FR_OK) {
		if (fp->fptr == 0) {
			res = remove_chain(&fp->obj, fp->obj.sclust, 0);
			fp->obj.sclust = 0;
		} else {
			DWORD ncl = get_fat(&fp->obj, fp->clust);
			if (ncl == 0xFFFFFFFF) res = FR_DISK_ERR;
			else if (ncl == 1) res = FR_INT_ERR;
			else if (ncl < fs->n_fatent) res = remove_chain(&fp->obj, ncl, fp->clust);
		}
	}
	if (res != FR_OK) ABORT(fp, res);
	fp->obj.objsize = fp->fptr;
	if (fp->valid > fp->fptr) fp->valid = fp->fptr;
	file_mark_modified(fp);
	if ((fp->flag & FA_DIRTY) && fp->fptr == 0) fp->flag &= (BYTE)~FA_DIRTY; // its sector is gone
	if (fp->fptr == 0) fp->sect = 0;
	return FR_OK;
}

//------------------------------------------------------------------------
// API: directories

FRESULT f_opendir(DIR* dp, const TCHAR* path)
{
	if (!dp) return FR_INVALID_OBJECT;
	FATFS* fs;
	FRESULT res = mount_volume(&path, &fs, 0);
	if (res == FR_OK) {
		NameBuf names(fs);
		memset(dp, 0, sizeof *dp);
		dp->obj.fs = fs;
		res = follow_path(dp, path);
		if (res == FR_OK) {
			if (!(dp->fn[NSFLAG] & NS_NONAME)) {
				if (!(dp->obj.attr & AM_DIR)) {
					res = FR_NO_PATH;
				} else {
					if (fs->fs_type != FS_EXFAT) res = win_load(fs, dp->sect);
					FFOBJID o = {};
					obj_from_entry(&o, dp);
					dp->obj = o;
				}
			}
			if (res == FR_OK) {
				dp->obj.id = fs->id;
				res = dir_sdi(dp, 0);
			}
		}
		if (res == FR_NO_FILE) res = FR_NO_PATH;
	}
	if (res != FR_OK) dp->obj.fs = nullptr;
	return res;
}

FRESULT f_closedir(DIR* dp)
{
	FATFS* fs;
	FRESULT res = validate(dp ? &dp->obj : nullptr, &fs);
	if (res == FR_OK) dp->obj.fs = nullptr;
	return res;
}

FRESULT f_readdir(DIR* dp, FILINFO* fno)
{
	FATFS* fs;
	FRESULT res = validate(dp ? &dp->obj : nullptr, &fs);
	if (res != FR_OK) return res;
	if (!fno) return dir_sdi(dp, 0);
	NameBuf names(fs);
	res = dir_read(dp, 0);
	if (res == FR_NO_FILE) {
		fno->fname[0] = 0;
		fno->altname[0] = 0;
		return FR_OK;
	}
	if (res != FR_OK) return res;
	get_fileinfo(dp, fno);
	res = dir_next(dp, 0);
	if (res == FR_NO_FILE) res = FR_OK;
	return res;
}

FRESULT f_stat(const TCHAR* path, FILINFO* fno)
{
	FATFS* fs;
	FRESULT res = mount_volume(&path, &fs, 0);
	if (res != FR_OK) return res;
	NameBuf names(fs);
	DIR dj;
	res = find_object(&dj, fs, path);
	if (res != FR_OK) return res;
	if (fno) {
		if (fs->fs_type != FS_EXFAT) { // the long name as stored, not as asked for
			if (dj.blk_ofs != 0xFFFFFFFF) {
				res = dir_sdi(&dj, dj.blk_ofs);
				if (res == FR_OK) res = dir_read(&dj, 0);
			} else {
				res = win_load(fs, dj.sect);
			}
			if (res != FR_OK) return res;
		}
		get_fileinfo(&dj, fno);
	}
	return FR_OK;
}

FRESULT f_unlink(const TCHAR* path)
{
	FATFS* fs;
	FRESULT res = mount_volume(&path, &fs, FA_WRITE);
	if (res != FR_OK) return res;
	NameBuf names(fs);
	DIR dj;
	res = find_object(&dj, fs, path);
	if (res != FR_OK) return res;
	if (dj.obj.attr & AM_RDO) return FR_DENIED;
	if (fs->fs_type != FS_EXFAT && (res = win_load(fs, dj.sect)) != FR_OK) return res;
	FFOBJID obj = {};
	obj_from_entry(&obj, &dj);
	if (obj.attr & AM_DIR) { // only empty folders go
		if (obj.sclust == 0 && fs->fs_type != FS_EXFAT) return FR_INT_ERR;
		DIR sdj = {};
		sdj.obj = obj;
		if (obj.sclust != 0) {
			res = dir_sdi(&sdj, 0);
			if (res == FR_OK) {
				res = dir_read(&sdj, 0); // (dirbuf is not needed any more)
				if (res == FR_OK) return FR_DENIED;
				if (res != FR_NO_FILE) return res;
			} else {
				return res;
			}
		}
	}
	res = vol_touch(fs);
	if (res == FR_OK) res = dir_remove(&dj);
	if (res == FR_OK && obj.sclust != 0) res = remove_chain(&obj, obj.sclust, 0);
	if (res == FR_OK) res = sync_fs(fs);
	return res;
}

FRESULT f_mkdir(const TCHAR* path)
{
	FATFS* fs;
	FRESULT res = mount_volume(&path, &fs, FA_WRITE);
	if (res != FR_OK) return res;
	NameBuf names(fs);
	DIR dj;
	res = find_object(&dj, fs, path);
	if (res == FR_OK) return FR_EXIST;
	if (res != FR_NO_FILE) return res;
	res = vol_touch(fs);
	if (res != FR_OK) return res;
	FFOBJID sobj = {};
	sobj.fs = fs;
	DWORD dcl = create_chain(&sobj, 0);
	if (dcl == 0) return FR_DENIED;
	if (dcl == 1) return FR_INT_ERR;
	if (dcl == 0xFFFFFFFF) return FR_DISK_ERR;
	sobj.sclust = dcl;
	sobj.objsize = clst_bytes(fs);
	DWORD tm = get_fattime();
	res = dir_clear(fs, dcl);
	if (res == FR_OK && fs->fs_type != FS_EXFAT) { // "." and ".." entries
		BYTE* d = fs->win;
		memset(d, ' ', 11);
		d[DIR_Name] = '.';
		d[DIR_Attr] = AM_DIR;
		st_dword(d + DIR_CrtTime, tm);
		st_dword(d + DIR_ModTime, tm);
		st_clust(fs, d, dcl);
		memcpy(d + SZDIRE, d, SZDIRE);
		d[SZDIRE + 1] = '.';
		st_clust(fs, d + SZDIRE, dj.obj.sclust);
		fs->wflag = 1;
	}
	if (res == FR_OK) res = dir_register(&dj);
	if (res == FR_OK) {
		if (fs->fs_type == FS_EXFAT) {
			BYTE* d = fs->dirbuf;
			st_word(d + XDIR_Attr, AM_DIR);
			st_dword(d + XDIR_CrtTime, tm);
			st_dword(d + XDIR_ModTime, tm);
			st_dword(d + XDIR_AccTime, tm);
			d[XDIR_GenFlags] = (BYTE)(1 | (sobj.stat == 2 ? 2 : 0));
			st_dword(d + XDIR_FstClus, dcl);
			st_qword(d + XDIR_FileSize, sobj.objsize);
			st_qword(d + XDIR_ValidFileSize, sobj.objsize);
			res = store_xdir(&dj);
		} else {
			res = win_load(fs, dj.sect);
			if (res == FR_OK) {
				BYTE* d = dj.dir;
				d[DIR_Attr] = AM_DIR;
				st_dword(d + DIR_CrtTime, tm);
				st_dword(d + DIR_ModTime, tm);
				st_word(d + DIR_LstAccDate, (WORD)(tm >> 16));
				st_clust(fs, d, dcl);
				fs->wflag = 1;
			}
		}
	}
	if (res == FR_OK) {
		res = sync_fs(fs);
	} else {
		remove_chain(&sobj, dcl, 0); // give the cluster back
		sync_fs(fs);
	}
	return res;
}

FRESULT f_rename(const TCHAR* path_old, const TCHAR* path_new)
{
	FATFS* fs;
	FRESULT res = mount_volume(&path_old, &fs, FA_WRITE);
	if (res != FR_OK) return res;
	int nvol = ff_path_volume(&path_new);
	if (nvol < 0 || FatFs[nvol] != fs) return FR_INVALID_DRIVE;
	NameBuf names(fs);
	DIR djo;
	res = find_object(&djo, fs, path_old);
	if (res != FR_OK) return res;
	BYTE saved[2 * SZDIRE];
	FFOBJID obj = {};
	if (fs->fs_type == FS_EXFAT) {
		memcpy(saved, fs->dirbuf, 2 * SZDIRE);
	} else {
		res = win_load(fs, djo.sect);
		if (res != FR_OK) return res;
		memcpy(saved, djo.dir, SZDIRE);
	}
	obj_from_entry(&obj, &djo);
	DIR djn = djo;
	res = follow_path(&djn, path_new, (obj.attr & AM_DIR) ? obj.sclust : 0);
	if (res == FR_OK) { // the same object under another case is not a clash
		res = (djn.obj.sclust == djo.obj.sclust && djn.dptr == djo.dptr) ? FR_NO_FILE : FR_EXIST;
	}
	if (res != FR_NO_FILE) return res;
	if (djn.fn[NSFLAG] & NS_NONAME) return FR_INVALID_NAME;
	res = vol_touch(fs);
	if (res == FR_OK) res = dir_register(&djn);
	if (res != FR_OK) return res;
	if (fs->fs_type == FS_EXFAT) {
		BYTE* d = fs->dirbuf;
		BYTE nsec = d[XDIR_NumSec], nname = d[XDIR_NumName];
		WORD hash = ld_word(d + XDIR_NameHash);
		memcpy(d + 2, saved + 2, SZDIRE - 2);             // attributes and times
		memcpy(d + SZDIRE + 1, saved + SZDIRE + 1, SZDIRE - 1); // stream: flags, sizes, cluster
		d[XDIR_NumSec] = nsec;
		d[XDIR_NumName] = nname;
		st_word(d + XDIR_NameHash, hash);
		if (!(d[XDIR_Attr] & AM_DIR)) d[XDIR_Attr] |= AM_ARC;
		res = store_xdir(&djn);
	} else {
		res = win_load(fs, djn.sect);
		if (res == FR_OK) {
			BYTE* d = djn.dir;
			memcpy(d + 13, saved + 13, SZDIRE - 13);
			d[DIR_Attr] = saved[DIR_Attr];
			if (!(d[DIR_Attr] & AM_DIR)) d[DIR_Attr] |= AM_ARC;
			fs->wflag = 1;
			if ((d[DIR_Attr] & AM_DIR) && djo.obj.sclust != djn.obj.sclust) { // new parent for ".."
				LBA_t s = clst2sect(fs, ld_clust(fs, d));
				if (s == 0) {
					res = FR_INT_ERR;
				} else {
					res = win_load(fs, s);
					BYTE* dd = fs->win + SZDIRE;
					if (res == FR_OK && dd[0] == '.' && dd[1] == '.') {
						st_clust(fs, dd, djn.obj.sclust);
						fs->wflag = 1;
					}
				}
			}
		}
	}
	if (res == FR_OK) res = dir_remove(&djo);
	if (res == FR_OK) res = sync_fs(fs);
	return res;
}

//------------------------------------------------------------------------
// API: volume label

FRESULT f_getlabel(const TCHAR* path, TCHAR* label, DWORD* vsn)
{
	FATFS* fs;
	FRESULT res = mount_volume(&path, &fs, 0);
	if (res != FR_OK) return res;
	if (label) {
		NameBuf names(fs);
		DIR dj = {};
		dj.obj.fs = fs;
		res = dir_sdi(&dj, 0);
		if (res == FR_OK) res = dir_read(&dj, 1);
		label[0] = 0;
		if (res == FR_OK) {
			WCHAR w[12];
			UINT n = 0;
			if (fs->fs_type == FS_EXFAT) {
				UINT cnt = dj.dir[XDIR_NumLabel];
				if (cnt > 11) cnt = 11;
				for (; n < cnt; n++) w[n] = ld_word(dj.dir + XDIR_Label + n * 2);
			} else {
				for (; n < 11; n++) {
					WCHAR c = dj.dir[n];
					if (n == 0 && c == RDDEM) c = DDEM;
					w[n] = ff_oem2uni(c, FF_CODE_PAGE);
					if (!w[n]) w[n] = '?';
				}
				while (n > 0 && w[n - 1] == ' ') n--;
			}
			w[n] = 0;
			if (!utf16_to_utf8(w, n, label, 34)) label[0] = 0;
		} else if (res == FR_NO_FILE) {
			res = FR_OK;
		}
	}
	if (res == FR_OK && vsn) {
		res = win_load(fs, fs->volbase);
		if (res == FR_OK) {
			UINT ofs = (fs->fs_type == FS_EXFAT) ? (UINT)BPB_VolIDEx : (fs->fs_type == FS_FAT32) ? (UINT)BS_VolID32 : (UINT)BS_VolID;
			*vsn = ld_dword(fs->win + ofs);
		}
	}
	return res;
}

FRESULT f_setlabel(const TCHAR* label)
{
	FATFS* fs;
	FRESULT res = mount_volume(&label, &fs, FA_WRITE);
	if (res != FR_OK) return res;
	// the new label: up to 11 UTF-16 units (exFAT) or 11 OEM bytes (FAT)
	WCHAR xl[11];
	BYTE fl[11];
	UINT n = 0;
	memset(fl, ' ', 11);
	const TCHAR* p = label;
	while (is_sep(*p)) p++; // "0:/label" names the volume as a path does
	while (*p) {
		DWORD uc = utf8_get(&p);
		if (uc == 0xFFFFFFFF || uc < ' ' || uc >= 0x10000 || (uc < 0x80 && strchr("\"*+,.:;<=>?[]|\x7F/\\", (int)uc)))
			return FR_INVALID_NAME;
		if (fs->fs_type == FS_EXFAT) {
			if (n >= 11) return FR_INVALID_NAME;
			xl[n++] = (WCHAR)uc;
		} else {
			WCHAR oc = ff_uni2oem(ff_wtoupper(uc), FF_CODE_PAGE);
			if (oc == 0 || n >= 11) return FR_INVALID_NAME;
			fl[n++] = (BYTE)oc;
		}
	}
	if (fs->fs_type == FS_EXFAT) {
		while (n > 0 && xl[n - 1] == ' ') n--;
	} else {
		while (n > 0 && fl[n - 1] == ' ') n--;
		if (fl[0] == DDEM) return FR_INVALID_NAME;
	}
	NameBuf names(fs);
	res = vol_touch(fs);
	if (res != FR_OK) return res;
	DIR dj = {};
	dj.obj.fs = fs;
	res = dir_sdi(&dj, 0);
	if (res == FR_OK) res = dir_read(&dj, 1);
	if (res == FR_NO_FILE && n > 0) { // no label yet: take a free entry
		dj.obj.sclust = 0;
		res = dir_alloc(&dj, 1);
		if (res == FR_OK) res = win_load(fs, dj.sect);
		if (res == FR_OK) memset(dj.dir, 0, SZDIRE);
	} else if (res == FR_NO_FILE) {
		res = FR_OK; // nothing to remove
		dj.sect = 0;
	}
	if (res == FR_OK && dj.sect) {
		res = win_load(fs, dj.sect);
		if (res == FR_OK) {
			BYTE* d = dj.dir;
			if (fs->fs_type == FS_EXFAT) {
				memset(d, 0, SZDIRE);
				d[XDIR_Type] = n ? ET_VLABEL : (ET_VLABEL & 0x7F);
				d[XDIR_NumLabel] = (BYTE)n;
				for (UINT i = 0; i < n; i++) st_word(d + XDIR_Label + i * 2, xl[i]);
			} else if (n) {
				memset(d, 0, SZDIRE);
				memcpy(d, fl, 11);
				d[DIR_Attr] = AM_VOL;
				DWORD tm = get_fattime();
				st_dword(d + DIR_ModTime, tm);
			} else {
				d[DIR_Name] = DDEM;
			}
			fs->wflag = 1;
		}
	}
	if (res == FR_OK && fs->fs_type != FS_EXFAT) { // keep the boot sector's copy the same
		static const BYTE noname[11] = {'N', 'O', ' ', 'N', 'A', 'M', 'E', ' ', ' ', ' ', ' '};
		const BYTE* lab = n ? fl : noname;
		UINT ofs = (fs->fs_type == FS_FAT32) ? (UINT)BS_VolLab32 : (UINT)BS_VolLab;
		UINT sig = (fs->fs_type == FS_FAT32) ? (UINT)BS_BootSig32 : (UINT)BS_BootSig;
		LBA_t copies[2] = {fs->volbase, 0};
		UINT ncopies = 1;
		res = win_load(fs, fs->volbase);
		if (res == FR_OK && fs->fs_type == FS_FAT32) {
			WORD bk = ld_word(fs->win + BPB_BkBootSec32);
			if (bk != 0 && bk < ld_word(fs->win + BPB_RsvdSecCnt)) copies[ncopies++] = fs->volbase + bk;
		}
		for (UINT i = 0; i < ncopies && res == FR_OK; i++) {
			res = win_load(fs, copies[i]);
			if (res == FR_OK && fs->win[sig] == 0x29) {
				memcpy(fs->win + ofs, lab, 11);
				fs->wflag = 1;
			}
		}
	}
	if (res == FR_OK) res = sync_fs(fs);
	return res;
}
