// Block devices for driving the FAT library from tests and benchmarks, and the
// driver-link glue that hands them to it as physical drives.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ff.h"

namespace fatfs_test {

constexpr unsigned kSectorSize = 512;

// A disk of 512-byte sectors.
class BlockDevice {
 public:
  virtual ~BlockDevice() = default;
  virtual uint64_t sectors() const = 0;
  // false: the sectors are out of range or the host failed.
  virtual bool read(uint64_t sector, uint8_t* buf, unsigned count) = 0;
  virtual bool write(uint64_t sector, const uint8_t* buf, unsigned count) = 0;
};

// A disk held in one host buffer.
class MemDisk : public BlockDevice {
 public:
  explicit MemDisk(uint64_t sectors) : bytes_(sectors * kSectorSize) {}
  uint64_t sectors() const override { return bytes_.size() / kSectorSize; }
  bool read(uint64_t sector, uint8_t* buf, unsigned count) override;
  bool write(uint64_t sector, const uint8_t* buf, unsigned count) override;
  std::vector<uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

// A disk whose sectors read as zero until written; only written sectors take
// memory. Used by the corrupt-volume harness, whose volumes may claim more
// sectors than the input carries.
class SparseDisk : public BlockDevice {
 public:
  explicit SparseDisk(uint64_t sectors = 0) : sectors_(sectors) {}
  uint64_t sectors() const override { return sectors_; }
  void set_sectors(uint64_t sectors) { sectors_ = sectors; }
  bool read(uint64_t sector, uint8_t* buf, unsigned count) override;
  bool write(uint64_t sector, const uint8_t* buf, unsigned count) override;
  // Byte access at any offset; bytes beyond the end are dropped / read as 0.
  void poke(uint64_t offset, const uint8_t* data, size_t len);
  void peek(uint64_t offset, uint8_t* data, size_t len) const;
  // The sectors that hold data, in order (sector -> 512 bytes).
  const std::map<uint64_t, std::vector<uint8_t>>& stored() const { return data_; }

 private:
  uint64_t sectors_;
  std::map<uint64_t, std::vector<uint8_t>> data_;
};

// A window of an image file: `sectors` sectors starting at byte `offset`
// (a partition, or the whole file). All-zero writes punch holes so that
// sparse images stay sparse while huge files are written through it.
class FileDisk : public BlockDevice {
 public:
  // Opens an existing file; sectors == 0 takes the rest of the file.
  FileDisk(const std::string& path, uint64_t offset = 0, uint64_t sectors = 0);
  ~FileDisk() override;
  bool ok() const { return fd_ >= 0; }
  uint64_t sectors() const override { return sectors_; }
  bool read(uint64_t sector, uint8_t* buf, unsigned count) override;
  bool write(uint64_t sector, const uint8_t* buf, unsigned count) override;

 private:
  int fd_ = -1;
  uint64_t offset_;
  uint64_t sectors_;
};

// Links a block device as the next FAT drive through the driver-link glue and
// unlinks it when destroyed; links must be dropped in reverse order.
class DriveLink {
 public:
  explicit DriveLink(BlockDevice* disk);
  ~DriveLink();
  DriveLink(const DriveLink&) = delete;
  DriveLink& operator=(const DriveLink&) = delete;
  bool ok() const { return linked_; }
  // "N:/"
  const char* path() const { return path_; }
  BYTE drive() const { return static_cast<BYTE>(path_[0] - '0'); }

 private:
  char path_[4] = {};
  bool linked_ = false;
  BYTE lun_ = 0;
};

// Volume-to-partition mapping for the whole process; every volume starts as
// "drive N, find the volume" and a test that changes it restores it.
void set_volume_partition(unsigned volume, BYTE drive, BYTE partition);
void reset_volume_partitions();

// The fixed time stamp that get_fattime() hands to the library.
constexpr DWORD kFatTime = (DWORD(2024 - 1980) << 25) | (DWORD(5) << 21) | (DWORD(17) << 16) |
                           (DWORD(10) << 11) | (DWORD(30) << 5) | DWORD(44 / 2);

// Readable name of a result code, for failure messages.
const char* fresult_name(FRESULT r);

}  // namespace fatfs_test
