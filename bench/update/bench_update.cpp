// Figures of the update stages on the simulated board.
//
// Firmware: a DfuSe file of one 2 MiB element (pages 0..255) goes through the
// firmware stages (CRC check, write pass, compare pass); baseline: the same
// 256 pages programmed by the flash driver straight from memory. Reported:
// virtual and wall seconds per MiB of both, their ratio, and the image heap's
// high-water mark during the stages.
//
// Resources: an old tree of 1000 files listed in /ext/Manifest is cleaned up
// and a 1000-file, 8 MiB tar (GNU tar) unpacked; baseline: the same files
// written through the storage API from memory. Reported: virtual and wall
// seconds, storage requests per file removed and per file written.

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>

#include <FreeRTOS.h>
#include <portable.h>

#include <image_operator.h>
#include <kivo_hal_flash.h>
#include <sim_time.h>
#include <standins.h>

#include <update_executor/worker/update_task_i.h>

#include "storage_cards.h"
#include "storage_requests.h"
#include "storage_sim.h"
#include "update_fixtures.h"

using namespace storage_test;
using namespace update_test;

namespace {

using Clock = std::chrono::steady_clock;

// Runs the update executor's firmware and resource stages inside a simulated image on a card made
// from a base image. It times each stage against a baseline that does the same writes directly.
// measure wraps a piece of work and records simulated time, host wall time, and the storage
// requests the work made. The figures go into a struct placed in shared memory because the image
// runs in a child process. The parent then derives per-MiB times, ratios and per-file request
// counts.
double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// virtual_s comes from the simulated clock, wall_s from the host's steady clock, requests from the
// storage request counter.
struct Span {
    double virtual_s = 0;
    double wall_s = 0;
    uint64_t requests = 0;
};

// The runs happen in a child process: figures go through shared memory.
template <typename T>
T* shared_figures() {
    // A MAP_SHARED anonymous mapping stays shared with the child that runs the image, so its
    // writes reach the benchmark process; placement new gives default member values.
    void* memory = mmap(nullptr, sizeof(T), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    return new(memory) T();
}

// Reads all three counters before and after work and keeps the differences; wall time is taken
// first, right after work returns.
template <typename F>
Span measure(F&& work) {
    Span span;
    SimTime virtual_start = sim_time_now();
    uint64_t requests = storage_requests();
    Clock::time_point start = Clock::now();
    work();
    span.wall_s = seconds_since(start);
    span.virtual_s = sim_time_to_seconds(sim_time_now() - virtual_start);
    span.requests = storage_requests() - requests;
    return span;
}

void BM_FirmwareStages2MiB(benchmark::State& state) {
    TempDir dir;
    Card card{dir.file("card.img")};
    card_from_image(card.image);
    const std::string image = pattern(2u << 20, 99);
    // A single-element DfuSe file placing the 2 MiB pattern at kFlashBase.
    const std::string dfu = dfuse_file({{{{kFlashBase, image}}}});

    struct Figures {
        Span stages, driver;
        size_t heap_before = 0, heap_peak = 0, heap_total = 0;
        bool ok = false;
    };
    Figures* figures = shared_figures<Figures>();

    for(auto _ : state) {
        ImageRun run = run_image(card, [&dfu, &image, figures](Storage* storage) {
            Package package;
            package.dfu = dfu;
            package.absent = {"updater_resources", "updater_sil_fw", "updater_sil_radio_fw"};
            write_package(storage, package);
            UpdateExecutorTask* task = update_executor_task_alloc();
            // The parse result starts the ok chain, so a failed parse skips update_task_write_dfu.
            bool ok = update_executor_task_parse_manifest(task);

            figures->heap_total = xPortGetTotalHeapSize();
            // Total heap minus the lowest free size ever seen is the peak use so far: a
            // 200,000-byte heap whose free size once fell to 150,000 gives 50,000.
            figures->heap_before = figures->heap_total - xPortGetMinimumEverFreeHeapSize();
            figures->stages = measure([&] { ok = ok && update_task_write_dfu(task); });
            // Same formula after the stages; it equals heap_before unless the stages pushed the
            // peak higher.
            figures->heap_peak = figures->heap_total - xPortGetMinimumEverFreeHeapSize();
            update_executor_task_free(task);

            // Baseline: the 256 pages programmed straight from the in-memory image, with no file
            // reading or checking.
            figures->driver = measure([&] {
                for(uint32_t page = 0; page < 256; page++) {
                    // page stops at 255, so it fits the uint8_t argument.
                    kivo_hal_flash_program_page(
                        (uint8_t)page, (const uint8_t*)image.data() + page * kPageSize, (uint16_t)kPageSize);
                }
            });
            figures->ok = ok;
        });
        if(!run.finished() || !figures->ok) {
            state.SkipWithError(("run failed: " + run.message).c_str());
            break;
        }
    }
    // The image is 2 MiB, so dividing by 2 gives seconds per MiB.
    const double mib = 2.0;
    state.counters["stages_virtual_s_per_MiB"] = figures->stages.virtual_s / mib;
    state.counters["stages_wall_s_per_MiB"] = figures->stages.wall_s / mib;
    state.counters["driver_virtual_s_per_MiB"] = figures->driver.virtual_s / mib;
    state.counters["driver_wall_s_per_MiB"] = figures->driver.wall_s / mib;
    // Stages over driver time: 3 s against 0.5 s gives 6; a zero driver time gives 0.
    state.counters["virtual_ratio"] =
        figures->driver.virtual_s > 0 ? figures->stages.virtual_s / figures->driver.virtual_s : 0;
    state.counters["wall_ratio"] = figures->driver.wall_s > 0 ? figures->stages.wall_s / figures->driver.wall_s : 0;
    state.counters["heap_in_use_before"] = (double)figures->heap_before;
    state.counters["heap_high_water"] = (double)figures->heap_peak;
}

// Builds a 1000-file tree on the host and archives it with GNU tar. Inside the image it runs the
// resources stages over an old 1000-file tree, then writes the same files through the storage API
// as a baseline.
void BM_ResourcesStages1000Files(benchmark::State& state) {
    TempDir dir;
    Card card{dir.file("card.img")};
    card_from_image(card.image);

    // 1000 files of about 8 KiB in 10 folders of 10 subfolders: 8 MiB
    std::map<std::string, std::string> files;
    // V:1 first, a D: line per folder, an F: line per file with a hash string, a size and a path;
    // every entry uses the same hash string.
    std::string manifest = "V:1\n";
    // Lists old0 to old9 and files of size 1, matching the one-byte files old_tree writes.
    std::string old_manifest = "V:1\n";
    std::string root = dir.file("tree");
    std::string list = "Manifest";
    for(int a = 0; a < 10; a++) {
        std::string top = "r" + std::to_string(a);
        manifest += "D:" + top + "\n";
        old_manifest += "D:old" + std::to_string(a) + "\n";
        list += " " + top;
        for(int b = 0; b < 10; b++) {
            std::string sub = top + "/s" + std::to_string(b);
            manifest += "D:" + sub + "\n";
            run_command("mkdir -p '" + root + "/" + sub + "'");
            for(int c = 0; c < 10; c++) {
                std::string name = sub + "/f" + std::to_string(c) + ".bin";
                // Sizes run from 8192 to 8377 bytes: c = 5 adds 185, c = 6 adds 22.
                std::string data = pattern(8192 + (c * 37) % 200, a * 100 + b * 10 + c);
                write_file(root + "/" + name, data);
                files[name] = data;
                manifest += "F:00112233445566778899aabbccddeeff:" + std::to_string(data.size()) + ":" + name + "\n";
                old_manifest += "F:00112233445566778899aabbccddeeff:1:old" + std::to_string(a) + "/" +
                                std::to_string(b * 10 + c) + "\n";
            }
        }
    }
    write_file(root + "/Manifest", manifest);
    // list names the manifest and the ten top folders; --sort=name keeps entry order independent
    // of the host's directory order.
    run_command("tar --sort=name -cf '" + dir.file("res.tar") + "' -C '" + root + "' " + list);
    const std::string archive = read_file(dir.file("res.tar"));

    struct Figures {
        Span cleanup, cleanup_unpack, baseline;
        bool ok = false;
    };
    Figures* figures = shared_figures<Figures>();

    for(auto _ : state) {
        ImageRun run = run_image(
            card,
            [&](Storage* storage) {
                // the old tree: 1000 small files listed in the old Manifest
                auto old_tree = [&]() {
                    for(int a = 0; a < 10; a++) {
                        std::string top = "/ext/old" + std::to_string(a);
                        storage_simply_mkdir(storage, top.c_str());
                        for(int i = 0; i < 100; i++) put_file(storage, (top + "/" + std::to_string(i)).c_str(), "x");
                    }
                    put_file(storage, "/ext/Manifest", old_manifest);
                };
                UpdateExecutorTask* task = update_executor_task_alloc();
                Package package;
                package.resources = archive;
                package.absent = {"updater_dfu", "updater_sil_fw", "updater_sil_radio_fw"};
                write_package(storage, package);
                bool ok = update_executor_task_parse_manifest(task);
                old_tree();
                // Cleanup alone; its requests give requests_per_file_removed.
                figures->cleanup = measure([&] { update_task_cleanup_resources(task); });
                old_tree();
                // The full resources stage on a re-created old tree; the written-file figure later
                // subtracts the cleanup-only requests from this span's.
                figures->cleanup_unpack = measure([&] { ok = ok && update_task_handle_resources(task); });
                update_executor_task_free(task);

                // baseline: the same files written from memory
                bool unpacked = ok;
                figures->baseline = measure([&] {
                    storage_simply_mkdir(storage, "/ext/base");
                    for(const auto& [name, data] : files) {
                        std::string path = "/ext/base/" + name;
                        // parents first: rN, then rN/sM
                        std::string top = path.substr(0, path.find('/', 10));
                        std::string folder = path.substr(0, path.rfind('/'));
                        // The mkdirs repeat for every file, and their results are not checked;
                        // only put_file's results reach ok.
                        storage_simply_mkdir(storage, top.c_str());
                        storage_simply_mkdir(storage, folder.c_str());
                        ok = put_file(storage, path.c_str(), data) && ok;
                    }
                });
                if(!unpacked) printf("resources stages failed\n");
                if(unpacked && !ok) printf("baseline writes failed\n");
                figures->ok = ok;
            },
            3600);
        if(!run.finished() || !figures->ok) {
            state.SkipWithError(("run failed: " + run.message).c_str());
            break;
        }
    }
    state.counters["virtual_s"] = figures->cleanup_unpack.virtual_s;
    state.counters["wall_s"] = figures->cleanup_unpack.wall_s;
    state.counters["cleanup_virtual_s"] = figures->cleanup.virtual_s;
    // Divides by 1000, the number of old files.
    state.counters["requests_per_file_removed"] = figures->cleanup.requests / 1000.0;
    state.counters["requests_per_file_written"] =
        (double)(figures->cleanup_unpack.requests - figures->cleanup.requests) / 1000.0;
    state.counters["baseline_virtual_s"] = figures->baseline.virtual_s;
    state.counters["baseline_wall_s"] = figures->baseline.wall_s;
    state.counters["baseline_requests_per_file"] = figures->baseline.requests / 1000.0;
    // Combined stages over the baseline's wall time; a zero baseline gives 0.
    state.counters["wall_ratio"] =
        figures->baseline.wall_s > 0 ? figures->cleanup_unpack.wall_s / figures->baseline.wall_s : 0;
}

BENCHMARK(BM_FirmwareStages2MiB)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResourcesStages1000Files)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
