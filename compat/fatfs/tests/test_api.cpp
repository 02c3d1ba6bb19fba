// Unit tests of the FAT library's API semantics over an in-memory disk,
// run on each file system type; dosfstools, exfatprogs and mtools check
// what the library leaves on the disk.
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ram_disk.h"

namespace {

// Runs each TEST_P of VolumeTest once for each entry of kKinds. SetUp formats the RAM disk as a
// single volume of that size and type and mounts it as drive 0. Tests drive the library through
// its public calls and the helpers put, get, list and free_clusters. Many then call
// expect_checker_happy, which unmounts, has fsck check the saved image, and mounts again. TearDown
// unmounts both drives and restores the partition map that format_sfd overrides, so each test
// starts from the default mapping.
struct Kind {
	const char* name;
	uint32_t sectors; // volume size
	BYTE fmt;         // f_mkfs format option
	BYTE fs_type;     // type it gives
};

// SetUp asserts that each size, formatted with its option, yields the listed type; for example,
// 4096 sectors with FM_FAT must come out as FAT12 and 65536 as FAT16.
const Kind kKinds[] = {
	{"Fat12", 4096, FM_FAT, FS_FAT12},
	{"Fat16", 65536, FM_FAT, FS_FAT16},
	{"Fat32", 131072, FM_FAT32, FS_FAT32},
	{"Exfat", 32768, FM_EXFAT, FS_EXFAT},
};

// Formats the whole RAM disk as one volume without partition table
FRESULT format_sfd(uint32_t sectors, BYTE fmt, DWORD au = 0)
{
	ram_disk_reset(sectors);
	// Entry {0, 0} makes volume 0 the whole of drive 0, with no partition table;
	// reset_partition_map puts {0, 1} back.
	VolToPart[0] = {0, 0};
	// FM_SFD formats without a partition table, starting at sector 0 of the drive, to match the
	// {0, 0} entry; au is passed through as the cluster size option.
	MKFS_PARM opt = {(BYTE)(fmt | FM_SFD), 0, 0, 0, au};
	BYTE work[512];
	return f_mkfs("0:", &opt, work, sizeof work);
}

FRESULT put(const std::string& path, const std::string& data, BYTE mode = FA_WRITE | FA_CREATE_ALWAYS)
{
	FIL f;
	FRESULT res = f_open(&f, path.c_str(), mode);
	if (res != FR_OK) return res;
	UINT bw = 0;
	res = f_write(&f, data.data(), (UINT)data.size(), &bw);
	// A short write, for example on a full volume, is turned into FR_DENIED so callers see it as a
	// failure.
	if (res == FR_OK && bw != data.size()) res = FR_DENIED;
	FRESULT cr = f_close(&f);
	// The write error is reported first; otherwise the close result is returned, because closing
	// is where buffered data reaches the disk.
	return res != FR_OK ? res : cr;
}

std::string get(const std::string& path)
{
	FIL f;
	FRESULT res = f_open(&f, path.c_str(), FA_READ);
	// Errors come back as text, so a comparison with the expected content fails with the error
	// code visible.
	if (res != FR_OK) return "<error " + std::to_string(res) + ">";
	std::string out((size_t)f_size(&f), '\0');
	UINT br = 0;
	res = f_read(&f, out.data(), (UINT)out.size(), &br);
	f_close(&f);
	// A short read counts as an error too, because the buffer was sized from f_size.
	if (res != FR_OK || br != out.size()) return "<error " + std::to_string(res) + ">";
	return out;
}

DWORD free_clusters()
{
	DWORD n = 0;
	FATFS* fs;
	EXPECT_EQ(f_getfree("0:", &n, &fs), FR_OK);
	return n;
}

std::vector<std::string> list(const std::string& dir)
{
	std::vector<std::string> names;
	DIR d;
	FILINFO fno;
	// A missing folder yields one marker entry, so that case never compares equal to an empty
	// listing.
	if (f_opendir(&d, dir.c_str()) != FR_OK) return {"<no dir>"};
	while (f_readdir(&d, &fno) == FR_OK && fno.fname[0]) names.push_back(fno.fname);
	f_closedir(&d);
	return names;
}

std::string pattern(size_t n, unsigned salt)
{
	std::string s(n, '\0');
	// Each byte depends on its position, the salt and its 512-byte block number (i >> 9). As a
	// result, shifted or swapped sectors, and data written with a different salt, compare unequal.
	for (size_t i = 0; i < n; i++) s[i] = (char)((i * 131 + salt * 7 + (i >> 9)) & 0xFF);
	return s;
}

void reset_partition_map()
{
	// Restores the mapping declared next to get_fattime in ram_disk.cpp.
	VolToPart[0] = {0, 1};
	VolToPart[1] = {0, 2};
}

class VolumeTest : public testing::TestWithParam<Kind> {
protected:
	// The fixture owns the volume object, so the mount stays valid for the whole test and tests
	// can read fields such as csize and n_fatent.
	FATFS fs_;

	void SetUp() override
	{
		ASSERT_EQ(format_sfd(GetParam().sectors, GetParam().fmt), FR_OK);
		ASSERT_EQ(f_mount(&fs_, "0:", 1), FR_OK);
		ASSERT_EQ(fs_.fs_type, GetParam().fs_type);
	}

	void TearDown() override
	{
		f_mount(nullptr, "0:", 0);
		f_mount(nullptr, "1:", 0);
		// format_sfd changed entry 0; later tests expect the default two-partition mapping.
		reset_partition_map();
	}

	bool exfat() const { return GetParam().fs_type == FS_EXFAT; }
	// Sectors per cluster times 512. Tests size their data from this value so that cluster counts
	// hold for every kind.
	DWORD cluster_bytes() const { return fs_.csize * 512u; }

	void expect_checker_happy()
	{
		// The image is checked while no mount holds the volume, and the volume is mounted again
		// afterwards so the test can go on.
		f_mount(nullptr, "0:", 0);
		EXPECT_EQ(fsck_complaints(exfat()), "");
		ASSERT_EQ(f_mount(&fs_, "0:", 1), FR_OK);
	}
};

std::string kind_name(const testing::TestParamInfo<Kind>& i) { return i.param.name; }

//------------------------------------------------------------------------
// Open modes

TEST_P(VolumeTest, OpenModes)
{
	struct Case {
		const char* what;
		BYTE mode;
		bool exists;
		FRESULT open;
		const char* after; // content after writing "XY" (nullptr: not writable)
	};
	// Over an existing "hello", writing "XY" at position 0 gives "XYllo"; create-always truncates
	// first and leaves "XY"; append starts at the end and gives "helloXY".
	const Case cases[] = {
		{"read missing", FA_READ, false, FR_NO_FILE, nullptr},
		{"read existing", FA_READ, true, FR_OK, nullptr},
		{"write existing", FA_WRITE, true, FR_OK, "XYllo"},
		{"write missing", FA_WRITE, false, FR_NO_FILE, nullptr},
		{"create new over existing", FA_WRITE | FA_CREATE_NEW, true, FR_EXIST, nullptr},
		{"create new", FA_WRITE | FA_CREATE_NEW, false, FR_OK, "XY"},
		{"create always existing", FA_WRITE | FA_CREATE_ALWAYS, true, FR_OK, "XY"},
		{"open always existing", FA_WRITE | FA_OPEN_ALWAYS, true, FR_OK, "XYllo"},
		{"open always missing", FA_WRITE | FA_OPEN_ALWAYS, false, FR_OK, "XY"},
		{"append existing", FA_WRITE | FA_OPEN_APPEND, true, FR_OK, "helloXY"},
		{"append missing", FA_WRITE | FA_OPEN_APPEND, false, FR_OK, "XY"},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.what);
		// Every case starts without the file; the result is ignored because the file may not
		// exist.
		f_unlink("0:/f.txt");
		if (c.exists) {
			ASSERT_EQ(put("0:/f.txt", "hello"), FR_OK);
		}
		FIL f;
		ASSERT_EQ(f_open(&f, "0:/f.txt", c.mode), c.open);
		// An expected failure ends the case here, since no file object is open to close.
		if (c.open != FR_OK) continue;
		UINT n = 0;
		char buf[8];
		if (c.after) {
			ASSERT_EQ(f_write(&f, "XY", 2, &n), FR_OK);
			EXPECT_EQ(n, 2u);
			// A file opened without FA_READ refuses reads.
			EXPECT_EQ(f_read(&f, buf, 1, &n), FR_DENIED);
		} else {
			EXPECT_EQ(f_write(&f, "XY", 2, &n), FR_DENIED);
		}
		ASSERT_EQ(f_close(&f), FR_OK);
		EXPECT_EQ(get("0:/f.txt"), c.after ? c.after : "hello");
	}
	// what is not a file to open
	FIL f;
	ASSERT_EQ(f_mkdir("0:/dir"), FR_OK);
	EXPECT_EQ(f_open(&f, "0:/dir", FA_READ), FR_NO_FILE);
	EXPECT_EQ(f_open(&f, "0:/dir", FA_WRITE | FA_CREATE_ALWAYS), FR_DENIED);
	EXPECT_EQ(f_open(&f, "0:/nowhere/f.txt", FA_WRITE | FA_CREATE_ALWAYS), FR_NO_PATH);
	EXPECT_EQ(f_open(&f, "0:/", FA_READ), FR_INVALID_NAME);
	EXPECT_EQ(f_open(&f, "0:/a*b", FA_WRITE | FA_CREATE_ALWAYS), FR_INVALID_NAME);
	// Drive 2 is outside the volumes the library knows, while drive 1 is known but has nothing
	// mounted, which is why the two codes differ.
	EXPECT_EQ(f_open(&f, "2:/f.txt", FA_READ), FR_INVALID_DRIVE);
	EXPECT_EQ(f_open(&f, "1:/f.txt", FA_READ), FR_NOT_ENABLED);
	expect_checker_happy();
}

//------------------------------------------------------------------------
// Seeking, truncating, sizes

TEST_P(VolumeTest, SeekPastEndGrowsWritableFilesWithZeros)
{
	ASSERT_EQ(put("0:/s.bin", std::string(100, 'a')), FR_OK);
	FIL f;
	ASSERT_EQ(f_open(&f, "0:/s.bin", FA_READ), FR_OK);
	EXPECT_EQ(f_lseek(&f, 5000), FR_OK);
	EXPECT_EQ(f_tell(&f), 100u); // read-only: stops at the end
	EXPECT_TRUE(f_eof(&f));
	ASSERT_EQ(f_close(&f), FR_OK);

	// Three clusters plus 77 bytes, so the seek has to allocate several clusters; with 2048-byte
	// clusters, far is 6221.
	const FSIZE_t far = 3 * cluster_bytes() + 77;
	ASSERT_EQ(f_open(&f, "0:/s.bin", FA_READ | FA_WRITE), FR_OK);
	ASSERT_EQ(f_lseek(&f, far), FR_OK);
	EXPECT_EQ(f_tell(&f), far);
	// On a writable file the seek alone extends the size, before any byte is written.
	EXPECT_EQ(f_size(&f), far);
	UINT n;
	ASSERT_EQ(f_write(&f, "Z", 1, &n), FR_OK);
	ASSERT_EQ(f_close(&f), FR_OK);
	// The gap between the old end and the seek target reads back as zeros.
	std::string want = std::string(100, 'a') + std::string(far - 100, '\0') + "Z";
	EXPECT_EQ(get("0:/s.bin"), want);
	expect_checker_happy();
}

TEST_P(VolumeTest, SeekAndReadInsideFile)
{
	const std::string data = pattern(5 * cluster_bytes() + 300, 1);
	ASSERT_EQ(put("0:/p.bin", data), FR_OK);
	FIL f;
	ASSERT_EQ(f_open(&f, "0:/p.bin", FA_READ), FR_OK);
	// Offsets sit on and one byte before sector and cluster boundaries; there is also a backward
	// seek to 10, and the last byte, where only one byte can be read.
	const FSIZE_t offsets[] = {0, 1, 511, 512, cluster_bytes() - 1, cluster_bytes(), 3 * cluster_bytes() + 17, 10, data.size() - 1};
	for (FSIZE_t ofs : offsets) {
		char buf[700];
		UINT br;
		ASSERT_EQ(f_lseek(&f, ofs), FR_OK);
		ASSERT_EQ(f_read(&f, buf, sizeof buf, &br), FR_OK);
		// Near the end the read comes back short: at data.size() - 1 it returns 1 byte.
		size_t want = std::min<size_t>(sizeof buf, data.size() - ofs);
		ASSERT_EQ(br, want) << ofs;
		EXPECT_EQ(std::string(buf, br), data.substr(ofs, want)) << ofs;
	}
	f_close(&f);
}

TEST_P(VolumeTest, TruncateGivesClustersBack)
{
	const DWORD cb = cluster_bytes();
	const DWORD before = free_clusters();
	ASSERT_EQ(put("0:/t.bin", pattern(10 * cb, 2)), FR_OK);
	// Data of exactly ten clusters takes exactly ten, with no extra cluster.
	EXPECT_EQ(free_clusters(), before - 10);
	FIL f;
	ASSERT_EQ(f_open(&f, "0:/t.bin", FA_READ | FA_WRITE), FR_OK);
	ASSERT_EQ(f_lseek(&f, 2 * cb + 1), FR_OK);
	ASSERT_EQ(f_truncate(&f), FR_OK);
	EXPECT_EQ(f_size(&f), 2 * cb + 1);
	ASSERT_EQ(f_close(&f), FR_OK);
	// 2 * cb + 1 bytes need three clusters, so seven of the ten come back.
	EXPECT_EQ(free_clusters(), before - 3);
	EXPECT_EQ(get("0:/t.bin"), pattern(10 * cb, 2).substr(0, 2 * cb + 1));
	ASSERT_EQ(f_open(&f, "0:/t.bin", FA_WRITE), FR_OK);
	ASSERT_EQ(f_truncate(&f), FR_OK); // at 0: nothing left
	ASSERT_EQ(f_close(&f), FR_OK);
	EXPECT_EQ(free_clusters(), before);
	EXPECT_EQ(get("0:/t.bin"), "");
	ASSERT_EQ(f_open(&f, "0:/t.bin", FA_READ), FR_OK);
	// Truncating needs write access.
	EXPECT_EQ(f_truncate(&f), FR_DENIED);
	f_close(&f);
	expect_checker_happy();
}

//------------------------------------------------------------------------
// Names and folders

TEST_P(VolumeTest, LongNamesMatchWithoutCase)
{
	struct Case {
		const char* create;
		const char* lookup;
	};
	// Lookups fold case beyond ASCII (German and Cyrillic), and a doubled separator counts as one.
	// The emoji has no case, so only its ASCII suffix changes.
	const Case cases[] = {
		{"0:/A long file name.txt", "0:/a LONG file NAME.TXT"},
		{"0:/\xC3\x9C" "ber gr\xC3\xB6\xC3\x9F" "e.txt", "0:/\xC3\xBC" "BER GR\xC3\x96\xC3\x9F" "E.TXT"}, // Über größe
		{"0:/\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", "0:/\xD0\xBF\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0\xA2"}, // Привет
		{"0:/readme.txt", "0:/README.TXT"},
		{"0:/MixedCase.Ext", "0:/mixedcase.ext"},
		{"0://double//sep.txt", "0:/DOUBLE/SEP.TXT"},
		{"0:/\xF0\x9F\x98\x80 smile", "0:/\xF0\x9F\x98\x80 SMILE"},
	};
	ASSERT_EQ(f_mkdir("0:/double"), FR_OK);
	for (const Case& c : cases) {
		SCOPED_TRACE(c.create);
		ASSERT_EQ(put(c.create, c.create), FR_OK);
		EXPECT_EQ(get(c.lookup), c.create);
		FILINFO fno;
		ASSERT_EQ(f_stat(c.lookup, &fno), FR_OK);
		std::string stored = c.create;
		stored = stored.substr(stored.rfind('/') + 1);
		EXPECT_STREQ(fno.fname, stored.c_str()); // as created, not as looked up
		EXPECT_EQ(fno.fsize, strlen(c.create));
		// The stored date is the upper half of the fixed get_fattime value.
		EXPECT_EQ(fno.fdate, (WORD)(get_fattime() >> 16));
	}
	// invalid names
	for (const char* bad : {"0:/a:b", "0:/q?", "0:/<x>", "0:/pipe|", "0:/.", "0:/..", "0:/bad\xC3", "0:/bad\xC3(", "0:/\xED\xA0\x80"}) {
		FIL f;
		// Reserved characters, the dot names and malformed UTF-8 byte sequences are all rejected
		// as names.
		EXPECT_EQ(f_open(&f, bad, FA_WRITE | FA_CREATE_ALWAYS), FR_INVALID_NAME) << bad;
	}
	// 256 characters is over the long-name limit, while 255 is still accepted.
	std::string too_long = "0:/" + std::string(256, 'n');
	FIL f;
	EXPECT_EQ(f_open(&f, too_long.c_str(), FA_WRITE | FA_CREATE_ALWAYS), FR_INVALID_NAME);
	EXPECT_EQ(put("0:/" + std::string(255, 'n'), "max"), FR_OK);
	expect_checker_happy();
}

// ff_path_equal answers as lookups do: a file made under one spelling is
// found under the other exactly when the two are equal.
TEST_P(VolumeTest, PathEqualityIsTheLookupRelation)
{
	struct Case {
		const char* create;
		const char* other;
		bool equal;
	};
	// Trailing dots and spaces are dropped, and backslash separates like slash. Dot and dot-dot
	// are resolved, with dot-dot at the root staying at the root. So /x/../x/../c.txt ends at
	// /c.txt, not /x/c.txt.
	const Case cases[] = {
		{"/c.txt", "/C.TXT", true},
		{"/c.txt", "//c.txt", true},
		{"/x/c.txt", "/x///c.txt", true},
		{"/x/c.txt", "/x/c.txt/", true},
		{"/x/c.txt", "\\x\\c.txt", true},
		{"/c.txt", "/c.txt.", true},
		{"/c.txt", "/c.txt ", true},
		{"/c.txt", "/x/../c.txt", true},
		{"/c.txt", "/./c.txt", true},
		{"/c.txt", "/../c.txt", true},
		{"/x/c.txt", "/x/y/../c.txt", true},
		{"/\xC3\xA9.txt", "/\xC3\x89.txt", true}, // e-acute, E-acute
		{"/\xD0\xBC\xD0\xB8\xD1\x80", "/\xD0\x9C\xD0\x98\xD0\xA0", true}, // Cyrillic
		{"/\xF0\x9F\x98\x80 s", "/\xF0\x9F\x98\x80 S", true},
		{"/c.txt", "/x/c.txt", false},
		{"/x/c.txt", "/x/../x/../c.txt", false},
		{"/x/c.txt", "/x/c.txt/c.txt", false},
		{"/c.txt", "/c.tx", false},
		{"/c.txt", "/cc.txt", false},
		{"/\xC3\xA9.txt", "/e.txt", false},
	};
	ASSERT_EQ(f_mkdir("0:/x"), FR_OK);
	for (const Case& c : cases) {
		SCOPED_TRACE(std::string(c.create) + " " + c.other);
		EXPECT_EQ(ff_path_equal(c.create, c.other), c.equal ? 1 : 0);
		EXPECT_EQ(ff_path_equal(c.other, c.create), c.equal ? 1 : 0);
		// The folder x already exists, so each spelling can be created. The file is removed at the
		// end of the case, so the next case starts from the same state.
		ASSERT_EQ(put(std::string("0:") + c.create, "x"), FR_OK);
		FILINFO fno;
		FRESULT found = f_stat((std::string("0:") + c.other).c_str(), &fno);
		if (c.equal) {
			EXPECT_EQ(found, FR_OK);
		} else {
			EXPECT_NE(found, FR_OK);
		}
		ASSERT_EQ(f_unlink((std::string("0:") + c.create).c_str()), FR_OK);
	}
}

TEST_P(VolumeTest, ShortNamesGetNumericTails)
{
	if (exfat()) GTEST_SKIP() << "exFAT has no short names";
	struct Case {
		const char* name;
		const char* alt;
	};
	// Tails count up within a shared stem, so the three LONGFI names get ~1 to ~3. The + becomes _
	// and forces a tail. Names already valid in 8.3 form, in either case, get none. Only the last
	// extension is kept.
	const Case cases[] = {
		{"Long File Name One.txt", "LONGFI~1.TXT"},
		{"Long File Name Two.txt", "LONGFI~2.TXT"},
		{"Long File Name Six.txt", "LONGFI~3.TXT"},
		{"a+b.c", "A_B~1.C"},
		{"lower.txt", "LOWER.TXT"},
		{"UPPER.TXT", "UPPER.TXT"},
		{"archive.tar.gz", "ARCHIV~1.GZ"},
	};
	for (const Case& c : cases) ASSERT_EQ(put(std::string("0:/") + c.name, c.name), FR_OK);
	for (const Case& c : cases) {
		FILINFO fno;
		ASSERT_EQ(f_stat((std::string("0:/") + c.name).c_str(), &fno), FR_OK);
		EXPECT_STREQ(fno.fname, c.name);
		EXPECT_STREQ(fno.altname, c.alt) << c.name;
		EXPECT_EQ(get(std::string("0:/") + c.alt), c.name); // reachable by the short name
	}
	// a long run of names that share their first letters still gets
	// distinct short names (hashed tails after the first few)
	std::vector<std::string> alts;
	for (int i = 0; i < 24; i++) {
		std::string n = "0:/Report of the year part " + std::to_string(i) + ".txt";
		ASSERT_EQ(put(n, n), FR_OK);
		FILINFO fno;
		ASSERT_EQ(f_stat(n.c_str(), &fno), FR_OK);
		EXPECT_EQ(strlen(fno.altname), 12u) << fno.altname; // 8 + "." + 3
		EXPECT_EQ(std::count(alts.begin(), alts.end(), fno.altname), 0) << fno.altname;
		alts.push_back(fno.altname);
	}
	EXPECT_EQ(alts[0], "REPORT~1.TXT");
	// Index 4 is the fifth name, so its tail is ~5: plain numbering covers at least the first
	// five.
	EXPECT_EQ(alts[4], "REPORT~5.TXT");
	expect_checker_happy();
	// mtools sees the same names
	f_mount(nullptr, "0:", 0);
	std::string out;
	std::string img = ram_disk_save("names.img");
	// MTOOLS_SKIP_CHECK makes mtools skip its sanity checks on the image.
	ASSERT_EQ(run_tool("MTOOLS_SKIP_CHECK=1 mdir -i " + img + " ::/", &out), 0) << out;
	for (const Case& c : cases) {
		if (strcasecmp(c.name, c.alt) == 0) continue; // plain 8.3 names show in their short form
		EXPECT_NE(out.find(c.name), std::string::npos) << c.name << "\n" << out;
	}
	ASSERT_EQ(run_tool("MTOOLS_SKIP_CHECK=1 mtype -i " + img + " '::/Long File Name Two.txt'", &out), 0);
	// put wrote each file's own name as its content.
	EXPECT_EQ(out, "Long File Name Two.txt");
	remove(img.c_str());
}

TEST_P(VolumeTest, ReadDirListsAndRewinds)
{
	ASSERT_EQ(f_mkdir("0:/d"), FR_OK);
	ASSERT_EQ(f_mkdir("0:/d/sub"), FR_OK);
	ASSERT_EQ(put("0:/d/one.txt", "1"), FR_OK);
	ASSERT_EQ(put("0:/d/Second file.bin", "22"), FR_OK);
	DIR d;
	ASSERT_EQ(f_opendir(&d, "0:/d"), FR_OK);
	FILINFO fno;
	std::vector<std::string> seen;
	for (;;) {
		ASSERT_EQ(f_readdir(&d, &fno), FR_OK);
		if (!fno.fname[0]) break;
		seen.push_back(std::string(fno.fname) + ((fno.fattrib & AM_DIR) ? "/" : ":" + std::to_string(fno.fsize)));
	}
	// Entries come back in creation order; folders are marked with / and files with their size.
	EXPECT_EQ(seen, (std::vector<std::string>{"sub/", "one.txt:1", "Second file.bin:2"}));
	ASSERT_EQ(f_readdir(&d, &fno), FR_OK); // stays at the end
	EXPECT_EQ(fno.fname[0], 0);
	// A null FILINFO rewinds the folder to its first entry.
	ASSERT_EQ(f_readdir(&d, nullptr), FR_OK); // rewind
	ASSERT_EQ(f_readdir(&d, &fno), FR_OK);
	EXPECT_STREQ(fno.fname, "sub");
	ASSERT_EQ(f_closedir(&d), FR_OK);
	EXPECT_EQ(f_readdir(&d, &fno), FR_INVALID_OBJECT);
	// A file given where a folder is expected reports FR_NO_PATH, the same as a missing folder.
	EXPECT_EQ(f_opendir(&d, "0:/d/one.txt"), FR_NO_PATH);
	EXPECT_EQ(f_opendir(&d, "0:/none"), FR_NO_PATH);
	ASSERT_EQ(f_opendir(&d, "0:/"), FR_OK);
	f_closedir(&d);
}

TEST_P(VolumeTest, BigFolderGrowsAndStaysReadable)
{
	ASSERT_EQ(f_mkdir("0:/many"), FR_OK);
	// A 29-character name takes four 32-byte entries on both FAT (three long-name plus the short
	// one) and exFAT (file, stream and two name entries). So 400 names need 51200 bytes of folder,
	// spread over many clusters.
	const int count = (GetParam().fs_type == FS_FAT12) ? 150 : 400;
	char name[64];
	for (int i = 0; i < count; i++) {
		snprintf(name, sizeof name, "0:/many/a rather long entry name %04d", i);
		ASSERT_EQ(put(name, ""), FR_OK) << name;
	}
	std::vector<std::string> names = list("0:/many");
	ASSERT_EQ(names.size(), (size_t)count);
	snprintf(name, sizeof name, "a rather long entry name %04d", count - 1);
	// The last name listed is the last one created.
	EXPECT_EQ(names.back(), name);
	snprintf(name, sizeof name, "0:/many/A RATHER LONG ENTRY NAME %04d", count / 2);
	EXPECT_EQ(get(name), "");
	expect_checker_happy();
}

TEST_P(VolumeTest, UnlinkFreesAndRefusesBusyFolders)
{
	const DWORD before = free_clusters();
	ASSERT_EQ(f_mkdir("0:/d"), FR_OK);
	ASSERT_EQ(put("0:/d/f.bin", pattern(3 * cluster_bytes(), 3)), FR_OK);
	// Three data clusters plus one for the new folder.
	EXPECT_EQ(free_clusters(), before - 4);
	EXPECT_EQ(f_unlink("0:/d"), FR_DENIED); // not empty
	EXPECT_EQ(f_unlink("0:/d/f.bin"), FR_OK);
	EXPECT_EQ(f_unlink("0:/d/f.bin"), FR_NO_FILE);
	EXPECT_EQ(f_unlink("0:/x/f.bin"), FR_NO_PATH);
	EXPECT_EQ(f_unlink("0:/"), FR_INVALID_NAME);
	EXPECT_EQ(f_unlink("0:/d"), FR_OK);
	EXPECT_EQ(free_clusters(), before);
	EXPECT_EQ(f_mkdir("0:/d"), FR_OK);
	EXPECT_EQ(f_mkdir("0:/d"), FR_EXIST);
	EXPECT_EQ(f_mkdir("0:/"), FR_INVALID_NAME);
	expect_checker_happy();
}

TEST_P(VolumeTest, RenameMovesAcrossFolders)
{
	ASSERT_EQ(f_mkdir("0:/a"), FR_OK);
	ASSERT_EQ(f_mkdir("0:/b"), FR_OK);
	ASSERT_EQ(f_mkdir("0:/a/inner"), FR_OK);
	ASSERT_EQ(put("0:/a/inner/deep.txt", "deep"), FR_OK);
	ASSERT_EQ(put("0:/a/file.txt", "file"), FR_OK);
	ASSERT_EQ(put("0:/b/taken.txt", "taken"), FR_OK);
	struct Case {
		const char* from;
		const char* to;
		FRESULT res;
	};
	// Cases run in order and build on each other. After the first move file.txt is gone, so the
	// second case reports FR_NO_FILE. A rename into the folder's own subtree is refused, and so is
	// a rename across volumes.
	const Case cases[] = {
		{"0:/a/file.txt", "0:/b/moved file.txt", FR_OK},
		{"0:/a/file.txt", "0:/b/x.txt", FR_NO_FILE},
		{"0:/b/moved file.txt", "0:/b/taken.txt", FR_EXIST},
		{"0:/b/moved file.txt", "0:/b/MOVED FILE.TXT", FR_OK}, // case only
		{"0:/a/inner", "0:/b/inner moved", FR_OK},
		{"0:/b", "0:/b/inner moved/b", FR_DENIED}, // into itself
		{"0:/b", "1:/b", FR_INVALID_DRIVE},
		{"0:/", "0:/r", FR_INVALID_NAME},
	};
	for (const Case& c : cases) EXPECT_EQ(f_rename(c.from, c.to), c.res) << c.from << " -> " << c.to;
	EXPECT_EQ(get("0:/b/MOVED FILE.TXT"), "file");
	EXPECT_EQ(get("0:/b/inner moved/deep.txt"), "deep");
	// The case-only rename is expected to put the entry after inner moved, so the order shows it
	// was written as a new entry.
	EXPECT_EQ(list("0:/b"), (std::vector<std::string>{"taken.txt", "inner moved", "MOVED FILE.TXT"}));
	EXPECT_EQ(list("0:/a"), std::vector<std::string>{});
	// the moved folder still knows its parent, and takes new entries
	ASSERT_EQ(put("0:/b/inner moved/new.txt", "n"), FR_OK);
	// a is empty after its contents moved out, so it can be removed.
	ASSERT_EQ(f_unlink("0:/a"), FR_OK);
	expect_checker_happy();
}

//------------------------------------------------------------------------
// Volume state

TEST_P(VolumeTest, FullVolumeEndsWritesShortAndRefusesFolders)
{
	FIL f;
	ASSERT_EQ(f_open(&f, "0:/fill.bin", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
	const std::string chunk = pattern(64 * 1024, 4);
	UINT bw = 0;
	FSIZE_t total = 0;
	do {
		ASSERT_EQ(f_write(&f, chunk.data(), (UINT)chunk.size(), &bw), FR_OK);
		total += bw;
	} while (bw == chunk.size());
	ASSERT_EQ(f_close(&f), FR_OK);
	EXPECT_EQ(free_clusters(), 0u);
	// Space runs out on a cluster boundary, so the total is a whole number of clusters.
	EXPECT_EQ(total % cluster_bytes(), 0u);
	// A folder needs a cluster of its own, so none can be made.
	EXPECT_EQ(f_mkdir("0:/no room"), FR_DENIED);
	ASSERT_EQ(f_open(&f, "0:/empty.txt", FA_WRITE | FA_CREATE_ALWAYS), FR_OK); // an entry needs no cluster
	EXPECT_EQ(f_write(&f, "x", 1, &bw), FR_OK);
	// The write succeeds with nothing written: on a full volume the byte count, not the result,
	// reports the shortfall.
	EXPECT_EQ(bw, 0u);
	ASSERT_EQ(f_close(&f), FR_OK);
	FILINFO fno;
	ASSERT_EQ(f_stat("0:/fill.bin", &fno), FR_OK);
	EXPECT_EQ(fno.fsize, total);
	expect_checker_happy();
	ASSERT_EQ(f_unlink("0:/fill.bin"), FR_OK);
	// Deleting the big file makes room again.
	EXPECT_EQ(f_mkdir("0:/room"), FR_OK);
}

TEST_P(VolumeTest, LabelSetGetAndRemove)
{
	char label[34];
	DWORD vsn = 0;
	ASSERT_EQ(f_getlabel("0:", label, &vsn), FR_OK);
	EXPECT_STREQ(label, "");
	// f_mkfs gives a fresh volume a nonzero serial number.
	EXPECT_NE(vsn, 0u);
	struct Case {
		const char* set;
		FRESULT res;
		const char* fat;   // label read back on FAT
		const char* exfat; // and on exFAT
	};
	// FAT stores labels in upper case while exFAT keeps case, and a drive prefix is stripped from
	// the label. A dot or 12 characters are rejected and leave the previous label. A bare drive
	// removes the label.
	const Case cases[] = {
		{"Tarvelo SD", FR_OK, "TARVELO SD", "Tarvelo SD"},
		{"0:/Card", FR_OK, "CARD", "Card"},
		{"with.dot", FR_INVALID_NAME, "CARD", "Card"},
		{"twelve chars", FR_INVALID_NAME, "CARD", "Card"},
		{"0:", FR_OK, "", ""}, // empty: removed
		{"Back", FR_OK, "BACK", "Back"},
	};
	for (const Case& c : cases) {
		EXPECT_EQ(f_setlabel(c.set), c.res) << c.set;
		ASSERT_EQ(f_getlabel("0:/", label, nullptr), FR_OK);
		EXPECT_STREQ(label, exfat() ? c.exfat : c.fat) << c.set;
	}
	expect_checker_happy();
	if (!exfat()) {
		f_mount(nullptr, "0:", 0);
		std::string out;
		std::string img = ram_disk_save("label.img");
		// mlabel -s only shows the label, which confirms that mtools reads what f_setlabel wrote.
		EXPECT_EQ(run_tool("MTOOLS_SKIP_CHECK=1 mlabel -s -i " + img + " ::", &out), 0);
		EXPECT_NE(out.find("BACK"), std::string::npos) << out;
		remove(img.c_str());
	}
}

TEST_P(VolumeTest, GetFreeCountsWhatFilesTake)
{
	FATFS* fs = nullptr;
	DWORD n = 0;
	ASSERT_EQ(f_getfree("0:", &n, &fs), FR_OK);
	EXPECT_EQ(fs, &fs_);
	// the root (and on exFAT the bitmap and up-case table) take the rest
	DWORD reserved = fs_.n_fatent - 2 - n;
	// n_fatent counts two reserved entries, so the data clusters number n_fatent - 2. FAT12 and
	// FAT16 keep their root outside the data area, hence 0.
	EXPECT_EQ(reserved, exfat() ? 3u : (GetParam().fs_type == FS_FAT32 ? 1u : 0u));
	ASSERT_EQ(put("0:/a.bin", pattern(2 * cluster_bytes() + 1, 5)), FR_OK);
	ASSERT_EQ(f_mkdir("0:/dir"), FR_OK);
	// 2 * cb + 1 bytes take 3 clusters and the folder takes 1, four in all.
	EXPECT_EQ(free_clusters(), n - 4);
	// a fresh mount counts again (FAT32: from FSINFO) to the same figure
	ASSERT_EQ(f_mount(&fs_, "0:", 1), FR_OK);
	EXPECT_EQ(free_clusters(), n - 4);
	expect_checker_happy();
}

TEST_P(VolumeTest, ObjectsDieWithTheirMount)
{
	ASSERT_EQ(put("0:/f.txt", "abc"), FR_OK);
	FIL f;
	ASSERT_EQ(f_open(&f, "0:/f.txt", FA_READ), FR_OK);
	ASSERT_EQ(f_mount(&fs_, "0:", 0), FR_OK); // re-registered: old objects are stale
	char buf[4];
	UINT br;
	EXPECT_EQ(f_read(&f, buf, 3, &br), FR_INVALID_OBJECT);
	EXPECT_EQ(f_close(&f), FR_INVALID_OBJECT);
	ASSERT_EQ(f_open(&f, "0:/f.txt", FA_READ), FR_OK); // lazy mount on first use
	EXPECT_EQ(f_read(&f, buf, 3, &br), FR_OK);
	EXPECT_EQ(f_close(&f), FR_OK);
	ASSERT_EQ(f_unmount("0:"), FR_OK);
	// After f_unmount the drive has no volume object, so opens fail with FR_NOT_ENABLED.
	EXPECT_EQ(f_open(&f, "0:/f.txt", FA_READ), FR_NOT_ENABLED);
}

TEST_P(VolumeTest, LargeTransfersMatch)
{
	// odd sizes and offsets mix buffered and direct sector transfers
	const std::string data = pattern(9 * cluster_bytes() + 1234, 6);
	FIL f;
	ASSERT_EQ(f_open(&f, "0:/big.bin", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
	// The step sizes cycle. Reading starts at index 3, so read boundaries fall at different
	// offsets than write boundaries.
	const UINT steps[] = {1, 511, 513, 4096, 700, 65536, 3, 100000};
	size_t at = 0;
	for (size_t i = 0; at < data.size(); i++) {
		UINT n = std::min<UINT>(steps[i % 8], (UINT)(data.size() - at));
		UINT bw;
		ASSERT_EQ(f_write(&f, data.data() + at, n, &bw), FR_OK);
		ASSERT_EQ(bw, n);
		at += n;
	}
	ASSERT_EQ(f_close(&f), FR_OK);
	ASSERT_EQ(f_open(&f, "0:/big.bin", FA_READ), FR_OK);
	std::string back(data.size(), '\0');
	at = 0;
	for (size_t i = 3; at < back.size(); i++) {
		UINT n = std::min<UINT>(steps[i % 8], (UINT)(back.size() - at));
		UINT br;
		ASSERT_EQ(f_read(&f, back.data() + at, n, &br), FR_OK);
		ASSERT_EQ(br, n);
		at += n;
	}
	f_close(&f);
	// EXPECT_TRUE on the comparison keeps a failure from printing all of the data.
	EXPECT_TRUE(back == data);
	expect_checker_happy();
}

TEST_P(VolumeTest, InterleavedGrowthFragmentsFiles)
{
	// two files growing by turns take clusters by turns: on exFAT the first
	// starts contiguous and must take a FAT chain when it breaks
	const DWORD cb = cluster_bytes();
	FIL a, b;
	ASSERT_EQ(f_open(&a, "0:/a.bin", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
	ASSERT_EQ(f_open(&b, "0:/b.bin", FA_WRITE | FA_CREATE_ALWAYS), FR_OK);
	const std::string da = pattern(6 * cb + 10, 7), db = pattern(5 * cb, 8);
	UINT bw;
	// Each turn writes up to one cluster to a and then to b, so their clusters alternate on disk.
	for (size_t at = 0; at < da.size() || at < db.size(); at += cb) {
		if (at < da.size()) {
			ASSERT_EQ(f_write(&a, da.data() + at, (UINT)std::min<size_t>(cb, da.size() - at), &bw), FR_OK);
		}
		if (at < db.size()) {
			ASSERT_EQ(f_write(&b, db.data() + at, (UINT)std::min<size_t>(cb, db.size() - at), &bw), FR_OK);
		}
	}
	ASSERT_EQ(f_close(&a), FR_OK);
	ASSERT_EQ(f_close(&b), FR_OK);
	EXPECT_TRUE(get("0:/a.bin") == da);
	EXPECT_TRUE(get("0:/b.bin") == db);
	// a contiguous file that has to leave its run when appended to
	ASSERT_EQ(put("0:/c.bin", pattern(2 * cb, 9)), FR_OK);
	ASSERT_EQ(put("0:/d.bin", "blocker"), FR_OK);
	ASSERT_EQ(put("0:/c.bin", pattern(cb + 5, 10), FA_WRITE | FA_OPEN_APPEND), FR_OK);
	EXPECT_TRUE(get("0:/c.bin") == pattern(2 * cb, 9) + pattern(cb + 5, 10));
	FIL c;
	ASSERT_EQ(f_open(&c, "0:/c.bin", FA_READ | FA_WRITE), FR_OK);
	ASSERT_EQ(f_lseek(&c, cb + 1), FR_OK);
	// c.bin is 3 * cb + 5 bytes over four clusters; cutting at cb + 1 keeps two and frees the
	// whole appended part.
	ASSERT_EQ(f_truncate(&c), FR_OK);
	ASSERT_EQ(f_close(&c), FR_OK);
	EXPECT_TRUE(get("0:/c.bin") == pattern(2 * cb, 9).substr(0, cb + 1));
	expect_checker_happy();
}

TEST_P(VolumeTest, SecondFatCopyStaysAlike)
{
	if (exfat()) GTEST_SKIP() << "exFAT keeps one FAT";
	ram_disk_reset(GetParam().sectors);
	// The second field asks for two FATs, so every allocation and free must keep both copies
	// alike, which fsck.fat checks.
	MKFS_PARM opt = {(BYTE)(GetParam().fmt | FM_SFD), 2, 0, 0, 0};
	BYTE work[1024];
	ASSERT_EQ(f_mkfs("0:", &opt, work, sizeof work), FR_OK);
	ASSERT_EQ(f_mount(&fs_, "0:", 1), FR_OK);
	EXPECT_EQ(fs_.n_fats, 2);
	ASSERT_EQ(f_mkdir("0:/d"), FR_OK);
	ASSERT_EQ(put("0:/d/file.bin", pattern(7 * cluster_bytes(), 11)), FR_OK);
	// Freeing one chain and allocating another afterwards exercises updates to both copies.
	ASSERT_EQ(f_unlink("0:/d/file.bin"), FR_OK);
	ASSERT_EQ(put("0:/d/other.bin", pattern(3 * cluster_bytes(), 12)), FR_OK);
	expect_checker_happy();
}

// kind_name ends each instance's name with the kind, for example Kinds/VolumeTest.OpenModes/Fat12.
INSTANTIATE_TEST_SUITE_P(Kinds, VolumeTest, testing::ValuesIn(kKinds), kind_name);

} // namespace
