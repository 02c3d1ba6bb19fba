// The corrupt-volume harness shared by the fuzzer and the tests: a volume
// image comes in as bytes, is mounted through the FAT library and walked
// within fixed bounds, then written to a little.
//
// Input format ("sparse image"), so that small inputs can describe FAT32 and
// exFAT volumes whose metadata is spread over megabytes of zeros:
//   u32 LE  disk size in sectors (clamped to kHarnessMaxSectors)
//   then records until the input ends:
//   u32 LE  byte offset on the disk
//   u16 LE  length
//   bytes   (a record cut short by the end of the input keeps what it has)
// Bytes not covered by a record read as zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ff.h"
#include "test_disk.h"

namespace fatfs_test {

constexpr uint32_t kHarnessMaxSectors = 1u << 18;  // 128 MiB

// Fills `disk` (size and contents) from an input; false when the input is too
// short to name a size.
bool sparse_decode(const uint8_t* data, size_t size, SparseDisk* disk);
// Encodes the runs of non-zero bytes of each stored sector.
std::vector<uint8_t> sparse_encode(const SparseDisk& disk);
// Reads an image file (or `length` bytes of it at `offset`) into a disk.
bool sparse_load_image(const std::string& path, SparseDisk* disk);

struct HarnessReport {
  FRESULT mount = FR_NOT_READY;
  FRESULT getfree = FR_NOT_READY;  // right after the mount
  unsigned dirs = 0;           // folders opened
  unsigned files = 0;          // files opened for reading
  unsigned entries = 0;        // directory entries listed
  uint64_t bytes_read = 0;
  unsigned writes_ok = 0;      // steps of the write phase that succeeded
  std::string broken;          // the first broken invariant, empty when all held
};

// Runs one input. Never reads or writes outside the given image.
HarnessReport fatfs_harness_run(const uint8_t* data, size_t size);

}  // namespace fatfs_test
