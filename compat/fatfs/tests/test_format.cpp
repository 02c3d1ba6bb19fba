// Unit tests of formatting, partitioning, mounting, the driver-link glue and
// the library's answers on damaged volumes, over the in-memory disk.
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ram_disk.h"

namespace {

FRESULT mkfs(const char* path, BYTE fmt, DWORD au = 0)
{
	// The three zero fields of MKFS_PARM ask the library for its defaults, and a zero au lets it
	// choose the cluster size. The 512-byte work area is one sector, which is the least f_mkfs
	// accepts.
	MKFS_PARM opt = {fmt, 0, 0, 0, au};
	BYTE work[512];
	return f_mkfs(path, &opt, work, sizeof work);
}

// f_close runs even when the write fails. The write error is reported first, and otherwise the
// close result, so an error while flushing at close still reaches the caller.
FRESULT put(const std::string& path, const std::string& data)
{
	FIL f;
	FRESULT res = f_open(&f, path.c_str(), FA_WRITE | FA_CREATE_ALWAYS);
	if (res != FR_OK) return res;
	UINT bw = 0;
	res = f_write(&f, data.data(), (UINT)data.size(), &bw);
	FRESULT cr = f_close(&f);
	return res != FR_OK ? res : cr;
}

// The file is read in a single f_read of up to 64 KiB (1 << 16), and out is then cut to the count
// read, so longer files come back truncated. On an open failure out is left unchanged, and the
// close result is ignored.
FRESULT read_all(const std::string& path, std::string* out)
{
	FIL f;
	FRESULT res = f_open(&f, path.c_str(), FA_READ);
	if (res != FR_OK) return res;
	out->assign(1 << 16, '\0');
	UINT br = 0;
	res = f_read(&f, out->data(), (UINT)out->size(), &br);
	out->resize(br);
	f_close(&f);
	return res;
}

void st32(uint8_t* p, uint32_t v) { p[0] = (uint8_t)v; p[1] = (uint8_t)(v >> 8); p[2] = (uint8_t)(v >> 16); p[3] = (uint8_t)(v >> 24); }

// The top byte is cast to uint32_t before the shift by 24, so a byte of 0x80 or more cannot shift
// into the sign bit of int.
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

// TearDown unmounts both volumes and puts VolToPart back to drive 0, partitions 1 and 2. Tests set
// entries to {0, 0} (whole drive or automatic choice), and the next test must not inherit that.
class FormatTest : public testing::Test {
protected:
	FATFS fs0_, fs1_;
	void TearDown() override
	{
		f_mount(nullptr, "0:", 0);
		f_mount(nullptr, "1:", 0);
		VolToPart[0] = {0, 1};
		VolToPart[1] = {0, 2};
	}
};

//------------------------------------------------------------------------
// f_mkfs: type and cluster size from the volume size and the options

TEST_F(FormatTest, MkfsChoosesTypeAndClusterSize)
{
	// csize is counted in sectors, not bytes. For example, the "2 MiB any" row is 4096 sectors of
	// 512 bytes and expects FAT12 with 2-sector (1 KiB) clusters.
	struct Case {
		const char* what;
		uint32_t sectors;
		BYTE fmt;
		DWORD au; // bytes
		FRESULT res;
		BYTE fs_type;
		WORD csize;
	};
	const Case cases[] = {
		{"2 MiB any", 4096, FM_ANY, 0, FR_OK, FS_FAT12, 2},
		{"32 MiB any", 65536, FM_ANY, 0, FR_OK, FS_FAT16, 8},
		{"512 MiB any", 1048576, FM_ANY, 0, FR_OK, FS_FAT16, 32},
		{"2 GiB any", 4194304, FM_ANY, 0, FR_OK, FS_FAT32, 64},
		{"32 GiB less a sector, any", 67108863, FM_ANY, 0, FR_OK, FS_FAT32, 64},
		{"32 GiB any", 67108864, FM_ANY, 0, FR_OK, FS_EXFAT, 256},
		{"16 MiB exFAT", 32768, FM_EXFAT, 0, FR_OK, FS_EXFAT, 8},
		{"256 MiB exFAT", 524288, FM_EXFAT, 0, FR_OK, FS_EXFAT, 64},
		{"64 MiB FAT32", 131072, FM_FAT32, 0, FR_OK, FS_FAT32, 1},
		{"16 MiB FAT32 too small", 32768, FM_FAT32, 0, FR_MKFS_ABORTED, 0, 0},
		{"32 MiB FAT 4 KiB clusters", 65536, FM_FAT, 4096, FR_OK, FS_FAT16, 8},
		{"FAT with 128 KiB clusters", 131072, FM_FAT, 131072, FR_INVALID_PARAMETER, 0, 0},
		{"any with 128 KiB clusters", 131072, FM_ANY, 131072, FR_OK, FS_EXFAT, 256},
		{"cluster not a power of two", 131072, FM_ANY, 3000, FR_INVALID_PARAMETER, 0, 0},
		{"no type", 131072, 0, 0, FR_INVALID_PARAMETER, 0, 0},
		{"tiny", 100, FM_ANY, 0, FR_MKFS_ABORTED, 0, 0},
	};
	// VolToPart {0, 0} together with FM_SFD formats the whole drive with no partition table. Rows
	// that expect failure skip the mount. The volume is unmounted before fsck_complaints so the
	// checker reads the image after every write has been flushed.
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		ram_disk_reset(c.sectors);
		VolToPart[0] = {0, 0};
		ASSERT_EQ(mkfs("0:", c.fmt | FM_SFD, c.au), c.res);
		if (c.res != FR_OK) continue;
		ASSERT_EQ(f_mount(&fs0_, "0:", 1), FR_OK);
		EXPECT_EQ(fs0_.fs_type, c.fs_type);
		EXPECT_EQ(fs0_.csize, c.csize);
		f_mount(nullptr, "0:", 0);
		EXPECT_EQ(fsck_complaints(c.fs_type == FS_EXFAT), "");
	}
	// A null work area, and one shorter than a sector, both give FR_NOT_ENOUGH_CORE. Drive 5 is
	// outside the configured volumes, which gives FR_INVALID_DRIVE.
	BYTE work[512];
	EXPECT_EQ(f_mkfs("0:", nullptr, nullptr, 512), FR_NOT_ENOUGH_CORE);
	EXPECT_EQ(f_mkfs("0:", nullptr, work, 100), FR_NOT_ENOUGH_CORE);
	EXPECT_EQ(f_mkfs("5:", nullptr, work, sizeof work), FR_INVALID_DRIVE);
}

// Each format runs on 262144 sectors (128 MiB). Under FM_SFD the volume starts at sector 0, so
// database is both an absolute and a relative sector number, and it must fall on a 128-sector
// boundary.
TEST_F(FormatTest, MkfsAlignsDataToTheEraseBlock)
{
	for (BYTE fmt : {FM_FAT, FM_FAT32, FM_EXFAT}) {
		ram_disk_reset(262144);
		ram_disk().block_size = 128; // 64 KiB erase blocks
		VolToPart[0] = {0, 0};
		ASSERT_EQ(mkfs("0:", fmt | FM_SFD), FR_OK);
		ASSERT_EQ(f_mount(&fs0_, "0:", 1), FR_OK);
		EXPECT_EQ(fs0_.database % 128, 0u) << (int)fmt;
		f_mount(nullptr, "0:", 0);
		EXPECT_EQ(fsck_complaints(fmt == FM_EXFAT), "");
	}
}

//------------------------------------------------------------------------
// f_fdisk and the volume-to-partition table

TEST_F(FormatTest, FdiskWritesTheMbrTable)
{
	// Each row gives a plist as passed to f_fdisk and the expected start and size of all four MBR
	// entries. Values up to 100 act as percentages, larger ones as sector counts. Worked example:
	// 2097152 / 100 = 20971, so 50% is 1048550 and 25% is 524275. The last 25% takes what remains:
	// 2097152 - 63 - 1048550 - 524275 = 524264.
	struct Case {
		const char* what;
		LBA_t plist[4];
		uint32_t start[4], size[4];
	};
	const uint32_t total = 2097152; // 1 GiB
	const Case cases[] = {
		{"sectors, second clipped to the disk", {524288, total - 524288, 0, 0},
		 {63, 63 + 524288, 0, 0}, {524288, total - 63 - 524288, 0, 0}},
		{"percentages", {50, 25, 25, 0},
		 // a percentage is whole hundredths of the drive: total / 100 * n
		 {63, 63 + 1048550, 63 + 1048550 + 524275, 0}, {1048550, 524275, total - 63 - 1048550 - 524275, 0}},
		{"whole disk", {100, 0, 0, 0}, {63, 0, 0, 0}, {total - 63, 0, 0, 0}},
		{"list ends at a zero", {1000, 0, 5000, 0}, {63, 0, 0, 0}, {1000, 0, 0, 0}},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		ram_disk_reset(total);
		BYTE work[512];
		ASSERT_EQ(f_fdisk(0, c.plist, work), FR_OK);
		Sector mbr = ram_disk().read(0);
		EXPECT_EQ(mbr[510], 0x55);
		EXPECT_EQ(mbr[511], 0xAA);
		// Each 16-byte entry starts at offset 446. Bytes 8 and 12 hold the start LBA and the size,
		// byte 4 the type, and byte 0 the boot flag. Used entries get type 0x07 and none is marked
		// active.
		for (int i = 0; i < 4; i++) {
			const uint8_t* pte = mbr.data() + 446 + 16 * i;
			EXPECT_EQ(le32(pte + 8), c.start[i]) << i;
			EXPECT_EQ(le32(pte + 12), c.size[i]) << i;
			EXPECT_EQ(pte[4], c.size[i] ? 0x07 : 0x00) << i;
			EXPECT_EQ(pte[0], 0x00) << i;
		}
	}
	// These two calls check the error results: no work area gives FR_NOT_ENOUGH_CORE, and physical
	// drive 3 answers FR_NOT_READY.
	BYTE work[512];
	const LBA_t plist[4] = {100, 0, 0, 0};
	EXPECT_EQ(f_fdisk(0, plist, nullptr), FR_NOT_ENOUGH_CORE);
	EXPECT_EQ(f_fdisk(3, plist, work), FR_NOT_READY);
}

// The default VolToPart maps volume 0 to partition 1 and volume 1 to partition 2. Without FM_SFD,
// f_mkfs formats only the mapped partition and rewrites its type byte in the MBR. In the sectors
// case the second partition is clipped, because the first partition begins at 63.
TEST_F(FormatTest, CardWithTwoPartitionsCarriesTwoVolumes)
{
	const uint32_t total = 2097152;
	ram_disk_reset(total);
	BYTE work[512];
	const LBA_t plist[4] = {524288, total - 524288, 0, 0};
	ASSERT_EQ(f_fdisk(0, plist, work), FR_OK);
	ASSERT_EQ(mkfs("0:/", FM_EXFAT), FR_OK);
	ASSERT_EQ(mkfs("1:/", FM_ANY), FR_OK);
	Sector mbr = ram_disk().read(0);
	EXPECT_EQ(mbr[446 + 4], 0x07);      // exFAT
	EXPECT_EQ(mbr[446 + 16 + 4], 0x06); // FAT16 on 768 MiB
	ASSERT_EQ(f_mount(&fs0_, "0:/", 1), FR_OK);
	ASSERT_EQ(f_mount(&fs1_, "1:/", 1), FR_OK);
	EXPECT_EQ(fs0_.fs_type, FS_EXFAT);
	EXPECT_EQ(fs1_.fs_type, FS_FAT16);
	EXPECT_EQ(fs0_.volbase, 63u);
	EXPECT_EQ(fs1_.volbase, 63u + 524288);
	EXPECT_LT((uint64_t)(fs0_.n_fatent - 2) * fs0_.csize * 512, 0x20100000ull);
	ASSERT_EQ(put("0:/bkp.txt", "backup"), FR_OK);
	ASSERT_EQ(put("1:/ext.txt", "external"), FR_OK);
	// The label carries the drive prefix "1:", so only volume 1 is changed. Both files still read
	// back afterwards.
	ASSERT_EQ(f_setlabel("1:Tarvelo SD"), FR_OK);
	std::string got;
	ASSERT_EQ(read_all("0:/bkp.txt", &got), FR_OK);
	EXPECT_EQ(got, "backup");
	ASSERT_EQ(read_all("1:/ext.txt", &got), FR_OK);
	EXPECT_EQ(got, "external");
	EXPECT_EQ(read_all("0:/ext.txt", &got), FR_NO_FILE);
	f_mount(nullptr, "0:", 0);
	f_mount(nullptr, "1:", 0);
	// fsck_complaints is given each partition's base and size, so the two volumes are checked
	// separately.
	EXPECT_EQ(fsck_complaints(true, 63, 524288), "");
	EXPECT_EQ(fsck_complaints(false, 63 + 524288, total - 63 - 524288), "");
	// automatic partition choice finds the first FAT partition
	VolToPart[0] = {0, 0};
	ASSERT_EQ(f_mount(&fs0_, "0:", 1), FR_OK);
	EXPECT_EQ(fs0_.volbase, 63u);
	// a partition that is not there
	VolToPart[1] = {0, 3};
	EXPECT_EQ(f_mount(&fs1_, "1:", 1), FR_NO_FILESYSTEM);
}

// The smallest exFAT volume is exact for a second partition behind a 256 MiB
// first one, as the storage service lays a card out: that many sectors
// format, one less does not.
TEST_F(FormatTest, ExfatMinimumIsExact)
{
	// The second partition starts at FF_FDISK_FIRST_SECTOR plus the first partition's size.
	// f_fdisk clips the requested size total - first to total - start = min - less, which is
	// exactly the minimum, or one sector under it. The block sizes include 3, which is not a power
	// of two, and 0x8000.
	const LBA_t first = 524288;
	const LBA_t start = FF_FDISK_FIRST_SECTOR + first;
	for (DWORD blk : {1u, 8u, 512u, 0x8000u, 3u}) {
		DWORD min = ff_mkfs_exfat_min(start, blk);
		EXPECT_GT(min, 128u);
		for (DWORD less : {0u, 1u}) {
			SCOPED_TRACE(std::to_string(blk) + " " + std::to_string(less));
			LBA_t total = start + min - less;
			ram_disk_reset((uint32_t)total);
			ram_disk().block_size = blk;
			LBA_t plist[4] = {first, total - first, 0, 0};
			BYTE work[512];
			ASSERT_EQ(f_fdisk(0, plist, work), FR_OK);
			// Volume 1 is partition 2 by the default mapping restored in TearDown.
			EXPECT_EQ(mkfs("1:", FM_EXFAT), less ? FR_MKFS_ABORTED : FR_OK);
		}
	}
	// a coarser alignment can only cost room
	EXPECT_LE(ff_mkfs_exfat_min(start, 1), ff_mkfs_exfat_min(start, 0x8000));
}

// With VolToPart {0, 0} and no FM_SFD, f_mkfs writes its own MBR holding one partition at sector
// 63, typed 0x0C for FAT32. The mount then finds that partition by automatic choice.
TEST_F(FormatTest, MkfsWithoutSfdMakesItsOwnPartition)
{
	ram_disk_reset(131072);
	VolToPart[0] = {0, 0};
	ASSERT_EQ(mkfs("0:", FM_FAT32), FR_OK);
	Sector mbr = ram_disk().read(0);
	EXPECT_EQ(mbr[446 + 4], 0x0C);
	EXPECT_EQ(le32(mbr.data() + 446 + 8), 63u);
	ASSERT_EQ(f_mount(&fs0_, "0:", 1), FR_OK);
	EXPECT_EQ(fs0_.volbase, 63u);
	EXPECT_EQ(fs0_.fs_type, FS_FAT32);
}

//------------------------------------------------------------------------
// Mounting and the driver links

TEST_F(FormatTest, MountResults)
{
	// The drive is blank at first. The lazy mount succeeds and the first access reports
	// FR_NO_FILESYSTEM. After formatting, fail_io makes a forced mount fail with FR_DISK_ERR. The
	// f_stat of the root gives FR_INVALID_NAME, and volume 1 gives FR_NOT_ENABLED because nothing
	// is mounted there.
	ram_disk_reset(65536);
	VolToPart[0] = {0, 0};
	EXPECT_EQ(f_mount(&fs0_, "0:", 0), FR_OK); // lazy: nothing checked yet
	FILINFO fno;
	EXPECT_EQ(f_stat("0:/x", &fno), FR_NO_FILESYSTEM);
	EXPECT_EQ(f_mount(&fs0_, "0:", 1), FR_NO_FILESYSTEM);
	EXPECT_EQ(f_mount(&fs0_, "7:", 1), FR_INVALID_DRIVE);
	ASSERT_EQ(mkfs("0:", FM_FAT | FM_SFD), FR_OK);
	EXPECT_EQ(f_mount(&fs0_, "0:", 1), FR_OK);
	ram_disk().fail_io = true;
	EXPECT_EQ(f_mount(&fs0_, "0:", 1), FR_DISK_ERR);
	ram_disk().fail_io = false;
	EXPECT_EQ(f_mount(&fs0_, "", 1), FR_OK); // no drive: volume 0
	EXPECT_EQ(f_stat("/", &fno), FR_INVALID_NAME);
	EXPECT_EQ(f_stat("1:/", &fno), FR_NOT_ENABLED);
}

// Both status and init record the unit they were called with in last_lun, a static member, so the
// test can check which unit a dispatch passed. Both report STA_PROTECT. Reads and writes fail, and
// ioctl rejects its parameters.
struct LunProbe {
	static BYTE last_lun;
	static DSTATUS status(BYTE lun) { last_lun = lun; return STA_PROTECT; }
	static DSTATUS init(BYTE lun) { last_lun = lun; return STA_PROTECT; }
	static DRESULT read(BYTE, BYTE*, LBA_t, UINT) { return RES_ERROR; }
	static DRESULT write(BYTE, const BYTE*, LBA_t, UINT) { return RES_ERROR; }
	static DRESULT ioctl(BYTE, BYTE, void*) { return RES_PARERR; }
};
BYTE LunProbe::last_lun;

// Only two links fit here. A third FATFS_LinkDriverEx returns 1, leaves path untouched and leaves
// the count at 2. Unlinking "1:/" returns 0 once and 1 the second time, after which disk_status(1)
// reports STA_NOINIT. Relinking then fills the freed slot 1, writes "1:/" into path, and
// dispatches to the probe with unit 5.
TEST_F(FormatTest, DriverLinksNumberVolumesAndDispatchWithTheirUnit)
{
	ram_disk_reset(64); // makes the two RAM disk links
	static const Diskio_drvTypeDef probe = {LunProbe::init, LunProbe::status, LunProbe::read, LunProbe::write,
	                                        LunProbe::ioctl};
	EXPECT_STREQ(ram_disk_path(0), "0:/");
	EXPECT_STREQ(ram_disk_path(1), "1:/");
	EXPECT_EQ(FATFS_GetAttachedDriversNbr(), 2);
	char path[4] = {'x', 'x', 'x', 0};
	EXPECT_EQ(FATFS_LinkDriverEx(&probe, path, 5), 1); // a third link
	EXPECT_STREQ(path, "xxx");
	EXPECT_EQ(FATFS_GetAttachedDriversNbr(), 2);

	char one[4] = "1:/";
	ASSERT_EQ(FATFS_UnLinkDriver(one), 0);
	EXPECT_EQ(FATFS_GetAttachedDriversNbr(), 1);
	EXPECT_EQ(FATFS_UnLinkDriver(one), 1);
	EXPECT_EQ(disk_status(1), STA_NOINIT);
	ASSERT_EQ(FATFS_LinkDriverEx(&probe, path, 5), 0);
	EXPECT_STREQ(path, "1:/");
	EXPECT_EQ(disk_status(1), STA_PROTECT);
	EXPECT_EQ(LunProbe::last_lun, 5);
	// a write-protected drive mounts for reading only
	VolToPart[1] = {1, 0};
	EXPECT_EQ(f_mkfs("1:", nullptr, path, 512), FR_WRITE_PROTECTED);
	// back to the RAM disk
	ASSERT_EQ(FATFS_UnLinkDriver(one), 0);
	ASSERT_EQ(FATFS_LinkDriverEx(ram_disk_driver(), path, 1), 0);
	EXPECT_STREQ(path, "1:/");
}

//------------------------------------------------------------------------
// Metadata kept right: FSINFO, exFAT volume flags

TEST_F(FormatTest, Fat32FsinfoFollowsTheFreeCount)
{
	// By the table above, 64 MiB of FAT32 uses 1-sector clusters. Under FM_SFD the FSINFO sector
	// is sector 1, and its free-cluster count sits at offset 488.
	ram_disk_reset(131072);
	VolToPart[0] = {0, 0};
	ASSERT_EQ(mkfs("0:", FM_FAT32 | FM_SFD), FR_OK);
	ASSERT_EQ(f_mount(&fs0_, "0:", 1), FR_OK);
	ASSERT_EQ(put("0:/a.bin", std::string(10000, 'a')), FR_OK);
	ASSERT_EQ(f_mkdir("0:/d"), FR_OK);
	DWORD nfree;
	FATFS* fs;
	ASSERT_EQ(f_getfree("0:", &nfree, &fs), FR_OK);
	Sector fsi = ram_disk().read(1);
	EXPECT_EQ(le32(fsi.data() + 488), nfree);
	// Worked count: 10000 bytes / 512 rounds up to 20 clusters for a.bin. One more goes to the
	// root and one to d, so the free count is n_fatent - 2 - 1 - 20 - 1.
	EXPECT_EQ(le32(fsi.data() + 488), fs0_.n_fatent - 2 - 1 - 20 - 1);
	f_mount(nullptr, "0:", 0);
	EXPECT_EQ(fsck_complaints(false), "");
}

// dirty() tests bit 1 of byte 106 in the boot sector, read from the image itself. The bit is clear
// after the mount, set once a file is open for writing, kept through another sync while that file
// is still open, and cleared by the close.
TEST_F(FormatTest, ExfatVolumeIsDirtyWhileChangesArePending)
{
	ram_disk_reset(32768);
	VolToPart[0] = {0, 0};
	ASSERT_EQ(mkfs("0:", FM_EXFAT | FM_SFD), FR_OK);
	auto dirty = [] { return (ram_disk().read(0)[106] & 2) != 0; };
	ASSERT_EQ(f_mount(&fs0_, "0:", 1), FR_OK);
	EXPECT_FALSE(dirty());
	FIL f;
	UINT bw;
	ASSERT_EQ(f_open(&f, "0:/a.txt", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
	EXPECT_TRUE(dirty());
	ASSERT_EQ(f_write(&f, "abc", 3, &bw), FR_OK);
	ASSERT_EQ(f_mkdir("0:/d"), FR_OK); // a sync of something else keeps it while a.txt is open
	EXPECT_TRUE(dirty());
	ASSERT_EQ(f_close(&f), FR_OK);
	EXPECT_FALSE(dirty());
	EXPECT_EQ(ram_disk().read(0)[112], 0xFF); // share in use: not counted yet
	DWORD nfree;
	FATFS* fs;
	ASSERT_EQ(f_getfree("0:", &nfree, &fs), FR_OK);
	// The file takes half the clusters, (n_fatent - 2) / 2 of them, times csize * 512 bytes.
	ASSERT_EQ(put("0:/half.bin", std::string((fs0_.n_fatent - 2) / 2 * fs0_.csize * 512, 'h')), FR_OK);
	ASSERT_EQ(f_getfree("0:", &nfree, &fs), FR_OK);
	// Byte 112 is used clusters * 100 / total clusters. Integer division truncates, so the few
	// clusters of the volume's own structures still leave it at 50.
	EXPECT_EQ(ram_disk().read(0)[112], (fs0_.n_fatent - 2 - nfree) * 100 / (fs0_.n_fatent - 2));
	EXPECT_EQ(ram_disk().read(0)[112], 50);
	f_mount(nullptr, "0:", 0);
	EXPECT_EQ(fsck_complaints(true), "");
	// dirty when found: checked at the mount, and clean again when the check
	// found nothing it does not understand
	*ram_disk().byte(106) |= 2;
	ASSERT_EQ(f_mount(&fs0_, "0:", 1), FR_OK);
	EXPECT_FALSE(dirty());
	ASSERT_EQ(put("0:/b.txt", "b"), FR_OK);
	EXPECT_FALSE(dirty());
	f_mount(nullptr, "0:", 0);
	EXPECT_EQ(fsck_complaints(true), "");
}

//------------------------------------------------------------------------
// Damaged volumes: error results, never a crash or a hang

// exFAT: lets fix change the stream extension entry of the first file entry
// set in the directory at byte offset dir, and puts the set checksum right
void exfat_patch_stream(uint64_t dir, void (*fix)(uint8_t* stream))
{
	// The scan looks at up to 64 32-byte entries and stops at the first file entry (0x85). The
	// stream extension entry follows it. If no file entry is found, nothing is changed.
	for (int i = 0; i < 64; i++) {
		uint8_t* f = ram_disk().byte(dir + 32 * i);
		if (*f != 0x85) continue;
		uint8_t* st = ram_disk().byte(dir + 32 * (i + 1));
		fix(st);
		// The set is (secondary count + 1) * 32 bytes. Its checksum skips bytes 2 and 3, the
		// checksum field itself, rotating the sum right by one and adding each byte, and is stored
		// back little-endian.
		int n = (f[1] + 1) * 32;
		uint16_t sum = 0;
		for (int k = 0; k < n; k++) {
			if (k == 2 || k == 3) continue;
			sum = (uint16_t)(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + *ram_disk().byte(dir + 32 * i + k));
		}
		f[2] = (uint8_t)sum;
		f[3] = (uint8_t)(sum >> 8);
		return;
	}
}

// Clusters are numbered from 2, so cluster clst starts at database + (clst - 2) * csize sectors.
// For example, database 100 and csize 8 put cluster 3 at (100 + 8) * 512 = 55296 bytes.
uint64_t cluster_offset(const FATFS& fs, DWORD clst) { return ((uint64_t)fs.database + (uint64_t)(clst - 2) * fs.csize) * 512; }

TEST_F(FormatTest, ExfatDataPastTheValidLengthReadsAsZeros)
{
	ram_disk_reset(32768);
	VolToPart[0] = {0, 0};
	ASSERT_EQ(mkfs("0:", FM_EXFAT | FM_SFD), FR_OK);
	ASSERT_EQ(f_mount(&fs0_, "0:", 1), FR_OK);
	ASSERT_EQ(put("0:/v.bin", std::string(3000, 'x')), FR_OK);
	// The copy keeps the layout of the earlier mount, because fs0_ is remounted after the image is
	// patched.
	FATFS before = fs0_;
	f_mount(nullptr, "0:", 0);
	// The valid length at stream offset 8 drops to 1000 while the data length stays 3000, so the
	// last 2000 bytes must read back as zeros.
	exfat_patch_stream(cluster_offset(before, before.dirbase), [](uint8_t* st) { st32(st + 8, 1000); });
	ASSERT_EQ(f_mount(&fs0_, "0:", 1), FR_OK);
	const std::string want = std::string(1000, 'x') + std::string(2000, '\0');
	std::string got;
	ASSERT_EQ(read_all("0:/v.bin", &got), FR_OK);
	EXPECT_TRUE(got == want);
	// opened for writing, the stale part becomes real zeros
	FIL f;
	// FA_OPEN_APPEND puts the pointer at the full size, 3000, not at the valid length. Writing
	// past it must turn the 2000 stale bytes into real zeros on the disk.
	ASSERT_EQ(f_open(&f, "0:/v.bin", FA_READ | FA_WRITE | FA_OPEN_APPEND), FR_OK);
	EXPECT_EQ(f_tell(&f), 3000u);
	UINT bw;
	ASSERT_EQ(f_write(&f, "end", 3, &bw), FR_OK);
	ASSERT_EQ(f_close(&f), FR_OK);
	ASSERT_EQ(read_all("0:/v.bin", &got), FR_OK);
	EXPECT_TRUE(got == want + "end");
	f_mount(nullptr, "0:", 0);
	EXPECT_EQ(fsck_complaints(true), "");
}

TEST_F(FormatTest, ExfatUnreadableSetIsSteppedOver)
{
	ram_disk_reset(32768);
	VolToPart[0] = {0, 0};
	ASSERT_EQ(mkfs("0:", FM_EXFAT | FM_SFD), FR_OK);
	ASSERT_EQ(f_mount(&fs0_, "0:", 1), FR_OK);
	ASSERT_EQ(f_mkdir("0:/d"), FR_OK);
	for (const char* n : {"0:/d/a.txt", "0:/d/b.txt", "0:/d/c.txt"}) ASSERT_EQ(put(n, n), FR_OK);
	DIR d;
	ASSERT_EQ(f_opendir(&d, "0:/d"), FR_OK);
	FATFS before = fs0_;
	// d's first cluster is taken while the directory is open, since the raw scan below needs it
	// after the unmount.
	DWORD dcl = d.obj.sclust;
	f_closedir(&d);
	f_mount(nullptr, "0:", 0);
	// b.txt's set checksum damaged on a clean volume: nothing proves a cut
	int seen = 0;
	for (int i = 0; i < 16; i++) {
		uint8_t* e = ram_disk().byte(cluster_offset(before, dcl) + 32 * i);
		// Entries were created in the order a, b, c, so the second file entry is b.txt's. Only one
		// checksum byte is flipped.
		if (*e == 0x85 && ++seen == 2) { e[2] ^= 0x5A; break; }
	}
	ASSERT_EQ(seen, 2);
	ASSERT_EQ(f_mount(&fs0_, "0:", 1), FR_OK);
	std::vector<std::string> names;
	FILINFO fno;
	ASSERT_EQ(f_opendir(&d, "0:/d"), FR_OK);
	while (f_readdir(&d, &fno) == FR_OK && fno.fname[0]) names.push_back(fno.fname);
	f_closedir(&d);
	EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "c.txt"}));
	std::string got;
	ASSERT_EQ(read_all("0:/d/c.txt", &got), FR_OK);
	EXPECT_EQ(got, "0:/d/c.txt");
	EXPECT_EQ(f_stat("0:/d/b.txt", &fno), FR_NO_FILE);
	// the name can be written anew
	ASSERT_EQ(put("0:/d/b.txt", "again"), FR_OK);
	ASSERT_EQ(read_all("0:/d/b.txt", &got), FR_OK);
	EXPECT_EQ(got, "again");
}

TEST_F(FormatTest, ShortNamesOfOemLettersReadBackInUtf8)
{
	ram_disk_reset(131072);
	VolToPart[0] = {0, 0};
	ASSERT_EQ(mkfs("0:", FM_FAT32 | FM_SFD), FR_OK);
	ASSERT_EQ(f_mount(&fs0_, "0:", 1), FR_OK);
	ASSERT_EQ(put("0:/X.TXT", "x"), FR_OK);
	FATFS before = fs0_;
	f_mount(nullptr, "0:", 0);
	// "X.TXT" is the first entry of the root: make its name 11 x 0x80 (C cedilla)
	uint64_t root = cluster_offset(before, before.dirbase);
	for (int i = 0; i < 11; i++) *ram_disk().byte(root + i) = 0x80;
	ASSERT_EQ(f_mount(&fs0_, "0:", 1), FR_OK);
	DIR d;
	FILINFO fno;
	ASSERT_EQ(f_opendir(&d, "0:/"), FR_OK);
	ASSERT_EQ(f_readdir(&d, &fno), FR_OK);
	std::string c = "\xC3\x87";
	EXPECT_EQ(std::string(fno.fname), c + c + c + c + c + c + c + c + "." + c + c + c);
	EXPECT_STREQ(fno.altname, ""); // 23 bytes do not fit the short name field
	f_closedir(&d);
	FIL f;
	// Opening by the UTF-8 name succeeds, so lookup maps the name back to the same OEM bytes.
	EXPECT_EQ(f_open(&f, ("0:/" + c + c + c + c + c + c + c + c + "." + c + c + c).c_str(), FA_READ), FR_OK);
	f_close(&f);
}

// Each row damages the image after /d/f.bin has been written. Rows whose mount fails leave read
// and unlink at FR_OK, because those results are never checked.
struct Damage {
	const char* what;
	BYTE fmt;
	// changes the disk; gets the volume's layout as mounted before
	void (*apply)(const FATFS& fs, DWORD file_clst);
	FRESULT mount;  // result of the mount afterwards
	FRESULT read;   // result of reading /d/f.bin (if mounted)
	FRESULT unlink; // result of removing /d/f.bin (if mounted)
};

// The entry is 4 bytes wide, so this addresses FAT32 entries only, and it is used only by the
// FM_FAT32 rows.
uint8_t* fat_entry(const FATFS& fs, DWORD clst)
{
	return ram_disk().byte((uint64_t)fs.fatbase * 512 + clst * 4);
}


const Damage kDamage[] = {
	{"boot sector wiped", FM_FAT32, [](const FATFS&, DWORD) { memset(ram_disk().byte(0), 0, 512); },
	 FR_NO_FILESYSTEM, FR_OK, FR_OK},
	{"sector size 1024", FM_FAT32, [](const FATFS&, DWORD) { *ram_disk().byte(12) = 4; }, FR_NO_FILESYSTEM, FR_OK, FR_OK},
	{"cluster size 3", FM_FAT32, [](const FATFS&, DWORD) { *ram_disk().byte(13) = 3; }, FR_NO_FILESYSTEM, FR_OK, FR_OK},
	{"root cluster out of range", FM_FAT32, [](const FATFS&, DWORD) { st32(ram_disk().byte(44), 0x0FFFFFF0); },
	 FR_NO_FILESYSTEM, FR_OK, FR_OK},
	{"chain loops back", FM_FAT32, [](const FATFS& fs, DWORD c) { st32(fat_entry(fs, c + 2), c); },
	 FR_OK, FR_OK, FR_INT_ERR},
	{"chain runs into a free cluster", FM_FAT32, [](const FATFS& fs, DWORD c) { st32(fat_entry(fs, c + 1), 0); },
	 FR_OK, FR_INT_ERR, FR_INT_ERR},
	{"chain points past the volume", FM_FAT32,
	 [](const FATFS& fs, DWORD c) { st32(fat_entry(fs, c), fs.n_fatent + 5); }, FR_OK, FR_INT_ERR, FR_OK},
	{"chain points at a reserved entry", FM_FAT32, [](const FATFS& fs, DWORD c) { st32(fat_entry(fs, c), 1); },
	 FR_OK, FR_INT_ERR, FR_INT_ERR},
	{"image cut short", FM_FAT32,
	 [](const FATFS& fs, DWORD c) { ram_disk().sectors = fs.database + (c - 2) * fs.csize + 1; },
	 FR_OK, FR_DISK_ERR, FR_OK},
	{"exFAT boot sector wiped", FM_EXFAT, [](const FATFS&, DWORD) { memset(ram_disk().byte(0), 0, 512); },
	 FR_NO_FILESYSTEM, FR_OK, FR_OK},
	{"exFAT cluster count beyond the volume", FM_EXFAT, [](const FATFS&, DWORD) { st32(ram_disk().byte(92), 0x100000); },
	 FR_NO_FILESYSTEM, FR_OK, FR_OK},
	{"exFAT entry set checksum", FM_EXFAT,
	 [](const FATFS& fs, DWORD) {
		 // the first file entry of the root directory: the folder "d"
		 uint64_t root = ((uint64_t)fs.database + (uint64_t)(fs.dirbase - 2) * fs.csize) * 512;
		 // The loop scans 16 root entries for the first file entry and inverts the low byte of its
		 // set checksum.
		 for (int i = 0; i < 16; i++) {
			 uint8_t* e = ram_disk().byte(root + 32 * i);
			 if (*e == 0x85) { e[2] ^= 0xFF; break; }
		 }
	 },
	 // (the unreadable set is stepped over: "d" is not found)
	 FR_OK, FR_NO_PATH, FR_NO_PATH},
	{"exFAT entry set checksum on a volume found dirty", FM_EXFAT,
	 [](const FATFS& fs, DWORD) {
		 // as a cut between the two sectors of a set leaves it: mended at the mount
		 uint64_t root = ((uint64_t)fs.database + (uint64_t)(fs.dirbase - 2) * fs.csize) * 512;
		 // The same checksum damage as the row above, but the dirty bit is set too, and with it
		 // the damaged set is mended at the mount.
		 for (int i = 0; i < 16; i++) {
			 uint8_t* e = ram_disk().byte(root + 32 * i);
			 if (*e == 0x85) { e[2] ^= 0xFF; break; }
		 }
		 *ram_disk().byte(106) |= 2;
	 },
	 FR_OK, FR_OK, FR_OK},
	{"exFAT contiguous file larger than the volume", FM_EXFAT,
	 [](const FATFS& fs, DWORD c) {
		 // f.bin's entry set sits in d's cluster, allocated right before the file
		 exfat_patch_stream(cluster_offset(fs, c - 1), [](uint8_t* st) {
			 // Offsets 24 and 28 hold the data length and offsets 8 and 12 the valid length. Both
			 // become 0x7FFFFFFFF0 bytes, far more than the 131072-sector volume holds.
			 st32(st + 24, 0xFFFFFFF0);
			 st32(st + 28, 0x7F);
			 st32(st + 8, 0xFFFFFFF0);
			 st32(st + 12, 0x7F);
		 });
	 },
	 FR_OK, FR_OK, FR_INT_ERR},
};

// TearDown unmounts volume 0 and restores its mapping to drive 0, partition 1.
class DamageTest : public testing::TestWithParam<Damage> {
protected:
	FATFS fs_;
	void TearDown() override
	{
		f_mount(nullptr, "0:", 0);
		VolToPart[0] = {0, 1};
	}
};

// The flow is: format 64 MiB, create d and a four-cluster f.bin, record f.bin's first cluster and
// the layout, then unmount so every write is on the image. After that the damage is applied and
// the volume remounted. If the mount fails as expected, nothing more is checked.
TEST_P(DamageTest, GivesErrorResults)
{
	const Damage& d = GetParam();
	ram_disk_reset(131072);
	VolToPart[0] = {0, 0};
	ASSERT_EQ(mkfs("0:", d.fmt | FM_SFD), FR_OK);
	ASSERT_EQ(f_mount(&fs_, "0:", 1), FR_OK);
	ASSERT_EQ(f_mkdir("0:/d"), FR_OK);
	ASSERT_EQ(put("0:/d/f.bin", std::string(4 * fs_.csize * 512, 'f')), FR_OK);
	FIL f;
	ASSERT_EQ(f_open(&f, "0:/d/f.bin", FA_READ), FR_OK);
	DWORD clst = f.obj.sclust;
	f_close(&f);
	FATFS before = fs_;
	f_mount(nullptr, "0:", 0);
	d.apply(before, clst);
	ASSERT_EQ(f_mount(&fs_, "0:", 1), d.mount);
	if (d.mount != FR_OK) return;
	std::string got;
	EXPECT_EQ(read_all("0:/d/f.bin", &got), d.read);
	EXPECT_EQ(f_unlink("0:/d/f.bin"), d.unlink);
	DWORD n;
	FATFS* fs;
	// Any of the three results passes; what matters is that the scan returns at all.
	FRESULT r = f_getfree("0:", &n, &fs); // a full scan of a damaged FAT ends too
	EXPECT_TRUE(r == FR_OK || r == FR_INT_ERR || r == FR_DISK_ERR) << r;
}

INSTANTIATE_TEST_SUITE_P(Cases, DamageTest, testing::ValuesIn(kDamage),
                         [](const testing::TestParamInfo<Damage>& i) {
	                         std::string n;
	                         // Test names may hold only letters, digits and underscores, so every
	                         // other character becomes '_'. For example, "sector size 1024"
	                         // becomes "sector_size_1024".
	                         for (const char* p = i.param.what; *p; p++) n += isalnum((unsigned char)*p) ? *p : '_';
	                         return n;
                         });

} // namespace
