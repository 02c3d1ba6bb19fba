// Sequential block transfers through the SD/MMC host driver, the SDMMC1 model
// and the card model: 16 MiB written and read back in 64 KiB calls, for an
// SD card and an eMMC. Reported: the rates in virtual time against the bus's
// limit (4 bits at the clock the host configured, DDR doubling it), and
// virtual seconds per wall second.

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <image_operator.h>
#include <kivo.h>
#include <kivo_hal_sdmmc.h>
#include <sim_board.h>
#include <sim_sdmmc.h>
#include <standins.h>
#include <storage.h>

namespace {

const uint32_t bench_total_blocks = (16u << 20) / 512;
const uint32_t bench_call_blocks = (64u << 10) / 512;

struct BenchFigures {
    double write_virtual_s;
    double read_virtual_s;
    double wall_s;
    double bus_limit_MBps;
    bool ok;
};

// In memory shared with the isolated run's process.
BenchFigures& bench_figures = *(BenchFigures*)mmap(
    nullptr, sizeof(BenchFigures), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);

int32_t bench_operator(void* context) {
    (void)context;
    std::vector<uint8_t> buffer(bench_call_blocks * 512, 0x5A);
    // the storage service has brought the card up once its record exists
    kivo_record_open(RECORD_STORAGE);
    bool ok = kivo_hal_sd_alive();
    SimSdBusSettings bus = sim_sdmmc_bus();
    bench_figures.bus_limit_MBps = (double)bus.clock_hz * bus.width * (bus.ddr ? 2 : 1) / 8 / 1e6;

    auto wall = std::chrono::steady_clock::now();
    SimTime start = sim_time_now();
    for(uint32_t block = 0; ok && block < bench_total_blocks; block += bench_call_blocks) {
        ok = kivo_hal_sdmmc_write_blocks(buffer.data(), block, bench_call_blocks, 10000);
    }
    bench_figures.write_virtual_s = sim_time_to_seconds(sim_time_now() - start);
    start = sim_time_now();
    for(uint32_t block = 0; ok && block < bench_total_blocks; block += bench_call_blocks) {
        ok = kivo_hal_sdmmc_read_blocks(buffer.data(), block, bench_call_blocks, 10000);
    }
    bench_figures.read_virtual_s = sim_time_to_seconds(sim_time_now() - start);
    bench_figures.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
    bench_figures.ok = ok;
    kivo_record_close(RECORD_STORAGE);
    return 0;
}

void BM_SdmmcSequential16MiB(benchmark::State& state) {
    SdCardKind kind = (SdCardKind)state.range(0);
    state.SetLabel(kind == SdCardKindEmmc ? "eMMC" : "SD card");
    char dir[] = "/tmp/tarvelo-bench-XXXXXX";
    if(!mkdtemp(dir)) {
        state.SkipWithError("mkdtemp failed");
        return;
    }
    std::string image = std::string(dir) + "/card.img";
    for(auto _ : state) {
        std::string error;
        sd_card_create_image(image, 512ULL << 20, error);
        SimBoardSetup setup;
        setup.card = image;
        setup.card_kind = kind;
        std::unique_ptr<SimBoard> board = sim_board_assemble(setup, error);
        if(!board) {
            state.SkipWithError(error.c_str());
            break;
        }
        standin_debug_uart_set_sink(getenv("BENCH_LOG") ? standin_debug_uart_sink_stdout : [](const uint8_t*, size_t, void*) {}, nullptr);
        SimConfig config = board->config();
        config.time_limit = 3600ULL * 160000000ULL;
        image_operator_set(bench_operator, nullptr);
        bench_figures = {};
        // each run in a process of its own: the image's services start once per process
        SimRunResult result = sim_run_isolated(config, image_operator_entry);
        board.reset();
        if(result.status != SimRunStatusReturned || !bench_figures.ok) {
            state.SkipWithError(("run failed: " + result.message).c_str());
            break;
        }
    }
    unlink(image.c_str());
    rmdir(dir);

    double mb = (double)bench_total_blocks * 512 / 1e6;
    double write = bench_figures.write_virtual_s > 0 ? mb / bench_figures.write_virtual_s : 0;
    double read = bench_figures.read_virtual_s > 0 ? mb / bench_figures.read_virtual_s : 0;
    state.counters["bus_limit_MBps"] = bench_figures.bus_limit_MBps;
    state.counters["write_virtual_MBps"] = write;
    state.counters["read_virtual_MBps"] = read;
    state.counters["write_of_limit"] = bench_figures.bus_limit_MBps > 0 ? write / bench_figures.bus_limit_MBps : 0;
    state.counters["read_of_limit"] = bench_figures.bus_limit_MBps > 0 ? read / bench_figures.bus_limit_MBps : 0;
    double virtual_s = bench_figures.write_virtual_s + bench_figures.read_virtual_s;
    state.counters["virtual_per_wall"] = bench_figures.wall_s > 0 ? virtual_s / bench_figures.wall_s : 0;
}

BENCHMARK(BM_SdmmcSequential16MiB)
    ->Arg(SdCardKindSd)
    ->Arg(SdCardKindEmmc)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
