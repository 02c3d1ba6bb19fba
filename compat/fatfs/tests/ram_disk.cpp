// In-memory disk driver for the FAT library's unit tests.
#include "ram_disk.h"

#include <stdio.h>
#include <string.h>

#include <gtest/gtest.h>

static RamDisk g_disk;

static DSTATUS rd_init(BYTE) { return 0; }
static DSTATUS rd_status(BYTE) { return 0; }

static DRESULT rd_read(BYTE, BYTE* buf, LBA_t sector, UINT count)
{
	if (g_disk.fail_io || ((uint64_t)sector + count) * 512 > g_disk.data.size()) return RES_ERROR;
	memcpy(buf, g_disk.data.data() + (size_t)sector * 512, (size_t)count * 512);
	return RES_OK;
}

static DRESULT rd_write(BYTE, const BYTE* buf, LBA_t sector, UINT count)
{
	if (g_disk.fail_io || ((uint64_t)sector + count) * 512 > g_disk.data.size()) return RES_ERROR;
	memcpy(g_disk.data.data() + (size_t)sector * 512, buf, (size_t)count * 512);
	g_disk.writes += count;
	return RES_OK;
}

static DRESULT rd_ioctl(BYTE, BYTE cmd, void* buf)
{
	switch (cmd) {
	case CTRL_SYNC: return RES_OK;
	case GET_SECTOR_COUNT: *(LBA_t*)buf = (LBA_t)(g_disk.data.size() / 512); return RES_OK;
	case GET_SECTOR_SIZE: *(WORD*)buf = 512; return RES_OK;
	case GET_BLOCK_SIZE: *(DWORD*)buf = g_disk.block_size; return RES_OK;
	default: return RES_PARERR;
	}
}

static const Diskio_drvTypeDef ram_driver = {rd_init, rd_status, rd_read, rd_write, rd_ioctl};

static char g_paths[2][4];

static void ram_disk_link()
{
	static bool linked = false;
	if (linked) return;
	linked = true;
	EXPECT_EQ(FATFS_LinkDriverEx(&ram_driver, g_paths[0], 0), 0);
	EXPECT_EQ(FATFS_LinkDriverEx(&ram_driver, g_paths[1], 1), 0);
}

RamDisk& ram_disk()
{
	ram_disk_link();
	return g_disk;
}

void ram_disk_reset(uint32_t sectors)
{
	ram_disk_link();
	g_disk.data.assign((size_t)sectors * 512, 0);
	g_disk.fail_io = false;
	g_disk.block_size = 1;
	g_disk.writes = 0;
}

const char* ram_disk_path(int n)
{
	ram_disk_link();
	return g_paths[n];
}

std::string ram_disk_save(const std::string& name, uint32_t first, uint32_t count)
{
	std::string path = testing::TempDir() + name;
	FILE* f = fopen(path.c_str(), "wb");
	if (!f) return path;
	size_t off = (size_t)first * 512;
	size_t len = count ? (size_t)count * 512 : g_disk.data.size() - off;
	fwrite(g_disk.data.data() + off, 1, len, f);
	fclose(f);
	return path;
}

int run_tool(const std::string& cmd, std::string* out)
{
	std::string full = cmd + " 2>&1";
	FILE* p = popen(full.c_str(), "r");
	if (!p) return -1;
	char buf[512];
	size_t n;
	if (out) out->clear();
	while ((n = fread(buf, 1, sizeof buf, p)) > 0) {
		if (out) out->append(buf, n);
	}
	int st = pclose(p);
	return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// Time stamp for new objects: a fixed date keeps images reproducible
extern "C" DWORD get_fattime(void)
{
	return ((DWORD)(2024 - 1980) << 25) | (6u << 21) | (15u << 16) | (12u << 11) | (30u << 5);
}

// Volume 0 -> drive 0, partition 1; volume 1 -> drive 0, partition 2.
// Tests that format a whole disk without partitions set entry 0 to {0, 0}.
PARTITION VolToPart[FF_VOLUMES] = {{0, 1}, {0, 2}};
