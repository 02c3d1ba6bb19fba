// Extraction of a 64 MiB archive (one 64 MiB file and a small one) onto an
// in-memory card (the card image in /dev/shm) through TarArchive, plain and
// as a heatshrink (10,5) stream, against GNU tar extracting the same plain
// archive into tmpfs in the same run; and heatshrink decoding alone.
//
// Rates are bytes per CPU second (user + system): the machine is shared and
// wall time swings with its load. The image's extraction runs in this
// process (every simulated task is a thread of it, the card model's writes
// are its system time); GNU tar is a child, measured through RUSAGE_CHILDREN.
// Each figure is the best of three rounds.

#include <benchmark/benchmark.h>

#include <toolbox/compress.h>
#include <toolbox/tar/tar_archive.h>

#include <heatshrink_encoder.h>
#include <image_operator.h>
#include <sd_card.h>
#include <sim_board.h>
#include <standins.h>
#include <storage.h>

#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <time.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace {

// Builds a 64 MiB test tree and archives it with GNU tar, then heatshrink-compresses the archive
// in memory. In each of three rounds it times GNU tar extracting into tmpfs, formats a fresh card
// image, and unpacks both archive forms inside a simulated run. It then decodes the heatshrink
// stream alone. The simulated run writes its rates into bench_tar_rates, an anonymous shared
// mapping, because it runs in a child process. The parent keeps the best of each figure and
// reports them with ratios to GNU tar.
const size_t bench_tar_file_size = 64u << 20;

// One round's figures; ok is false when any put, mkdir, open, unpack or remove in the operator
// failed.
struct BenchTarRates {
    double plain; // MB/s of archive bytes
    double heatshrink; // MB/s of decompressed archive bytes
    double hs_decode; // MB/s of heatshrink decoding in memory
    bool ok;
};
// Filled by the image's run, which happens in a child process (each run
// starts from a fresh power-up): shared memory.
BenchTarRates& bench_tar_rates = *(BenchTarRates*)mmap(
    nullptr, sizeof(BenchTarRates), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
// Size of the plain tar, which is also what the heatshrink stream decodes to, so both extraction
// rates divide by it.
size_t bench_tar_size;
// Filled before the rounds; the operator inside the run reads them.
std::string bench_tar_data;
std::string bench_hs_data;

double bench_seconds(const timespec& t) {
    return t.tv_sec + t.tv_nsec / 1e9;
}

// CPU seconds of this process, or of its finished children.
double bench_cpu_self() {
    timespec now;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return bench_seconds(now);
}

// Counts only children that have been waited for; system() waits, so a difference taken around one
// call includes the shell, mkdir and tar it started.
double bench_cpu_children() {
    rusage usage;
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

double bench_mb_per_s(size_t bytes, double seconds) {
    return seconds > 0 ? bytes / seconds / 1e6 : 0;
}

int bench_shell(const std::string& command) {
    return system(command.c_str());
}

std::string bench_read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream data;
    data << in.rdbuf();
    return data.str();
}

// Contents like resource files: text and repeated blocks, some noise.
void bench_tar_write_tree(const std::string& dir) {
    // Fixed seed, so every run writes the same bytes.
    std::mt19937 rng(64);
    std::string block(4096, '\0');
    for(auto& c : block) c = (char)('a' + rng() % 16);
    std::string out;
    out.reserve(bench_tar_file_size);
    // Each step appends a numbered header line and a slice of the block starting below offset 2048
    // and 1000 to 2999 bytes long; append stops at the block's end, so late offsets give shorter
    // slices.
    for(uint32_t n = 0; out.size() < bench_tar_file_size; n++) {
        out += "block " + std::to_string(n) + "\n";
        out.append(block, rng() % 2048, 1000 + rng() % 2000);
    }
    // The last step overshoots; cutting back leaves exactly 64 MiB.
    out.resize(bench_tar_file_size);
    std::ofstream(dir + "/big.bin", std::ios::binary) << out;
    std::ofstream(dir + "/small.txt") << "after the big one\n";
}

std::string bench_hsds(const std::string& data) {
    // heatshrink window of 2^10 bytes and lookahead of 2^5.
    heatshrink_encoder* encoder = heatshrink_encoder_alloc(10, 5);
    // The stream is preceded by a fixed 7-byte header; bench_hs_decode skips exactly these 7
    // bytes.
    std::string out = std::string("HSDS\x01\x0a\x05", 7);
    uint8_t buffer[16384];
    size_t at = 0;
    // Polls until the encoder has no more pending output, so it can accept input again at the next
    // sink.
    auto drain = [&] {
        HSE_poll_res poll;
        do {
            size_t produced = 0;
            poll = heatshrink_encoder_poll(encoder, buffer, sizeof(buffer), &produced);
            out.append((const char*)buffer, produced);
        } while(poll == HSER_POLL_MORE);
    };
    while(at < data.size()) {
        size_t taken = 0;
        // The encoder may take only part of what is offered; the rest is offered again after
        // draining.
        heatshrink_encoder_sink(encoder, (uint8_t*)data.data() + at, data.size() - at, &taken);
        at += taken;
        drain();
    }
    while(heatshrink_encoder_finish(encoder) == HSER_FINISH_MORE) drain();
    heatshrink_encoder_free(encoder);
    return out;
}

// Writes data as one whole file; close and free run whatever the open or write did, and a failed
// close also makes the result false.
bool bench_put(Storage* storage, const char* path, const std::string& data) {
    File* file = storage_file_alloc(storage);
    bool ok = storage_file_open(file, path, FSAM_WRITE, FSOM_CREATE_ALWAYS) &&
              storage_file_write(file, data.data(), data.size()) == data.size();
    ok = storage_file_close(file) && ok;
    storage_file_free(file);
    return ok;
}

int32_t bench_tar_make_card(void* context) {
    (void)context;
    Storage* storage = (Storage*)kivo_record_open(RECORD_STORAGE);
    bool ok = storage_sd_make_filesystem(storage, "/") == FSE_OK;
    kivo_record_close(RECORD_STORAGE);
    return ok ? 0 : 1;
}

// Chained so a failed mkdir skips the open and a failed open skips the unpack; the archive is
// freed on every path.
bool bench_unpack(Storage* storage, const char* archive_path, TarOpenMode mode, const char* out) {
    TarArchive* archive = tar_archive_alloc(storage);
    bool ok = storage_simply_mkdir(storage, out) && tar_archive_open(archive, archive_path, mode) &&
              tar_archive_unpack_to(archive, out, nullptr);
    tar_archive_free(archive);
    return ok;
}

// Copies both archives onto the card before timing starts, so only extraction is measured.
int32_t bench_tar_operator(void* context) {
    (void)context;
    Storage* storage = (Storage*)kivo_record_open(RECORD_STORAGE);
    bool ok = bench_put(storage, "/ext/big.tar", bench_tar_data) && bench_put(storage, "/ext/big.hs", bench_hs_data);

    // CPU time of the whole process running the image, so every simulated task's thread and the
    // card model's writes count.
    double start = bench_cpu_self();
    ok = ok && bench_unpack(storage, "/ext/big.tar", TarOpenModeRead, "/ext/plain");
    bench_tar_rates.plain = bench_mb_per_s(bench_tar_size, bench_cpu_self() - start);
    // Removing the extracted 64 MiB file before the second unpack keeps only one copy of it on the
    // card.
    ok = ok && storage_common_remove(storage, "/ext/plain/big.bin") == FSE_OK;

    start = bench_cpu_self();
    ok = ok && bench_unpack(storage, "/ext/big.hs", TarOpenModeReadHeatshrink, "/ext/hs");
    bench_tar_rates.heatshrink = bench_mb_per_s(bench_tar_size, bench_cpu_self() - start);

    bench_tar_rates.ok = ok;
    kivo_record_close(RECORD_STORAGE);
    return 0;
}

// Heatshrink decoding alone: the container in memory, 16 KiB reads.
size_t bench_hs_at;
// Decoder input callback: hands out up to size bytes from bench_hs_at onward, returning 0 once the
// stream is used up.
int32_t bench_hs_input(void* context, uint8_t* buffer, size_t size) {
    (void)context;
    size_t n = std::min(size, bench_hs_data.size() - bench_hs_at);
    memcpy(buffer, bench_hs_data.data() + bench_hs_at, n);
    bench_hs_at += n;
    return (int32_t)n;
}

double bench_hs_decode() {
    bench_hs_at = 7;
    // Window and lookahead must match the encoder's 10 and 5.
    CompressConfigHeatshrink config = {10, 5, 16384};
    CompressStreamDecoder* decoder = compress_stream_decoder_alloc(CompressTypeHeatshrink, &config, bench_hs_input, nullptr);
    std::string out(16384, '\0');
    size_t done = 0;
    double start = bench_cpu_self();
    // 16 KiB pieces up to bench_tar_size; the last piece is shorter when the size is not a
    // multiple, and a short read stops the loop.
    while(done < bench_tar_size) {
        size_t piece = std::min<size_t>(out.size(), bench_tar_size - done);
        if(compress_stream_decoder_read(decoder, (uint8_t*)out.data(), piece) != (int32_t)piece) break;
        done += piece;
    }
    double rate = bench_mb_per_s(done, bench_cpu_self() - start);
    compress_stream_decoder_free(decoder);
    // A stream that decodes to fewer bytes than the archive reports 0 instead of a partial rate.
    return done == bench_tar_size ? rate : 0;
}

void BM_TarExtract64MiB(benchmark::State& state) {
    // Everything lives under /dev/shm, so GNU tar extracts into tmpfs and the card image stays in
    // memory.
    char dir_template[] = "/dev/shm/tarvelo-bench-tar-XXXXXX";
    char* dir_name = mkdtemp(dir_template);
    if(!dir_name) {
        state.SkipWithError("mkdtemp in /dev/shm failed");
        return;
    }
    std::string dir = dir_name;
    bench_shell("mkdir -p '" + dir + "/tree' '" + dir + "/gnu'");
    bench_tar_write_tree(dir + "/tree");
    bench_shell("tar --format=gnu -cf '" + dir + "/big.tar' -C '" + dir + "/tree' big.bin small.txt");
    // The tree exists only to be archived and is gone before any timing.
    bench_shell("rm -rf '" + dir + "/tree'");
    bench_tar_data = bench_read(dir + "/big.tar");
    bench_tar_size = bench_tar_data.size();
    bench_hs_data = bench_hsds(bench_tar_data);
    std::string image = dir + "/card.img";

    double gnu = 0;
    BenchTarRates best = {};
    for(auto _ : state) {
      // Each figure keeps its maximum over three rounds, so a round slowed by other load on the
      // machine does not lower the result.
      for(int round = 0; round < 3; round++) {
        // GNU tar into tmpfs
        double start = bench_cpu_children();
        int status = bench_shell("mkdir -p '" + dir + "/gnu' && tar -xf '" + dir + "/big.tar' -C '" + dir + "/gnu'");
        // The children's CPU difference covers this command's shell, mkdir and tar; the rate is
        // taken before the status check.
        gnu = std::max(gnu, bench_mb_per_s(bench_tar_size, bench_cpu_children() - start));
        if(status != 0) {
            state.SkipWithError("GNU tar failed");
            break;
        }
        bench_shell("rm -rf '" + dir + "/gnu'");

        std::string error;
        // A fresh image each round, so extraction never starts on a card already holding files.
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
        image_operator_set(bench_tar_make_card, nullptr);
        SimRunResult result = sim_run_isolated(config, image_operator_entry);
        if(result.status != SimRunStatusReturned) {
            state.SkipWithError(("card not made: " + result.message).c_str());
            break;
        }
        image_operator_set(bench_tar_operator, nullptr);
        // Reset in the shared mapping so a run that dies early leaves ok false.
        bench_tar_rates = {};
        result = sim_run_isolated(config, image_operator_entry);
        board.reset();
        if(result.status != SimRunStatusReturned || !bench_tar_rates.ok) {
            state.SkipWithError(("run failed: " + result.message).c_str());
            break;
        }
        // Runs in this process after the simulated run, on the same in-memory stream.
        bench_tar_rates.hs_decode = bench_hs_decode();
        best.plain = std::max(best.plain, bench_tar_rates.plain);
        best.heatshrink = std::max(best.heatshrink, bench_tar_rates.heatshrink);
        best.hs_decode = std::max(best.hs_decode, bench_tar_rates.hs_decode);
      }
    }
    // The best figures replace the last round's before the counters read them.
    bench_tar_rates = best;
    bench_shell("rm -rf '" + dir + "'");

    state.counters["archive_MiB"] = bench_tar_size / 1048576.0;
    // Compressed size as a percentage of the tar: 20 MiB from 64 MiB gives 31.25.
    state.counters["hs_ratio_pct"] = 100.0 * bench_hs_data.size() / bench_tar_size;
    state.counters["gnu_tar_MBps"] = gnu;
    state.counters["plain_MBps"] = bench_tar_rates.plain;
    // Above 1 means TarArchive extracted more archive bytes per CPU second than GNU tar.
    state.counters["plain_ratio"] = gnu > 0 ? bench_tar_rates.plain / gnu : 0;
    state.counters["hs_10_5_MBps"] = bench_tar_rates.heatshrink;
    state.counters["hs_ratio"] = gnu > 0 ? bench_tar_rates.heatshrink / gnu : 0;
    state.counters["hs_decode_MBps"] = bench_tar_rates.hs_decode;
}

BENCHMARK(BM_TarExtract64MiB)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
