// Volume-level behaviour of the FAT library on host-made images, checked by
// fsck and by the library itself: partitioned cards, files past 4 GiB, big
// folders, free-space accounting, a full volume and moves between folders.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "ff.h"
#include "host_tools.h"
#include "test_disk.h"
#include "volume.h"

using namespace fatfs_test;

namespace {

// Gives each parameterized instance the name listed for its kind by fs_kind_info, so test names
// read as the file system rather than an index.
std::string kind_name(const ::testing::TestParamInfo<FsKind>& info) {
  return fs_kind_info(info.param).name;
}

// A host-made volume of one kind on a temp image, mounted through the library.
class VolumeTest : public ::testing::TestWithParam<FsKind> {
 protected:
  // Skips rather than fails when the host tools for this kind are missing, formats a fresh image
  // with the host's mkfs, then mounts it through the library; every test starts from that mounted,
  // empty volume.
  void SetUp() override {
    std::string missing = missing_tools(host_tools_for(GetParam()));
    if (!missing.empty()) GTEST_SKIP() << "not installed: " << missing;
    image_ = tmp_.file("vol.img");
    ToolRun mk = host_mkfs(GetParam(), image_);
    ASSERT_EQ(0, mk.status) << mk.text();
    vol_ = std::make_unique<MountedImage>(image_);
    ASSERT_EQ(FR_OK, vol_->result());
  }

  // Turns a path relative to the volume root into the path the library's calls take for this
  // mounted image.
  std::string p(const std::string& rel) const { return vol_->path(rel); }

  // Unmounts and runs fsck on the image.
  void expect_fsck_clean() {
    // fsck reads the image file outside the library, so the volume is unmounted first; an ASSERT
    // here returns from this helper only, and the calling test goes on.
    ASSERT_EQ(FR_OK, vol_->unmount());
    FsckResult fsck = fsck_volume(image_, is_exfat(GetParam()));
    EXPECT_TRUE(fsck.clean) << fsck.output;
  }

  TempDir tmp_;
  std::string image_;
  std::unique_ptr<MountedImage> vol_;
};

// ---------------------------------------------------------------- big folder

TEST_P(VolumeTest, FolderWithTwoThousandEntries) {
  // 2000 entries are enough to make the folder span many clusters on every kind.
  constexpr int kCount = 2000;
  // Every 100th file has a few bytes; the rest are empty and take no cluster.
  auto size_of = [](int i) { return i % 100 == 0 ? 1 + i % 7 : 0; };
  ASSERT_EQ(FR_OK, f_mkdir(p("many").c_str()));
  char name[64];
  for (int i = 0; i < kCount; i++) {
    std::snprintf(name, sizeof name, "many/entry-%04d.txt", i);
    FIL f;
    ASSERT_EQ(FR_OK, f_open(&f, p(name).c_str(), FA_WRITE | FA_CREATE_NEW)) << name;
    UINT bw = 0;
    // The bytes come from the name buffer itself, which always holds more than the at most 7 bytes
    // asked for; for example, i = 1000 gives 1 + 1000 % 7 = 7 bytes and i = 1001 gives none.
    ASSERT_EQ(FR_OK, f_write(&f, name, UINT(size_of(i)), &bw));
    ASSERT_EQ(FR_OK, f_close(&f));
  }

  std::vector<TreeEntry> tree;
  // Paths come back relative to "many". The zero-padded names make creation order and name order
  // the same, so the index-by-index check below holds for either order.
  ASSERT_EQ(FR_OK, walk_tree(p("many"), &tree));
  ASSERT_EQ(size_t(kCount), tree.size());
  for (int i = 0; i < kCount; i++) {
    std::snprintf(name, sizeof name, "entry-%04d.txt", i);
    ASSERT_EQ(name, tree[size_t(i)].path);
    ASSERT_EQ(uint64_t(size_of(i)), tree[size_t(i)].size) << name;
  }

  // The upper-case row checks that lookup ignores case. Entry 1999 is not a multiple of 100, so it
  // is empty. Entry 2000 is one past the last file created.
  struct Lookup {
    const char* path;
    FRESULT result;
    FSIZE_t size;
  } const kLookups[] = {
      {"many/entry-0000.txt", FR_OK, 1},
      {"many/ENTRY-1000.TXT", FR_OK, 1 + 1000 % 7},
      {"many/entry-1999.txt", FR_OK, 0},
      {"many/entry-2000.txt", FR_NO_FILE, 0},
  };
  for (const auto& l : kLookups) {
    FILINFO fno;
    ASSERT_EQ(l.result, f_stat(p(l.path).c_str(), &fno)) << l.path;
    // Only a successful f_stat fills fno, so the size is checked just then.
    if (l.result == FR_OK) {
      EXPECT_EQ(l.size, fno.fsize) << l.path;
    }
  }
  FIL f;
  // The name differs from entry-0500.txt only in case, so FA_CREATE_NEW must refuse it as
  // existing.
  EXPECT_EQ(FR_EXIST, f_open(&f, p("many/Entry-0500.txt").c_str(), FA_WRITE | FA_CREATE_NEW));
  expect_fsck_clean();
}

// ---------------------------------------------------------------- free space

TEST_P(VolumeTest, DeletingFilesReturnsTheirClusters) {
  // The cluster size comes back in bytes, as the arithmetic below uses it.
  DWORD before = 0, cluster = 0;
  ASSERT_EQ(FR_OK, free_clusters(p(""), &before, &cluster));
  ASSERT_GT(before, 0u);

  // Zero, one byte, an exact cluster, one byte past three clusters and a size needing rounding.
  // With 4096-byte clusters they take 0, 1, 1, 4 and 25 clusters, so used ends at 32, counting
  // folder e.
  const size_t kSizes[] = {0, 1, cluster, 3 * size_t(cluster) + 1, 100000};
  ASSERT_EQ(FR_OK, f_mkdir(p("d").c_str()));
  ASSERT_EQ(FR_OK, f_mkdir(p("d/e").c_str()));
  DWORD used = 1;  // folder e
  for (size_t i = 0; i < std::size(kSizes); i++) {
    std::string path = "d/e/f" + std::to_string(i);
    ASSERT_EQ(FR_OK, put_file(p(path), pattern(unsigned(i), kSizes[i]), 3000));
    // Rounds up: a file takes whole clusters.
    used += DWORD((kSizes[i] + cluster - 1) / cluster);
  }
  DWORD during = 0;
  ASSERT_EQ(FR_OK, free_clusters(p(""), &during));
  // Folder d may take one more cluster, and the root of FAT32/exFAT may grow.
  EXPECT_GE(before - during, used);
  // The upper bound allows one cluster for folder d and one for growth of the root.
  EXPECT_LE(before - during, used + 2);

  for (size_t i = 0; i < std::size(kSizes); i++) {
    ASSERT_EQ(FR_OK, f_unlink(p("d/e/f" + std::to_string(i)).c_str()));
  }
  // A folder with a subfolder still in it cannot be unlinked; unlinking e first and then d is the
  // required order.
  EXPECT_EQ(FR_DENIED, f_unlink(p("d").c_str()));  // not empty yet
  ASSERT_EQ(FR_OK, f_unlink(p("d/e").c_str()));
  ASSERT_EQ(FR_OK, f_unlink(p("d").c_str()));
  DWORD after = 0;
  ASSERT_EQ(FR_OK, free_clusters(p(""), &after));
  EXPECT_EQ(before, after);

  // The count survives a remount (FSInfo on FAT32, the bitmap on exFAT).
  ASSERT_EQ(FR_OK, vol_->unmount());
  // The new MountedImage is built before the old one is destroyed, which is why the explicit
  // unmount comes first.
  vol_ = std::make_unique<MountedImage>(image_);
  ASSERT_EQ(FR_OK, vol_->result());
  ASSERT_EQ(FR_OK, free_clusters(p(""), &after));
  EXPECT_EQ(before, after);
  expect_fsck_clean();
}

// ---------------------------------------------------------------- full volume

TEST_P(VolumeTest, FullVolumeRefusesFurtherWrites) {
  DWORD free0 = 0, cluster = 0;
  ASSERT_EQ(FR_OK, free_clusters(p(""), &free0, &cluster));
  // Every write is the same 64 KiB, so the readback below can be checked piece by piece against
  // this one buffer.
  std::vector<uint8_t> chunk = pattern(7, 64 * 1024);

  FIL f;
  ASSERT_EQ(FR_OK, f_open(&f, p("fill.bin").c_str(), FA_WRITE | FA_CREATE_NEW));
  uint64_t written = 0;
  UINT bw = 0;
  do {  // a short write marks the full volume
    ASSERT_EQ(FR_OK, f_write(&f, chunk.data(), UINT(chunk.size()), &bw));
    written += bw;
    // The file can never hold more than the clusters that were free, which stops the loop if short
    // writes never come.
    ASSERT_LE(written, uint64_t(free0) * cluster);
  } while (bw == chunk.size());
  // The file must take every free cluster, to the byte.
  EXPECT_EQ(uint64_t(free0) * cluster, written);
  // A full volume shows up as zero bytes written with FR_OK, not as an error.
  ASSERT_EQ(FR_OK, f_write(&f, chunk.data(), 1, &bw));
  EXPECT_EQ(0u, bw);
  ASSERT_EQ(FR_OK, f_close(&f));

  // Starts non-zero so the check below proves free_clusters wrote the count.
  DWORD free1 = 1;
  ASSERT_EQ(FR_OK, free_clusters(p(""), &free1));
  EXPECT_EQ(0u, free1);
  // A new folder needs a cluster of its own, so it is refused.
  EXPECT_EQ(FR_DENIED, f_mkdir(p("more").c_str()));
  // An empty file needs no data cluster, so opening it works; the write after it gets nothing.
  ASSERT_EQ(FR_OK, f_open(&f, p("late.bin").c_str(), FA_WRITE | FA_CREATE_NEW));
  ASSERT_EQ(FR_OK, f_write(&f, chunk.data(), 100, &bw));
  EXPECT_EQ(0u, bw);
#if FF_USE_EXPAND
  // Asking for one cluster to be allocated now fails in the same way; this only builds when the
  // library has f_expand.
  EXPECT_EQ(FR_DENIED, f_expand(&f, cluster, 1));
#endif
  ASSERT_EQ(FR_OK, f_close(&f));

  FILINFO fno;
  ASSERT_EQ(FR_OK, f_stat(p("fill.bin").c_str(), &fno));
  EXPECT_EQ(written, uint64_t(fno.fsize));
  std::vector<uint8_t> back;
  ASSERT_EQ(FR_OK, get_file(p("fill.bin"), &back));
  // The last piece may be shorter than 64 KiB, so only n bytes are compared.
  for (size_t at = 0; at < back.size(); at += chunk.size()) {
    size_t n = std::min(chunk.size(), back.size() - at);
    ASSERT_EQ(0, std::memcmp(back.data() + at, chunk.data(), n)) << "at " << at;
  }
  ASSERT_EQ(FR_OK, f_unlink(p("late.bin").c_str()));
  ASSERT_EQ(FR_OK, f_unlink(p("fill.bin").c_str()));
  ASSERT_EQ(FR_OK, free_clusters(p(""), &free1));
  // Deleting both files gives back exactly the clusters counted at the start.
  EXPECT_EQ(free0, free1);
  ASSERT_EQ(FR_OK, f_mkdir(p("more").c_str()));
  expect_fsck_clean();
}

// ---------------------------------------------------------------- moves

TEST_P(VolumeTest, RenameAcrossFolders) {
  // The folders are made in this order because each one needs its parent to exist.
  for (const char* d : {"a", "a/sub", "a/sub/inner", "b"}) ASSERT_EQ(FR_OK, f_mkdir(p(d).c_str()));
  std::vector<uint8_t> data = pattern(3, 5000), inner = pattern(4, 10);
  ASSERT_EQ(FR_OK, put_file(p("a/sub/x.txt"), data));
  ASSERT_EQ(FR_OK, put_file(p("a/sub/inner/deep.txt"), inner));
  ASSERT_EQ(FR_OK, put_file(p("b/taken.txt"), inner));

  // Moves a file to another folder under a long name, in one call.
  ASSERT_EQ(FR_OK, f_rename(p("a/sub/x.txt").c_str(), p("b/y with a long name.txt").c_str()));
  // The target differs from the moved file only in case, so the rename is refused as existing.
  EXPECT_EQ(FR_EXIST, f_rename(p("b/taken.txt").c_str(), p("b/Y WITH A LONG NAME.TXT").c_str()));
  // The source is gone after the first move.
  EXPECT_EQ(FR_NO_FILE, f_rename(p("a/sub/x.txt").c_str(), p("b/z.txt").c_str()));
  // A target whose parent folder does not exist is refused with FR_NO_PATH.
  EXPECT_EQ(FR_NO_PATH, f_rename(p("b/taken.txt").c_str(), p("nowhere/z.txt").c_str()));
  // A folder moves with its contents, and its ".." follows it.
  ASSERT_EQ(FR_OK, f_rename(p("a/sub").c_str(), p("b/moved").c_str()));

  std::vector<TreeEntry> tree;
  ASSERT_EQ(FR_OK, walk_tree(p(""), &tree));
  // Equality also compares order, so walk_tree must list parents before their contents and sort
  // siblings as here.
  std::vector<TreeEntry> want = {
      {"a", true, 0},
      {"b", true, 0},
      {"b/moved", true, 0},
      {"b/moved/inner", true, 0},
      {"b/moved/inner/deep.txt", false, inner.size()},
      {"b/taken.txt", false, inner.size()},
      {"b/y with a long name.txt", false, data.size()},
  };
  EXPECT_EQ(want, tree);
  std::vector<uint8_t> back;
  ASSERT_EQ(FR_OK, get_file(p("b/y with a long name.txt"), &back));
  EXPECT_TRUE(back == data);
  ASSERT_EQ(FR_OK, get_file(p("b/moved/inner/deep.txt"), &back));
  EXPECT_TRUE(back == inner);
  // a lost its only child in the move, so it can now be removed.
  ASSERT_EQ(FR_OK, f_unlink(p("a").c_str()));  // empty now
  expect_fsck_clean();
}

// One instance per kind that all_fs_kinds lists.
INSTANTIATE_TEST_SUITE_P(Kinds, VolumeTest, ::testing::ValuesIn(all_fs_kinds()), kind_name);

// ---------------------------------------------------------------- files past 4 GiB

struct BigFileCase {
  const char* name;
  BYTE fmt;
  uint64_t image_bytes;
  // The size asked for and the size kept differ only where the format has a file size limit.
  uint64_t want_size;  // bytes asked for
  uint64_t got_size;   // bytes the file must end with
  // Size to cut the file to before fsck: fsck.fat 4.2 counts a cluster chain
  // in 32 bits, so it misreads any chain that reaches 4 GiB. 0: no cut.
  uint64_t fsck_size;
};

// For FAT32 the cut size keeps 4 GiB − 65537 bytes. With 32 KiB clusters that is 131070 clusters,
// against 131072 for the full 0xFFFFFFFF bytes.
const BigFileCase kBigFileCases[] = {
    // exFAT holds it all; FAT32 stops one byte short of 4 GiB.
    {"Exfat", FM_EXFAT | FM_SFD, 5ull << 30, (4ull << 30) + 12345, (4ull << 30) + 12345, 0},
    {"Fat32", FM_FAT32 | FM_SFD, 5ull << 30, (4ull << 30) + 12345, 0xFFFFFFFFull,
     (4ull << 30) - 65536 - 1},
};
// The value is in bytes. It makes one cluster 32 KiB, which the cluster counts in the FAT32 case
// rely on.
constexpr DWORD kBigFileCluster = 32768;

class BigFile : public ::testing::TestWithParam<BigFileCase> {};

// The file is written in 8 MiB pieces of zeros (which the image keeps as
// holes) with marked pieces at the places worth checking.
TEST_P(BigFile, WritesPastFourGiB) {
  const BigFileCase& c = GetParam();
  bool exfat = c.fmt & FM_EXFAT;
  std::string missing = missing_tools({exfat ? "fsck.exfat" : "fsck.fat"});
  if (!missing.empty()) GTEST_SKIP() << "not installed: " << missing;
#if !FF_FS_EXFAT
  // Without exFAT in the library, the exFAT case cannot run, so it is skipped.
  if (exfat) GTEST_SKIP() << "library built without exFAT";
#endif
  TempDir tmp;
  std::string image = tmp.file("big.img");
  ASSERT_TRUE(make_sparse_file(image, c.image_bytes));
  {
    // The disk and link live only in this scope, so they are gone before the image is mounted
    // again below.
    FileDisk disk(image);
    DriveLink link(&disk);
    // Leaves the number of FATs, alignment and root size at 0 and sets only format and cluster
    // size.
    MKFS_PARM parm = {c.fmt, 0, 0, 0, kBigFileCluster};
    std::vector<uint8_t> work(FF_MAX_SS);
    ASSERT_EQ(FR_OK, f_mkfs(link.path(), &parm, work.data(), UINT(work.size())));
  }
  constexpr size_t kPiece = 8u << 20;
  // Every mark is a multiple of 8 MiB, so while full pieces are written `at` lands on each mark
  // exactly. The mark at 4 GiB is past the end of the FAT32 file.
  const uint64_t kMarks[] = {0, 2ull << 30, (4ull << 30) - kPiece, 4ull << 30};
  auto marked = [&](uint64_t at) {
    for (uint64_t m : kMarks)
      if (m == at) return true;
    return false;
  };
  std::vector<uint8_t> zeros(kPiece), mark = pattern(99, kPiece);

  MountedImage vol(image);
  ASSERT_EQ(FR_OK, vol.result());
  FIL f;
  ASSERT_EQ(FR_OK, f_open(&f, vol.path("big.bin").c_str(), FA_WRITE | FA_CREATE_NEW));
  uint64_t at = 0;
  UINT bw = 0;
  // For exFAT the last piece, at 4 GiB, is 12345 bytes. For FAT32 the piece at 4 GiB − 8 MiB gets
  // one byte less than asked, and the break below ends the loop at 0xFFFFFFFF.
  while (at < c.want_size) {
    UINT n = UINT(std::min<uint64_t>(kPiece, c.want_size - at));
    ASSERT_EQ(FR_OK, f_write(&f, marked(at) ? mark.data() : zeros.data(), n, &bw));
    at += bw;
    if (bw < n) break;
  }
  EXPECT_EQ(c.got_size, at);
  EXPECT_EQ(c.got_size, uint64_t(f_size(&f)));
  ASSERT_EQ(FR_OK, f_close(&f));
  ASSERT_EQ(FR_OK, vol.unmount());

  // A fresh mount, so the size and data come from the disk rather than from the open file's state.
  MountedImage again(image);
  ASSERT_EQ(FR_OK, again.result());
  FILINFO fno;
  ASSERT_EQ(FR_OK, f_stat(again.path("big.bin").c_str(), &fno));
  EXPECT_EQ(c.got_size, uint64_t(fno.fsize));
  ASSERT_EQ(FR_OK, f_open(&f, again.path("big.bin").c_str(), FA_READ));
  std::vector<uint8_t> buf(4096);
  for (uint64_t m : kMarks) {
    // Reads the first and the last 4 KiB of each marked piece.
    for (uint64_t off : {uint64_t(0), uint64_t(kPiece - buf.size())}) {
      // Skips reads that would start at or past the end, such as the 4 GiB mark on FAT32.
      if (m + off >= c.got_size) continue;
      UINT br = 0;
      ASSERT_EQ(FR_OK, f_lseek(&f, FSIZE_t(m + off)));
      ASSERT_EQ(FR_OK, f_read(&f, buf.data(), UINT(buf.size()), &br));
      // Near the end a read comes back short. For FAT32 the last read starts at 4 GiB − 4096,
      // leaving 4095 bytes.
      uint64_t expect_n = std::min<uint64_t>(buf.size(), c.got_size - (m + off));
      ASSERT_EQ(expect_n, br) << "at " << m + off;
      EXPECT_EQ(0, std::memcmp(buf.data(), mark.data() + off, br)) << "at " << m + off;
    }
  }
  // Between the marks the file reads back as zeros.
  UINT br = 0;
  // 3 GiB lies in a zero piece, between the 2 GiB mark and the one just below 4 GiB.
  ASSERT_EQ(FR_OK, f_lseek(&f, FSIZE_t(3ull << 30)));
  ASSERT_EQ(FR_OK, f_read(&f, buf.data(), UINT(buf.size()), &br));
  ASSERT_EQ(buf.size(), br);
  EXPECT_EQ(0, std::memcmp(buf.data(), zeros.data(), br));
  ASSERT_EQ(FR_OK, f_close(&f));
  // Cuts the FAT32 file below 4 GiB, then checks that the cut freed exactly the clusters past the
  // new end. Here that is 131072 − 131070 = 2.
  if (c.fsck_size) {
    DWORD free_before = 0, free_after = 0, cluster = 0;
    ASSERT_EQ(FR_OK, free_clusters(again.path(), &free_before, &cluster));
    ASSERT_EQ(FR_OK, f_open(&f, again.path("big.bin").c_str(), FA_WRITE));
    ASSERT_EQ(FR_OK, f_lseek(&f, FSIZE_t(c.fsck_size)));
    ASSERT_EQ(FR_OK, f_truncate(&f));
    ASSERT_EQ(FR_OK, f_close(&f));
    ASSERT_EQ(FR_OK, free_clusters(again.path(), &free_after));
    EXPECT_EQ((c.got_size + cluster - 1) / cluster - (c.fsck_size + cluster - 1) / cluster,
              uint64_t(free_after - free_before));
  }
  ASSERT_EQ(FR_OK, again.unmount());

  FsckResult fsck = fsck_volume(image, exfat);
  EXPECT_TRUE(fsck.clean) << fsck.output;
}

// Instances are named from the case's own name field.
INSTANTIATE_TEST_SUITE_P(Kinds, BigFile, ::testing::ValuesIn(kBigFileCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- partitioned card

// The card layout of the device: an MBR with a 256 MiB first partition and
// the rest as the second, exFAT on both, volumes "0:/" and "1:/" mapped to
// partitions 1 and 2 of drive 0.
TEST(Card, TwoExfatPartitionsMadeByFdisk) {
  std::string missing = missing_tools({"sfdisk", "fsck.exfat"});
  if (!missing.empty()) GTEST_SKIP() << "not installed: " << missing;
  // At 512-byte sectors the first partition is 256 MiB.
  constexpr uint64_t kFirst = 524288;         // sectors
  constexpr uint64_t kCardSectors = 1048576;  // 512 MiB card
  TempDir tmp;
  std::string image = tmp.file("card.img");
  ASSERT_TRUE(make_sparse_file(image, kCardSectors * kSectorSize));

  // The destructor runs on every exit, ASSERT returns included, so later tests get the default
  // volume-to-partition mapping back.
  struct Restore {
    ~Restore() { reset_volume_partitions(); }
  } restore;
  FileDisk disk(image);
  // Both links sit on the same disk, and the checks below require them to be volumes 0:/ and 1:/.
  DriveLink bkp(&disk), ext(&disk);  // both volumes sit on drive 0
  ASSERT_TRUE(bkp.ok() && ext.ok());
  ASSERT_STREQ("0:/", bkp.path());
  ASSERT_STREQ("1:/", ext.path());
  // Maps volume 0 to partition 1 of drive 0, and volume 1 to partition 2.
  set_volume_partition(0, 0, 1);
  set_volume_partition(1, 0, 2);

  std::vector<uint8_t> work(FF_MAX_SS);
  // Sizes in sectors, for the first partition and the rest of the card; the zeros end the list.
  const LBA_t plist[] = {LBA_t(kFirst), LBA_t(kCardSectors - kFirst), 0, 0};
  ASSERT_EQ(FR_OK, f_fdisk(0, plist, work.data()));
  // A cluster size of 0 leaves the choice to the library.
  MKFS_PARM parm = {FM_EXFAT, 0, 0, 0, 0};
  ASSERT_EQ(FR_OK, f_mkfs("0:/", &parm, work.data(), UINT(work.size())));
  ASSERT_EQ(FR_OK, f_mkfs("1:/", &parm, work.data(), UINT(work.size())));

  std::vector<HostPartition> parts;
  std::string listing;
  // The partition table is read back with sfdisk, so the layout is checked by a tool other than
  // the library.
  ASSERT_TRUE(sfdisk_list(image, &parts, &listing)) << listing;
  ASSERT_EQ(2u, parts.size()) << listing;
  EXPECT_EQ(kFirst, parts[0].size) << listing;
  EXPECT_GE(parts[1].start, parts[0].start + parts[0].size) << listing;
  EXPECT_LE(parts[1].start + parts[1].size, kCardSectors) << listing;
  // "The rest" leaves at most an alignment gap unused.
  EXPECT_GE(parts[1].size + 8192, kCardSectors - kFirst - parts[0].start) << listing;
  // 0x07 is the MBR partition type used for exFAT.
  for (const auto& part : parts) EXPECT_EQ(0x07u, part.type) << listing;

  // Each volume holds its own file and reports its own size.
  const char* const kVolumes[] = {"0:/", "1:/"};
  for (int v = 0; v < 2; v++) {
    FATFS fs;
    std::string root = kVolumes[v];
    ASSERT_EQ(FR_OK, f_mount(&fs, root.c_str(), 1)) << root;
    EXPECT_EQ(FS_EXFAT, fs.fs_type);
    ASSERT_EQ(FR_OK, put_file(root + "volume.txt", pattern(unsigned(v), 1000 + size_t(v))));
    DWORD nfree = 0, cluster = 0;
    ASSERT_EQ(FR_OK, free_clusters(root, &nfree, &cluster));
    // Data clusters are numbered from 2, so n_fatent − 2 of them hold data. Their bytes must fit
    // in the partition and fill at least 90% of it.
    uint64_t total = uint64_t(fs.n_fatent - 2) * cluster;
    EXPECT_LE(total, parts[size_t(v)].size * kSectorSize) << root;
    EXPECT_GE(total, parts[size_t(v)].size * kSectorSize * 9 / 10) << root;
    ASSERT_EQ(FR_OK, f_mount(nullptr, root.c_str(), 0));
  }
  // A second pass after remounting. Each volume holds just its own file with its own size, which
  // shows that the two volumes do not overlap.
  for (int v = 0; v < 2; v++) {
    FATFS fs;
    std::string root = kVolumes[v];
    ASSERT_EQ(FR_OK, f_mount(&fs, root.c_str(), 1)) << root;
    std::vector<TreeEntry> tree;
    ASSERT_EQ(FR_OK, walk_tree(root, &tree));
    ASSERT_EQ(1u, tree.size()) << root;
    EXPECT_EQ(1000u + unsigned(v), tree[0].size) << root;
    ASSERT_EQ(FR_OK, f_mount(nullptr, root.c_str(), 0));
  }

  // Each partition is copied to its own image, so fsck sees a bare volume.
  for (size_t i = 0; i < parts.size(); i++) {
    std::string slice = tmp.file("part" + std::to_string(i + 1) + ".img");
    ASSERT_TRUE(copy_range(image, parts[i].start * kSectorSize, parts[i].size * kSectorSize, slice));
    FsckResult fsck = fsck_volume(slice, true);
    EXPECT_TRUE(fsck.clean) << "partition " << i + 1 << ":\n" << fsck.output;
  }
}

// A card partitioned by sfdisk and formatted by mkfs.exfat and mkfs.fat, as
// a PC leaves it: the library finds both volumes through VolToPart, writes
// to each, and both still pass fsck.
TEST(Card, HostPartitionedCardMounts) {
  std::string missing = missing_tools({"sfdisk", "mkfs.exfat", "fsck.exfat", "mkfs.fat", "fsck.fat"});
  if (!missing.empty()) GTEST_SKIP() << "not installed: " << missing;
  // Partition 1 is 256 MiB starting at sector 2048, and partition 2 is 64 MiB right after it.
  constexpr uint64_t kStart1 = 2048, kSize1 = 524288, kStart2 = kStart1 + kSize1, kSize2 = 131072;
  TempDir tmp;
  std::string card = tmp.file("card.img"), script = tmp.file("layout");
  ASSERT_TRUE(make_sparse_file(card, (kStart2 + kSize2) * kSectorSize));
  // Type 7 for the exFAT partition, type c for the FAT32 one.
  std::string layout = "label: dos\nstart=" + std::to_string(kStart1) + ", size=" +
                       std::to_string(kSize1) + ", type=7\nstart=" + std::to_string(kStart2) +
                       ", size=" + std::to_string(kSize2) + ", type=c\n";
  ASSERT_TRUE(write_file(script, std::vector<uint8_t>(layout.begin(), layout.end())));
  ToolRun r = run_tool({"sfdisk", "-q", card}, script);
  ASSERT_EQ(0, r.status) << r.text();

  struct Part {
    uint64_t start, size;
    FsKind kind;
    std::string file;
  } parts[] = {{kStart1, kSize1, FsKind::kExfat, tmp.file("p1.img")},
               {kStart2, kSize2, FsKind::kFat32, tmp.file("p2.img")}};
  for (auto& p : parts) {
    // Each volume is formatted by the host as a separate image of exactly the partition's size,
    // then copied into the card at the partition's byte offset.
    ToolRun mk = host_mkfs(p.kind, p.file, p.size * kSectorSize);
    ASSERT_EQ(0, mk.status) << mk.text();
    ASSERT_TRUE(place_file(p.file, card, p.start * kSectorSize));
  }

  struct Restore {
    ~Restore() { reset_volume_partitions(); }
  } restore;
  {
    FileDisk disk(card);
    DriveLink bkp(&disk), ext(&disk);
    ASSERT_TRUE(bkp.ok() && ext.ok());
    set_volume_partition(0, 0, 1);
    set_volume_partition(1, 0, 2);
    for (int v = 0; v < 2; v++) {
      FATFS fs;
      // Volume 0 is the first partition, volume 1 the second.
      std::string root = v ? ext.path() : bkp.path();
      ASSERT_EQ(FR_OK, f_mount(&fs, root.c_str(), 1)) << root;
      EXPECT_EQ(fs_kind_info(parts[v].kind).fs_type, fs.fs_type) << root;
      ASSERT_EQ(FR_OK, f_mkdir((root + "update").c_str()));
      ASSERT_EQ(FR_OK, put_file(root + "update/part.bin", pattern(unsigned(v), 50000)));
      std::vector<uint8_t> back;
      // Unmounts and mounts again, so the readback goes through a fresh mount, not cached state.
      ASSERT_EQ(FR_OK, f_mount(nullptr, root.c_str(), 0));
      ASSERT_EQ(FR_OK, f_mount(&fs, root.c_str(), 1));
      ASSERT_EQ(FR_OK, get_file(root + "update/part.bin", &back));
      EXPECT_TRUE(back == pattern(unsigned(v), 50000)) << root;
      ASSERT_EQ(FR_OK, f_mount(nullptr, root.c_str(), 0));
    }
  }
  for (auto& p : parts) {
    // Copies each partition back out over its image file, so fsck checks what the library left on
    // the card.
    ASSERT_TRUE(copy_range(card, p.start * kSectorSize, p.size * kSectorSize, p.file));
    FsckResult fsck = fsck_volume(p.file, is_exfat(p.kind));
    EXPECT_TRUE(fsck.clean) << p.file << ":\n" << fsck.output;
  }
}

}  // namespace
