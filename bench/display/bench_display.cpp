// Cost of the display services on the simulated board, in wall time:
//  - one virtual second of an idle board running the back and front display
//    services (the panel's 100 Hz frame signal and its interrupt, the
//    services' loops), against the same idle board without them (today's
//    idle board: the power service's stand-in alone), measured in the same
//    run (vs_idle_board: the ratio of the two wall times);
//  - one frame from the GUI's call to the OLED controller model's memory
//    (packing, buffer swap, the wait for the frame signal, the SPI transfer)
//    and one frame to the LED matrix model, each drawn once per panel
//    refresh period, against the idle period they share (frame_cost_us: the
//    wall time of a period with a frame less that of an idle period).

#include <back_display/back_display.h>
#include <front_display/front_display.h>
#include <kivo.h>
#include <kivo_hal.h>
#include <power_service/power.h>
#include <sim_board.h>
#include <standins.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

enum class BenchLoad { IdleWithout, IdleWith, BackFrames, FrontFrames };

constexpr uint32_t BENCH_PERIODS = 100; // panel refresh periods of 10 ms: one virtual second

BenchLoad bench_load;
SimBoard* bench_board;
double bench_wall_s; // of the measured part of the last run

void bench_start(const char* name, const char* appid, KivoThreadCallback app) {
    KivoThread* thread = kivo_thread_alloc_service(name, 4096, app, nullptr);
    kivo_thread_set_appid(thread, appid);
    kivo_thread_start(thread);
}

int32_t bench_client(void* context) {
    (void)context;
    bench_start("PowerSrv", "power_srv", power_srv_app);
    BackDisplaySrv* back = nullptr;
    FrontDisplaySrv* front = nullptr;
    if(bench_load != BenchLoad::IdleWithout) {
        bench_start("BackDisplaySrv", "back_display", back_display_srv);
        bench_start("FrontDisplaySrv", "front_display", front_display_srv);
        back = (BackDisplaySrv*)kivo_record_open(RECORD_BACK_DISPLAY);
        front = (FrontDisplaySrv*)kivo_record_open(RECORD_FRONT_DISPLAY);
    }
    std::vector<uint8_t> grey[2] = {std::vector<uint8_t>(160 * 80, 0x30), std::vector<uint8_t>(160 * 80, 0xC0)};
    std::vector<uint8_t> rgb[2] = {std::vector<uint8_t>(FRONT_DISPLAY_FRAME_SIZE, 0x30),
                                   std::vector<uint8_t>(FRONT_DISPLAY_FRAME_SIZE, 0xC0)};
    kivo_delay_ms(100); // start-up over

    Clock::time_point start = Clock::now();
    for(uint32_t i = 0; i < BENCH_PERIODS; i++) {
        if(bench_load == BenchLoad::BackFrames) back_display_draw(back, grey[i & 1].data());
        if(bench_load == BenchLoad::FrontFrames) front_display_draw(front, rgb[i & 1].data());
        kivo_delay_ms(10);
    }
    bench_wall_s = std::chrono::duration<double>(Clock::now() - start).count();
    sim_run_end(SimRunStatusReturned, "done");
}

void bench_entry(void) {
    kivo_init();
    kivo_hal_init_early();
    KivoThread* client = kivo_thread_alloc_ex("Client", 4096, bench_client, nullptr);
    kivo_thread_start(client);
    kivo_run();
}

// Wall seconds of one virtual second of `load`, the best of the iterations.
double bench_run(benchmark::State& state, BenchLoad load) {
    bench_load = load;
    std::string error;
    std::unique_ptr<SimBoard> board = sim_board_assemble(SimBoardSetup{}, error);
    bench_board = board.get();
    SimConfig config = board->config();
    double best = 1e9;
    for(auto _ : state) {
        SimRunResult result = sim_run(config, bench_entry);
        if(result.status != SimRunStatusReturned) {
            state.SkipWithError(result.message.c_str());
            return 0.0;
        }
        if(bench_wall_s < best) best = bench_wall_s;
        state.SetIterationTime(bench_wall_s);
    }
    if(load == BenchLoad::BackFrames) {
        // every period's frame reached the controller's memory
        state.counters["frames_to_memory"] = (double)(board->oled->data_bytes() - 6400) / 6400.0;
    }
    if(load == BenchLoad::FrontFrames) {
        state.counters["frames_to_matrix"] = (double)board->matrix->streams();
    }
    state.counters["wall_ms_per_virtual_s"] = best * 1000.0;
    return best;
}

double bench_idle_without = 0.0;
double bench_idle_with = 0.0;

void BM_IdleBoardWithoutDisplays(benchmark::State& state) {
    bench_idle_without = bench_run(state, BenchLoad::IdleWithout);
}

void BM_IdleBoardWithDisplays(benchmark::State& state) {
    bench_idle_with = bench_run(state, BenchLoad::IdleWith);
    if(bench_idle_without > 0.0) state.counters["vs_idle_board"] = bench_idle_with / bench_idle_without;
}

void BM_BackFrameToControllerMemory(benchmark::State& state) {
    double wall = bench_run(state, BenchLoad::BackFrames);
    state.counters["frame_cost_us"] = (wall - bench_idle_with) / BENCH_PERIODS * 1e6;
}

void BM_FrontFrameToMatrix(benchmark::State& state) {
    double wall = bench_run(state, BenchLoad::FrontFrames);
    state.counters["frame_cost_us"] = (wall - bench_idle_with) / BENCH_PERIODS * 1e6;
}

BENCHMARK(BM_IdleBoardWithoutDisplays)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(BM_IdleBoardWithDisplays)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(BM_BackFrameToControllerMemory)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();
BENCHMARK(BM_FrontFrameToMatrix)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

} // namespace

BENCHMARK_MAIN();
