// Corrupt volumes through the fuzzing harness: the starting corpus, thousands of
// deterministic corruptions of it (truncation, bytes in the boot sector, the
// FAT and folder entries, looping cluster chains), and every input recorded in
// regressions/. A corrupt volume gives errors, never a crash, hang or overrun.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>

#include "fatfs_harness.h"
#include "host_tools.h"
#include "test_disk.h"

using namespace fatfs_test;
namespace stdfs = std::filesystem;

namespace {

std::vector<std::string> inputs_in(const char* folder) {
  std::vector<std::string> files;
  std::error_code ec;
  for (const auto& e : stdfs::directory_iterator(std::string(FATFS_TEST_DIR) + "/" + folder, ec)) {
    if (e.is_regular_file() && e.path().filename().string()[0] != '.') files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<uint8_t> load(const std::string& path) {
  std::vector<uint8_t> data;
  EXPECT_TRUE(read_file(path, &data)) << path;
  return data;
}

HarnessReport run(const std::vector<uint8_t>& input) {
  return fatfs_harness_run(input.data(), input.size());
}

// ---------------------------------------------------------------- volume layout

uint32_t le(const uint8_t* p, int n) {
  uint32_t x = 0;
  for (int i = n - 1; i >= 0; i--) x = x << 8 | p[i];
  return x;
}

// Where the parts of the volume lie, from its boot sector; enough to aim
// corruptions. Offsets in bytes from the start of the disk.
struct Layout {
  uint64_t vbr = 0;        // boot sector
  uint64_t fat = 0;        // first FAT
  uint64_t fat_bytes = 0;  // size of one FAT
  int fat_bits = 0;        // 12, 16, 32 (exFAT: 32)
  uint64_t root = 0;       // first sector of the root folder
  uint64_t heap = 0;       // cluster 2
  uint64_t cluster = 0;    // bytes per cluster
  uint32_t clusters = 0;   // cluster count
};

bool find_layout(const SparseDisk& disk, Layout* l) {
  uint8_t s[512];
  disk.peek(0, s, sizeof s);
  bool vbr = s[0] == 0xEB || s[0] == 0xE9;
  if (!vbr && s[510] == 0x55 && s[511] == 0xAA) {  // MBR: take partition 1
    l->vbr = uint64_t(le(s + 446 + 8, 4)) * 512;
    disk.peek(l->vbr, s, sizeof s);
  }
  if (std::memcmp(s + 3, "EXFAT   ", 8) == 0) {
    l->fat = l->vbr + uint64_t(le(s + 80, 4)) * 512;
    l->fat_bytes = uint64_t(le(s + 84, 4)) * 512;
    l->fat_bits = 32;
    l->heap = l->vbr + uint64_t(le(s + 88, 4)) * 512;
    l->clusters = le(s + 92, 4);
    l->cluster = 512ull << s[109];
    l->root = l->heap + (le(s + 96, 4) - 2) * l->cluster;
    return true;
  }
  uint32_t bps = le(s + 11, 2), spc = s[13], rsvd = le(s + 14, 2), nfats = s[16];
  uint32_t nroot = le(s + 17, 2), tot = le(s + 19, 2) ? le(s + 19, 2) : le(s + 32, 4);
  uint32_t fatsz = le(s + 22, 2) ? le(s + 22, 2) : le(s + 36, 4);
  if (bps != 512 || spc == 0 || nfats == 0 || fatsz == 0) return false;
  uint32_t root_sectors = (nroot * 32 + 511) / 512;
  uint32_t data = rsvd + nfats * fatsz + root_sectors;
  if (tot <= data) return false;
  l->fat = l->vbr + uint64_t(rsvd) * 512;
  l->fat_bytes = uint64_t(fatsz) * 512;
  l->clusters = (tot - data) / spc;
  l->fat_bits = l->clusters < 4085 ? 12 : l->clusters < 65525 ? 16 : 32;
  l->cluster = uint64_t(spc) * 512;
  l->heap = l->vbr + uint64_t(data) * 512;
  l->root = l->fat_bits == 32 ? l->heap + (le(s + 44, 4) - 2) * l->cluster
                              : l->fat + uint64_t(nfats) * fatsz * 512;
  return true;
}

uint32_t fat_get(const SparseDisk& d, const Layout& l, uint32_t c) {
  uint8_t b[4] = {};
  switch (l.fat_bits) {
    case 12:
      d.peek(l.fat + c + c / 2, b, 2);
      return c & 1 ? le(b, 2) >> 4 : le(b, 2) & 0xFFF;
    case 16:
      d.peek(l.fat + c * 2ull, b, 2);
      return le(b, 2);
    default:
      d.peek(l.fat + c * 4ull, b, 4);
      return le(b, 4) & 0x0FFFFFFF;
  }
}

void fat_put(SparseDisk& d, const Layout& l, uint32_t c, uint32_t v) {
  uint8_t b[4] = {};
  switch (l.fat_bits) {
    case 12: {
      d.peek(l.fat + c + c / 2, b, 2);
      uint32_t w = le(b, 2);
      w = c & 1 ? (w & 0x000F) | (v << 4) : (w & 0xF000) | (v & 0xFFF);
      b[0] = uint8_t(w);
      b[1] = uint8_t(w >> 8);
      d.poke(l.fat + c + c / 2, b, 2);
      return;
    }
    case 16:
      b[0] = uint8_t(v);
      b[1] = uint8_t(v >> 8);
      d.poke(l.fat + c * 2ull, b, 2);
      return;
    default:
      for (int i = 0; i < 4; i++) b[i] = uint8_t(v >> (8 * i));
      d.poke(l.fat + c * 4ull, b, 4);
  }
}

// ---------------------------------------------------------------- corruptions

// splitmix64: the same sequence on every host.
struct Rng {
  uint64_t s;
  uint64_t next() {
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint64_t below(uint64_t n) { return n ? next() % n : 0; }
};

void scribble(SparseDisk& d, Rng& rng, uint64_t base, uint64_t span, int count) {
  for (int i = 0; i < count; i++) {
    uint8_t b = uint8_t(rng.next());
    d.poke(base + rng.below(span), &b, 1);
  }
}

struct Corruption {
  const char* name;
  // Changes the volume, or the encoded input it is given; false when it
  // does not apply to this volume.
  std::function<bool(SparseDisk&, const Layout&, Rng&, std::vector<uint8_t>* input)> apply;
  bool on_input = false;
};

const Corruption kCorruptions[] = {
    {"image cut short",
     [](SparseDisk& d, const Layout& l, Rng& rng, std::vector<uint8_t>*) {
       d.set_sectors(rng.below((l.heap + 8 * l.cluster) / 512 + 1));
       return true;
     }},
    {"input cut short",
     [](SparseDisk&, const Layout&, Rng& rng, std::vector<uint8_t>* input) {
       input->resize(rng.below(input->size()));
       return true;
     },
     true},
    {"boot sector bytes",
     [](SparseDisk& d, const Layout& l, Rng& rng, std::vector<uint8_t>*) {
       scribble(d, rng, l.vbr, 512, 1 + int(rng.below(4)));
       return true;
     }},
    {"FAT bytes",
     [](SparseDisk& d, const Layout& l, Rng& rng, std::vector<uint8_t>*) {
       scribble(d, rng, l.fat, std::min<uint64_t>(l.fat_bytes, 1024), 1 + int(rng.below(8)));
       return true;
     }},
    {"folder entry bytes",
     [](SparseDisk& d, const Layout& l, Rng& rng, std::vector<uint8_t>*) {
       scribble(d, rng, l.root, 512, 1 + int(rng.below(8)));
       return true;
     }},
    {"subfolder entry bytes",
     [](SparseDisk& d, const Layout& l, Rng& rng, std::vector<uint8_t>*) {
       // Any stored cluster of the heap: subfolders, file data.
       std::vector<uint64_t> in_heap;
       for (const auto& [sector, bytes] : d.stored())
         if (sector * 512 >= l.heap) in_heap.push_back(sector);
       if (in_heap.empty()) return false;
       scribble(d, rng, in_heap[rng.below(in_heap.size())] * 512, 512, 1 + int(rng.below(8)));
       return true;
     }},
    {"cluster chain loops",
     [](SparseDisk& d, const Layout& l, Rng& rng, std::vector<uint8_t>*) {
       // Point a used cluster back at itself or at an earlier used one.
       std::vector<uint32_t> used;
       uint32_t last = std::min<uint32_t>(l.clusters + 1, 4096);
       for (uint32_t c = 2; c <= last; c++)
         if (fat_get(d, l, c) != 0) used.push_back(c);
       if (used.empty()) return false;
       size_t i = rng.below(used.size());
       fat_put(d, l, used[i], used[rng.below(i + 1)]);
       return true;
     }},
    {"random bytes anywhere",
     [](SparseDisk& d, const Layout&, Rng& rng, std::vector<uint8_t>*) {
       std::vector<uint64_t> sectors;
       for (const auto& [sector, bytes] : d.stored()) sectors.push_back(sector);
       for (int i = 0; i < 16; i++) scribble(d, rng, sectors[rng.below(sectors.size())] * 512, 512, 1);
       return true;
     }},
};

// ---------------------------------------------------------------- tests

TEST(CorruptVolume, SeedsMountAndWalkCleanly) {
  std::vector<std::string> seeds = inputs_in("corpus");
  ASSERT_GE(seeds.size(), 4u) << "starting corpus missing";
  for (const auto& path : seeds) {
    HarnessReport r = run(load(path));
    EXPECT_EQ(FR_OK, r.mount) << path << ": " << fresult_name(r.mount);
    EXPECT_EQ("", r.broken) << path;
    EXPECT_GE(r.dirs, 1u) << path;
    // Every starting volume but the empty one carries the sample tree: 4 files, 2 folders.
    if (path.find("empty") == std::string::npos) {
      EXPECT_EQ(4u, r.files) << path;
      EXPECT_EQ(6u, r.entries) << path;
      EXPECT_EQ(40u + 700 + 1500 + 0, r.bytes_read) << path;
    }
    EXPECT_GT(r.writes_ok, 8u) << path;
  }
}

TEST(CorruptVolume, DeterministicCorruptionsOfTheSeeds) {
  constexpr int kRounds = 48;  // per starting volume and corruption
  std::vector<std::string> seeds = inputs_in("corpus");
  ASSERT_FALSE(seeds.empty());
  Rng rng{20240517};
  int runs = 0, mounted = 0, refused = 0;
  for (const auto& path : seeds) {
    std::vector<uint8_t> origin = load(path);
    SparseDisk clean;
    ASSERT_TRUE(sparse_decode(origin.data(), origin.size(), &clean));
    Layout layout;
    ASSERT_TRUE(find_layout(clean, &layout)) << path;
    for (const auto& c : kCorruptions) {
      for (int round = 0; round < kRounds; round++) {
        SparseDisk disk = clean;
        std::vector<uint8_t> input = origin;
        if (!c.apply(disk, layout, rng, &input)) break;
        if (!c.on_input) input = sparse_encode(disk);
        HarnessReport r = run(input);
        runs++;
        (r.mount == FR_OK ? mounted : refused)++;
        ASSERT_EQ("", r.broken) << path << ", " << c.name << ", round " << round;
      }
    }
  }
  // The corruptions reach past the mount as well as stopping it.
  EXPECT_GT(runs, 2000);
  EXPECT_GT(mounted, runs / 4);
  EXPECT_GT(refused, runs / 20);
}

// Aimed cases with a known answer.
TEST(CorruptVolume, KnownDamageGivesKnownResults) {
  std::vector<uint8_t> origin = load(std::string(FATFS_TEST_DIR) + "/corpus/fat16-mtools.bin");
  SparseDisk clean;
  ASSERT_TRUE(sparse_decode(origin.data(), origin.size(), &clean));
  Layout l;
  ASSERT_TRUE(find_layout(clean, &l));

  struct Case {
    const char* name;
    std::function<void(SparseDisk&)> damage;
    FRESULT mount;
    FRESULT getfree;  // when mounted
  } const kCases[] = {
      {"blank disk", [](SparseDisk& d) { d = SparseDisk(d.sectors()); }, FR_NO_FILESYSTEM, FR_OK},
      {"neither jump nor signature",
       [&](SparseDisk& d) {
         const uint8_t z[2] = {0, 0};
         d.poke(l.vbr, z, 1);
         d.poke(l.vbr + 510, z, 2);
       },
       FR_NO_FILESYSTEM, FR_OK},
      {"zero sectors per cluster",
       [&](SparseDisk& d) {
         const uint8_t z = 0;
         d.poke(l.vbr + 13, &z, 1);
       },
       FR_NO_FILESYSTEM, FR_OK},
      {"disk ends inside the FAT", [&](SparseDisk& d) { d.set_sectors(l.fat / 512 + 1); }, FR_OK,
       FR_DISK_ERR},
      {"short names of box characters",
       [&](SparseDisk& d) {
         // Every 8.3 entry of the root: a body that fills 12 bytes of UTF-8
         // (4 characters of 3 bytes) and an extension.
         const uint8_t kName[11] = {0xC4, 0xC4, 0xC4, 0xC4, ' ', ' ', ' ', ' ', 0xC4, ' ', ' '};
         uint8_t e[32];
         for (uint64_t at = l.root; at < l.root + 512; at += 32) {
           d.peek(at, e, 32);
           if (e[0] == 0 || e[0] == 0xE5 || e[11] == 0x0F) continue;
           std::memcpy(e, kName, sizeof kName);
           d.poke(at, e, 32);
         }
       },
       FR_OK, FR_OK},
  };
  for (const auto& c : kCases) {
    SparseDisk disk = clean;
    c.damage(disk);
    HarnessReport r = run(sparse_encode(disk));
    EXPECT_EQ(c.mount, r.mount) << c.name << ": " << fresult_name(r.mount);
    if (r.mount == FR_OK) {
      EXPECT_EQ(c.getfree, r.getfree) << c.name << ": " << fresult_name(r.getfree);
    }
    EXPECT_EQ("", r.broken) << c.name;
  }

  // A folder whose cluster points back at itself is walked to a bounded end.
  SparseDisk loop = clean;
  uint32_t sub = 0;
  for (uint32_t c = 2; c < 64 && !sub; c++)
    if (fat_get(loop, l, c) >= 0xFFF8) sub = c;
  ASSERT_NE(0u, sub);
  fat_put(loop, l, sub, sub);
  HarnessReport r = run(sparse_encode(loop));
  EXPECT_EQ(FR_OK, r.mount);
  EXPECT_EQ("", r.broken);
}

// Every input the fuzzer ever broke the library with.
TEST(CorruptVolume, RecordedRegressions) {
  std::vector<std::string> inputs = inputs_in("regressions");
  if (inputs.empty()) GTEST_SKIP() << "no regression inputs recorded";
  for (const auto& path : inputs) {
    HarnessReport r = run(load(path));
    EXPECT_EQ("", r.broken) << path;
  }
}

}  // namespace
