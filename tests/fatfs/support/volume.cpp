/*
 * Supplies the four volume kinds with their sizes and host tools, formats image files with the
 * host mkfs tools, and wraps the FAT library for whole-file and whole-tree work. MountedImage
 * builds its members in declaration order: the FileDisk opens the image, the DriveLink links that
 * disk as a drive, and the constructor then mounts it. unmount clears its flag before releasing
 * the drive, so the destructor does not release it twice. walk_tree, put_file, get_file and
 * free_clusters take library paths such as the ones MountedImage::path returns.
 */
#include "volume.h"

#include <algorithm>

namespace fatfs_test {

const std::vector<FsKind>& all_fs_kinds() {
  static const std::vector<FsKind> kinds = {FsKind::kFat12, FsKind::kFat16, FsKind::kFat32,
                                            FsKind::kExfat};
  return kinds;
}

// Indexed by the enum's value, so the rows must stay in FsKind's declaration order; kFat32 is 2
// and picks the 40 MiB row.
const FsKindInfo& fs_kind_info(FsKind kind) {
  // Smallest comfortable sizes: FAT16 and FAT32 are made with one sector per
  // cluster so that their cluster counts reach the type's range.
  static const FsKindInfo kTable[] = {
      {FsKind::kFat12, "FAT12", FS_FAT12, 4ull << 20},
      {FsKind::kFat16, "FAT16", FS_FAT16, 8ull << 20},
      {FsKind::kFat32, "FAT32", FS_FAT32, 40ull << 20},
      {FsKind::kExfat, "exFAT", FS_EXFAT, 8ull << 20},
  };
  return kTable[unsigned(kind)];
}

std::vector<std::string> host_tools_for(FsKind kind) {
  if (is_exfat(kind)) return {"mkfs.exfat", "fsck.exfat"};
  return {"mkfs.fat", "fsck.fat", "mcopy", "mdir", "mtype", "mmd"};
}

ToolRun host_mkfs(FsKind kind, const std::string& image, uint64_t bytes) {
  // A size of 0 takes the kind's default. The file is created first because the mkfs tools format
  // an existing file.
  if (bytes == 0) bytes = fs_kind_info(kind).image_bytes;
  if (!make_sparse_file(image, bytes)) return ToolRun{};
  switch (kind) {
    case FsKind::kFat12:
      return run_tool({"mkfs.fat", "-F", "12", image});
    case FsKind::kFat16:
      return run_tool({"mkfs.fat", "-F", "16", "-s", "1", image});
    case FsKind::kFat32:
      return run_tool({"mkfs.fat", "-F", "32", "-s", "1", image});
    case FsKind::kExfat:
      return run_tool({"mkfs.exfat", image});
  }
  return ToolRun{};
}

// ---------------------------------------------------------------- MountedImage

MountedImage::MountedImage(const std::string& image, uint64_t offset, uint64_t sectors)
    : disk_(image, offset, sectors), link_(&disk_), fs_(new FATFS{}) {
  // If the file did not open or the drive was not linked, result_ stays FR_NOT_READY and mounted_
  // stays false, so unmount does nothing.
  if (!disk_.ok() || !link_.ok()) return;
  // Option 1 mounts immediately rather than on first access, so a bad volume already shows in
  // result_.
  result_ = f_mount(fs_.get(), link_.path(), 1);
  // Set even when f_mount failed, so unmount still releases this drive.
  mounted_ = true;
}

MountedImage::~MountedImage() { unmount(); }

FRESULT MountedImage::unmount() {
  // A second call, or the destructor after an early unmount, returns FR_OK without calling the
  // library.
  if (!mounted_) return FR_OK;
  mounted_ = false;
  return f_mount(nullptr, link_.path(), 0);
}

std::string MountedImage::path(const std::string& rel) const {
  // rel is appended after "N:/", so it must not start with a slash; path("docs") on drive 0 gives
  // "0:/docs".
  return std::string(link_.path()) + rel;
}

// ---------------------------------------------------------------- tree helpers

static FRESULT walk_dir(const std::string& root, const std::string& rel,
                        std::vector<TreeEntry>* out, int depth) {
  // A tree deeper than 16 levels ends the walk with FR_INT_ERR.
  if (depth > 16) return FR_INT_ERR;
  DIR dir;
  std::string full = root + rel;
  FRESULT r = f_opendir(&dir, full.c_str());
  if (r != FR_OK) return r;
  FILINFO fno;
  std::vector<TreeEntry> subdirs;
  for (;;) {
    r = f_readdir(&dir, &fno);
    // An empty name ends the listing; a read error also ends it and stays in r.
    if (r != FR_OK || fno.fname[0] == 0) break;
    TreeEntry e{rel + fno.fname, (fno.fattrib & AM_DIR) != 0, uint64_t(fno.fsize)};
    out->push_back(e);
    if (e.dir) subdirs.push_back(e);
  }
  FRESULT rc = f_closedir(&dir);
  // A read error outranks a close error.
  if (r == FR_OK) r = rc;
  for (const auto& d : subdirs) {
    if (r != FR_OK) break;
    // The trailing slash makes child entries "a/b" relative to root.
    r = walk_dir(root, d.path + "/", out, depth + 1);
  }
  return r;
}

FRESULT walk_tree(const std::string& root, std::vector<TreeEntry>* out) {
  out->clear();
  std::string base = root;
  if (!base.empty() && base.back() != '/') base += '/';
  FRESULT r = walk_dir(base, "", out, 0);
  std::sort(out->begin(), out->end());
  return r;
}

FRESULT put_file(const std::string& path, const std::vector<uint8_t>& data, size_t chunk) {
  FIL f;
  FRESULT r = f_open(&f, path.c_str(), FA_WRITE | FA_CREATE_ALWAYS);
  if (r != FR_OK) return r;
  for (size_t at = 0; at < data.size() && r == FR_OK;) {
    UINT n = UINT(std::min(chunk, data.size() - at)), bw = 0;
    r = f_write(&f, data.data() + at, n, &bw);
    // A short count without an error means the volume is full; it becomes FR_DENIED and ends the
    // loop.
    if (r == FR_OK && bw != n) r = FR_DENIED;  // volume full
    at += bw;
  }
  FRESULT rc = f_close(&f);
  return r != FR_OK ? r : rc;
}

FRESULT get_file(const std::string& path, std::vector<uint8_t>* data) {
  FIL f;
  FRESULT r = f_open(&f, path.c_str(), FA_READ);
  if (r != FR_OK) return r;
  data->assign(size_t(f_size(&f)), 0);
  UINT br = 0;
  // The whole file is read in one call sized by f_size; a short count becomes FR_INT_ERR.
  r = f_read(&f, data->data(), UINT(data->size()), &br);
  if (r == FR_OK && br != data->size()) r = FR_INT_ERR;
  FRESULT rc = f_close(&f);
  return r != FR_OK ? r : rc;
}

FRESULT free_clusters(const std::string& root, DWORD* clusters, DWORD* cluster_bytes) {
  FATFS* fs = nullptr;
  FRESULT r = f_getfree(root.c_str(), clusters, &fs);
  // csize is sectors per cluster, so 4 sectors give 2048 bytes.
  if (r == FR_OK && cluster_bytes) *cluster_bytes = DWORD(fs->csize) * kSectorSize;
  return r;
}

}  // namespace fatfs_test
