// Interoperability of the FAT library with the Debian tools: volumes made and
// filled by mkfs.fat/mtools/mkfs.exfat are read back by the library, and
// volumes made and filled by the library pass fsck and read back in mtools.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <sstream>

#include "ff.h"
#include "host_tools.h"
#include "test_disk.h"
#include "volume.h"

using namespace fatfs_test;

namespace {

// ---------------------------------------------------------------- the tree

struct TreeFile {
  // Relative to the volume root, '/'-separated, in the form walk_tree reports.
  const char* path;
  size_t size;
  bool astral;  // the name has characters beyond the BMP, which mtools cannot write
};

// Parents come before their children, so f_mkdir and mmd can create the folders in this order.
const char* const kTreeDirs[] = {"ÄÖÜ", "ÄÖÜ/b", "ÄÖÜ/b/c", "docs"};

// Sizes include an empty file, a one-byte file, sizes just under and just over one 512-byte sector
// (511, 513), and larger files up to 70000 bytes.
const TreeFile kTreeFiles[] = {
    {"empty.txt", 0, false},
    {"Grüße long name.txt", 1, false},
    {"Grüße 📦 long name.txt", 700, true},
    {"ÄÖÜ/Straße.bin", 511, false},
    {"ÄÖÜ/b/c/deep file with spaces.dat", 513, false},
    {"ÄÖÜ/b/c/d.bin", 70000, false},
    {"docs/Ελληνικά και 日本語.txt", 4096, false},
    {"docs/UPPER.TXT", 12345, false},
    {"docs/lower.txt", 100, false},
    {"A file name that goes well past the eight dot three limit of old FAT.data", 2000, false},
};

// Other spellings of a path that must find the same entry.
struct CaseAlias {
  const char* alias;
  const char* path;
};
// A null path means the alias must give FR_NO_FILE.
const CaseAlias kCaseAliases[] = {
    {"äöü/B/C/DEEP FILE WITH SPACES.DAT", "ÄÖÜ/b/c/deep file with spaces.dat"},
    {"GRÜSSE LONG NAME.TXT", nullptr},  // ß has no one-letter capital: must not match
    {"grüße LONG NAME.TXT", "Grüße long name.txt"},
    {"DOCS/upper.txt", "docs/UPPER.TXT"},
    {"Docs/LOWER.TXT", "docs/lower.txt"},
    {"docs/ΕΛΛΗΝΙΚΆ ΚΑΙ 日本語.TXT", "docs/Ελληνικά και 日本語.txt"},
};

// Folders carry size 0, which TreeEntry's == ignores anyway. The result is sorted so it compares
// entry by entry with walk_tree's sorted output.
std::vector<TreeEntry> expected_tree(bool with_astral) {
  std::vector<TreeEntry> v;
  for (const char* d : kTreeDirs) v.push_back({d, true, 0});
  for (const auto& f : kTreeFiles) {
    if (f.astral && !with_astral) continue;
    v.push_back({f.path, false, f.size});
  }
  std::sort(v.begin(), v.end());
  return v;
}

// Seeded from the path, so each file's bytes are tied to its name as well as its size.
std::vector<uint8_t> tree_content(const TreeFile& f) { return pattern(name_seed(f.path), f.size); }

std::string describe(const std::vector<TreeEntry>& tree) {
  std::string s;
  // Folders end in '/', and files are followed by their size.
  for (const auto& e : tree) s += "  " + e.path + (e.dir ? "/" : " " + std::to_string(e.size)) + "\n";
  return s;
}

// Fills a mounted volume with the tree through the library, in odd-sized
// pieces so that writes straddle sector and cluster ends.
void fill_with_library(MountedImage& vol, bool with_astral) {
  // An ASSERT inside this void helper returns only from the helper, so callers check
  // HasFatalFailure afterwards.
  for (const char* d : kTreeDirs) ASSERT_EQ(FR_OK, f_mkdir(vol.path(d).c_str())) << d;
  for (const auto& f : kTreeFiles) {
    if (f.astral && !with_astral) continue;
    ASSERT_EQ(FR_OK, put_file(vol.path(f.path), tree_content(f), 777)) << f.path;
  }
}

// Fills a FAT image with the tree through mmd/mcopy.
void fill_with_mtools(const TempDir& tmp, const std::string& image) {
  for (const char* d : kTreeDirs) {
    ToolRun r = run_tool({"mmd", "-i", image, std::string("::/") + d});
    ASSERT_EQ(0, r.status) << r.text();
  }
  int n = 0;
  for (const auto& f : kTreeFiles) {
    // mtools cannot write names beyond the BMP, so the file with such a name is left out.
    if (f.astral) continue;
    // Host copies get plain numbered names; the tree's names are given only on the volume side of
    // mcopy.
    std::string host = tmp.file("src" + std::to_string(n++));
    ASSERT_TRUE(write_file(host, tree_content(f)));
    ToolRun r = run_tool({"mcopy", "-i", image, host, std::string("::/") + f.path});
    ASSERT_EQ(0, r.status) << r.text();
  }
}

// Everything the library must see on a volume holding the tree.
void check_tree_with_library(MountedImage& vol, bool with_astral) {
  std::vector<TreeEntry> tree;
  // The walk covers the whole volume from its root.
  ASSERT_EQ(FR_OK, walk_tree(vol.path(), &tree));
  std::vector<TreeEntry> want = expected_tree(with_astral);
  EXPECT_EQ(want, tree) << "listed:\n" << describe(tree) << "expected:\n" << describe(want);

  for (const auto& f : kTreeFiles) {
    if (f.astral && !with_astral) continue;
    std::vector<uint8_t> data;
    ASSERT_EQ(FR_OK, get_file(vol.path(f.path), &data)) << f.path;
    // Comparing bytes with tree_content checks both the size and the contents of each file read.
    EXPECT_TRUE(data == tree_content(f)) << f.path << ": contents differ";
  }

  for (const auto& a : kCaseAliases) {
    FILINFO fno;
    // Each alias differs from the stored name only in case.
    FRESULT r = f_stat(vol.path(a.alias).c_str(), &fno);
    if (!a.path) {
      EXPECT_EQ(FR_NO_FILE, r) << a.alias;
      continue;
    }
    ASSERT_EQ(FR_OK, r) << a.alias;
    std::string want = a.path;
    // fname holds the name as stored on the volume, so the last component of the canonical path is
    // expected, not the alias's spelling.
    EXPECT_EQ(want.substr(want.rfind('/') + 1), fno.fname) << a.alias;
  }

  FILINFO fno;
  // A missing file in an existing folder gives FR_NO_FILE.
  EXPECT_EQ(FR_NO_FILE, f_stat(vol.path("docs/missing.txt").c_str(), &fno));
  // A missing folder earlier in the path gives FR_NO_PATH.
  EXPECT_EQ(FR_NO_PATH, f_stat(vol.path("missing/file.txt").c_str(), &fno));
}

// Names and contents through mdir/mtype, for a FAT volume at `offset`.
void check_tree_with_mtools(const TempDir& tmp, const std::string& image, uint64_t offset) {
  // The offset selects the partition inside the image for mtools.
  std::string img = mtools_image(image, offset);
  // -/ lists recursively and -b prints bare "::/"-prefixed paths; the loop below keeps only those
  // lines, with the prefix removed.
  ToolRun r = run_tool({"mdir", "-/", "-b", "-i", img, "::/"});
  ASSERT_EQ(0, r.status) << r.text();
  std::set<std::string> listed;
  size_t pos = 0;
  while (pos < r.out.size()) {
    size_t nl = r.out.find('\n', pos);
    std::string line = r.out.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    // A last line without a newline ends the loop.
    pos = nl == std::string::npos ? r.out.size() : nl + 1;
    if (line.rfind("::/", 0) == 0) listed.insert(line.substr(3));
  }
  std::set<std::string> want;
  // Folders are expected with a trailing '/', so they can be compared with mdir's lines.
  for (const char* d : kTreeDirs) want.insert(std::string(d) + "/");
  for (const auto& f : kTreeFiles) {
    if (!f.astral) want.insert(f.path);
  }
  // mtools cannot show characters beyond the BMP; such a name is listed with
  // them dropped, so it is checked by its count only.
  size_t astral = 0;
  for (const auto& name : listed) {
    // Any listed name that is not expected is counted here. The tree has exactly one file with a
    // name beyond the BMP, so the count must be 1.
    if (!want.count(name)) astral++;
  }
  std::set<std::string> common;
  for (const auto& name : listed) {
    if (want.count(name)) common.insert(name);
  }
  // Every expected name must appear; extra names have already been counted above.
  EXPECT_EQ(want, common) << r.out;
  EXPECT_EQ(1u, astral) << r.out;

  for (const auto& f : kTreeFiles) {
    if (f.astral) continue;
    std::string host = tmp.file("mtype.out");
    // -n lets mcopy overwrite the host file from the previous round without asking.
    ToolRun t = run_tool({"mcopy", "-n", "-i", img, std::string("::/") + f.path, host});
    ASSERT_EQ(0, t.status) << f.path << ": " << t.text();
    std::vector<uint8_t> data;
    ASSERT_TRUE(read_file(host, &data));
    EXPECT_TRUE(data == tree_content(f)) << f.path << ": mtools reads other contents";
  }
}

// ---------------------------------------------------------------- host-made volumes

// How the host tools make the volume; the kind's default, or other options.
struct HostMkfsCase {
  const char* name;
  FsKind kind;
  std::vector<std::string> options;  // empty: host_mkfs() defaults
  uint64_t image_bytes;              // 0: the kind's default size
  FRESULT mount;                     // what the library must say
};

// The large images give enough clusters for the type at that cluster size: 300 MiB / 64 KiB is
// 4800 clusters for FAT16, and 2200 MiB / 32 KiB is 70400 clusters for FAT32.
const HostMkfsCase kHostMkfsCases[] = {
    {"FAT12", FsKind::kFat12, {}, 0, FR_OK},
    {"FAT16", FsKind::kFat16, {}, 0, FR_OK},
    {"FAT32", FsKind::kFat32, {}, 0, FR_OK},
    {"exFAT", FsKind::kExfat, {}, 0, FR_OK},
    {"Fat12_OneFat", FsKind::kFat12, {"-F", "12", "-f", "1"}, 4ull << 20, FR_OK},
    {"Fat16_SmallRoot", FsKind::kFat16, {"-F", "16", "-s", "1", "-r", "64"}, 8ull << 20, FR_OK},
    {"Fat16_64KiBClusters", FsKind::kFat16, {"-F", "16", "-s", "128"}, 300ull << 20, FR_OK},
    {"Fat32_32KiBClusters", FsKind::kFat32, {"-F", "32", "-s", "64"}, 2200ull << 20, FR_OK},
    {"Fat32_Reserved64_Unaligned", FsKind::kFat32, {"-F", "32", "-s", "1", "-R", "64", "-a"},
     40ull << 20, FR_OK},
    {"Exfat_128KiBClusters", FsKind::kExfat, {"-c", "128K"}, 64ull << 20, FR_OK},
    {"Exfat_512BClusters", FsKind::kExfat, {"-c", "512"}, 8ull << 20, FR_OK},
    // The library works with 512-byte sectors only.
    {"Fat16_4KiBSectors", FsKind::kFat16, {"-F", "16", "-s", "1", "-S", "4096"}, 32ull << 20,
     FR_NO_FILESYSTEM},
};

class HostMadeVolume : public ::testing::TestWithParam<HostMkfsCase> {};

// mkfs.fat volumes filled by mcopy, and mkfs.exfat volumes filled by the
// library (mtools has no exFAT), read back by the library, which then adds
// and removes a file of its own.
TEST_P(HostMadeVolume, ReadsBackTree) {
  const HostMkfsCase& c = GetParam();
  std::string missing = missing_tools(host_tools_for(c.kind));
  if (!missing.empty()) GTEST_SKIP() << "not installed: " << missing;
  TempDir tmp;
  std::string image = tmp.file("vol.img");
  ToolRun mk;
  // Default cases go through host_mkfs. Otherwise the image is created here and the options are
  // passed unchanged, with the image path last.
  if (c.options.empty()) {
    mk = host_mkfs(c.kind, image, c.image_bytes);
  } else {
    ASSERT_TRUE(make_sparse_file(image, c.image_bytes));
    std::vector<std::string> argv = {is_exfat(c.kind) ? "mkfs.exfat" : "mkfs.fat"};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    argv.push_back(image);
    mk = run_tool(argv);
  }
  ASSERT_EQ(0, mk.status) << mk.text();

  // exFAT volumes are filled by the library, since mtools has no exFAT. Only a library fill
  // includes the name beyond the BMP.
  bool by_library = is_exfat(c.kind);
  // For a volume the library must refuse, only the mount result is checked.
  if (c.mount != FR_OK) {
    MountedImage vol(image);
    EXPECT_EQ(c.mount, vol.result());
    return;
  }
  if (by_library) {
    MountedImage vol(image);
    ASSERT_EQ(FR_OK, vol.result());
    fill_with_library(vol, true);
    // An explicit unmount lets its result be checked; the destructor would ignore it.
    ASSERT_EQ(FR_OK, vol.unmount());
  } else {
    fill_with_mtools(tmp, image);
  }
  // Stops the test after an ASSERT failed inside a fill helper.
  if (HasFatalFailure()) return;

  MountedImage vol(image);
  ASSERT_EQ(FR_OK, vol.result());
  // The library must identify the same FAT type that mkfs was asked for.
  EXPECT_EQ(fs_kind_info(c.kind).fs_type, vol.fs()->fs_type);
  check_tree_with_library(vol, by_library);
  // Adding a 9000-byte file in 1000-byte pieces and deleting another file lets fsck check the
  // library's allocation and freeing on a host-made volume.
  ASSERT_EQ(FR_OK, put_file(vol.path("ÄÖÜ/b/added by library.bin"), pattern(5, 9000), 1000));
  ASSERT_EQ(FR_OK, f_unlink(vol.path("ÄÖÜ/Straße.bin").c_str()));
  ASSERT_EQ(FR_OK, vol.unmount());

  FsckResult fsck = fsck_volume(image, is_exfat(c.kind));
  EXPECT_TRUE(fsck.clean) << fsck.output;
}

// The case name becomes the test name, so it must hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Options, HostMadeVolume, ::testing::ValuesIn(kHostMkfsCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- library-made volumes

// MBR system ids that announce each volume type.
bool partition_type_fits(BYTE fs_type, unsigned id) {
  switch (fs_type) {
    case FS_FAT12: return id == 0x01;
    case FS_FAT16: return id == 0x04 || id == 0x06 || id == 0x0E;
    case FS_FAT32: return id == 0x0B || id == 0x0C;
    case FS_EXFAT: return id == 0x07;
  }
  return false;
}

struct MkfsCase {
  const char* name;
  MKFS_PARM parm;
  uint64_t image_bytes;
  BYTE fs_type;  // the type the options must give
};

// For example, 16 MiB with 2048-byte clusters gives 8192 clusters. That is too many for FAT12, so
// the one-FAT, 128-entry-root case must come out as FAT16.
const MkfsCase kMkfsCases[] = {
    {"Fat_4MiB_Fat12", {FM_FAT, 0, 0, 0, 0}, 4ull << 20, FS_FAT12},
    {"Fat_64MiB_Fat16", {FM_FAT, 0, 0, 0, 0}, 64ull << 20, FS_FAT16},
    {"Fat_OneFat_SmallRoot", {FM_FAT, 1, 0, 128, 2048}, 16ull << 20, FS_FAT16},
    {"Fat32_300MiB", {FM_FAT32, 0, 0, 0, 0}, 300ull << 20, FS_FAT32},
    {"Fat32_Sfd_64MiB", {FM_FAT32 | FM_SFD, 0, 0, 0, 0}, 64ull << 20, FS_FAT32},
    {"Exfat_64MiB", {FM_EXFAT, 0, 0, 0, 0}, 64ull << 20, FS_EXFAT},
    {"Exfat_Sfd_8MiB_Au4K", {FM_EXFAT | FM_SFD, 0, 0, 0, 4096}, 8ull << 20, FS_EXFAT},
    {"Any_4MiB_Fat12", {FM_ANY, 0, 0, 0, 0}, 4ull << 20, FS_FAT12},
    {"Any_40GiB_Exfat", {FM_ANY, 0, 0, 0, 0}, 40ull << 30, FS_EXFAT},
};

class LibraryMadeVolume : public ::testing::TestWithParam<MkfsCase> {};

TEST_P(LibraryMadeVolume, PassesFsckAndReadsBackInMtools) {
  const MkfsCase& c = GetParam();
  bool exfat = c.fs_type == FS_EXFAT;
  // sfdisk is always needed because the partition table is checked for every case.
  std::vector<std::string> tools = {"sfdisk"};
  for (const char* t : exfat ? std::vector<const char*>{"fsck.exfat"}
                             : std::vector<const char*>{"fsck.fat", "mdir", "mcopy", "mlabel"})
    tools.push_back(t);
  std::string missing = missing_tools(tools);
  if (!missing.empty()) GTEST_SKIP() << "not installed: " << missing;

  TempDir tmp;
  std::string image = tmp.file("vol.img");
  // A sparse file keeps the 40 GiB case cheap on the host disk.
  ASSERT_TRUE(make_sparse_file(image, c.image_bytes));
  {
    // The scope destroys the link and the disk before the image is linked again below, in reverse
    // order of creation.
    FileDisk disk(image);
    DriveLink link(&disk);
    ASSERT_TRUE(link.ok());
    // f_mkfs needs a work area of at least one sector; FF_MAX_SS is the largest sector size the
    // library is built for.
    std::vector<uint8_t> work(FF_MAX_SS);
    ASSERT_EQ(FR_OK, f_mkfs(link.path(), &c.parm, work.data(), UINT(work.size())));
  }

  // Without FM_SFD the volume sits in the one partition of a new MBR.
  uint64_t offset = 0, length = c.image_bytes;
  std::vector<HostPartition> parts;
  std::string listing;
  bool has_table = sfdisk_list(image, &parts, &listing);
  if (c.parm.fmt & FM_SFD) {
    EXPECT_FALSE(has_table) << listing;
  } else {
    ASSERT_TRUE(has_table) << listing;
    ASSERT_EQ(1u, parts.size()) << listing;
    // The partition must end within the image file.
    EXPECT_LE((parts[0].start + parts[0].size) * kSectorSize, c.image_bytes) << listing;
    EXPECT_TRUE(partition_type_fits(c.fs_type, parts[0].type)) << listing;
    // Sector numbers become byte offsets: a partition starting at sector 2048 lies at byte
    // 1048576.
    offset = parts[0].start * kSectorSize;
    length = parts[0].size * kSectorSize;
  }

  {
    MountedImage vol(image);  // the library finds the partition itself
    ASSERT_EQ(FR_OK, vol.result());
    EXPECT_EQ(c.fs_type, vol.fs()->fs_type);
    fill_with_library(vol, true);
    ASSERT_FALSE(HasFatalFailure());
    // The label is written after the volume name prefix "N:/".
    ASSERT_EQ(FR_OK, f_setlabel((vol.path() + "Tarvelo SD").c_str()));
    char label[34] = {};
    ASSERT_EQ(FR_OK, f_getlabel(vol.path().c_str(), label, nullptr));
    // FAT stores the label in upper case, while exFAT keeps the case it was given.
    EXPECT_STREQ(exfat ? "Tarvelo SD" : "TARVELO SD", label);
    FILINFO fno;
    ASSERT_EQ(FR_OK, f_stat(vol.path("docs/lower.txt").c_str(), &fno));
    // kFatTime holds the date in its upper 16 bits and the time in its lower 16, so a file written
    // by the library carries that fixed stamp.
    EXPECT_EQ(WORD(kFatTime >> 16), fno.fdate);
    EXPECT_EQ(WORD(kFatTime & 0xFFFF), fno.ftime);
    ASSERT_EQ(FR_OK, vol.unmount());
  }

  std::string slice = image;
  // fsck sees only the partition's bytes, so for a partitioned image that range is copied to a
  // separate file.
  if (offset) {
    slice = tmp.file("part.img");
    ASSERT_TRUE(copy_range(image, offset, length, slice));
  }
  FsckResult fsck = fsck_volume(slice, exfat);
  EXPECT_TRUE(fsck.clean) << fsck.output;

  if (!exfat) {  // mtools has no exFAT; fsck.exfat and the read-back below cover it
    check_tree_with_mtools(tmp, image, offset);
    // -s shows the label without changing it.
    ToolRun l = run_tool({"mlabel", "-s", "-i", mtools_image(image, offset), "::"});
    EXPECT_NE(std::string::npos, l.out.find("TARVELO SD")) << l.text();
  }

  // Mounting again after the host tools ran checks that they left the volume readable.
  MountedImage vol(image);
  ASSERT_EQ(FR_OK, vol.result());
  check_tree_with_library(vol, true);
}

INSTANTIATE_TEST_SUITE_P(Options, LibraryMadeVolume, ::testing::ValuesIn(kMkfsCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// ---------------------------------------------------------------- the checker itself

uint32_t le_at(const std::vector<uint8_t>& d, size_t at, int n) {
  uint32_t x = 0;
  // Reads n bytes at offset at as a little-endian number, most significant byte first into x.
  for (int i = n - 1; i >= 0; i--) x = x << 8 | d[at + size_t(i)];
  return x;
}

struct Damage {
  const char* name;
  FsKind kind;
  // Damages a fresh host-made image held in memory.
  void (*apply)(std::vector<uint8_t>& img);
};

const Damage kDamages[] = {
    {"FatEntryOfRootCluster", FsKind::kFat32,
     [](std::vector<uint8_t>& d) {
       // Byte 14 of the boot sector holds the reserved sector count, so the first FAT starts that
       // many sectors in.
       size_t fat1 = le_at(d, 14, 2) * size_t(kSectorSize);
       size_t root = le_at(d, 44, 4);
       // Zeroing the entry marks the root folder's cluster as free in the first FAT only, so the
       // two FAT copies also disagree.
       std::memset(d.data() + fat1 + root * 4, 0, 4);  // first FAT only
     }},
    {"UpcaseTableByte", FsKind::kExfat,
     [](std::vector<uint8_t>& d) {
       // The boot sector gives the cluster heap's start at byte 88, the cluster size as a shift at
       // byte 109, and the root folder's cluster at byte 96.
       size_t heap = le_at(d, 88, 4) * size_t(kSectorSize);
       size_t cluster = size_t(kSectorSize) << d[109];
       size_t root = heap + (le_at(d, 96, 4) - 2) * cluster;
       for (size_t e = root; e < root + cluster; e += 32) {
         // The scan covers only the first cluster of the root folder. Flipping a byte 100 bytes
         // into the table that the entry points to makes the table disagree with the entry.
         if (d[e] == 0x82) d[heap + (le_at(d, e + 20, 4) - 2) * cluster + 100] ^= 0xFF;
       }
     }},
};

class FsckCheck : public ::testing::TestWithParam<Damage> {};

// fsck_volume() must see damage, or the clean verdicts above mean nothing.
TEST_P(FsckCheck, SeesDamage) {
  const Damage& c = GetParam();
  std::string missing = missing_tools(host_tools_for(c.kind));
  if (!missing.empty()) GTEST_SKIP() << "not installed: " << missing;
  TempDir tmp;
  std::string image = tmp.file("vol.img");
  ASSERT_EQ(0, host_mkfs(c.kind, image).status);
  // The fresh image must pass fsck first, so a failing verdict afterwards comes from the damage.
  ASSERT_TRUE(fsck_volume(image, is_exfat(c.kind)).clean);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(read_file(image, &bytes));
  c.apply(bytes);
  ASSERT_TRUE(write_file(image, bytes));
  FsckResult fsck = fsck_volume(image, is_exfat(c.kind));
  EXPECT_FALSE(fsck.clean) << fsck.output;
}

INSTANTIATE_TEST_SUITE_P(Damages, FsckCheck, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// ---------------------------------------------------------------- names

struct NameCase {
  std::string given;   // name passed to f_open
  FRESULT result;
  std::string stored;  // name listed afterwards (by the library and by mtools)
};

// Trailing dots and spaces are dropped from the stored name. 255 characters is accepted and 256 is
// refused.
std::vector<NameCase> name_cases() {
  return {
      {"trailing dot.", FR_OK, "trailing dot"},
      {"trailing space  ", FR_OK, "trailing space"},
      {"a+b,c;d=e[f].txt", FR_OK, "a+b,c;d=e[f].txt"},
      {"MiXeD.Txt", FR_OK, "MiXeD.Txt"},
      {"many.dots.in.the.name", FR_OK, "many.dots.in.the.name"},
      {std::string(255, 'n'), FR_OK, std::string(255, 'n')},
      {std::string(256, 'n'), FR_INVALID_NAME, ""},
      {"star*.txt", FR_INVALID_NAME, ""},
      {"quest?.txt", FR_INVALID_NAME, ""},
      {"pipe|.txt", FR_INVALID_NAME, ""},
      {"lt<gt>.txt", FR_INVALID_NAME, ""},
  };
}

class Names : public ::testing::TestWithParam<FsKind> {};

TEST_P(Names, StoredAsListed) {
  FsKind kind = GetParam();
  std::vector<std::string> tools = host_tools_for(kind);
  std::string missing = missing_tools(tools);
  if (!missing.empty()) GTEST_SKIP() << "not installed: " << missing;
  TempDir tmp;
  std::string image = tmp.file("vol.img");
  ASSERT_EQ(0, host_mkfs(kind, image).status);
  std::set<std::string> want;
  {
    MountedImage vol(image);
    ASSERT_EQ(FR_OK, vol.result());
    for (const auto& c : name_cases()) {
      FIL f;
      // FA_CREATE_NEW fails on an existing name, so the accepted cases must all store distinct
      // names.
      FRESULT r = f_open(&f, vol.path(c.given).c_str(), FA_WRITE | FA_CREATE_NEW);
      EXPECT_EQ(c.result, r) << "'" << c.given << "': " << fresult_name(r);
      if (r != FR_OK) continue;
      ASSERT_EQ(FR_OK, f_close(&f));
      // Only names that were created are expected in the listings.
      want.insert(c.stored);
    }
    std::vector<TreeEntry> tree;
    ASSERT_EQ(FR_OK, walk_tree(vol.path(), &tree));
    std::set<std::string> listed;
    for (const auto& e : tree) listed.insert(e.path);
    // All files sit in the root, so the walked paths are the bare names.
    EXPECT_EQ(want, listed);
    ASSERT_EQ(FR_OK, vol.unmount());
  }
  FsckResult fsck = fsck_volume(image, is_exfat(kind));
  EXPECT_TRUE(fsck.clean) << fsck.output;
  if (is_exfat(kind)) return;  // mtools has no exFAT
  // Without -/, mdir lists the root only, which holds every file this test creates.
  ToolRun r = run_tool({"mdir", "-b", "-i", image, "::/"});
  ASSERT_EQ(0, r.status) << r.text();
  std::set<std::string> listed;
  std::stringstream ss(r.out);
  for (std::string line; std::getline(ss, line);) {
    if (line.rfind("::/", 0) == 0) listed.insert(line.substr(3));
  }
  EXPECT_EQ(want, listed) << r.out;
}

// The kind's display name becomes the test name.
INSTANTIATE_TEST_SUITE_P(Kinds, Names, ::testing::ValuesIn(all_fs_kinds()),
                         [](const auto& info) { return std::string(fs_kind_info(info.param).name); });

}  // namespace
