// libFuzzer target: arbitrary bytes as an archive file on a card, walked and
// unpacked by TarArchive in the mode the first byte picks (plain, gzip,
// heatshrink, auto), with a filter that skips entries by the second byte.
// The image runs once on the simulated board (a card image in /dev/shm or
// /tmp); its operator thread takes one input at a time from the fuzzer's
// thread, so each input costs only the storage work. Whatever the input,
// the unpack must end (true or false), never crash, hang or overrun.

#include <toolbox/tar/tar_archive.h>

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

const char* const fuzz_archive = "/ext/fuzz.tar";
const char* const fuzz_out = "/ext/out";

// Removes a folder and everything below it.
void fuzz_remove_tree(Storage* storage, const std::string& path) {
    File* dir = storage_file_alloc(storage);
    if(storage_dir_open(dir, path.c_str())) {
        char name[256];
        FileInfo info;
        std::string children[64];
        int count = 0;
        while(count < 64 && storage_dir_read(dir, &info, name, sizeof(name))) {
            children[count++] = path + "/" + name;
        }
        storage_dir_close(dir);
        for(int i = 0; i < count; i++) fuzz_remove_tree(storage, children[i]);
    }
    storage_file_free(dir);
    storage_common_remove(storage, path.c_str());
}

bool fuzz_filter(const char* name, bool is_directory, void* context) {
    uint8_t rule = *(const uint8_t*)context;
    size_t length = strlen(name);
    // skip by the name's length and kind, as the rule byte says
    return !((rule & 1) && is_directory) && (length % 4) != (size_t)(rule >> 6);
}

void fuzz_converter(KivoString* name) {
    kivo_string_cat_str(name, ".x");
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
    static const TarOpenMode modes[] = {
        TarOpenModeRead, TarOpenModeReadGzip, TarOpenModeReadHeatshrink, TarOpenModeReadAuto};
    while(true) {
        fuzz_wait(&fuzz_input_ready);
        uint8_t mode_byte = fuzz_data[0];
        uint8_t rule = fuzz_data[1];

        File* file = storage_file_alloc(storage);
        bool written = storage_file_open(file, fuzz_archive, FSAM_WRITE, FSOM_CREATE_ALWAYS) &&
                       storage_file_write(file, fuzz_data + 2, fuzz_size - 2) == fuzz_size - 2;
        storage_file_free(file);

        if(written && storage_simply_mkdir(storage, fuzz_out)) {
            TarArchive* archive = tar_archive_alloc(storage);
            if(tar_archive_open(archive, fuzz_archive, modes[mode_byte % 4])) {
                if(mode_byte & 4) tar_archive_set_file_callback(archive, fuzz_filter, &rule);
                tar_archive_unpack_to(archive, fuzz_out, (mode_byte & 8) ? fuzz_converter : nullptr);
                int32_t processed = 0, total = 0;
                tar_archive_get_read_progress(archive, &processed, &total);
                if(processed < 0 || processed > total) __builtin_trap();
            }
            tar_archive_free(archive);
        }
        fuzz_remove_tree(storage, fuzz_out);
        storage_common_remove(storage, fuzz_archive);
        sem_post(&fuzz_input_done);
    }
    return 0;
}

std::string fuzz_card_path() {
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return std::string(base) + "/tarvelo-fuzz-tar-" + std::to_string(getpid()) + ".img";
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
    if(size < 3 || size > (1u << 20)) return 0;
    fuzz_data = data;
    fuzz_size = size;
    sem_post(&fuzz_input_ready);
    fuzz_wait(&fuzz_input_done);
    return 0;
}
