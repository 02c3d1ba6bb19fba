// Power cuts inside the FAT library's own write sequences, on exFAT and FAT32:
// an update's resource work (old files and folders removed, a folder of 120
// small files that grows past a cluster, names needing several name entries,
// files of cluster-boundary sizes, a deep tree, a file replaced in place) is
// cut at one disk write, plainly (nothing of it reaches the disk) or torn
// (half of its sectors do), the volume is mounted again as after a restart and
// the same work is done again. The library must then read back exactly what an
// uninterrupted run leaves, and fsck must find nothing to say.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fatfs_harness.h"
#include "ff.h"
#include "host_tools.h"
#include "test_disk.h"
#include "volume.h"

using namespace fatfs_test;

namespace {

// A disk that loses power at its cut-th write command: a plain cut applies
// nothing of that command, a torn one the first half of its sectors; every
// later write is lost too (the card has no power) and fails.
class CutDisk : public BlockDevice {
 public:
  explicit CutDisk(const SparseDisk& from) : disk_(from) {}
  uint64_t sectors() const override { return disk_.sectors(); }
  bool read(uint64_t sector, uint8_t* buf, unsigned count) override { return disk_.read(sector, buf, count); }
  bool write(uint64_t sector, const uint8_t* buf, unsigned count) override {
    writes_++;
    if (dead_) return false;
    if (cut_ != 0 && writes_ == cut_) {
      dead_ = true;
      if (torn_ && count / 2 > 0) disk_.write(sector, buf, count / 2);
      return false;
    }
    return disk_.write(sector, buf, count);
  }
  void cut_at(uint64_t n, bool torn) { cut_ = n; torn_ = torn; writes_ = 0; dead_ = false; }
  // Power back: no cut, every write applies.
  void restore() { cut_at(0, false); }
  uint64_t writes() const { return writes_; }
  bool dead() const { return dead_; }
  const SparseDisk& disk() const { return disk_; }

 private:
  SparseDisk disk_;
  uint64_t cut_ = 0;
  bool torn_ = false;
  uint64_t writes_ = 0;
  bool dead_ = false;
};

struct Kind {
  FsKind kind;
  const char* name;
};

std::string kind_name(const ::testing::TestParamInfo<Kind>& info) { return info.param.name; }

// The files of the old tree and of the new one
struct Item {
  std::string path;  // relative to the root
  bool dir;
  size_t size;
};

std::vector<Item> old_tree() {
  return {{"old", true, 0},
          {"old/data", true, 0},
          {"old/data/level1.bin", false, 3000},
          {"old/readme.txt", false, 19},
          {"shared", true, 0},
          {"shared/fonts", true, 0},
          {"shared/fonts/old_font_7.font", false, 1200},
          {"shared/fonts/kept_font.font", false, 700}};
}

std::vector<Item> new_tree(uint32_t cluster) {
  std::vector<Item> t = {{"many", true, 0}};
  char name[64];
  for (int i = 0; i < 120; i++) {
    std::snprintf(name, sizeof name, "many/file_%03d.txt", i);
    t.push_back({name, false, size_t(20 + i * 7 % 90)});
  }
  t.push_back({"long", true, 0});
  for (int i = 0; i < 6; i++) {  // 3 and more name entries on exFAT, 4 and more on FAT
    std::string n = "long/a_resource_name_long_enough_for_several_entries_" + std::to_string(i) +
                    std::string(size_t(i) * 9, 'x') + ".image";
    t.push_back({n, false, size_t(100 + i * 50)});
  }
  t.push_back({"sizes", true, 0});
  const size_t sizes[] = {cluster - 1, cluster, cluster + 1, 2 * size_t(cluster), 3 * size_t(cluster) - 512};
  for (size_t s : sizes) t.push_back({"sizes/size_" + std::to_string(s) + ".bin", false, s});
  std::string deep = "deep";
  for (int i = 0; i < 8; i++) {
    t.push_back({deep, true, 0});
    deep += "/level" + std::to_string(i);
  }
  t.push_back({deep, true, 0});
  t.push_back({deep + "/leaf.bin", false, 777});
  t.push_back({"shared", true, 0});
  t.push_back({"shared/fonts", true, 0});
  t.push_back({"shared/fonts/kept_font.font", false, 900});  // replaces the old one in place
  return t;
}

// A file's bytes: drawn from its path (FNV-1a) and the salt
std::vector<uint8_t> contents(const std::string& path, size_t size, uint32_t salt) {
  uint32_t h = 2166136261u;
  for (unsigned char c : path) h = (h ^ c) * 16777619u;
  return pattern(h ^ salt, size);
}

// Removes the old tree as the update's clean-up does (files, then folders
// deepest first; failures are only noted), then writes the new tree. false
// as soon as a step fails, as it does once the power is gone.
bool run_update(const std::string& root, uint32_t cluster) {
  std::vector<Item> old = old_tree();
  for (const Item& it : old) {
    if (it.dir) continue;
    FRESULT r = f_unlink((root + it.path).c_str());
    if (r != FR_OK && r != FR_NO_FILE && r != FR_NO_PATH) return false;
  }
  for (auto it = old.rbegin(); it != old.rend(); ++it) {
    if (!it->dir) continue;
    FRESULT r = f_unlink((root + it->path).c_str());
    if (r != FR_OK && r != FR_NO_FILE && r != FR_NO_PATH && r != FR_DENIED) return false;
  }
  for (const Item& it : new_tree(cluster)) {
    std::string p = root + it.path;
    if (it.dir) {
      FRESULT r = f_mkdir(p.c_str());
      if (r != FR_OK && r != FR_EXIST) return false;
      continue;
    }
    if (put_file(p, contents(it.path, it.size, 1), 1000) != FR_OK) return false;
  }
  return true;
}

bool write_old_tree(const std::string& root) {
  for (const Item& it : old_tree()) {
    std::string p = root + it.path;
    if (it.dir ? f_mkdir(p.c_str()) != FR_OK : put_file(p, contents(it.path, it.size, 2)) != FR_OK) return false;
  }
  return true;
}

bool save_image(const SparseDisk& disk, const std::string& path) {
  if (!make_sparse_file(path, disk.sectors() * kSectorSize)) return false;
  int fd = open(path.c_str(), O_WRONLY);
  if (fd < 0) return false;
  bool ok = true;
  for (const auto& [sector, bytes] : disk.stored())
    ok = ok && pwrite(fd, bytes.data(), bytes.size(), off_t(sector * kSectorSize)) == ssize_t(bytes.size());
  close(fd);
  return ok;
}

// Everything the library lists below the root, with each file's contents
std::string tree_text(const std::string& root) {
  std::vector<TreeEntry> tree;
  FRESULT r = walk_tree(root, &tree);
  if (r != FR_OK) return std::string("walk failed: ") + fresult_name(r);
  std::string text;
  for (const TreeEntry& e : tree) {
    text += e.path + (e.dir ? "/" : " " + std::to_string(e.size));
    if (!e.dir) {
      std::vector<uint8_t> data;
      FRESULT g = get_file(root + e.path, &data);
      uint32_t sum = 0;
      for (uint8_t b : data) sum = sum * 131 + b;
      text += g == FR_OK ? " " + std::to_string(sum) : std::string(" read failed: ") + fresult_name(g);
    }
    text += "\n";
  }
  return text;
}

class PowerCutTest : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    reset_volume_partitions();
    std::string missing = missing_tools(host_tools_for(GetParam().kind));
    if (!missing.empty()) GTEST_SKIP() << "not installed: " << missing;
    std::string image = tmp_.file("fresh.img");
    ToolRun mk = host_mkfs(GetParam().kind, image);
    ASSERT_EQ(0, mk.status) << mk.text();
    ASSERT_TRUE(sparse_load_image(image, &pristine_));
    // the card as the update finds it: the old tree on it
    CutDisk disk(pristine_);
    {
      DriveLink link(&disk);
      FATFS fs{};
      ASSERT_EQ(FR_OK, f_mount(&fs, link.path(), 1));
      cluster_ = uint32_t(fs.csize) * 512;
      ASSERT_TRUE(write_old_tree(link.path()));
      ASSERT_EQ(FR_OK, f_mount(nullptr, link.path(), 0));
    }
    pristine_ = disk.disk();
    // the uninterrupted run: its write count and what it leaves
    CutDisk ref(pristine_);
    {
      DriveLink link(&ref);
      FATFS fs{};
      ASSERT_EQ(FR_OK, f_mount(&fs, link.path(), 1));
      ASSERT_TRUE(run_update(link.path(), cluster_));
      writes_ = ref.writes();
      reference_ = tree_text(link.path());
      ASSERT_EQ(FR_OK, f_mount(nullptr, link.path(), 0));
    }
    std::string saved = tmp_.file("reference.img");
    ASSERT_TRUE(save_image(ref.disk(), saved));
    FsckResult fsck = fsck_volume(saved, is_exfat(GetParam().kind));
    ASSERT_TRUE(fsck.clean) << fsck.output;
  }

  // One cut; "" when the volume converged, else what went wrong
  std::string cut_and_rerun(uint64_t n, bool torn, bool run_fsck) {
    std::string what = "cut " + std::to_string(n) + (torn ? " torn" : " plain") + ": ";
    CutDisk disk(pristine_);
    {
      DriveLink link(&disk);
      FATFS fs{};
      disk.cut_at(n, torn);
      if (f_mount(&fs, link.path(), 1) != FR_OK) return what + "first mount failed";
      bool done = run_update(link.path(), cluster_);
      f_mount(nullptr, link.path(), 0);
      if (done || !disk.dead()) return what + "the cut did not stop the run";
    }
    disk.restore();
    {
      DriveLink link(&disk);
      FATFS fs{};
      FRESULT r = f_mount(&fs, link.path(), 1);
      if (r != FR_OK) return what + "mount after the cut: " + fresult_name(r);
      if (!run_update(link.path(), cluster_)) return what + "the run after the cut failed";
      std::string got = tree_text(link.path());
      f_mount(nullptr, link.path(), 0);
      if (got != reference_) return what + "another tree:\n" + got;
    }
    if (!run_fsck) return "";
    std::string image = tmp_.file("cut.img");
    if (!save_image(disk.disk(), image)) return what + "image not saved";
    FsckResult fsck = fsck_volume(image, is_exfat(GetParam().kind));
    if (!fsck.clean) return what + "fsck: " + fsck.output;
    return "";
  }

  TempDir tmp_;
  SparseDisk pristine_;
  uint32_t cluster_ = 0;
  uint64_t writes_ = 0;
  std::string reference_;
};

// Every write of the run cut plainly and torn; fsck after every fifth cut
// (each is a child process on a saved image). Under AddressSanitizer, which
// runs the library some ten times slower, every third write.
#if defined(__SANITIZE_ADDRESS__)
constexpr uint64_t kCutStep = 3;
#else
constexpr uint64_t kCutStep = 1;
#endif

TEST_P(PowerCutTest, EveryCutConverges) {
  ASSERT_GT(writes_, 300u);
  std::printf("%s: %llu write commands in the uninterrupted run\n", GetParam().name, (unsigned long long)writes_);
  std::vector<std::string> failures;
  for (uint64_t n = 1; n <= writes_; n += kCutStep) {
    for (bool torn : {false, true}) {
      std::string f = cut_and_rerun(n, torn, (n + (torn ? 2 : 0)) % 5 == 0);
      if (!f.empty()) failures.push_back(f);
    }
  }
  std::string all;
  for (size_t i = 0; i < failures.size() && i < 10; i++) all += failures[i] + "\n";
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << 2 * ((writes_ + kCutStep - 1) / kCutStep)
                                << " cuts did not converge:\n"
                                << all;
}

INSTANTIATE_TEST_SUITE_P(Kinds, PowerCutTest,
                         ::testing::Values(Kind{FsKind::kExfat, "exFAT"}, Kind{FsKind::kFat32, "FAT32"}),
                         kind_name);

}  // namespace
