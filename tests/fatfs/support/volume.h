// Volumes for the tests: the four FAT kinds, images made by the host tools,
// a mounted volume on an image file, and file-tree helpers over the library.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ff.h"
#include "host_tools.h"
#include "test_disk.h"

namespace fatfs_test {

enum class FsKind { kFat12, kFat16, kFat32, kExfat };

struct FsKindInfo {
  FsKind kind;
  const char* name;     // for test names
  BYTE fs_type;         // FS_FAT12 ... FS_EXFAT as the library reports it
  uint64_t image_bytes; // size of the small test image of this kind
};
const FsKindInfo& fs_kind_info(FsKind kind);
inline bool is_exfat(FsKind kind) { return kind == FsKind::kExfat; }
const std::vector<FsKind>& all_fs_kinds();

// The host tools a test on this kind needs.
std::vector<std::string> host_tools_for(FsKind kind);

// Creates `image` of the kind's size and formats it with mkfs.fat / mkfs.exfat.
ToolRun host_mkfs(FsKind kind, const std::string& image, uint64_t bytes = 0);

// A volume of an image file linked as a FAT drive and mounted; unmounted and
// unlinked when destroyed.
class MountedImage {
 public:
  MountedImage(const std::string& image, uint64_t offset = 0, uint64_t sectors = 0);
  ~MountedImage();
  FRESULT result() const { return result_; }
  FATFS* fs() { return fs_.get(); }
  // "N:/" + rel
  std::string path(const std::string& rel = "") const;
  // Unmounts early (before a host tool looks at the image).
  FRESULT unmount();

 private:
  FileDisk disk_;
  DriveLink link_;
  std::unique_ptr<FATFS> fs_;
  FRESULT result_ = FR_NOT_READY;
  bool mounted_ = false;
};

struct TreeEntry {
  std::string path;  // relative, '/'-separated, as stored on the volume
  bool dir = false;
  uint64_t size = 0;
  bool operator<(const TreeEntry& o) const { return path < o.path; }
  bool operator==(const TreeEntry& o) const {
    return path == o.path && dir == o.dir && (dir || size == o.size);
  }
};

// Lists everything below `root` ("N:/" or a folder), depth first, sorted.
FRESULT walk_tree(const std::string& root, std::vector<TreeEntry>* out);

// Writes a whole file in `chunk`-byte pieces (creating or replacing it).
FRESULT put_file(const std::string& path, const std::vector<uint8_t>& data, size_t chunk = 4096);
FRESULT get_file(const std::string& path, std::vector<uint8_t>* data);

// Free space in clusters and the cluster size in bytes.
FRESULT free_clusters(const std::string& root, DWORD* clusters, DWORD* cluster_bytes = nullptr);

}  // namespace fatfs_test
