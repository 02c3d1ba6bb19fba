// Decoding 16 MiB of resource-like data (text, runs, noise) with the
// heatshrink decoder for the window/look-ahead pairs the updater meets, in
// the toolbox's buffer sizes (16 KiB input buffer, 16 KiB reads), against
// two baselines measured in the same run: memcpy of the same bytes and
// zlib's inflate of the same data deflated at level 9. Counters: MBps
// (decompressed bytes per second of CPU time, best of five runs each), vs_memcpy and vs_inflate
// (our MB/s over theirs),
// packed (compressed size over the original).

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <ctime>
#include <cstring>
#include <random>
#include <vector>

#include "heatshrink_decoder.h"
#include "heatshrink_encoder.h"

namespace {

using Bytes = std::vector<uint8_t>;
// The thread's CPU time: every figure here is single-threaded computation,
// and CPU time keeps the ratios steady on a machine busy with other work.
struct Clock {
    using duration = std::chrono::nanoseconds;
    using time_point = std::chrono::time_point<Clock, duration>;
    static time_point now() {
        timespec ts;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return time_point(duration(int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec));
    }
};
constexpr size_t kBytes = 16u << 20;
constexpr size_t kChunk = 16384;

const Bytes& original() {
    static Bytes data = [] {
        std::mt19937 rng(42);
        static const char* const words[] = {"update ", "resource ", "archive ", "font ", "image ",
                                            "the ", "a ", "of ", "\n", "  \"name\": ", "{", "}"};
        Bytes d;
        d.reserve(kBytes);
        while(d.size() < kBytes) {
            switch(rng() % 4) {
            case 0: // text
                for(int i = 0; i < 64; i++)
                    for(const char* w = words[rng() % 12]; *w; w++) d.push_back(static_cast<uint8_t>(*w));
                break;
            case 1: // runs (blank image rows)
                d.insert(d.end(), 200 + rng() % 2000, static_cast<uint8_t>(rng() % 3 ? 0 : 0xff));
                break;
            case 2: // noise (already compressed content)
                for(int i = 0; i < 1024; i++) d.push_back(static_cast<uint8_t>(rng()));
                break;
            default: { // repeats from further back
                size_t back = 1 + rng() % std::min<size_t>(d.size() + 1, 30000);
                if(back > d.size()) break;
                size_t from = d.size() - back;
                for(size_t i = 0; i < 500; i++) d.push_back(d[from + i]);
            }
            }
        }
        d.resize(kBytes);
        return d;
    }();
    return data;
}

Bytes hs_compress(uint8_t w, uint8_t l) {
    heatshrink_encoder* hse = heatshrink_encoder_alloc(w, l);
    Bytes in = original(), out, buf(kChunk);
    size_t done = 0;
    auto drain = [&] {
        HSE_poll_res r;
        do {
            size_t n = 0;
            r = heatshrink_encoder_poll(hse, buf.data(), buf.size(), &n);
            out.insert(out.end(), buf.begin(), buf.begin() + static_cast<long>(n));
        } while(r == HSER_POLL_MORE);
    };
    while(done < in.size()) {
        size_t n = 0;
        heatshrink_encoder_sink(hse, in.data() + done, in.size() - done, &n);
        done += n;
        drain();
    }
    while(heatshrink_encoder_finish(hse) == HSER_FINISH_MORE) drain();
    heatshrink_encoder_free(hse);
    return out;
}

// one full decode as the toolbox does it: 16 KiB reads, 16 KiB input buffer
size_t hs_decode(const Bytes& packed, uint8_t w, uint8_t l, Bytes& out) {
    heatshrink_decoder* hsd = heatshrink_decoder_alloc(kChunk, w, l);
    Bytes in = packed;
    size_t done = 0, produced = 0;
    auto drain = [&] {
        HSD_poll_res r;
        do {
            size_t n = 0;
            r = heatshrink_decoder_poll(hsd, out.data(), kChunk, &n);
            produced += n;
        } while(r == HSDR_POLL_MORE);
    };
    while(done < in.size()) {
        size_t n = 0;
        heatshrink_decoder_sink(hsd, in.data() + done, std::min(kChunk, in.size() - done), &n);
        done += n;
        drain();
    }
    while(heatshrink_decoder_finish(hsd) == HSDR_FINISH_MORE) drain();
    heatshrink_decoder_free(hsd);
    return produced;
}

double mb_per_s(size_t bytes, Clock::duration d) {
    return double(bytes) / 1e6 / std::chrono::duration<double>(d).count();
}

// best of five runs: the machine may be busy with other work
template <typename F> double best_of(F f) {
    double best = 0;
    for(int i = 0; i < 5; i++) {
        auto t0 = Clock::now();
        f();
        best = std::max(best, mb_per_s(kBytes, Clock::now() - t0));
    }
    return best;
}

double memcpy_mbps() {
    static double v = [] {
        Bytes dst(kChunk * 4);
        const Bytes& src = original();
        return best_of([&] {
            for(size_t at = 0; at < src.size(); at += kChunk) {
                std::memcpy(dst.data() + at % dst.size(), src.data() + at, kChunk);
                benchmark::ClobberMemory();
            }
        });
    }();
    return v;
}

double inflate_mbps() {
    static double v = [] {
        const Bytes& src = original();
        uLongf packed_size = compressBound(src.size());
        Bytes packed(packed_size);
        compress2(packed.data(), &packed_size, src.data(), src.size(), 9);
        packed.resize(packed_size);
        Bytes out(kChunk);
        return best_of([&] {
            z_stream z{};
            inflateInit(&z);
            z.next_in = packed.data();
            z.avail_in = static_cast<uInt>(packed.size());
            size_t produced = 0;
            int r = Z_OK;
            while(r == Z_OK) {
                z.next_out = out.data();
                z.avail_out = kChunk;
                r = inflate(&z, Z_NO_FLUSH);
                produced += kChunk - z.avail_out;
            }
            inflateEnd(&z);
            if(produced != src.size()) std::abort();
        });
    }();
    return v;
}

void BM_Memcpy(benchmark::State& state) {
    for(auto _ : state) benchmark::DoNotOptimize(memcpy_mbps());
    state.counters["MBps"] = memcpy_mbps();
}

void BM_ZlibInflate(benchmark::State& state) {
    for(auto _ : state) benchmark::DoNotOptimize(inflate_mbps());
    state.counters["MBps"] = inflate_mbps();
}

void BM_HeatshrinkDecode(benchmark::State& state) {
    uint8_t w = static_cast<uint8_t>(state.range(0)), l = static_cast<uint8_t>(state.range(1));
    Bytes packed = hs_compress(w, l);
    Bytes out(kChunk);
    double mbps = 0;
    for(auto _ : state) {
        // best of several, as for the baselines
        mbps = best_of([&] {
            if(hs_decode(packed, w, l, out) != kBytes) state.SkipWithError("decoded size differs");
        });
    }
    state.counters["MBps"] = mbps;
    state.counters["vs_memcpy"] = mbps / memcpy_mbps();
    state.counters["vs_inflate"] = mbps / inflate_mbps();
    state.counters["packed"] = double(packed.size()) / double(kBytes);
}

} // namespace

BENCHMARK(BM_Memcpy)->Iterations(1);
BENCHMARK(BM_ZlibInflate)->Iterations(1);
BENCHMARK(BM_HeatshrinkDecode)->Args({8, 4})->Args({10, 5})->Args({13, 4})->Iterations(1);

BENCHMARK_MAIN();
