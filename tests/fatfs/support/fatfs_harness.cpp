/*
 * Decodes a sparse-image input into an in-memory disk, links that disk to the FAT library as a
 * drive, mounts it and then probes the volume. The probe reads the label and free-cluster count,
 * does a breadth-first walk of folders that reads the files it meets, and ends with a short write
 * phase. Walk carries the shared HarnessReport and keeps only the first broken invariant it sees.
 * Errors that a corrupt volume can cause are accepted, while results no volume can justify are
 * reported. Once the link exists, the run unmounts before returning, so the FATFS object and the
 * drive link are released after the library stops using them.
 */
#include "fatfs_harness.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>

#include "test_disk.h"

namespace fatfs_test {

// ---------------------------------------------------------------- sparse images

static uint32_t get_u32(const uint8_t* p) {
  // Little-endian read of four bytes; the caller makes sure they exist.
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

static void put_u32(std::vector<uint8_t>* v, uint32_t x) {
  for (int i = 0; i < 4; i++) v->push_back(uint8_t(x >> (8 * i)));
}

// The disk is reset first, so a false return leaves it empty. The size is clamped, so 0 becomes 1
// sector and anything larger becomes kHarnessMaxSectors. Example: 00 01 00 00 | 00 02 00 00 03 00
// | AA BB CC gives 256 sectors, with AA BB CC at byte 512. A tail of 1 to 5 bytes, too short for a
// record header, is ignored.
bool sparse_decode(const uint8_t* data, size_t size, SparseDisk* disk) {
  *disk = SparseDisk();
  if (size < 4) return false;
  disk->set_sectors(std::clamp<uint32_t>(get_u32(data), 1, kHarnessMaxSectors));
  size_t at = 4;
  while (at + 6 <= size) {
    uint64_t offset = get_u32(data + at);
    size_t len = size_t(data[at + 4]) | size_t(data[at + 5]) << 8;
    at += 6;
    // A record cut short keeps only the bytes that remain. poke drops any part that lies beyond
    // the disk.
    len = std::min(len, size - at);
    disk->poke(offset, data + at, len);
    at += len;
  }
  return true;
}

// Only sectors the disk has stored are visited. Inside a sector, zero bytes between runs are
// skipped. A run starts at a non-zero byte and keeps zeros shorter than 16 in a row. Example: 01
// 00 00 02 followed by 16 zeros becomes one record of length 4 at the 01.
std::vector<uint8_t> sparse_encode(const SparseDisk& disk) {
  std::vector<uint8_t> out;
  put_u32(&out, uint32_t(disk.sectors()));
  for (const auto& [sector, bytes] : disk.stored()) {
    const uint8_t* p = bytes.data();
    size_t i = 0;
    while (i < kSectorSize) {
      if (p[i] == 0) {
        i++;
        continue;
      }
      // A run ends at 16 zero bytes in a row.
      size_t start = i, end = i, zeros = 0;
      // zeros counts the current streak of zero bytes. The scan stops after 16 of them or at the
      // sector's end.
      while (end < kSectorSize && zeros < 16) {
        zeros = p[end] == 0 ? zeros + 1 : 0;
        end++;
      }
      // Trailing zeros are dropped, so every run ends on a non-zero byte, also when the sector
      // ends with fewer than 16 zeros.
      end -= zeros;
      put_u32(&out, uint32_t(sector * kSectorSize + start));
      out.push_back(uint8_t(end - start));
      out.push_back(uint8_t((end - start) >> 8));
      out.insert(out.end(), p + start, p + end);
      i = end;
    }
  }
  return out;
}

// Sectors that are all zero are not stored. They still read back as zero, and sparse_encode never
// visits them.
bool sparse_load_image(const std::string& path, SparseDisk* disk) {
  FileDisk file(path);
  if (!file.ok()) return false;
  *disk = SparseDisk(file.sectors());
  std::vector<uint8_t> sector(kSectorSize);
  static const std::vector<uint8_t> zeros(kSectorSize);
  for (uint64_t s = 0; s < file.sectors(); s++) {
    if (!file.read(s, sector.data(), 1)) return false;
    if (sector != zeros) disk->write(s, sector.data(), 1);
  }
  return true;
}

// ---------------------------------------------------------------- the walk

namespace {

// These bounds keep one input's run short: folder depth, folders opened, entries listed, files
// read and chunks per file.
constexpr unsigned kMaxDepth = 4;
constexpr unsigned kMaxDirs = 48;
constexpr unsigned kMaxEntries = 400;
constexpr unsigned kMaxFiles = 48;
constexpr UINT kReadChunk = 4096;
constexpr unsigned kMaxChunks = 16;  // per file

struct Walk {
  std::string root;
  HarnessReport* report;
  std::string first_file;

  void broken(const std::string& what) {
    if (report->broken.empty()) report->broken = what;
  }

  // FRESULT values above FR_INVALID_PARAMETER count as broken. The result is true only for FR_OK,
  // so an ordinary error skips the dependent steps without being reported.
  bool valid(FRESULT r, const char* what) {
    if (unsigned(r) > unsigned(FR_INVALID_PARAMETER)) {
      broken(std::string(what) + ": result out of range");
      return false;
    }
    return r == FR_OK;
  }

  // Reads chunks from the start and checks that f_tell follows the bytes read and that a short
  // read happens only at the end. A file larger than one chunk also gets its tail read. Example: a
  // 10000-byte file reads 4096, 4096 and 1808 bytes, then seeks to 7952 and expects 2048.
  void read_file(const std::string& path, FSIZE_t listed_size) {
    FIL f;
    if (!valid(f_open(&f, path.c_str(), FA_READ), "f_open")) return;
    report->files++;
    FSIZE_t size = f_size(&f);
    (void)listed_size;  // a corrupt folder may list a twin with another size
    std::vector<uint8_t> buf(kReadChunk);
    FSIZE_t pos = 0;
    for (unsigned i = 0; i < kMaxChunks; i++) {
      UINT br = kReadChunk;
      if (!valid(f_read(&f, buf.data(), kReadChunk, &br), "f_read")) break;
      if (br > kReadChunk) broken("f_read: more bytes than asked");
      pos += br;
      report->bytes_read += br;
      if (f_tell(&f) != pos) broken("f_read: position does not follow the bytes read");
      if (pos > size) broken("f_read: read past the end of the file");
      // A full chunk means more may follow. A short chunk must end exactly at the file's size.
      if (br < kReadChunk) {
        if (pos != size) broken("f_read: short read before the end of the file");
        break;
      }
    }
    // The tail of a long file.
    if (size > kReadChunk) {
      FSIZE_t at = size - kReadChunk / 2;
      if (valid(f_lseek(&f, at), "f_lseek")) {
        if (f_tell(&f) != at) broken("f_lseek: position differs from the target");
        UINT br = 0;
        if (valid(f_read(&f, buf.data(), kReadChunk, &br), "f_read") && br != kReadChunk / 2)
          broken("f_read: tail length differs from size - position");
        report->bytes_read += br;
      }
    }
    valid(f_close(&f), "f_close");
  }

  // Breadth-first walk: the queue holds paths relative to root, starting with "" at depth 0.
  // Subfolders are queued with a trailing "/" only while depth + 1 < kMaxDepth, so depths 0 to 3
  // get opened. The walk stops when the queue empties or the folder or entry budget is spent.
  void run() {
    struct Pending {
      std::string rel;
      unsigned depth;
    };
    std::deque<Pending> todo = {{"", 0}};
    while (!todo.empty() && report->dirs < kMaxDirs && report->entries < kMaxEntries) {
      Pending p = todo.front();
      todo.pop_front();
      DIR dir;
      if (!valid(f_opendir(&dir, (root + p.rel).c_str()), "f_opendir")) continue;
      report->dirs++;
      FILINFO fno;
      while (report->entries < kMaxEntries) {
        if (!valid(f_readdir(&dir, &fno), "f_readdir")) break;
        // The name is checked for a terminator before it is used as a C string, so a name that
        // fills the whole buffer is never read past its end.
        if (!std::memchr(fno.fname, 0, sizeof fno.fname)) {
          broken("f_readdir: name without terminator");
          break;
        }
        // An empty name marks the end of the folder.
        if (fno.fname[0] == 0) break;
        report->entries++;
        std::string rel = p.rel + fno.fname;
        FILINFO st;
        valid(f_stat((root + rel).c_str(), &st), "f_stat");
        if (fno.fattrib & AM_DIR) {
          if (p.depth + 1 < kMaxDepth) todo.push_back({rel + "/", p.depth + 1});
        } else if (report->files < kMaxFiles) {
          read_file(root + rel, fno.fsize);
          // The first file the walk reaches is kept for the append in write_phase, whether or not
          // read_file could open it.
          if (first_file.empty()) first_file = rel;
        }
      }
      // A null FILINFO rewinds the folder. The rewind is exercised once here before the folder is
      // closed.
      valid(f_readdir(&dir, nullptr), "f_readdir rewind");
      valid(f_closedir(&dir), "f_closedir");
    }
  }

  // Writes through whatever the volume claims: allocation over a corrupt
  // FAT or bitmap, growing a file whose chain may loop, moving and deleting.
  void write_phase() {
    // writes_ok counts only steps that returned FR_OK. The return value lets a step that depends
    // on an earlier one be skipped.
    auto step = [&](FRESULT r, const char* what) {
      if (valid(r, what)) report->writes_ok++;
      return r == FR_OK;
    };
    // Steps run in order: mkdir, create, write 3000 bytes, truncate to 1000, close, rename, delete
    // the file, delete the folder. Most steps run even after an earlier failure and then just
    // return an error.
    const std::string dir = root + "fz", file = root + "fz/new.txt";
    step(f_mkdir(dir.c_str()), "f_mkdir");
    FIL f;
    if (step(f_open(&f, file.c_str(), FA_WRITE | FA_CREATE_ALWAYS), "f_open new")) {
      std::vector<uint8_t> data(3000, 0x5A);
      UINT bw = 0;
      if (step(f_write(&f, data.data(), UINT(data.size()), &bw), "f_write") && bw > data.size())
        broken("f_write: more bytes than asked");
      if (step(f_lseek(&f, 1000), "f_lseek")) step(f_truncate(&f), "f_truncate");
      step(f_close(&f), "f_close new");
    }
    step(f_rename(file.c_str(), (root + "fz/moved.txt").c_str()), "f_rename");
    step(f_unlink((root + "fz/moved.txt").c_str()), "f_unlink");
    step(f_unlink(dir.c_str()), "f_unlink dir");
    // Appending to an existing file follows that file's cluster chain as the volume records it.
    if (!first_file.empty() &&
        step(f_open(&f, (root + first_file).c_str(), FA_WRITE | FA_OPEN_APPEND), "f_open append")) {
      UINT bw = 0;
      step(f_write(&f, "appended", 8, &bw), "f_write append");
      step(f_close(&f), "f_close append");
    }
    DWORD nfree = 0;
    FATFS* fs = nullptr;
    step(f_getfree(root.c_str(), &nfree, &fs), "f_getfree");
  }
};

}  // namespace

// An input too short to name a size returns the default report: not mounted, zero counts and
// nothing marked broken. Having no free drive slot is reported as broken.
HarnessReport fatfs_harness_run(const uint8_t* data, size_t size) {
  HarnessReport report;
  SparseDisk disk;
  if (!sparse_decode(data, size, &disk)) return report;
  DriveLink link(&disk);
  if (!link.ok()) {
    report.broken = "no drive link left";
    return report;
  }
  // The FATFS object must outlive the mount; the unmount at the end releases it before it is
  // freed.
  auto fs = std::make_unique<FATFS>();
  Walk walk{link.path(), &report, {}};
  report.mount = f_mount(fs.get(), link.path(), 1);
  if (walk.valid(report.mount, "f_mount")) {
    char label[34];
    DWORD serial = 0;
    walk.valid(f_getlabel(link.path(), label, &serial), "f_getlabel");
    DWORD nfree = 0;
    FATFS* fsp = nullptr;
    report.getfree = f_getfree(link.path(), &nfree, &fsp);
    // fsp is dereferenced only after f_getfree returned FR_OK. nfree is checked against its
    // n_fatent field.
    if (walk.valid(report.getfree, "f_getfree") && nfree > fsp->n_fatent)
      walk.broken("f_getfree: more free clusters than clusters");
    walk.run();
    walk.write_phase();
  }
  // Unmounting happens before fs and link are destroyed. fs is declared later, so it is destroyed
  // first, and then the link frees its unit.
  f_mount(nullptr, link.path(), 0);
  return report;
}

}  // namespace fatfs_test
