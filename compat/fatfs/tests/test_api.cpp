// Unit tests of the FAT library's API semantics over an in-memory disk.
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "ram_disk.h"

namespace {

struct Vol {
	FATFS fs;
};

// Formats the whole RAM disk as one volume without partition table
FRESULT format_sfd(uint32_t sectors, BYTE fmt, DWORD au = 0)
{
	ram_disk_reset(sectors);
	VolToPart[0] = {0, 0};
	MKFS_PARM opt = {(BYTE)(fmt | FM_SFD), 0, 0, 0, au};
	BYTE work[512];
	return f_mkfs("0:", &opt, work, sizeof work);
}

class FatfsTest : public testing::TestWithParam<BYTE> {
protected:
	void TearDown() override
	{
		f_mount(nullptr, "0:", 0);
		f_mount(nullptr, "1:", 0);
		VolToPart[0] = {0, 1};
		VolToPart[1] = {0, 2};
	}
};

TEST(FatfsSmoke, MountWriteReadFsck)
{
	ASSERT_EQ(format_sfd(65536 * 2, FM_FAT32), FR_OK);
	FATFS fs;
	ASSERT_EQ(f_mount(&fs, "0:", 1), FR_OK);
	EXPECT_EQ(fs.fs_type, FS_FAT32);
	FIL f;
	ASSERT_EQ(f_open(&f, "0:/Hello world.txt", FA_WRITE | FA_CREATE_NEW), FR_OK);
	UINT bw;
	ASSERT_EQ(f_write(&f, "hello", 5, &bw), FR_OK);
	ASSERT_EQ(f_close(&f), FR_OK);
	ASSERT_EQ(f_open(&f, "0:/HELLO WORLD.TXT", FA_READ), FR_OK);
	char buf[16] = {};
	UINT br;
	ASSERT_EQ(f_read(&f, buf, sizeof buf, &br), FR_OK);
	EXPECT_EQ(br, 5u);
	EXPECT_STREQ(buf, "hello");
	f_close(&f);
	f_mount(nullptr, "0:", 0);
	std::string out;
	std::string img = ram_disk_save("smoke.img");
	EXPECT_EQ(run_tool("fsck.fat -n " + img, &out), 0) << out;
	EXPECT_EQ(run_tool("MTOOLS_SKIP_CHECK=1 mtype -i " + img + " '::/Hello world.txt'", &out), 0) << out;
	EXPECT_EQ(out, "hello");
	VolToPart[0] = {0, 1};
}

} // namespace
