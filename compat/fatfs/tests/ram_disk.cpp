// In-memory disk driver for the FAT library's unit tests.
#include "ram_disk.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

// Backs the library's disk I/O with one sparse in-memory disk that both drive links share. The
// driver callbacks check bounds and the fail_io switch, then move 512-byte sectors through
// RamDisk::read and write, which keep only non-zero sectors in the map. Each public helper calls
// ram_disk_link first, so the driver is linked once before any use. ram_disk_reset returns the
// disk to a given number of zero sectors with default settings. ram_disk_save copies a range of
// stored sectors to a file so that external checkers, started through run_tool, can inspect the
// image.
static RamDisk g_disk;

Sector RamDisk::read(uint32_t lba) const
{
	auto it = data.find(lba);
	// A sector absent from the map reads as zeros, which matches how write drops all-zero sectors.
	if (it == data.end()) return Sector{};
	return it->second;
}

void RamDisk::write(uint32_t lba, const Sector& s)
{
	static const Sector zero{};
	// An all-zero sector is erased instead of stored, which keeps the map sparse; reading it later
	// still returns zeros.
	if (s == zero) data.erase(lba);
	else data[lba] = s;
}

uint8_t* RamDisk::byte(uint64_t offset)
{
	uint32_t lba = (uint32_t)(offset / 512);
	auto it = data.find(lba);
	// The sector is created as zeros so the caller has real storage to poke at, even for a sector
	// never written before.
	if (it == data.end()) it = data.emplace(lba, Sector{}).first;
	return it->second.data() + offset % 512;
}

static DSTATUS rd_init(BYTE) { return 0; }
static DSTATUS rd_status(BYTE) { return 0; }

static DRESULT rd_read(BYTE, BYTE* buf, LBA_t sector, UINT count)
{
	// The whole transfer is refused if any sector lies past the end; the sum is widened to 64 bits
	// so sector + count cannot wrap around.
	if (g_disk.fail_io || (uint64_t)sector + count > g_disk.sectors) return RES_ERROR;
	for (UINT i = 0; i < count; i++) {
		Sector s = g_disk.read(sector + i);
		memcpy(buf + (size_t)i * 512, s.data(), 512);
	}
	return RES_OK;
}

static DRESULT rd_write(BYTE, const BYTE* buf, LBA_t sector, UINT count)
{
	if (g_disk.fail_io || (uint64_t)sector + count > g_disk.sectors) return RES_ERROR;
	for (UINT i = 0; i < count; i++) {
		Sector s;
		memcpy(s.data(), buf + (size_t)i * 512, 512);
		g_disk.write(sector + i, s);
	}
	// Counts sectors, not calls: one 3-sector write adds 3.
	g_disk.writes += count;
	return RES_OK;
}

static DRESULT rd_ioctl(BYTE, BYTE cmd, void* buf)
{
	switch (cmd) {
	case CTRL_SYNC: return RES_OK;
	case GET_SECTOR_COUNT: *(LBA_t*)buf = g_disk.sectors; return RES_OK;
	case GET_SECTOR_SIZE: *(WORD*)buf = 512; return RES_OK;
	case GET_BLOCK_SIZE: *(DWORD*)buf = g_disk.block_size; return RES_OK;
	default: return RES_PARERR;
	}
}

static const Diskio_drvTypeDef ram_driver = {rd_init, rd_status, rd_read, rd_write, rd_ioctl};

static char g_paths[2][4];

const Diskio_drvTypeDef* ram_disk_driver() { return &ram_driver; }

static void ram_disk_link()
{
	static bool linked = false;
	if (linked) return;
	linked = true;
	// Both links use the same driver, so volumes 0 and 1 reach one disk; the library fills in each
	// link's path in g_paths.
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
	g_disk.sectors = sectors;
	g_disk.data.clear();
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
	// unique per process: test cases run in parallel
	std::string path = testing::TempDir() + "fatfs_unit_" + std::to_string(getpid()) + "_" + name;
	// count 0 means up to the end: with 4096 sectors and first 100, count becomes 3996.
	if (count == 0) count = g_disk.sectors - first;
	int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
	if (fd < 0) return path;
	// The file is sized first so that missing (zero) sectors stay holes; after that, only stored
	// sectors inside the range are written at their relative offsets.
	if (ftruncate(fd, (off_t)count * 512) != 0) { close(fd); return path; }
	for (const auto& [lba, s] : g_disk.data) {
		if (lba < first || lba - first >= count) continue;
		if (pwrite(fd, s.data(), 512, (off_t)(lba - first) * 512) != 512) break;
	}
	close(fd);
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
	// A command ended by a signal reports -1, the same as a failed popen.
	return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::string fsck_complaints(bool exfat, uint32_t first, uint32_t count)
{
	std::string img = ram_disk_save(exfat ? "check_exfat.img" : "check_fat.img", first, count);
	std::string out;
	int rc = run_tool((exfat ? "fsck.exfat -n " : "fsck.fat -n ") + img, &out);
	remove(img.c_str());
	if (rc != 0) return out;
	if (exfat) return out.find(": clean.") != std::string::npos ? "" : out;
	// fsck.fat prints its version and a summary line and nothing else when happy
	size_t lines = 0;
	for (char c : out) lines += (c == '\n');
	return lines <= 2 ? "" : out;
}

// Time stamp for new objects: a fixed date keeps images reproducible
extern "C" DWORD get_fattime(void)
{
	// Packs year minus 1980 into bits 25-31, month into 21-24, day into 16-20, hour into 11-15 and
	// minute into 5-10; the two-second field in bits 0-4 stays zero.
	return ((DWORD)(2024 - 1980) << 25) | (6u << 21) | (15u << 16) | (12u << 11) | (30u << 5);
}

// Volume 0 -> drive 0, partition 1; volume 1 -> drive 0, partition 2.
// Tests on a whole disk without partitions set entry 0 to {0, 0}.
PARTITION VolToPart[FF_VOLUMES] = {{0, 1}, {0, 2}};
