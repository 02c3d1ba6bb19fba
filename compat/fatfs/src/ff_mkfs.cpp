// Formatting and partitioning: f_mkfs (FAT12/16/32 and exFAT, with the
// default type and cluster size chosen from the volume size) and f_fdisk
// (MBR with up to four primary partitions).

#include "ff_private.h"

#define N_SEC_TRACK 63 // sectors per track of the CHS geometry we record

// Writes count sectors of the same content (buf holds buf_secs copies)
static FRESULT fill_sectors(BYTE pdrv, const BYTE* buf, UINT buf_secs, LBA_t sect, DWORD count)
{
	while (count) {
		UINT n = (count > buf_secs) ? buf_secs : (UINT)count;
		if (disk_write(pdrv, buf, sect, n) != RES_OK) return FR_DISK_ERR;
		sect += n;
		count -= n;
	}
	return FR_OK;
}

//------------------------------------------------------------------------
// exFAT up-case table

// Output of the table generator: the window [from, from + len) of the table
// goes to buf; pos and sum run over the whole table
struct UpcaseOut {
	BYTE* buf;
	DWORD from, len;
	DWORD pos; // bytes generated
	DWORD sum; // table checksum so far
};

static void upcase_emit(UpcaseOut* o, WORD v)
{
	for (UINT k = 0; k < 2; k++) {
		BYTE b = (BYTE)(v >> (8 * k));
		o->sum = ((o->sum & 1) ? 0x80000000u : 0) + (o->sum >> 1) + b;
		if (o->buf && o->pos >= o->from && o->pos < o->from + o->len) o->buf[o->pos - o->from] = b;
		o->pos++;
	}
}

// exFAT up-case table: writes the compressed table into buf from byte
// offset `from` (of the whole table) for `len` bytes; returns the total
// table size in bytes. With buf null only the size is computed.
// The table maps every UTF-16 unit to its upper case. Runs of identity
// mappings are compressed as 0xFFFF followed by the run length.
static DWORD ff_upcase_table(BYTE* buf, DWORD from, DWORD len, DWORD* checksum)
{
	UpcaseOut o = {buf, from, len, 0, 0};
	DWORD c = 0;
	while (c < 0x10000) {
		DWORD run = 0;
		while (c + run < 0x10000 && ff_wtoupper(c + run) == c + run) run++;
		if (run >= 3) {
			upcase_emit(&o, 0xFFFF);
			upcase_emit(&o, (WORD)(run > 0xFFFF ? 0xFFFF : run));
			c += (run > 0xFFFF ? 0xFFFF : run);
			continue;
		}
		if (run == 0) run = 1;
		for (DWORD i = 0; i < run; i++, c++) upcase_emit(&o, (WORD)ff_wtoupper(c));
	}
	if (checksum) *checksum = o.sum;
	return o.pos;
}

// exFAT boot region checksum step over one sector (sector 0 skips the flag
// and percentage bytes)
static DWORD ff_exfat_boot_sum(const BYTE* sector, UINT index, DWORD sum)
{
	for (UINT i = 0; i < FF_SS; i++) {
		if (index == 0 && (i == BPB_VolFlagEx || i == BPB_VolFlagEx + 1 || i == BPB_PercInUseEx)) continue;
		sum = ((sum & 1) ? 0x80000000u : 0) + (sum >> 1) + sector[i];
	}
	return sum;
}

//------------------------------------------------------------------------
// Partition table

// CHS address of an LBA in the geometry (n_hd heads, 63 sectors per track);
// beyond cylinder 1023 the conventional maximum is recorded
static void put_chs(BYTE* p, DWORD lba, UINT n_hd)
{
	DWORD cyl = lba / (N_SEC_TRACK * n_hd);
	DWORD head = lba / N_SEC_TRACK % n_hd;
	DWORD sec = lba % N_SEC_TRACK + 1;
	if (cyl > 1023) { cyl = 1023; head = 254; sec = 63; }
	p[0] = (BYTE)head;
	p[1] = (BYTE)((cyl >> 2 & 0xC0) | sec);
	p[2] = (BYTE)cyl;
}

static UINT chs_heads(DWORD sz_drv)
{
	UINT n_hd = 8;
	while (n_hd < 255 && sz_drv / n_hd / N_SEC_TRACK > 1024) n_hd = (n_hd * 2 > 255) ? 255 : n_hd * 2;
	return n_hd;
}

// Writes an MBR with the partitions of plst (sizes; up to 100 they are
// percentages of the drive) starting at sector 63, each of type sys
static FRESULT create_partition(BYTE pdrv, const LBA_t plst[], BYTE sys, BYTE* buf)
{
	DWORD sz_drv;
	if (disk_ioctl(pdrv, GET_SECTOR_COUNT, &sz_drv) != RES_OK) return FR_DISK_ERR;
	UINT n_hd = chs_heads(sz_drv);
	memset(buf, 0, FF_SS);
	DWORD nxt = FF_FDISK_FIRST_SECTOR;
	for (UINT i = 0; i < 4 && nxt < sz_drv; i++) {
		QWORD sz = plst[i];
		if (sz <= 100) sz = (sz == 100) ? sz_drv : (QWORD)sz_drv / 100 * sz;
		if (nxt + sz > sz_drv) sz = sz_drv - nxt;
		if (sz == 0) break;
		BYTE* pte = buf + MBR_Table + i * SZ_PTE;
		st_dword(pte + PTE_StLba, nxt);
		st_dword(pte + PTE_SizLba, (DWORD)sz);
		pte[PTE_System] = sys;
		put_chs(pte + PTE_StHead, nxt, n_hd);
		put_chs(pte + PTE_EdHead, (DWORD)(nxt + sz - 1), n_hd);
		nxt += (DWORD)sz;
	}
	st_word(buf + BS_55AA, 0xAA55);
	if (disk_write(pdrv, buf, 0, 1) != RES_OK) return FR_DISK_ERR;
	return FR_OK;
}

FRESULT f_fdisk(BYTE pdrv, const LBA_t ptbl[], void* work)
{
	if (!ptbl) return FR_INVALID_PARAMETER;
	if (!work) return FR_NOT_ENOUGH_CORE;
	DSTATUS st = disk_initialize(pdrv);
	if (st & STA_NOINIT) return FR_NOT_READY;
	if (st & STA_PROTECT) return FR_WRITE_PROTECTED;
	// volumes on this drive see a new layout
	for (int v = 0; v < FF_VOLUMES; v++) {
		FATFS* fs = ff_volume_object(v);
		if (fs && VolToPart[v].pd == pdrv) fs->fs_type = 0;
	}
	FRESULT res = create_partition(pdrv, ptbl, 0x07, (BYTE*)work);
	if (res == FR_OK && disk_ioctl(pdrv, CTRL_SYNC, nullptr) != RES_OK) res = FR_DISK_ERR;
	return res;
}

//------------------------------------------------------------------------
// f_mkfs

namespace {

struct MkfsJob {
	BYTE pdrv;
	BYTE* buf;       // work area
	UINT buf_secs;   // its size in sectors
	LBA_t b_vol;     // first sector of the volume
	DWORD sz_vol;    // volume size in sectors
	DWORD sz_blk;    // data alignment in sectors
	DWORD sz_au;     // requested cluster size in sectors, 0 for the default
	UINT n_fat;
	UINT n_root;
	DWORD vsn;       // volume serial number
};

// Default cluster size by volume size (sectors per cluster): one sector,
// doubled at each volume size limit reached
template <size_t N>
static DWORD default_au(DWORD sz_vol, const DWORD (&limits)[N])
{
	DWORD au = 1;
	for (DWORD lim : limits) {
		if (sz_vol < lim) break;
		au <<= 1;
	}
	return au;
}

static const DWORD AU_LIMITS_FAT16[] = {4096, 16384, 65536, 262144, 1048576, 2097152}; // 2M..1G bytes
static const DWORD AU_LIMITS_FAT32[] = {131072, 262144, 524288, 1048576, 2097152, 4194304}; // 64M..2G bytes

static DWORD align_up(DWORD v, DWORD a) { return (v + a - 1) & ~(a - 1); }

// Data alignment in sectors from the drive's block size: a power of two up
// to 32768, else none
static DWORD mkfs_alignment(DWORD blk)
{
	return (blk == 0 || blk > 0x8000 || (blk & (blk - 1))) ? 1 : blk;
}

// Writes FAT entries in ascending order through a one-sector buffer
struct FatWriter {
	BYTE pdrv;
	BYTE* buf;  // one sector
	LBA_t base; // first sector of the FAT
	DWORD sect; // FAT sector held in buf
};

static FRESULT fat_writer_put(FatWriter* w, DWORD idx, DWORD val)
{
	DWORD s = idx / (FF_SS / 4);
	if (s != w->sect) {
		if (disk_write(w->pdrv, w->buf, w->base + w->sect, 1) != RES_OK) return FR_DISK_ERR;
		memset(w->buf, 0, FF_SS);
		w->sect = s;
	}
	st_dword(w->buf + idx * 4 % FF_SS, val);
	return FR_OK;
}

// Where an exFAT volume's parts go; FR_MKFS_ABORTED when they do not fit
struct ExfatLayout {
	DWORD au;       // cluster size in sectors
	LBA_t b_fat;    // first FAT sector
	DWORD sz_fat;   // FAT size in sectors
	LBA_t b_data;   // first data sector
	DWORD n_clst;   // clusters
	DWORD szb_bit, clu_bit;   // allocation bitmap: bytes, clusters
	DWORD clu_case; // up-case table clusters
	DWORD clu_root; // root folder clusters
};

static FRESULT exfat_layout(LBA_t b_vol, DWORD sz_vol, DWORD sz_au, DWORD sz_blk, DWORD szb_case, ExfatLayout* l)
{
	DWORD au = sz_au;
	if (au == 0) au = (sz_vol >= 0x4000000) ? 256 : (sz_vol >= 0x80000) ? 64 : 8;
	DWORD ss = FF_SS;
	l->au = au;
	l->b_fat = b_vol + 32;
	l->sz_fat = (DWORD)((((QWORD)sz_vol / au + 2) * 4 + ss - 1) / ss);
	l->b_data = align_up(l->b_fat + l->sz_fat, sz_blk);
	if (l->b_data - b_vol >= sz_vol / 2) return FR_MKFS_ABORTED;
	l->n_clst = (sz_vol - (l->b_data - b_vol)) / au;
	if (l->n_clst < 16 || l->n_clst > MAX_EXFAT) return FR_MKFS_ABORTED;
	DWORD cbytes = au * ss;
	l->szb_bit = (l->n_clst + 7) / 8;
	l->clu_bit = (l->szb_bit + cbytes - 1) / cbytes;
	l->clu_case = (szb_case + cbytes - 1) / cbytes;
	l->clu_root = 1;
	if (l->clu_bit + l->clu_case + l->clu_root >= l->n_clst) return FR_MKFS_ABORTED;
	return FR_OK;
}

static FRESULT mkfs_exfat(MkfsJob& j, BYTE* sys)
{
	DWORD ss = FF_SS;
	DWORD sum_case;
	DWORD szb_case = ff_upcase_table(nullptr, 0, 0, &sum_case);
	ExfatLayout l;
	FRESULT lres = exfat_layout(j.b_vol, j.sz_vol, j.sz_au, j.sz_blk, szb_case, &l);
	if (lres != FR_OK) return lres;
	DWORD au = l.au;
	LBA_t b_fat = l.b_fat;
	DWORD sz_fat = l.sz_fat;
	LBA_t b_data = l.b_data;
	DWORD n_clst = l.n_clst;
	DWORD szb_bit = l.szb_bit;
	DWORD clu_bit = l.clu_bit, clu_case = l.clu_case, clu_root = l.clu_root;
	DWORD used = clu_bit + clu_case + clu_root;
	DWORD cl_bit = 2, cl_case = cl_bit + clu_bit, cl_root = cl_case + clu_case;
	BYTE* buf = j.buf;
	FRESULT res;

	// FAT: two reserved entries, then the chains of bitmap, up-case table and root
	memset(buf, 0, (size_t)j.buf_secs * ss);
	res = fill_sectors(j.pdrv, buf, j.buf_secs, b_fat, sz_fat);
	if (res != FR_OK) return res;
	FatWriter fw = {j.pdrv, buf, b_fat, 0};
	memset(buf, 0, ss);
	res = fat_writer_put(&fw, 0, 0xFFFFFFF8);
	if (res == FR_OK) res = fat_writer_put(&fw, 1, 0xFFFFFFFF);
	const DWORD starts[3] = {cl_bit, cl_case, cl_root}, lens[3] = {clu_bit, clu_case, clu_root};
	for (UINT k = 0; k < 3 && res == FR_OK; k++) {
		for (DWORD i = 0; i < lens[k] && res == FR_OK; i++) {
			DWORD c = starts[k] + i;
			res = fat_writer_put(&fw, c, (i + 1 < lens[k]) ? c + 1 : 0xFFFFFFFF);
		}
	}
	if (res != FR_OK) return res;
	if (disk_write(j.pdrv, buf, b_fat + fw.sect, 1) != RES_OK) return FR_DISK_ERR;

	// allocation bitmap: the first `used` clusters are taken
	LBA_t s_bit = b_data + (LBA_t)(cl_bit - 2) * au;
	for (DWORD s = 0; s < clu_bit * au; s++) {
		memset(buf, 0, ss);
		for (DWORD b = 0; b < ss; b++) {
			DWORD first = (s * ss + b) * 8;
			if (first + 8 <= used) buf[b] = 0xFF;
			else if (first < used) buf[b] = (BYTE)((1u << (used - first)) - 1);
			else break;
		}
		if (disk_write(j.pdrv, buf, s_bit + s, 1) != RES_OK) return FR_DISK_ERR;
	}
	// up-case table
	LBA_t s_case = b_data + (LBA_t)(cl_case - 2) * au;
	for (DWORD s = 0; s < clu_case * au; s++) {
		memset(buf, 0, ss);
		if (s * ss < szb_case) ff_upcase_table(buf, s * ss, ss, nullptr);
		if (disk_write(j.pdrv, buf, s_case + s, 1) != RES_OK) return FR_DISK_ERR;
	}
	// root directory: empty label, bitmap and up-case table entries
	LBA_t s_root = b_data + (LBA_t)(cl_root - 2) * au;
	memset(buf, 0, (size_t)j.buf_secs * ss);
	res = fill_sectors(j.pdrv, buf, j.buf_secs, s_root, au);
	if (res != FR_OK) return res;
	buf[0] = ET_VLABEL;
	buf[SZDIRE] = ET_BITMAP;
	st_dword(buf + SZDIRE + 20, cl_bit);
	st_qword(buf + SZDIRE + 24, szb_bit);
	buf[2 * SZDIRE] = ET_UPCASE;
	st_dword(buf + 2 * SZDIRE + 4, sum_case);
	st_dword(buf + 2 * SZDIRE + 20, cl_case);
	st_qword(buf + 2 * SZDIRE + 24, szb_case);
	if (disk_write(j.pdrv, buf, s_root, 1) != RES_OK) return FR_DISK_ERR;

	// boot region, main and backup: boot sector, 8 extended boot sectors,
	// OEM parameters, reserved, checksum
	for (UINT copy = 0; copy < 2; copy++) {
		LBA_t base = j.b_vol + copy * 12;
		DWORD sum = 0;
		for (UINT i = 0; i < 11; i++) {
			memset(buf, 0, ss);
			if (i == 0) {
				memcpy(buf + BS_JmpBoot, "\xEB\x76\x90" "EXFAT   ", 11);
				st_qword(buf + BPB_VolOfsEx, j.b_vol);
				st_qword(buf + BPB_TotSecEx, j.sz_vol);
				st_dword(buf + BPB_FatOfsEx, (DWORD)(b_fat - j.b_vol));
				st_dword(buf + BPB_FatSzEx, sz_fat);
				st_dword(buf + BPB_DataOfsEx, (DWORD)(b_data - j.b_vol));
				st_dword(buf + BPB_NumClusEx, n_clst);
				st_dword(buf + BPB_RootClusEx, cl_root);
				st_dword(buf + BPB_VolIDEx, j.vsn);
				st_word(buf + BPB_FSVerEx, 0x100);
				buf[BPB_BytsPerSecEx] = 9;
				BYTE shift = 0;
				while ((1u << shift) < au) shift++;
				buf[BPB_SecPerClusEx] = shift;
				buf[BPB_NumFATsEx] = 1;
				buf[BPB_DrvNumEx] = 0x80;
				buf[BPB_PercInUseEx] = (BYTE)((QWORD)used * 100 / n_clst);
				st_word(buf + BS_55AA, 0xAA55);
			} else if (i <= 8) {
				st_word(buf + BS_55AA, 0xAA55); // extended boot signature 0xAA550000
			}
			sum = ff_exfat_boot_sum(buf, i, sum);
			if (disk_write(j.pdrv, buf, base + i, 1) != RES_OK) return FR_DISK_ERR;
		}
		for (UINT i = 0; i < ss; i += 4) st_dword(buf + i, sum);
		if (disk_write(j.pdrv, buf, base + 11, 1) != RES_OK) return FR_DISK_ERR;
	}
	// the rest of the reserved area up to the FAT
	memset(buf, 0, (size_t)j.buf_secs * ss);
	res = fill_sectors(j.pdrv, buf, j.buf_secs, j.b_vol + 24, (DWORD)(b_fat - j.b_vol - 24));
	if (res != FR_OK) return res;
	*sys = 0x07;
	return FR_OK;
}

static FRESULT mkfs_fat(MkfsJob& j, BYTE fsty, BYTE fmt_opt, BYTE* sys)
{
	const DWORD ss = FF_SS;
	DWORD sz_au = j.sz_au;
	DWORD pau, n_clst, sz_fat, sz_rsv, sz_dir;
	LBA_t b_fat, b_data;
	// settle type and cluster size: the defaults, adjusted until the cluster
	// count fits the type
	for (;;) {
		if (fsty == FS_FAT32) {
			pau = sz_au ? sz_au : default_au(j.sz_vol, AU_LIMITS_FAT32);
			n_clst = j.sz_vol / pau;
			sz_fat = (n_clst * 4 + 8 + ss - 1) / ss;
			sz_rsv = 32;
			sz_dir = 0;
			if (n_clst <= MAX_FAT16 || n_clst > MAX_FAT32) return FR_MKFS_ABORTED;
		} else {
			pau = sz_au ? sz_au : default_au(j.sz_vol, AU_LIMITS_FAT16);
			n_clst = j.sz_vol / pau;
			DWORD bytes;
			if (n_clst > MAX_FAT12) {
				fsty = FS_FAT16;
				bytes = n_clst * 2 + 4;
			} else {
				fsty = FS_FAT12;
				bytes = (n_clst * 3 + 1) / 2 + 3;
			}
			sz_fat = (bytes + ss - 1) / ss;
			sz_rsv = 1;
			sz_dir = j.n_root * SZDIRE / ss;
		}
		b_fat = j.b_vol + sz_rsv;
		b_data = b_fat + sz_fat * j.n_fat + sz_dir;
		// align the data area: FAT32 moves the FAT, FAT12/16 grow it
		DWORD gap = align_up(b_data, j.sz_blk) - b_data;
		if (fsty == FS_FAT32) {
			sz_rsv += gap;
			b_fat += gap;
		} else {
			if (gap % j.n_fat) { gap--; sz_rsv++; b_fat++; }
			sz_fat += gap / j.n_fat;
		}
		b_data = b_fat + sz_fat * j.n_fat + sz_dir;
		if (j.sz_vol < b_data + pau * 16 - j.b_vol) return FR_MKFS_ABORTED;
		n_clst = (j.sz_vol - sz_rsv - sz_fat * j.n_fat - sz_dir) / pau;
		if (fsty == FS_FAT32 && n_clst <= MAX_FAT16) {
			if (j.sz_au == 0 && pau > 1) { sz_au = pau / 2; continue; }
			return FR_MKFS_ABORTED;
		}
		if (fsty == FS_FAT16 && n_clst > MAX_FAT16) {
			if (j.sz_au == 0 && pau * 2 <= 64) { sz_au = pau * 2; continue; }
			if (fmt_opt & FM_FAT32) { fsty = FS_FAT32; sz_au = j.sz_au; continue; }
			if (j.sz_au == 0 && pau * 2 <= 128) { sz_au = pau * 2; continue; }
			return FR_MKFS_ABORTED;
		}
		if (fsty == FS_FAT16 && n_clst <= MAX_FAT12) {
			if (j.sz_au == 0 && pau * 2 <= 128) { sz_au = pau * 2; continue; }
			return FR_MKFS_ABORTED;
		}
		if (fsty == FS_FAT12 && n_clst > MAX_FAT12) return FR_MKFS_ABORTED;
		break;
	}
	BYTE* buf = j.buf;
	// boot sector
	memset(buf, 0, ss);
	memcpy(buf + BS_JmpBoot, "\xEB\xFE\x90" "MSDOS5.0", 11);
	st_word(buf + BPB_BytsPerSec, (WORD)ss);
	buf[BPB_SecPerClus] = (BYTE)pau;
	st_word(buf + BPB_RsvdSecCnt, (WORD)sz_rsv);
	buf[BPB_NumFATs] = (BYTE)j.n_fat;
	st_word(buf + BPB_RootEntCnt, (WORD)(fsty == FS_FAT32 ? 0 : j.n_root));
	if (j.sz_vol < 0x10000) st_word(buf + BPB_TotSec16, (WORD)j.sz_vol);
	else st_dword(buf + BPB_TotSec32, j.sz_vol);
	buf[BPB_Media] = 0xF8;
	st_word(buf + BPB_SecPerTrk, N_SEC_TRACK);
	st_word(buf + BPB_NumHeads, 255);
	st_dword(buf + BPB_HiddSec, j.b_vol);
	if (fsty == FS_FAT32) {
		st_dword(buf + BPB_FATSz32, sz_fat);
		st_dword(buf + BPB_RootClus32, 2);
		st_word(buf + BPB_FSInfo32, 1);
		st_word(buf + BPB_BkBootSec32, 6);
		buf[BS_DrvNum32] = 0x80;
		buf[BS_BootSig32] = 0x29;
		st_dword(buf + BS_VolID32, j.vsn);
		memcpy(buf + BS_VolLab32, "NO NAME    " "FAT32   ", 19);
	} else {
		st_word(buf + BPB_FATSz16, (WORD)sz_fat);
		buf[BS_DrvNum] = 0x80;
		buf[BS_BootSig] = 0x29;
		st_dword(buf + BS_VolID, j.vsn);
		memcpy(buf + BS_VolLab, fsty == FS_FAT12 ? "NO NAME    " "FAT12   " : "NO NAME    " "FAT16   ", 19);
	}
	st_word(buf + BS_55AA, 0xAA55);
	if (disk_write(j.pdrv, buf, j.b_vol, 1) != RES_OK) return FR_DISK_ERR;
	if (fsty == FS_FAT32) {
		if (disk_write(j.pdrv, buf, j.b_vol + 6, 1) != RES_OK) return FR_DISK_ERR;
		memset(buf, 0, ss);
		st_dword(buf + FSI_LeadSig, 0x41615252);
		st_dword(buf + FSI_StrucSig, 0x61417272);
		st_dword(buf + FSI_Free_Count, n_clst - 1);
		st_dword(buf + FSI_Nxt_Free, 2);
		st_dword(buf + FSI_TrailSig, 0xAA550000);
		if (disk_write(j.pdrv, buf, j.b_vol + 7, 1) != RES_OK) return FR_DISK_ERR;
		if (disk_write(j.pdrv, buf, j.b_vol + 1, 1) != RES_OK) return FR_DISK_ERR;
	}
	// the FATs: media and reserved entries (and the root's end mark on FAT32)
	memset(buf, 0, (size_t)j.buf_secs * ss);
	for (UINT i = 0; i < j.n_fat; i++) {
		LBA_t s = b_fat + (LBA_t)sz_fat * i;
		FRESULT res = fill_sectors(j.pdrv, buf, j.buf_secs, s + 1, sz_fat - 1);
		if (res != FR_OK) return res;
		if (fsty == FS_FAT32) {
			st_dword(buf + 0, 0x0FFFFFF8);
			st_dword(buf + 4, 0x0FFFFFFF);
			st_dword(buf + 8, 0x0FFFFFFF);
		} else {
			st_dword(buf + 0, fsty == FS_FAT12 ? 0x00FFFFF8 : 0xFFFFFFF8);
		}
		if (disk_write(j.pdrv, buf, s, 1) != RES_OK) return FR_DISK_ERR;
		memset(buf, 0, ss);
	}
	// root directory
	FRESULT res = fill_sectors(j.pdrv, buf, j.buf_secs, b_fat + (LBA_t)sz_fat * j.n_fat, fsty == FS_FAT32 ? pau : sz_dir);
	if (res != FR_OK) return res;
	if (fsty == FS_FAT32) *sys = 0x0C;
	else if (fsty == FS_FAT12) *sys = 0x01;
	else *sys = (j.sz_vol < 0x10000) ? 0x04 : 0x06;
	return FR_OK;
}

} // namespace

FRESULT f_mkfs(const TCHAR* path, const MKFS_PARM* opt, void* work, UINT len)
{
	static const MKFS_PARM defaults = {FM_ANY, 0, 0, 0, 0};
	const TCHAR* p = path;
	int vol = ff_path_volume(&p);
	if (vol < 0) return FR_INVALID_DRIVE;
	FATFS* mounted = ff_volume_object(vol);
	if (mounted) mounted->fs_type = 0;
	if (!opt) opt = &defaults;
	if (!work || len < FF_SS) return FR_NOT_ENOUGH_CORE;
	MkfsJob j = {};
	j.pdrv = VolToPart[vol].pd;
	UINT ipart = VolToPart[vol].pt;
	j.buf = (BYTE*)work;
	j.buf_secs = len / FF_SS;
	DSTATUS st = disk_initialize(j.pdrv);
	if (st & STA_NOINIT) return FR_NOT_READY;
	if (st & STA_PROTECT) return FR_WRITE_PROTECTED;
	DWORD blk = opt->align;
	if (blk == 0 && disk_ioctl(j.pdrv, GET_BLOCK_SIZE, &blk) != RES_OK) blk = 1;
	j.sz_blk = mkfs_alignment(blk);
	j.n_fat = (opt->n_fat >= 1 && opt->n_fat <= 2) ? opt->n_fat : 1;
	j.n_root = (opt->n_root >= 1 && opt->n_root <= 32768 && opt->n_root % (FF_SS / SZDIRE) == 0) ? opt->n_root : 512;
	DWORD au = opt->au_size;
	if (au > 0x1000000 || (au & (au - 1))) return FR_INVALID_PARAMETER;
	j.sz_au = au / FF_SS;
	if (au != 0 && j.sz_au == 0) j.sz_au = 1;
	BYTE fmt = opt->fmt & (FM_ANY | FM_SFD);
	if (!(fmt & FM_ANY)) return FR_INVALID_PARAMETER;

	// where the volume goes
	if (ipart != 0) { // an existing partition of the MBR
		if (disk_read(j.pdrv, j.buf, 0, 1) != RES_OK) return FR_DISK_ERR;
		if (ld_word(j.buf + BS_55AA) != 0xAA55 || ipart > 4) return FR_MKFS_ABORTED;
		const BYTE* pte = j.buf + MBR_Table + (ipart - 1) * SZ_PTE;
		if (pte[PTE_System] == 0) return FR_MKFS_ABORTED;
		j.b_vol = ld_dword(pte + PTE_StLba);
		j.sz_vol = ld_dword(pte + PTE_SizLba);
	} else {
		DWORD sz_drv;
		if (disk_ioctl(j.pdrv, GET_SECTOR_COUNT, &sz_drv) != RES_OK) return FR_DISK_ERR;
		j.b_vol = (fmt & FM_SFD) ? 0 : N_SEC_TRACK;
		if (sz_drv < j.b_vol) return FR_MKFS_ABORTED;
		j.sz_vol = sz_drv - j.b_vol;
	}
	if (j.sz_vol < 128) return FR_MKFS_ABORTED;
	j.vsn = get_fattime() + (DWORD)j.sz_vol * 0x9E3779B1u;

	// file system type
	BYTE fsty;
	if ((fmt & FM_EXFAT) && ((fmt & FM_ANY) == FM_EXFAT || j.sz_vol >= 0x4000000 || j.sz_au > 128)) {
		fsty = FS_EXFAT;
	} else {
		if (j.sz_au > 128) return FR_INVALID_PARAMETER; // too large for FAT
		if ((fmt & FM_FAT32) && !(fmt & FM_FAT)) fsty = FS_FAT32;
		else if (fmt & FM_FAT) fsty = FS_FAT16;
		else return FR_INVALID_PARAMETER;
	}
	BYTE sys = 0;
	FRESULT res = (fsty == FS_EXFAT) ? mkfs_exfat(j, &sys) : mkfs_fat(j, fsty, fmt, &sys);
	if (res != FR_OK) return res;

	// partition table
	if (ipart != 0) {
		if (disk_read(j.pdrv, j.buf, 0, 1) != RES_OK) return FR_DISK_ERR;
		j.buf[MBR_Table + (ipart - 1) * SZ_PTE + PTE_System] = sys;
		if (disk_write(j.pdrv, j.buf, 0, 1) != RES_OK) return FR_DISK_ERR;
	} else if (!(fmt & FM_SFD)) {
		const LBA_t one[4] = {100, 0, 0, 0};
		res = create_partition(j.pdrv, one, sys, j.buf);
		if (res != FR_OK) return res;
	}
	if (disk_ioctl(j.pdrv, CTRL_SYNC, nullptr) != RES_OK) return FR_DISK_ERR;
	return FR_OK;
}

//------------------------------------------------------------------------
// Our extension: the smallest exFAT volume f_mkfs makes

DWORD ff_mkfs_exfat_min(LBA_t b_vol, DWORD block_size)
{
	DWORD sum_case;
	DWORD szb_case = ff_upcase_table(nullptr, 0, 0, &sum_case);
	DWORD blk = mkfs_alignment(block_size);
	ExfatLayout l;
	// the layout always fits long before the default cluster size grows
	for (DWORD sz = 128; sz < 0x80000; sz++) {
		if (exfat_layout(b_vol, sz, 0, blk, szb_case, &l) == FR_OK) return sz;
	}
	return 0x80000;
}
