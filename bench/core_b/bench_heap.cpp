// The system heap against the host's malloc, in the same run: batches of
// allocations followed by their frees, counted as malloc/free pairs.

#define TARVELO_IMAGE_LIBC_NO_ROUTING
#include "image_libc.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

namespace {

constexpr int kBatch = 32;

template <void* (*Alloc)(size_t), void (*Free)(void*)>
double pairs_per_second(size_t size, int rounds) {
    void* blocks[kBatch];
    auto start = std::chrono::steady_clock::now();
    for(int r = 0; r < rounds; r++) {
        for(int i = 0; i < kBatch; i++) {
            // Within each group of four, the sizes grow by 8 bytes, so size 16 asks for 16, 24, 32
            // and 40.
            blocks[i] = Alloc(size + (size_t)(i & 3) * 8);
            benchmark::DoNotOptimize(blocks[i]);
            // Writing a byte keeps the call from being optimized away and touches the block's
            // memory.
            static_cast<char*>(blocks[i])[0] = 1;
        }
        // free in an order that exercises merging on both sides
        for(int i = 0; i < kBatch; i += 2) Free(blocks[i]);
        for(int i = 1; i < kBatch; i += 2) Free(blocks[i]);
        benchmark::ClobberMemory();
    }
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    // A pair is one allocation and one free: 200 rounds of 32 give 6400 pairs.
    return rounds * kBatch / elapsed.count();
}

void* host_malloc(size_t size) {
    return std::malloc(size);
}

void host_free(void* pointer) {
    std::free(pointer);
}

void BM_HeapPairs(benchmark::State& state) {
    size_t size = (size_t)state.range(0);
    double runtime = 0;
    double host = 0;
    int samples = 0;
    for(auto _ : state) {
        runtime += pairs_per_second<image_malloc, image_free>(size, 200);
        host += pairs_per_second<host_malloc, host_free>(size, 200);
        samples++;
    }
    state.counters["heap_pairs_per_s"] = runtime / samples;
    state.counters["host_pairs_per_s"] = host / samples;
    // Above 1 means the system heap made more pairs per second than the host's malloc.
    state.counters["heap_to_host"] = runtime / host;
}

BENCHMARK(BM_HeapPairs)->Arg(16)->Arg(32)->Arg(64)->Arg(128)->Arg(256)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
