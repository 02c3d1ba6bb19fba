// CRC-32 of a 4 MiB buffer: the toolbox's nibble-table crc32_calc_buffer
// (64 bytes of table, two lookups per byte) against zlib's crc32 (large
// tables, several bytes per step), in the same run.

#include <benchmark/benchmark.h>

#include <toolbox/crc32_calc.h>
#include <zlib.h>

#include <time.h>
#include <random>
#include <vector>

namespace {

const size_t bench_crc_size = 4u << 20;

std::vector<uint8_t> bench_crc_data() {
    std::vector<uint8_t> data(bench_crc_size);
    std::mt19937 rng(1);
    for(auto& b : data) b = (uint8_t)rng();
    return data;
}

template <typename F> double bench_crc_rate(const std::vector<uint8_t>& data, F crc, uint32_t* result) {
    // CPU time of this thread: the machine is shared, wall time is noisy
    timespec start, end;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    const int rounds = 8;
    for(int i = 0; i < rounds; i++) {
        *result = crc(data);
        benchmark::DoNotOptimize(*result);
    }
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
    double seconds = (end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) / 1e9;
    return seconds > 0 ? rounds * data.size() / seconds / 1e6 : 0;
}

void BM_Crc32NibbleTableVsZlib(benchmark::State& state) {
    std::vector<uint8_t> data = bench_crc_data();
    double ours = 0, zlib = 0;
    uint32_t ours_crc = 0, zlib_crc = 0;
    for(auto _ : state) {
        ours = bench_crc_rate(data, [](const std::vector<uint8_t>& d) { return crc32_calc_buffer(0, d.data(), d.size()); }, &ours_crc);
        zlib = bench_crc_rate(data, [](const std::vector<uint8_t>& d) { return (uint32_t)crc32(0, d.data(), (uInt)d.size()); }, &zlib_crc);
    }
    if(ours_crc != zlib_crc) state.SkipWithError("CRC values differ");
    state.counters["crc32_calc_MBps"] = ours;
    state.counters["zlib_crc32_MBps"] = zlib;
    state.counters["ratio_to_zlib"] = zlib > 0 ? ours / zlib : 0;
}

BENCHMARK(BM_Crc32NibbleTableVsZlib)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
