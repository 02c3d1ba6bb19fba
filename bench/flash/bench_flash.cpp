// Wall time to program 1 MiB (128 pages of 8 KiB) through the flash driver
// on the controller model, and the virtual time the model charges for it;
// the baseline, measured in the same run, reads the same MiB back through
// the bus (vs_read_back: ratio of the two wall times). The read back once
// more with the instruction cache on (its lines looked up and filled).

#include "runtime_harness.h"

#include <kivo_hal_flash.h>
#include <sim_flash.h>
#include <stm32u5xx.h>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

constexpr uint32_t kPages = 128; // 1 MiB
uint8_t bench_page[8192];
uint32_t bench_sum = 0;
double bench_read_back_s = 0.0;

void bench_program_body() {
    for(uint32_t page = 0; page < kPages; page++) {
        kivo_hal_flash_program_page((uint8_t)page, bench_page, sizeof(bench_page));
    }
}

void bench_read_cached_body() {
    ICACHE->CR = ICACHE->CR | ICACHE_CR_EN;
    uint32_t sum = 0;
    for(uint32_t a = 0; a < kPages * 8192; a += 4) sum += mmio_read32(FLASH_BASE + a);
    bench_sum += sum;
}

void bench_read_body() {
    uint32_t sum = 0;
    for(uint32_t a = 0; a < kPages * 8192; a += 4) sum += mmio_read32(FLASH_BASE + a);
    bench_sum += sum;
}

double run_once(void (*body)()) {
    auto start = std::chrono::steady_clock::now();
    RuntimeHarnessRun run = runtime_harness_capture(body);
    auto end = std::chrono::steady_clock::now();
    if(run.status != SimRunStatusReturned) abort();
    return std::chrono::duration<double>(end - start).count();
}

void BM_FlashReadBack1MiB(benchmark::State& state) {
    double total = 0;
    for(auto _ : state) total += run_once(bench_read_body);
    bench_read_back_s = total / (double)state.iterations();
    state.counters["wall_s_per_MiB"] = bench_read_back_s;
}

void BM_FlashReadBack1MiBCacheOn(benchmark::State& state) {
    double total = 0;
    for(auto _ : state) total += run_once(bench_read_cached_body);
    double wall = total / (double)state.iterations();
    state.counters["wall_s_per_MiB"] = wall;
    if(bench_read_back_s > 0) state.counters["vs_read_back"] = wall / bench_read_back_s;
}

void BM_FlashProgram1MiB(benchmark::State& state) {
    for(size_t i = 0; i < sizeof(bench_page); i++) bench_page[i] = (uint8_t)(i * 13);
    double total = 0;
    uint64_t busy = 0;
    for(auto _ : state) {
        sim_flash_clear_stats();
        total += run_once(bench_program_body);
        busy += sim_flash_stats().busy_cycles;
    }
    double wall = total / (double)state.iterations();
    state.counters["wall_s_per_MiB"] = wall;
    state.counters["virtual_s_per_MiB"] = sim_time_to_seconds(busy) / (double)state.iterations();
    if(bench_read_back_s > 0) state.counters["vs_read_back"] = wall / bench_read_back_s;
}

BENCHMARK(BM_FlashReadBack1MiB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FlashReadBack1MiBCacheOn)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FlashProgram1MiB)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
