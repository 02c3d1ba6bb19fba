// A 1 MiB random radio-stack image sent by the co-processor session at
// 921600 bit/s to the bootloader model, on the simulated board.
//
// Figures, for the transfer of the file data (from the first data packet to
// the ACK of the break packet):
// - payload rate: file bits over the virtual time taken;
// - ceiling: the rate if the wire never idled, given this sender's encoding
//   and stop-and-wait: every data packet (7 header bytes, the file bytes
//   with '#' prefixes, check and CR) followed by its 6-byte ACK, then the EOF
//   and break packets (6 bytes each) with their ACKs, 10 bits a byte, the
//   image's bytes at the rate its UART actually produces (160 MHz / 174 =
//   919540 bit/s) and the model's at 921600 bit/s. Computed from the same
//   file, with the packet size the model grants (4512 file bytes);
// - wall time to simulate the same stretch, and virtual over wall time; the
//   same for the CPU time the simulation used (the wall time grows when the
//   machine is busy with other work: every task switch waits for the core).

#include <benchmark/benchmark.h>

#include <stdio.h>
#include <time.h>

#include <coproc_sim.h>
#include <pty_peer.h>
#include <sim_time.h>
#include <sl_updater/sl_updater.h>

#include <kivo.h>

namespace {

const char* const kImagePath = "/ext/radio.rps";
const size_t kImageSize = 1u << 20;

uint64_t clock_ns(clockid_t clock) {
    struct timespec ts;
    clock_gettime(clock, &ts);
    return (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
}
uint64_t wall_ns() { return clock_ns(CLOCK_MONOTONIC); }
// CPU time of every thread of the simulation (one process): what the
// simulation costs when the machine is shared with other work
uint64_t cpu_ns() { return clock_ns(CLOCK_PROCESS_CPUTIME_ID); }

// Stretch of the transfer, seen from the session's progress (child process).
struct Marks {
    bool started;
    SimTime virtual_start, virtual_end;
    uint64_t wall_start, wall_end;
    uint64_t cpu_start, cpu_end;
} marks;

void on_progress(SlUpdaterProgressPhase phase, uint8_t percent, void*) {
    if(phase == SlUpdaterProgressPhaseUploading && !marks.started) {
        marks.started = true;
        marks.virtual_start = sim_time_now();
        marks.wall_start = wall_ns();
        marks.cpu_start = cpu_ns();
    }
    if(phase == SlUpdaterProgressPhaseAwaitingInstall && percent == 0 && marks.started && !marks.virtual_end) {
        marks.virtual_end = sim_time_now();
        marks.wall_end = wall_ns();
        marks.cpu_end = cpu_ns();
    }
}

double ceiling_seconds(const std::vector<uint8_t>& file) {
    const double image_rate = 160000000.0 / 174.0, model_rate = 921600.0;
    const size_t chunk = 9024 / 2;
    double seconds = 0;
    for(size_t at = 0; at < file.size(); at += chunk) {
        size_t encoded = 0;
        for(size_t i = at; i < file.size() && i < at + chunk; i++) {
            uint8_t b = file[i];
            encoded += ((b & 0x60) == 0 || b == 0x7F || b == '#') ? 2 : 1;
        }
        seconds += (7 + encoded + 2) * 10 / image_rate + 6 * 10 / model_rate;
    }
    // EOF and break packets with their ACKs
    seconds += 2 * (6 * 10 / image_rate + 6 * 10 / model_rate);
    return seconds;
}

void BM_CoprocTransfer1MiB(benchmark::State& state) {
    std::vector<uint8_t> image = random_bytes(kImageSize, 2026);
    CoprocConfig config;
    config.nwp_install_s = 0.01;
    for(auto _ : state) {
        coproc_test::CoprocRun r = coproc_test::run_with_coproc(config, {{kImagePath, image}}, [](Storage*) {
            marks = Marks();
            SlUpdater* updater = sl_updater_alloc();
            sl_updater_set_progress_callback(updater, on_progress, nullptr);
            SlUpdaterStatus status = sl_updater_run(updater, kImagePath, true, 30, 0);
            sl_updater_free(updater);
            kivo_log_print_format(
                KivoLogLevelInfo,
                "Bench",
                "status %d virtual_ns %llu wall_ns %llu cpu_ns %llu",
                (int)status,
                (unsigned long long)((marks.virtual_end - marks.virtual_start) * 1000000000ull / SIM_CPU_HZ),
                (unsigned long long)(marks.wall_end - marks.wall_start),
                (unsigned long long)(marks.cpu_end - marks.cpu_start));
        });
        int status = -1;
        unsigned long long virtual_ns = 0, wall = 0, cpu = 0;
        for(const std::string& line : coproc_test::log_lines(r.run.log, "Bench")) {
            sscanf(line.c_str(), "status %d virtual_ns %llu wall_ns %llu cpu_ns %llu", &status, &virtual_ns, &wall, &cpu);
        }
        if(status != SlUpdaterStatusOk || r.nwp != image || !virtual_ns || !wall) {
            state.SkipWithError("the transfer failed");
            return;
        }
        double virtual_s = virtual_ns / 1e9, wall_s = wall / 1e9, cpu_s = cpu / 1e9;
        double ceiling_s = ceiling_seconds(image);
        double bits = (double)kImageSize * 8;
        state.counters["payload_kbit_s"] = bits / virtual_s / 1000;
        state.counters["ceiling_kbit_s"] = bits / ceiling_s / 1000;
        state.counters["of_ceiling_pct"] = ceiling_s / virtual_s * 100;
        state.counters["virtual_s"] = virtual_s;
        state.counters["wall_s"] = wall_s;
        state.counters["x_real_time"] = virtual_s / wall_s;
        state.counters["cpu_s"] = cpu_s;
        state.counters["x_real_time_cpu"] = virtual_s / cpu_s;
    }
}
BENCHMARK(BM_CoprocTransfer1MiB)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
