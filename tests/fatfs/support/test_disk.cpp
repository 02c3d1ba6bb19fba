/*
 * Block devices that stand behind the FAT library in tests. MemDisk is a flat byte array,
 * SparseDisk stores only sectors that were written or poked and reads the rest as zeros, and
 * FileDisk reads and writes a window of an image file. DriveLink puts a device into a free slot of
 * g_units and links the test driver under that slot's unit number, so the library's disk callbacks
 * find the device by that number. The file also provides the fixed timestamp, the
 * volume-to-partition table and its reset, and FRESULT names.
 */
#include "test_disk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "diskio.h"
#include "ff_gen_drv.h"

namespace fatfs_test {

// ---------------------------------------------------------------- MemDisk

bool MemDisk::read(uint64_t sector, uint8_t* buf, unsigned count) {
  if (sector + count > sectors()) return false;
  std::memcpy(buf, bytes_.data() + sector * kSectorSize, size_t(count) * kSectorSize);
  return true;
}

bool MemDisk::write(uint64_t sector, const uint8_t* buf, unsigned count) {
  if (sector + count > sectors()) return false;
  std::memcpy(bytes_.data() + sector * kSectorSize, buf, size_t(count) * kSectorSize);
  return true;
}

// ---------------------------------------------------------------- SparseDisk

bool SparseDisk::read(uint64_t sector, uint8_t* buf, unsigned count) {
  // Checking sector first and then count against the sectors that remain avoids overflow in sector
  // + count.
  if (sector >= sectors_ || count > sectors_ - sector) return false;
  for (unsigned i = 0; i < count; i++, buf += kSectorSize) {
    auto it = data_.find(sector + i);
    if (it == data_.end()) {
      std::memset(buf, 0, kSectorSize);
    } else {
      std::memcpy(buf, it->second.data(), kSectorSize);
    }
  }
  return true;
}

bool SparseDisk::write(uint64_t sector, const uint8_t* buf, unsigned count) {
  if (sector >= sectors_ || count > sectors_ - sector) return false;
  for (unsigned i = 0; i < count; i++, buf += kSectorSize) {
    // Every written sector is stored in full, even when it is all zeros.
    data_[sector + i].assign(buf, buf + kSectorSize);
  }
  return true;
}

// A byte range may span several sectors. Each piece runs to the end of its sector, and a missing
// sector is created zero-filled. The first piece past the disk's end stops the write, so the rest
// of the range is dropped.
void SparseDisk::poke(uint64_t offset, const uint8_t* data, size_t len) {
  while (len > 0) {
    uint64_t sector = offset / kSectorSize;
    size_t at = offset % kSectorSize;
    size_t n = std::min<size_t>(len, kSectorSize - at);
    if (sector >= sectors_) return;
    auto& s = data_[sector];
    s.resize(kSectorSize);
    std::memcpy(s.data() + at, data, n);
    offset += n;
    data += n;
    len -= n;
  }
}

// Sectors that are not stored, or lie beyond the disk, read as zeros. Nothing is created, so this
// can stay const.
void SparseDisk::peek(uint64_t offset, uint8_t* data, size_t len) const {
  while (len > 0) {
    uint64_t sector = offset / kSectorSize;
    size_t at = offset % kSectorSize;
    size_t n = std::min<size_t>(len, kSectorSize - at);
    auto it = data_.find(sector);
    if (it == data_.end() || sector >= sectors_) {
      std::memset(data, 0, n);
    } else {
      std::memcpy(data, it->second.data() + at, n);
    }
    offset += n;
    data += n;
    len -= n;
  }
}

// ---------------------------------------------------------------- FileDisk

FileDisk::FileDisk(const std::string& path, uint64_t offset, uint64_t sectors)
    : offset_(offset), sectors_(sectors) {
  fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd_ < 0) return;
  struct stat st {};
  // An offset past the end of the file is rejected; fd_ is then -1, and every read and write
  // fails.
  if (::fstat(fd_, &st) != 0 || uint64_t(st.st_size) < offset) {
    ::close(fd_);
    fd_ = -1;
    return;
  }
  // A count of 0 means the rest of the file after offset, rounded down to whole sectors.
  if (sectors_ == 0) sectors_ = (uint64_t(st.st_size) - offset) / kSectorSize;
}

FileDisk::~FileDisk() {
  if (fd_ >= 0) ::close(fd_);
}

bool FileDisk::read(uint64_t sector, uint8_t* buf, unsigned count) {
  if (fd_ < 0 || sector >= sectors_ || count > sectors_ - sector) return false;
  size_t len = size_t(count) * kSectorSize;
  off_t at = off_t(offset_ + sector * kSectorSize);
  while (len > 0) {
    // pread may return fewer bytes than asked, so the loop continues. End of file or an error
    // fails the read.
    ssize_t n = ::pread(fd_, buf, len, at);
    if (n <= 0) return false;
    buf += n;
    at += n;
    len -= size_t(n);
  }
  return true;
}

// The buffer is compared with itself shifted by one byte. If they match, every byte equals the
// next, and p[0] == 0 then makes them all zero.
static bool all_zero(const uint8_t* p, size_t len) {
  return len == 0 || (p[0] == 0 && std::memcmp(p, p + 1, len - 1) == 0);
}

bool FileDisk::write(uint64_t sector, const uint8_t* buf, unsigned count) {
  if (fd_ < 0 || sector >= sectors_ || count > sectors_ - sector) return false;
  size_t len = size_t(count) * kSectorSize;
  off_t at = off_t(offset_ + sector * kSectorSize);
  // Long runs of zeros become holes, as a card's erase would leave them.
  if (len >= 4096 && all_zero(buf, len) &&
      ::fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, at, off_t(len)) == 0) {
    return true;
  }
  while (len > 0) {
    ssize_t n = ::pwrite(fd_, buf, len, at);
    if (n <= 0) return false;
    buf += n;
    at += n;
    len -= size_t(n);
  }
  return true;
}

// ---------------------------------------------------------------- driver glue

namespace {

// Units handed to the library, indexed by the logical unit number of the link.
constexpr unsigned kMaxUnits = 8;
// One table for the whole process; a null slot is free.
BlockDevice* g_units[kMaxUnits];

BlockDevice* unit(BYTE lun) { return lun < kMaxUnits ? g_units[lun] : nullptr; }

// A unit reports ready only while a device is linked to it.
DSTATUS unit_initialize(BYTE lun) { return unit(lun) ? 0 : STA_NOINIT; }

DSTATUS unit_status(BYTE lun) { return unit(lun) ? 0 : STA_NOINIT; }

DRESULT unit_read(BYTE lun, BYTE* buf, LBA_t sector, UINT count) {
  BlockDevice* d = unit(lun);
  if (!d) return RES_NOTRDY;
  return d->read(sector, buf, count) ? RES_OK : RES_ERROR;
}

DRESULT unit_write(BYTE lun, const BYTE* buf, LBA_t sector, UINT count) {
  BlockDevice* d = unit(lun);
  if (!d) return RES_NOTRDY;
  return d->write(sector, buf, count) ? RES_OK : RES_ERROR;
}

DRESULT unit_ioctl(BYTE lun, BYTE cmd, void* buf) {
  BlockDevice* d = unit(lun);
  if (!d) return RES_NOTRDY;
  switch (cmd) {
    // Sync has nothing to do, since every write reaches the device at once. The block size is
    // reported as 1 sector. Any other command gets RES_PARERR.
    case CTRL_SYNC:
      return RES_OK;
    case GET_SECTOR_COUNT:
      *static_cast<LBA_t*>(buf) = LBA_t(d->sectors());
      return RES_OK;
    case GET_SECTOR_SIZE:
      *static_cast<WORD*>(buf) = kSectorSize;
      return RES_OK;
    case GET_BLOCK_SIZE:
      *static_cast<DWORD*>(buf) = 1;
      return RES_OK;
    default:
      return RES_PARERR;
  }
}

const Diskio_drvTypeDef kTestDriver = {
    unit_initialize, unit_status, unit_read, unit_write, unit_ioctl,
};

}  // namespace

// Takes the lowest free slot. FATFS_LinkDriverEx fills path_ with the drive's path, and the slot
// number is the unit passed back to the callbacks. When every slot is taken or linking fails,
// linked_ stays false. The link does not own the device, which must outlive it.
DriveLink::DriveLink(BlockDevice* disk) {
  for (unsigned lun = 0; lun < kMaxUnits; lun++) {
    if (g_units[lun]) continue;
    if (FATFS_LinkDriverEx(&kTestDriver, path_, BYTE(lun)) != 0) return;
    g_units[lun] = disk;
    linked_ = true;
    lun_ = BYTE(lun);
    return;
  }
}

// Unlinks first and then frees the slot, so a later link can reuse the unit.
DriveLink::~DriveLink() {
  if (!linked_) return;
  FATFS_UnLinkDriver(path_);
  g_units[lun_] = nullptr;
}

// ---------------------------------------------------------------- partitions

}  // namespace fatfs_test

#if FF_MULTI_PARTITION
PARTITION VolToPart[FF_VOLUMES] = {};
#endif

#if !FF_FS_READONLY && !FF_FS_NORTC
// A fixed timestamp, so anything the library stamps comes out the same in every run.
DWORD get_fattime(void) { return fatfs_test::kFatTime; }
#endif

namespace fatfs_test {

// A volume index out of range is ignored. Without FF_MULTI_PARTITION this has no effect.
void set_volume_partition(unsigned volume, BYTE drive, BYTE partition) {
#if FF_MULTI_PARTITION
  if (volume < FF_VOLUMES) VolToPart[volume] = PARTITION{drive, partition};
#else
  (void)volume;
  (void)drive;
  (void)partition;
#endif
}

// Maps each volume v to drive v with partition 0, undoing any set_volume_partition.
void reset_volume_partitions() {
  for (unsigned v = 0; v < FF_VOLUMES; v++) set_volume_partition(v, BYTE(v), 0);
}

// Runs the reset during static initialization, so the table is set before any test mounts.
[[maybe_unused]] static const bool g_partitions_ready = (reset_volume_partitions(), true);

// Names are indexed by FRESULT value; values beyond the table give "FR_?".
const char* fresult_name(FRESULT r) {
  static const char* const kNames[] = {
      "FR_OK",           "FR_DISK_ERR",        "FR_INT_ERR",          "FR_NOT_READY",
      "FR_NO_FILE",      "FR_NO_PATH",         "FR_INVALID_NAME",     "FR_DENIED",
      "FR_EXIST",        "FR_INVALID_OBJECT",  "FR_WRITE_PROTECTED",  "FR_INVALID_DRIVE",
      "FR_NOT_ENABLED",  "FR_NO_FILESYSTEM",   "FR_MKFS_ABORTED",     "FR_TIMEOUT",
      "FR_LOCKED",       "FR_NOT_ENOUGH_CORE", "FR_TOO_MANY_OPEN_FILES", "FR_INVALID_PARAMETER",
  };
  unsigned i = unsigned(r);
  return i < sizeof kNames / sizeof kNames[0] ? kNames[i] : "FR_?";
}

}  // namespace fatfs_test
