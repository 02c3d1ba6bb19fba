// Sequential transfer of a 16 MiB file in 16 KiB calls through the storage
// API (caller thread, message, storage thread, FAT library, card model),
// against the same transfer through the FAT library directly, in the same
// run on the same card.

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <ff.h>
#include <image_operator.h>
#include <sim_board.h>
#include <standins.h>
#include <storage.h>

namespace {

// Measures sequential file throughput on a simulated board with a freshly formatted card. One
// simulated run formats the card. A second run writes and reads back a 16 MiB file through the
// storage API, then through the FAT library on the same thread, with 1024 calls of 16 KiB per
// phase. Each phase's wall time becomes an MB/s figure in bench_rates, which the benchmark
// function turns into counters and direct-to-API ratios.
const size_t bench_file_size = 16u << 20;
const size_t bench_call_size = 16u << 10;

// Wall-clock rates measured inside one run, in MB/s.
struct BenchRates {
    double api_write;
    double api_read;
    double direct_write;
    double direct_read;
    // Set only at the end of the operator: false if any open, close, or transfer of exactly
    // bench_call_size bytes failed.
    bool ok;
};

BenchRates bench_rates;

// Divides bytes by seconds and by 1e6, so 16,777,216 bytes in 2 s gives about 8.39; a zero elapsed
// time gives 0 instead of dividing by zero.
double bench_mb_per_s(std::chrono::steady_clock::duration elapsed) {
    double seconds = std::chrono::duration<double>(elapsed).count();
    return seconds > 0 ? bench_file_size / seconds / 1e6 : 0;
}

// Partitions and formats the card (a run of its own: the volumes mount at boot).
int32_t bench_make_card(void* context) {
    (void)context;
    Storage* storage = (Storage*)kivo_record_open(RECORD_STORAGE);
    FS_Error error = storage_sd_make_filesystem(storage, "/");
    kivo_record_close(RECORD_STORAGE);
    return error == FSE_OK ? 0 : 1;
}

// Runs inside the simulated image and returns 0 even on failure, so the benchmark reads success
// from bench_rates.ok.
int32_t bench_operator(void* context) {
    (void)context;
    Storage* storage = (Storage*)kivo_record_open(RECORD_STORAGE);
    // One buffer filled with 0x5A serves every call; reads overwrite it, and its contents are
    // never checked.
    std::vector<uint8_t> buffer(bench_call_size, 0x5A);
    // Every later step is chained with ok &&, so a card that is not ready skips each open and
    // transfer while ok stays false.
    bool ok = storage_sd_status(storage, "/ext") == FSE_OK;

    // through the storage service
    File* file = storage_file_alloc(storage);
    // The clock starts before the open and stops after the close, so file creation and the final
    // close count in the rate.
    auto start = std::chrono::steady_clock::now();
    ok = ok && storage_file_open(file, "/ext/api.bin", FSAM_WRITE, FSOM_CREATE_ALWAYS);
    for(size_t done = 0; ok && done < bench_file_size; done += bench_call_size) {
        ok = storage_file_write(file, buffer.data(), bench_call_size) == bench_call_size;
    }
    // Close is called first so it runs even after a failed transfer, and its own failure still
    // clears ok.
    ok = storage_file_close(file) && ok;
    bench_rates.api_write = bench_mb_per_s(std::chrono::steady_clock::now() - start);

    start = std::chrono::steady_clock::now();
    ok = ok && storage_file_open(file, "/ext/api.bin", FSAM_READ, FSOM_OPEN_EXISTING);
    for(size_t done = 0; ok && done < bench_file_size; done += bench_call_size) {
        ok = storage_file_read(file, buffer.data(), bench_call_size) == bench_call_size;
    }
    ok = storage_file_close(file) && ok;
    bench_rates.api_read = bench_mb_per_s(std::chrono::steady_clock::now() - start);
    storage_file_free(file);

    // the FAT library directly, on this thread (the storage thread is idle)
    FIL* direct = (FIL*)malloc(sizeof(FIL));
    UINT moved = 0;
    start = std::chrono::steady_clock::now();
    // The FAT library takes a drive-numbered path where the storage API took /ext.
    ok = ok && f_open(direct, "1:/direct.bin", FA_WRITE | FA_CREATE_ALWAYS) == FR_OK;
    for(size_t done = 0; ok && done < bench_file_size; done += bench_call_size) {
        ok = f_write(direct, buffer.data(), bench_call_size, &moved) == FR_OK && moved == bench_call_size;
    }
    ok = f_close(direct) == FR_OK && ok;
    bench_rates.direct_write = bench_mb_per_s(std::chrono::steady_clock::now() - start);

    start = std::chrono::steady_clock::now();
    ok = ok && f_open(direct, "1:/direct.bin", FA_READ) == FR_OK;
    for(size_t done = 0; ok && done < bench_file_size; done += bench_call_size) {
        ok = f_read(direct, buffer.data(), bench_call_size, &moved) == FR_OK && moved == bench_call_size;
    }
    ok = f_close(direct) == FR_OK && ok;
    bench_rates.direct_read = bench_mb_per_s(std::chrono::steady_clock::now() - start);
    free(direct);

    bench_rates.ok = ok;
    kivo_record_close(RECORD_STORAGE);
    return 0;
}

// Makes a 512 MiB card image in a private temporary directory, formats it in one simulated run and
// measures in a second; any failure skips with the error text and leaves the loop.
void BM_StorageSequential16MiB(benchmark::State& state) {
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
        std::unique_ptr<SimBoard> board = sim_board_assemble(setup, error);
        if(!board) {
            state.SkipWithError(error.c_str());
            break;
        }
        standin_debug_uart_set_sink([](const uint8_t*, size_t, void*) {}, nullptr);
        SimConfig config = board->config();
        config.time_limit = 3600ULL * 160000000ULL;
        image_operator_set(bench_make_card, nullptr);
        SimRunResult result = sim_run_isolated(config, image_operator_entry);
        if(result.status != SimRunStatusReturned) {
            state.SkipWithError(("card not made: " + result.message).c_str());
            break;
        }

        image_operator_set(bench_operator, nullptr);
        // Cleared first so a failed run cannot leave an ok from an earlier pass.
        bench_rates = {};
        // Unlike the formatting run this uses sim_run; bench_rates is ordinary memory, not a
        // shared mapping.
        result = sim_run(config, image_operator_entry);
        board.reset();
        if(result.status != SimRunStatusReturned || !bench_rates.ok) {
            state.SkipWithError(("run failed: " + result.message).c_str());
            break;
        }
    }
    unlink(image.c_str());
    rmdir(dir);

    state.counters["api_write_MBps"] = bench_rates.api_write;
    state.counters["api_read_MBps"] = bench_rates.api_read;
    state.counters["direct_write_MBps"] = bench_rates.direct_write;
    state.counters["direct_read_MBps"] = bench_rates.direct_read;
    // Below 1 means the API path is slower: 4 MB/s through the API against 8 MB/s direct gives
    // 0.5; a zero direct rate gives 0.
    state.counters["write_ratio"] = bench_rates.direct_write > 0 ? bench_rates.api_write / bench_rates.direct_write : 0;
    state.counters["read_ratio"] = bench_rates.direct_read > 0 ? bench_rates.api_read / bench_rates.direct_read : 0;
}

BENCHMARK(BM_StorageSequential16MiB)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
