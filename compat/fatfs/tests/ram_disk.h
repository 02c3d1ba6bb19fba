// In-memory disk for the FAT library's unit tests, linked through the
// driver-link glue as physical drive 0 (and a second link for drive 1).
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

extern "C" {
#include "diskio.h"
#include "ff.h"
#include "ff_gen_drv.h"
}

struct RamDisk {
	std::vector<uint8_t> data; // sectors, 512 bytes each
	bool fail_io = false;      // every transfer fails
	uint32_t block_size = 1;   // GET_BLOCK_SIZE answer
	uint64_t writes = 0;       // sectors written
};

// The disk behind drive 0; ram_disk_reset gives it n sectors of zeros.
RamDisk& ram_disk();
void ram_disk_reset(uint32_t sectors);
// Paths written by the two driver links ("0:/" and "1:/")
const char* ram_disk_path(int n);
// Saves the disk (or a part of it) to a file; returns its path
std::string ram_disk_save(const std::string& name, uint32_t first = 0, uint32_t count = 0);
// Runs a command; returns its exit status and fills out with its output
int run_tool(const std::string& cmd, std::string* out);
