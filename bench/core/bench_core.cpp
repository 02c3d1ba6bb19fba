// Message round trips per wall second between two threads of the simulated
// board: through KivoMessageQueue, against the kernel's own queues measured
// in the same run as the baseline (vs_kernel_queue: ratio of the two rates).

#include <kivo.h>
#include <kivo_hal.h>
#include <sim_board.h>
#include <standins.h>

#include <FreeRTOS.h>
#include <queue.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

namespace {

// Each client run makes this many round trips and then ends the simulation, so the reported rate
// is this count times the number of iterations, divided by their wall time.
constexpr uint32_t BENCH_ROUND_TRIPS = 20000;

// bench_run resets this to zero and each completed client adds to it, so after three iterations it
// holds 60000.
uint32_t bench_round_trips_done = 0;
// Written by BM_KernelQueueRoundTrip; while it is still 0 (that benchmark skipped), the
// vs_kernel_queue counter is left out.
double bench_kernel_rate = 0.0;

// --- KivoMessageQueue -------------------------------------------------------

KivoMessageQueue* bench_request;
KivoMessageQueue* bench_reply;

// Echo thread: takes a value, adds one and sends it back, in an endless loop that lasts until the
// client ends the run.
int32_t bench_kivo_echo(void* context) {
    (void)context;
    for(;;) {
        uint32_t value;
        kivo_message_queue_get(bench_request, &value, KivoWaitForever);
        value++;
        kivo_message_queue_put(bench_reply, &value, KivoWaitForever);
    }
}

int32_t bench_kivo_client(void* context) {
    (void)context;
    // With one-slot queues the client has to wait for each reply before it sends the next request,
    // so every trip goes through the echo thread once.
    bench_request = kivo_message_queue_alloc(1, sizeof(uint32_t));
    bench_reply = kivo_message_queue_alloc(1, sizeof(uint32_t));
    KivoThread* echo = kivo_thread_alloc_ex("Echo", 1024, bench_kivo_echo, nullptr);
    kivo_thread_start(echo);
    for(uint32_t i = 0; i < BENCH_ROUND_TRIPS; i++) {
        uint32_t value = i;
        kivo_message_queue_put(bench_request, &value, KivoWaitForever);
        kivo_message_queue_get(bench_reply, &value, KivoWaitForever);
    }
    // Added only after the whole loop has finished.
    bench_round_trips_done += BENCH_ROUND_TRIPS;
    // Ends the simulated run from inside it; sim_run in bench_run then returns this status.
    sim_run_end(SimRunStatusReturned, "done");
}

// --- kernel queues ------------------------------------------------------------

QueueHandle_t bench_kernel_request;
QueueHandle_t bench_kernel_reply;

void bench_kernel_echo(void* context) {
    (void)context;
    for(;;) {
        uint32_t value;
        xQueueReceive(bench_kernel_request, &value, portMAX_DELAY);
        value++;
        xQueueSend(bench_kernel_reply, &value, portMAX_DELAY);
    }
}

int32_t bench_kernel_client(void* context) {
    (void)context;
    // The same shape as the Kivo client's queues (one slot of four bytes), but built with the
    // kernel's static-creation calls on storage taken from malloc.
    bench_kernel_request = xQueueCreateStatic(
        1, sizeof(uint32_t), (uint8_t*)malloc(4), (StaticQueue_t*)malloc(sizeof(StaticQueue_t)));
    bench_kernel_reply = xQueueCreateStatic(
        1, sizeof(uint32_t), (uint8_t*)malloc(4), (StaticQueue_t*)malloc(sizeof(StaticQueue_t)));
    // Static, so the echo task's control block and stack outlive this function while the task
    // runs.
    static StaticTask_t echo_task;
    static StackType_t echo_stack[256];
    // The depth of 256 is counted in StackType_t words and matches echo_stack's length.
    xTaskCreateStatic(bench_kernel_echo, "Echo", 256, nullptr, 16, echo_stack, &echo_task);
    for(uint32_t i = 0; i < BENCH_ROUND_TRIPS; i++) {
        uint32_t value = i;
        xQueueSend(bench_kernel_request, &value, portMAX_DELAY);
        xQueueReceive(bench_kernel_reply, &value, portMAX_DELAY);
    }
    bench_round_trips_done += BENCH_ROUND_TRIPS;
    sim_run_end(SimRunStatusReturned, "done");
}

// bench_run sets this before each sim_run, and bench_entry reads it, because sim_run takes an
// entry function with no context argument.
KivoThreadCallback bench_client;

// Each simulated run boots from here: kernel init, early HAL init, the client thread, then the
// scheduler; the run ends through the client's sim_run_end.
void bench_entry(void) {
    kivo_init();
    kivo_hal_init_early();
    KivoThread* client = kivo_thread_alloc_ex("Client", 2048, bench_client, nullptr);
    kivo_thread_start(client);
    kivo_run();
}

// Round trips per wall second over the benchmark's iterations.
double bench_run(benchmark::State& state, KivoThreadCallback client) {
    bench_client = client;
    bench_round_trips_done = 0;
    std::string error;
    // One board serves all iterations of a benchmark; each sim_run starts again from bench_entry.
    std::unique_ptr<SimBoard> board = sim_board_assemble(SimBoardSetup{}, error);
    SimConfig config = board->config();
    // The clock spans every iteration, boot included, so with 60000 trips in 1.5 s the rate is
    // 40000 per second.
    auto start = std::chrono::steady_clock::now();
    for(auto _ : state) {
        SimRunResult result = sim_run(config, bench_entry);
        if(result.status != SimRunStatusReturned) {
            state.SkipWithError(result.message.c_str());
            return 0.0;
        }
    }
    std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    double rate = (double)bench_round_trips_done / wall.count();
    state.counters["round_trips_per_s"] = rate;
    return rate;
}

// Registered before the Kivo benchmark, so with the default registration order bench_kernel_rate
// is set by the time that benchmark runs.
void BM_KernelQueueRoundTrip(benchmark::State& state) {
    bench_kernel_rate = bench_run(state, bench_kernel_client);
}

void BM_KivoMessageQueueRoundTrip(benchmark::State& state) {
    double rate = bench_run(state, bench_kivo_client);
    // Above 1 means KivoMessageQueue made more round trips per second than the kernel queues.
    if(bench_kernel_rate > 0.0) {
        state.counters["vs_kernel_queue"] = rate / bench_kernel_rate;
    }
}

BENCHMARK(BM_KernelQueueRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_KivoMessageQueueRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
