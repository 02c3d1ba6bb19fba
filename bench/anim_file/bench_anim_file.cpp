// Decoding the back spinner ("spinner_back_16x16.anim", Gray4, made by the
// build) from a card image in /dev/shm, frame after frame in a loop, against
// the same storage reads alone (seek and read of each stored frame, no
// decoding) measured in the same run; and the heap the decoder holds while
// it plays (its object, file handle, sections and decode buffers, and what
// the storage service keeps for the open file; the output buffer is the
// caller's and counted apart).
//
// Rates are display frames per CPU second of this process (the machine is
// shared); best of three rounds, each a fresh power-up in a child process.

#include <benchmark/benchmark.h>

#include <anim_file/anim_file.h>

#include <FreeRTOS.h>
#include <image_operator.h>
#include <portable.h>
#include <sd_card.h>
#include <sim_board.h>
#include <standins.h>
#include <storage.h>

#include <stdlib.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

const int bench_anim_frames = 20000;

struct BenchAnimFigures {
    double decode_fps; // display frames per CPU second, decoded from the card
    double read_fps; // the same stored frames, only read
    size_t heap_held; // bytes of the image heap held while playing
    size_t heap_after_free; // bytes still held after anim_file_free (0: nothing kept)
    size_t out_buffer; // bytes of the caller's output buffer
    bool ok;
};
BenchAnimFigures& bench_anim = *(BenchAnimFigures*)mmap(
    nullptr, sizeof(BenchAnimFigures), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
std::string bench_anim_data;

double bench_anim_cpu() {
    timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

uint32_t bench_le32(const std::string& d, size_t at) {
    return (uint8_t)d[at] | (uint8_t)d[at + 1] << 8 | (uint8_t)d[at + 2] << 16 | (uint32_t)(uint8_t)d[at + 3] << 24;
}

int32_t bench_anim_make_card(void* context) {
    (void)context;
    Storage* storage = (Storage*)kivo_record_open(RECORD_STORAGE);
    bool ok = storage_sd_make_filesystem(storage, "/") == FSE_OK;
    kivo_record_close(RECORD_STORAGE);
    return ok ? 0 : 1;
}

int32_t bench_anim_operator(void* context) {
    (void)context;
    const char* path = "/ext/spinner_back_16x16.anim";
    Storage* storage = (Storage*)kivo_record_open(RECORD_STORAGE);
    File* file = storage_file_alloc(storage);
    bool ok = storage_file_open(file, path, FSAM_WRITE, FSOM_CREATE_ALWAYS) &&
              storage_file_write(file, bench_anim_data.data(), bench_anim_data.size()) == bench_anim_data.size();
    storage_file_free(file);

    // decoding, looped
    size_t free_before = xPortGetFreeHeapSize();
    AnimFile* anim = ok ? anim_file_alloc(storage, path) : nullptr;
    ok = anim != nullptr;
    if(ok) {
        std::vector<uint8_t> out(anim_file_info(anim).out_buffer_size);
        bench_anim.out_buffer = out.size();
        anim_file_set_out_buf(anim, out.data());
        ok = anim_file_set_section(anim, AnimFilePlayFlagLoop, "default");
        bench_anim.heap_held = free_before - xPortGetFreeHeapSize();
        double start = bench_anim_cpu();
        for(int i = 0; ok && i < bench_anim_frames; i++) {
            ok = !(anim_file_frame(anim).flags & AnimFileFrameFlagError);
        }
        bench_anim.decode_fps = bench_anim_frames / (bench_anim_cpu() - start);
        anim_file_free(anim);
        bench_anim.heap_after_free = free_before - xPortGetFreeHeapSize();
    }

    // the same stored frames, read only: the frame headers' offsets from the file
    std::vector<std::pair<uint32_t, uint16_t>> frames;
    for(size_t at = 36 + bench_le32(bench_anim_data, 16); at + 4 <= bench_anim_data.size();) {
        uint16_t length = (uint16_t)((uint8_t)bench_anim_data[at + 2] | (uint8_t)bench_anim_data[at + 3] << 8);
        frames.push_back({(uint32_t)at, (uint16_t)(4 + length)});
        at += 4 + length;
    }
    file = storage_file_alloc(storage);
    ok = ok && !frames.empty() && storage_file_open(file, path, FSAM_READ, FSOM_OPEN_EXISTING);
    uint8_t buffer[65536 + 4];
    double start = bench_anim_cpu();
    for(int i = 0; ok && i < bench_anim_frames; i++) {
        const auto& [offset, length] = frames[i % frames.size()];
        ok = storage_file_seek(file, offset, true) && storage_file_read(file, buffer, length) == length;
    }
    bench_anim.read_fps = bench_anim_frames / (bench_anim_cpu() - start);
    storage_file_free(file);

    bench_anim.ok = ok;
    kivo_record_close(RECORD_STORAGE);
    return 0;
}

void BM_AnimBackSpinnerFromCard(benchmark::State& state) {
    std::ifstream in(std::string(TARVELO_ASSETS_DIR) + "/animations/spinner_back_16x16.anim", std::ios::binary);
    std::stringstream data;
    data << in.rdbuf();
    bench_anim_data = data.str();
    if(bench_anim_data.size() < 36) {
        state.SkipWithError("spinner_back_16x16.anim is missing (build the target tarvelo_assets)");
        return;
    }
    char image[] = "/dev/shm/tarvelo-bench-anim-XXXXXX";
    int fd = mkstemp(image);
    if(fd < 0) {
        state.SkipWithError("mkstemp in /dev/shm failed");
        return;
    }
    close(fd);

    BenchAnimFigures best = {};
    for(auto _ : state) {
        for(int round = 0; round < 3; round++) {
            std::string error;
            sd_card_create_image(image, 512ULL << 20, error);
            SimBoardSetup setup;
            setup.card = image;
            std::unique_ptr<SimBoard> board = sim_board_assemble(setup, error);
            if(!board) {
                state.SkipWithError(("board not assembled: " + error).c_str());
                break;
            }
            standin_debug_uart_set_sink([](const uint8_t*, size_t, void*) {}, nullptr);
            SimConfig config = board->config();
            config.time_limit = 3600ULL * 160000000ULL;
            image_operator_set(bench_anim_make_card, nullptr);
            SimRunResult result = sim_run_isolated(config, image_operator_entry);
            if(result.status != SimRunStatusReturned) {
                state.SkipWithError(("card not made: " + result.message).c_str());
                break;
            }
            bench_anim = {};
            image_operator_set(bench_anim_operator, nullptr);
            result = sim_run_isolated(config, image_operator_entry);
            board.reset();
            if(result.status != SimRunStatusReturned || !bench_anim.ok) {
                state.SkipWithError(("run failed: " + result.message).c_str());
                break;
            }
            best.decode_fps = std::max(best.decode_fps, bench_anim.decode_fps);
            best.read_fps = std::max(best.read_fps, bench_anim.read_fps);
            best.heap_held = bench_anim.heap_held;
            best.heap_after_free = bench_anim.heap_after_free;
            best.out_buffer = bench_anim.out_buffer;
        }
    }
    unlink(image);

    state.counters["file_bytes"] = bench_anim_data.size();
    state.counters["decode_fps"] = best.decode_fps;
    state.counters["read_only_fps"] = best.read_fps;
    state.counters["decode_ratio"] = best.read_fps > 0 ? best.decode_fps / best.read_fps : 0;
    state.counters["heap_held_B"] = best.heap_held;
    state.counters["heap_kept_after_free_B"] = best.heap_after_free;
    state.counters["out_buffer_B"] = best.out_buffer;
}

BENCHMARK(BM_AnimBackSpinnerFromCard)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
