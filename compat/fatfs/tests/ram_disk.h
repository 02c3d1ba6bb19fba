// In-memory disk for the FAT library's unit tests, linked through the
// driver-link glue as physical drives 0 and 1 (both on the same disk).
// Storage is sparse: sectors never written, or written with zeros, cost
// nothing, so volumes of many GiB fit.
#pragma once

#include <stdint.h>

#include <array>
#include <string>
#include <unordered_map>

extern "C" {
#include "diskio.h"
#include "ff.h"
#include "ff_gen_drv.h"
}

using Sector = std::array<uint8_t, 512>;

struct RamDisk {
	uint32_t sectors = 0;                       // disk size
	std::unordered_map<uint32_t, Sector> data;  // sectors that are not all zeros
	bool fail_io = false;                       // every transfer fails
	uint32_t block_size = 1;                    // GET_BLOCK_SIZE answer
	uint64_t writes = 0;                        // sectors written

	Sector read(uint32_t lba) const;
	void write(uint32_t lba, const Sector& s);
	uint8_t* byte(uint64_t offset); // a byte for poking at, materialising its sector
};

// The disk behind the drives; ram_disk_reset gives it n sectors of zeros.
RamDisk& ram_disk();
void ram_disk_reset(uint32_t sectors);
// The RAM disk's driver operations
const Diskio_drvTypeDef* ram_disk_driver();
// Paths written by the two driver links ("0:/" and "1:/")
const char* ram_disk_path(int n);
// Saves sectors [first, first + count) (count 0: to the end) to a sparse
// file under the test temp folder; returns its path
std::string ram_disk_save(const std::string& name, uint32_t first = 0, uint32_t count = 0);
// Runs the checker of the type (fsck.exfat or fsck.fat) on sectors
// [first, first + count) of the disk; returns "" when it finds nothing to
// say, else its output
std::string fsck_complaints(bool exfat, uint32_t first = 0, uint32_t count = 0);
// Runs a shell command; returns its exit status and fills out with its output
int run_tool(const std::string& cmd, std::string* out);
