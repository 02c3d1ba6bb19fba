// Writes the fuzzer's starting volumes (sparse-image format, see
// fatfs_harness.h) into a folder: small FAT12/16/32 volumes made by mkfs.fat
// and filled by mtools, an exFAT volume made by mkfs.exfat, volumes made and
// filled by the library itself, and a card with two partitions.
//   fatfs_make_corpus <folder>

#include <cstdio>
#include <string>
#include <vector>

#include "fatfs_harness.h"
#include "host_tools.h"
#include "test_disk.h"
#include "volume.h"

using namespace fatfs_test;

namespace {

// A file on the seed volumes. Its contents come from pattern() salted with name_seed(path), so a
// given path always gets the same bytes.
struct SeedFile {
  const char* path;
  size_t size;
};
// Parents are listed first, because mmd and f_mkdir each create only one level.
const char* const kSeedDirs[] = {"Sub Folder", "Sub Folder/Ünter"};
const SeedFile kSeedFiles[] = {
    {"README.TXT", 40},
    {"a long file name.txt", 700},
    {"Sub Folder/Ünter/deep.bin", 1500},
    {"Sub Folder/x", 0},
};

// Fills a host-made image with mmd and mcopy. Each file's contents pass through the same scratch
// file in tmp. Stops at the first tool that exits non-zero.
bool fill_mtools(const TempDir& tmp, const std::string& image) {
  for (const char* d : kSeedDirs) {
    if (run_tool({"mmd", "-i", image, std::string("::/") + d}).status != 0) return false;
  }
  for (const auto& f : kSeedFiles) {
    std::string host = tmp.file("start.src");
    write_file(host, pattern(name_seed(f.path), f.size));
    if (run_tool({"mcopy", "-i", image, host, std::string("::/") + f.path}).status != 0) return false;
  }
  return true;
}

// root is the drive path from DriveLink, and names are appended to it directly. The volume must
// already be mounted.
bool fill_library(const std::string& root) {
  for (const char* d : kSeedDirs) {
    if (f_mkdir((root + d).c_str()) != FR_OK) return false;
  }
  for (const auto& f : kSeedFiles) {
    if (put_file(root + f.path, pattern(name_seed(f.path), f.size)) != FR_OK) return false;
  }
  return true;
}

bool save(const std::string& dir, const std::string& name, const SparseDisk& disk) {
  std::vector<uint8_t> bytes = sparse_encode(disk);
  std::printf("%-24s %6zu bytes, %u sectors\n", name.c_str(), bytes.size(), unsigned(disk.sectors()));
  return write_file(dir + "/" + name, bytes);
}

// exFAT volumes are left as made, without the mtools fill. Only non-zero sectors of the image end
// up in the seed.
bool host_seed(const std::string& dir, const char* name, FsKind kind, uint64_t bytes) {
  TempDir tmp;
  std::string image = tmp.file("start.img");
  if (host_mkfs(kind, image, bytes).status != 0) return false;
  if (!is_exfat(kind) && !fill_mtools(tmp, image)) return false;
  SparseDisk disk;
  return sparse_load_image(image, &disk) && save(dir, name, disk);
}

// au goes into MKFS_PARM's last field; 0 leaves the choice to f_mkfs. The unmount runs whether or
// not the earlier steps succeeded.
bool library_seed(const std::string& dir, const char* name, BYTE fmt, uint64_t sectors,
                  DWORD au = 0) {
  SparseDisk disk(sectors);
  DriveLink link(&disk);
  MKFS_PARM parm = {fmt, 0, 0, 0, au};
  std::vector<uint8_t> work(FF_MAX_SS);
  FATFS fs;
  bool ok = f_mkfs(link.path(), &parm, work.data(), UINT(work.size())) == FR_OK &&
            f_mount(&fs, link.path(), 1) == FR_OK && fill_library(link.path());
  f_mount(nullptr, link.path(), 0);
  return ok && save(dir, name, disk);
}

bool card_seed(const std::string& dir, const char* name) {
  SparseDisk disk(16384);
  DriveLink link(&disk);
  const LBA_t plist[] = {6144, 10240, 0, 0};
  std::vector<uint8_t> work(FF_MAX_SS);
  MKFS_PARM parm = {FM_FAT, 0, 0, 0, 0};
  FATFS fs;
  bool ok = f_fdisk(link.drive(), plist, work.data()) == FR_OK;
  // Points the link's volume at partition 1 of its own drive, so f_mkfs and f_mount act on the
  // first partition. The reset afterwards restores the default mapping for later seeds.
  set_volume_partition(link.drive(), link.drive(), 1);
  ok = ok && f_mkfs(link.path(), &parm, work.data(), UINT(work.size())) == FR_OK &&
       f_mount(&fs, link.path(), 1) == FR_OK && fill_library(link.path());
  f_mount(nullptr, link.path(), 0);
  reset_volume_partitions();
  return ok && save(dir, name, disk);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fatfs_make_corpus <folder>\n");
    return 2;
  }
  std::string dir = argv[1];
  // The && chain stops at the first seed that fails, so later files are not written.
  bool ok = host_seed(dir, "fat12-mtools.bin", FsKind::kFat12, 1ull << 20) &&
            host_seed(dir, "fat16-mtools.bin", FsKind::kFat16, 4ull << 20) &&
            host_seed(dir, "fat32-mtools.bin", FsKind::kFat32, 34ull << 20) &&
            host_seed(dir, "exfat-mkfs-empty.bin", FsKind::kExfat, 3ull << 20) &&
            library_seed(dir, "fat12-library.bin", FM_FAT | FM_SFD, 2048) &&
            library_seed(dir, "fat32-library.bin", FM_FAT32 | FM_SFD, 69632, 512) &&
            library_seed(dir, "exfat-library.bin", FM_EXFAT | FM_SFD, 4096) &&
            card_seed(dir, "card-two-partitions.bin");
  // Exits with 1 when a seed fails and 2 on wrong usage.
  if (!ok) std::fprintf(stderr, "fatfs_make_corpus: a starting volume could not be made\n");
  return ok ? 0 : 1;
}
