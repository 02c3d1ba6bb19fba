// Sequential write and read of a 64 MiB file through the FAT library on an
// in-memory disk (FAT32 and exFAT) and on an image file (FAT32), against
// mcopy writing the same file into the same kind of image and reading it out,
// measured in the same run. Counters: MBps, and for FAT32 vs_mcopy (our
// MB/s over mtools' MB/s; above 1 is faster).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>

#include "ff.h"
#include "host_tools.h"
#include "test_disk.h"
#include "volume.h"

using namespace fatfs_test;

namespace {

// 64 MiB moved in 32 KiB calls: 2048 writes or reads per pass.
constexpr size_t kFileBytes = 64u << 20;
// Volume size for the in-memory disk, the image file and the mtools image alike.
constexpr uint64_t kImageBytes = 320ull << 20;
// Cluster size in bytes; mkfs.fat gets it as sectors per cluster, kCluster / kSectorSize.
constexpr DWORD kCluster = 4096;
constexpr UINT kChunk = 32768;

using Clock = std::chrono::steady_clock;

// Decimal megabytes: 64 MiB in 0.5 s gives about 134.2 MB/s.
double mb_per_s(uint64_t bytes, Clock::duration d) {
  return double(bytes) / 1e6 / std::chrono::duration<double>(d).count();
}

// ---------------------------------------------------------------- mtools baseline

struct McopyFigures {
  double write_mbps = 0, read_mbps = 0;
  bool ok = false;
};

// Best of three runs each, on a mkfs.fat FAT32 image with the same cluster size.
const McopyFigures& mcopy_figures() {
  // A static lambda, so mtools runs only on the first call; both Mcopy benchmarks and every
  // vs_mcopy counter then reuse the figures; an early failure returns with ok false.
  static McopyFigures f = [] {
    McopyFigures r;
    if (!missing_tools({"mkfs.fat", "mcopy", "mdel"}).empty()) return r;
    TempDir tmp;
    std::string image = tmp.file("mcopy.img"), host = tmp.file("big.bin"), out = tmp.file("out.bin");
    if (!write_file(host, pattern(1, kFileBytes)) || !make_sparse_file(image, kImageBytes)) return r;
    std::string spc = std::to_string(kCluster / kSectorSize);
    if (run_tool({"mkfs.fat", "-F", "32", "-s", spc, image}).status != 0) return r;
    for (int i = 0; i < 3; i++) {
      // Deletes the previous round's copy so each timed mcopy writes a new file; in the first
      // round there is nothing to delete, and the status is ignored.
      run_tool({"mdel", "-i", image, "::/big.bin"});
      auto t0 = Clock::now();
      if (run_tool({"mcopy", "-i", image, host, "::/big.bin"}).status != 0) return r;
      // The best of the three rounds is kept for each direction.
      r.write_mbps = std::max(r.write_mbps, mb_per_s(kFileBytes, Clock::now() - t0));
      t0 = Clock::now();
      if (run_tool({"mcopy", "-n", "-i", image, "::/big.bin", out}).status != 0) return r;
      r.read_mbps = std::max(r.read_mbps, mb_per_s(kFileBytes, Clock::now() - t0));
    }
    r.ok = true;
    return r;
  }();
  return f;
}

void BM_McopyWrite(benchmark::State& state) {
  const McopyFigures& f = mcopy_figures();
  if (!f.ok) state.SkipWithError("mtools missing or failed");
  for (auto _ : state) benchmark::DoNotOptimize(f.write_mbps);
  state.counters["MBps"] = f.write_mbps;
}

void BM_McopyRead(benchmark::State& state) {
  const McopyFigures& f = mcopy_figures();
  if (!f.ok) state.SkipWithError("mtools missing or failed");
  for (auto _ : state) benchmark::DoNotOptimize(f.read_mbps);
  state.counters["MBps"] = f.read_mbps;
}

// ---------------------------------------------------------------- the library

enum Where { kMemory, kImageFile };

// A freshly formatted volume, in memory or on a temp image file.
struct Bench {
  // Declared first, so it is destroyed last, after link and disk, which use the image file inside
  // it.
  TempDir tmp;
  std::unique_ptr<BlockDevice> disk;
  std::unique_ptr<DriveLink> link;
  FATFS fs{};
  bool ok = false;

  // For kImageFile, the sparse image is created at full size before FileDisk opens it.
  Bench(BYTE fmt, Where where) {
    if (where == kMemory) {
      disk = std::make_unique<MemDisk>(kImageBytes / kSectorSize);
    } else {
      std::string image = tmp.file("bench.img");
      make_sparse_file(image, kImageBytes);
      disk = std::make_unique<FileDisk>(image);
    }
    link = std::make_unique<DriveLink>(disk.get());
    // FM_SFD formats without a partition table; the zeros leave the FAT count, alignment and root
    // entries to the library, and only the cluster size is fixed.
    MKFS_PARM parm = {BYTE(fmt | FM_SFD), 0, 0, 0, kCluster};
    // A work area of one maximum-size sector.
    std::vector<uint8_t> work(FF_MAX_SS);
    // Option 1 mounts at once, so a bad volume shows up here as ok being false instead of at the
    // first file call.
    ok = link->ok() && f_mkfs(link->path(), &parm, work.data(), UINT(work.size())) == FR_OK &&
         f_mount(&fs, link->path(), 1) == FR_OK;
  }
  ~Bench() {
    // Unregisters the volume before the destructor of link, and then that of disk, run.
    if (link) f_mount(nullptr, link->path(), 0);
  }
  std::string file() const { return std::string(link->path()) + "big.bin"; }
};

bool write_big(const std::string& path, const std::vector<uint8_t>& data) {
  FIL f;
  if (f_open(&f, path.c_str(), FA_WRITE | FA_CREATE_ALWAYS) != FR_OK) return false;
  bool ok = true;
  for (size_t at = 0; ok && at < data.size(); at += kChunk) {
    UINT bw = 0;
    // kFileBytes is an exact multiple of kChunk, so every call moves a full chunk and a short
    // write means failure.
    ok = f_write(&f, data.data() + at, kChunk, &bw) == FR_OK && bw == kChunk;
  }
  // f_close is evaluated first, so the file is closed even when a write failed.
  return f_close(&f) == FR_OK && ok;
}

bool read_big(const std::string& path, std::vector<uint8_t>* data) {
  FIL f;
  if (f_open(&f, path.c_str(), FA_READ) != FR_OK) return false;
  bool ok = true;
  for (size_t at = 0; ok && at < data->size(); at += kChunk) {
    UINT br = 0;
    // A short read fails the same way as a short write.
    ok = f_read(&f, data->data() + at, kChunk, &br) == FR_OK && br == kChunk;
  }
  return f_close(&f) == FR_OK && ok;
}

void report(benchmark::State& state, BYTE fmt, uint64_t bytes, Clock::duration spent, double mcopy) {
  double mbps = mb_per_s(bytes, spent);
  state.counters["MBps"] = mbps;
  // The baseline is a FAT32 image only, so exFAT runs get MBps without a ratio.
  if (fmt == FM_FAT32 && mcopy > 0) state.counters["vs_mcopy"] = mbps / mcopy;
  state.SetBytesProcessed(int64_t(bytes));
}

void BM_Write(benchmark::State& state, BYTE fmt, Where where) {
  Bench b(fmt, where);
  if (!b.ok) state.SkipWithError("format or mount failed");
  std::vector<uint8_t> data = pattern(1, kFileBytes);
  Clock::duration spent{};
  uint64_t bytes = 0;
  for (auto _ : state) {
    // Deleting the old file is left out of the framework's time; spent uses its own clock around
    // the write alone.
    state.PauseTiming();
    f_unlink(b.file().c_str());
    state.ResumeTiming();
    auto t0 = Clock::now();
    if (!write_big(b.file(), data)) state.SkipWithError("write failed");
    spent += Clock::now() - t0;
    bytes += kFileBytes;
  }
  report(state, fmt, bytes, spent, mcopy_figures().write_mbps);
}

void BM_Read(benchmark::State& state, BYTE fmt, Where where) {
  Bench b(fmt, where);
  std::vector<uint8_t> data = pattern(1, kFileBytes), back(kFileBytes);
  // The file is written once and untimed; every iteration then reads the same contents back.
  if (!b.ok || !write_big(b.file(), data)) state.SkipWithError("format or write failed");
  Clock::duration spent{};
  uint64_t bytes = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    if (!read_big(b.file(), &back)) state.SkipWithError("read failed");
    spent += Clock::now() - t0;
    bytes += kFileBytes;
  }
  // Only the last pass's data is compared with what was written.
  if (back != data) state.SkipWithError("read back other contents");
  report(state, fmt, bytes, spent, mcopy_figures().read_mbps);
}

BENCHMARK(BM_McopyWrite)->Iterations(1);
BENCHMARK(BM_McopyRead)->Iterations(1);
// FAT32 runs both in memory and on an image file; exFAT runs in memory only.
BENCHMARK_CAPTURE(BM_Write, Fat32_memory, BYTE(FM_FAT32), kMemory)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Read, Fat32_memory, BYTE(FM_FAT32), kMemory)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Write, Fat32_image, BYTE(FM_FAT32), kImageFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Read, Fat32_image, BYTE(FM_FAT32), kImageFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Write, Exfat_memory, BYTE(FM_EXFAT), kMemory)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Read, Exfat_memory, BYTE(FM_EXFAT), kMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
