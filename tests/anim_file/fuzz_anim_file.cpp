// libFuzzer target: arbitrary bytes as an ".anim" file on a card, opened by
// the decoder and played. The first input byte picks the play: how many
// frames to ask for (up to 127), and whether to switch sections on the way
// (a named record, looping, finishing the current one first). The image runs
// once on the simulated board (a card image in /dev/shm or /tmp); its
// operator thread takes one input at a time from the fuzzer's thread.
// Whatever the input: a null decoder or frames, never a crash, a hang or a
// write outside the output buffer (guard bytes around it).
//
// Starting inputs: fuzz_corpus/, a play byte and then a file made by
// `tarvelo-pkg anim`. Inputs that once stopped it: regressions/, replayed by
// the unit tests.

#include <anim_file/anim_file.h>

#include <image_operator.h>
#include <sd_card.h>
#include <sim_board.h>
#include <standins.h>
#include <storage.h>

#include <semaphore.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>

namespace {

sem_t fuzz_input_ready;
sem_t fuzz_input_done;
const uint8_t* fuzz_data;
size_t fuzz_size;

// libFuzzer's timers interrupt waits with signals: wait again.
void fuzz_wait(sem_t* semaphore) {
    while(sem_wait(semaphore) != 0) {
    }
}

const char* const fuzz_path = "/ext/fuzz.anim";
const size_t fuzz_guard = 64;
const char* const fuzz_names[] = {"default", "a", "loop", "middle", ""};

void fuzz_play(Storage* storage, uint8_t plan) {
    AnimFile* anim = anim_file_alloc(storage, fuzz_path);
    if(!anim) return;
    AnimFileInfo info = anim_file_info(anim);
    if(info.out_buffer_size != (size_t)info.width * info.height * 3) __builtin_trap();
    // the output buffer between guard bytes
    uint8_t* memory = (uint8_t*)malloc(info.out_buffer_size + 2 * fuzz_guard);
    memset(memory, 0xA5, info.out_buffer_size + 2 * fuzz_guard);
    anim_file_set_out_buf(anim, memory + fuzz_guard);

    const int frames = plan & 0x7F;
    for(int i = 0; i < frames; i++) {
        // switch now and then, as the bits say
        if((plan & 0x80) && i % 7 == 3) {
            AnimFilePlayFlag flags = (AnimFilePlayFlag)((i / 7) & 3);
            anim_file_set_section(anim, flags, fuzz_names[(i / 7) % 5]);
        }
        anim_file_frame(anim);
    }
    for(size_t i = 0; i < fuzz_guard; i++) {
        if(memory[i] != 0xA5 || memory[fuzz_guard + info.out_buffer_size + i] != 0xA5) __builtin_trap();
    }
    anim_file_free(anim);
    free(memory);
}

int32_t fuzz_make_card(void* context) {
    (void)context;
    Storage* storage = (Storage*)kivo_record_open(RECORD_STORAGE);
    FS_Error error = storage_sd_make_filesystem(storage, "/");
    kivo_record_close(RECORD_STORAGE);
    return error == FSE_OK ? 0 : 1;
}

int32_t fuzz_operator(void* context) {
    (void)context;
    Storage* storage = (Storage*)kivo_record_open(RECORD_STORAGE);
    while(true) {
        fuzz_wait(&fuzz_input_ready);
        File* file = storage_file_alloc(storage);
        bool written = storage_file_open(file, fuzz_path, FSAM_WRITE, FSOM_CREATE_ALWAYS) &&
                       storage_file_write(file, fuzz_data + 1, fuzz_size - 1) == fuzz_size - 1;
        storage_file_free(file);
        if(written) fuzz_play(storage, fuzz_data[0]);
        storage_common_remove(storage, fuzz_path);
        sem_post(&fuzz_input_done);
    }
    return 0;
}

std::string fuzz_card_path() {
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return std::string(base) + "/tarvelo-fuzz-anim-" + std::to_string(getpid()) + ".img";
}

void fuzz_start_image() {
    static std::string image = fuzz_card_path();
    std::string error;
    if(!sd_card_create_image(image, 512ULL << 20, error)) {
        fprintf(stderr, "fuzz: %s\n", error.c_str());
        abort();
    }
    SimBoardSetup setup;
    setup.card = image;
    // the board lives as long as the fuzzer
    static std::unique_ptr<SimBoard> board = sim_board_assemble(setup, error);
    if(!board) {
        fprintf(stderr, "fuzz: %s\n", error.c_str());
        abort();
    }
    // the model keeps the file open: nothing is left behind however the fuzzer ends
    unlink(image.c_str());
    // TARVELO_FUZZ_LOG=1 shows the image's log
    if(getenv("TARVELO_FUZZ_LOG")) {
        standin_debug_uart_set_sink([](const uint8_t* data, size_t size, void*) { fwrite(data, 1, size, stderr); }, nullptr);
    } else {
        standin_debug_uart_set_sink([](const uint8_t*, size_t, void*) {}, nullptr);
    }
    SimConfig config = board->config();
    config.time_limit = ~0ULL >> 1;
    image_operator_set(fuzz_make_card, nullptr);
    SimRunResult made = sim_run_isolated(config, image_operator_entry);
    if(made.status != SimRunStatusReturned) {
        fprintf(stderr, "fuzz: card not made: %s\n", made.message.c_str());
        abort();
    }

    image_operator_set(fuzz_operator, nullptr);
    std::thread([config] {
        SimRunResult result = sim_run(config, image_operator_entry);
        fprintf(stderr, "fuzz: the image stopped: %s\n", result.message.c_str());
        abort();
    }).detach();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    (void)argc;
    (void)argv;
    sem_init(&fuzz_input_ready, 0, 0);
    sem_init(&fuzz_input_done, 0, 0);
    fuzz_start_image();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if(size < 2 || size > (256u << 10)) return 0;
    fuzz_data = data;
    fuzz_size = size;
    sem_post(&fuzz_input_ready);
    fuzz_wait(&fuzz_input_done);
    return 0;
}
