/*
 * Runs a test body inside the firmware image on a simulated board and brings its results back to
 * the test process. run_image assembles the board around a card, sends the debug UART to a shared
 * log, and stores the body in run_body; during sim_run_isolated, run_operator calls that body with
 * the opened storage record. Failed expectations raised in the run's process are forwarded by
 * ChildFailureForwarder into a shared anonymous mapping and replayed in the caller with
 * ADD_FAILURE. Helpers start and join image threads, move whole files through the storage API,
 * copy a card formatted once by the image, and read card images on the host with the FAT library.
 */
#include "storage_sim.h"

#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <ff.h>
#include <ff_gen_drv.h>
#include <gtest/gtest.h>

#include <image_operator.h>
#include <sim_board.h>
#include <standins.h>

#include "storage_cards.h"

namespace storage_test {

// Text the child process hands back to the parent: log and failures.
struct SharedText {
    size_t size;
    char data[4 << 20];

    void append(const char* text, size_t length) {
        // Clamps to the room left, so text beyond the 4 MiB buffer is dropped silently instead of
        // overrunning; size never exceeds sizeof(data).
        if(length > sizeof(data) - size) length = sizeof(data) - size;
        memcpy(data + size, text, length);
        size += length;
    }
};

struct SharedReport {
    SharedText log;
    SharedText failures;
};

// The mapping is MAP_SHARED and anonymous, so a child forked after it exists writes into the pages
// the parent reads. It is made once per process and never unmapped, and it starts zeroed, so both
// sizes begin at 0; a failed mmap aborts.
static SharedReport* shared_report() {
    static SharedReport* report = nullptr;
    if(!report) {
        void* memory = mmap(
            nullptr, sizeof(SharedReport), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if(memory == MAP_FAILED) abort();
        report = (SharedReport*)memory;
    }
    return report;
}

// Failed expectations inside the child process go to the shared report.
class ChildFailureForwarder : public testing::EmptyTestEventListener {
public:
    explicit ChildFailureForwarder(pid_t parent) : parent_(parent) {}

    void OnTestPartResult(const testing::TestPartResult& result) override {
        // Failures in the process that installed the listener are already recorded there by gtest.
        // Only those raised in another process are copied, as file:line: summary, with "?" for a
        // missing file name.
        if(getpid() == parent_ || !result.failed()) return;
        std::string line = std::string(result.file_name() ? result.file_name() : "?") + ":" +
                           std::to_string(result.line_number()) + ": " + result.summary() + "\n";
        shared_report()->failures.append(line.c_str(), line.size());
    }

private:
    pid_t parent_;
};

// Appended once per process with the pid of the process running the tests, which lets
// OnTestPartResult tell a run's child apart; gtest's listener list owns the new object.
static void install_forwarder() {
    static bool installed = false;
    if(installed) return;
    installed = true;
    testing::UnitTest::GetInstance()->listeners().Append(new ChildFailureForwarder(getpid()));
}

static void log_sink(const uint8_t* data, size_t size, void* context) {
    (void)context;
    shared_report()->log.append((const char*)data, size);
}

// Holds the body for one run_image call, because image_operator_set passes only a plain function
// pointer and a context.
static std::function<void(Storage*)> run_body;

static int32_t run_operator(void* context) {
    (void)context;
    // The record stays open while the body runs and is closed only after it returns, so the body
    // must not keep the pointer.
    Storage* storage = (Storage*)kivo_record_open(RECORD_STORAGE);
    run_body(storage);
    kivo_record_close(RECORD_STORAGE);
    return 0;
}

bool ImageRun::finished() const {
    // Both must hold: a run that returned with any other message, or that restarted or faulted, is
    // not finished.
    return status == SimRunStatusReturned && message == IMAGE_OPERATOR_FINISHED;
}

std::string log_without_emmc_probe(const std::string& log) {
    static const char* const probe[] = {
        "[KivoHalSDMMC] \x1b[0msdmmc_mmc_power_on failed with error 0x10000000",
        "[KivoHalSDMMC] \x1b[0mMMC init failed, trying SD card",
    };
    std::string kept;
    size_t start = 0;
    // Splits on '\n' and keeps each terminator; a last line without one still counts. A line is
    // dropped if it contains either probe text anywhere, and kept lines come back byte for byte.
    while(start < log.size()) {
        size_t end = log.find('\n', start);
        end = end == std::string::npos ? log.size() : end + 1;
        std::string line = log.substr(start, end - start);
        bool drop = false;
        for(const char* text : probe) drop = drop || line.find(text) != std::string::npos;
        if(!drop) kept += line;
        start = end;
    }
    return kept;
}

// The card of the board the current run uses.
static SdCard* storage_test_card = nullptr;

SdCard* slot_card() {
    return storage_test_card;
}

ImageRun run_image(
    const Card& card,
    const std::function<void(Storage*)>& body,
    uint32_t time_limit_s,
    const SimBoardSetup& board) {
    install_forwarder();
    // Called before the run so the mapping exists here before the isolated run starts and is
    // shared with it. Both texts are emptied so each run reports only its own log and failures.
    SharedReport* report = shared_report();
    report->log.size = 0;
    report->failures.size = 0;

    // The copy makes card and its faults win over whatever the given board held.
    SimBoardSetup setup = board;
    setup.card = card.image;
    setup.card_faults = card.faults;
    std::string error;
    std::unique_ptr<SimBoard> sim_board = sim_board_assemble(setup, error);
    if(!sim_board) {
        ADD_FAILURE() << error;
        // An assembly error becomes a failure of the calling test and comes back as a fault with
        // an empty log.
        return ImageRun{SimRunStatusFault, error, ""};
    }
    storage_test_card = sim_board->card;
    standin_debug_uart_set_sink(log_sink, nullptr);

    run_body = body;
    image_operator_set(run_operator, nullptr);
    SimConfig config = sim_board->config();
    // Seconds are scaled by 160000000 SimTime units each; the 600 s default becomes
    // 96,000,000,000.
    config.time_limit = (SimTime)time_limit_s * 160000000ULL;
    SimRunResult result = sim_run_isolated(config, image_operator_entry);

    // Hooks are cleared and the board freed before results are read, so the next run starts with
    // none of these settings.
    image_operator_set(nullptr, nullptr);
    standin_debug_uart_set_sink(nullptr, nullptr);
    sim_board.reset();

    // The log is copied out of the shared buffer before a later run resets it.
    ImageRun run{result.status, result.message, std::string(report->log.data, report->log.size)};
    if(report->failures.size) {
        ADD_FAILURE() << "inside the run:\n" << std::string(report->failures.data, report->failures.size);
    }
    return run;
}

// Threads ------------------------------------------------------------------------

static int32_t thread_body(void* context) {
    // Owns the heap copy made by start_thread and deletes it after fn returns.
    std::function<void()>* fn = (std::function<void()>*)context;
    (*fn)();
    delete fn;
    return 0;
}

KivoThread* start_thread(
    const char* name,
    const char* appid,
    KivoThreadPriority priority,
    std::function<void()> fn) {
    // An 8192-byte stack; application id and priority are set before the thread starts.
    KivoThread* thread =
        kivo_thread_alloc_ex(name, 8192, thread_body, new std::function<void()>(std::move(fn)));
    kivo_thread_set_appid(thread, appid);
    kivo_thread_set_priority(thread, priority);
    kivo_thread_start(thread);
    return thread;
}

// Waits for the thread to end before freeing it, so the pointer must not be used afterwards.
void join_thread(KivoThread* thread) {
    kivo_thread_join(thread);
    kivo_thread_free(thread);
}

// Files --------------------------------------------------------------------------

bool put_file(Storage* storage, const char* path, const std::string& data) {
    // Close is attempted even when open or write failed. The result is true only if open, a
    // full-length write and close all succeed.
    File* file = storage_file_alloc(storage);
    bool ok = storage_file_open(file, path, FSAM_WRITE, FSOM_CREATE_ALWAYS) &&
              storage_file_write(file, data.data(), data.size()) == data.size();
    ok = storage_file_close(file) && ok;
    storage_file_free(file);
    return ok;
}

std::string get_file(Storage* storage, const char* path) {
    File* file = storage_file_alloc(storage);
    std::string data;
    if(storage_file_open(file, path, FSAM_READ, FSOM_OPEN_EXISTING)) {
        // Sized to the file, then shrunk to what the read returned, so a short read gives a
        // shorter string. A file that cannot be opened gives an empty string, the same as an empty
        // file.
        data.resize(storage_file_size(file));
        data.resize(storage_file_read(file, data.data(), data.size()));
    }
    storage_file_free(file);
    return data;
}

// Cards --------------------------------------------------------------------------

void card_from_image(const std::string& image) {
    // The template is made once per test process: a 512 MiB blank image formatted at "/" by the
    // image in a run. Later calls only copy it.
    static TempDir* templates = nullptr;
    static std::string template_image;
    if(!templates) {
        templates = new TempDir();
        template_image = templates->file("template.img");
        card_blank(template_image, 512ULL << 20);
        ImageRun run = run_image({template_image}, [](Storage* storage) {
            EXPECT_EQ(storage_sd_make_filesystem(storage, "/"), FSE_OK);
        });
        EXPECT_TRUE(run.finished()) << run.message << "\n" << run.log;
    }
    // A sparse copy keeps each new card small on disk; the copy is made even if making the
    // template reported a failure.
    run_command("cp --sparse=always '" + template_image + "' '" + image + "'");
}

// Host-side reading: the FAT library in this process, over the image file.
static FILE* host_disk;

static DSTATUS host_disk_status(BYTE lun) {
    (void)lun;
    // Reports STA_NOINIT while no image is open.
    return host_disk ? 0 : STA_NOINIT;
}

static DRESULT host_disk_read(BYTE lun, BYTE* buff, LBA_t sector, UINT count) {
    (void)lun;
    // Sectors are 512 bytes, so sector 3 starts at byte 1536; reading fewer than count sectors is
    // an error.
    if(fseeko(host_disk, (off_t)sector * 512, SEEK_SET) != 0) return RES_ERROR;
    return fread(buff, 512, count, host_disk) == count ? RES_OK : RES_ERROR;
}

static DRESULT host_disk_write(BYTE lun, const BYTE* buff, LBA_t sector, UINT count) {
    (void)lun;
    (void)buff;
    (void)sector;
    (void)count;
    // Every write is refused as write-protected, so the FAT library never changes the image.
    return RES_WRPRT;
}

static DRESULT host_disk_ioctl(BYTE lun, BYTE cmd, void* buff) {
    (void)lun;
    if(cmd == CTRL_SYNC) return RES_OK;
    if(cmd == GET_SECTOR_SIZE) {
        *(WORD*)buff = 512;
        return RES_OK;
    }
    return RES_PARERR;
}

// host_disk_status fills two slots of the table.
static const Diskio_drvTypeDef host_disk_driver = {
    host_disk_status, host_disk_status, host_disk_read, host_disk_write, host_disk_ioctl};

bool card_read_file(const std::string& image, int volume, const char* path, std::string* data) {
    // host_disk is the global the driver functions read, and it is reset to null before returning.
    host_disk = fopen(image.c_str(), "rb");
    if(!host_disk) return false;
    char paths[2][4] = {};
    FATFS fs;
    FIL file;
    bool found = false;

    // both links so that "0:" and "1:" are this disk; the partition table
    // maps them to partitions 1 and 2
    FATFS_LinkDriver(&host_disk_driver, paths[0]);
    FATFS_LinkDriver(&host_disk_driver, paths[1]);
    // FATFS_LinkDriver writes each drive prefix into paths; the file path is appended to the
    // prefix of the chosen volume.
    std::string full = std::string(paths[volume]) + path;
    // Mount option 1 mounts at once; found is true only when the whole file was read.
    if(f_mount(&fs, paths[volume], 1) == FR_OK && f_open(&file, full.c_str(), FA_READ) == FR_OK) {
        data->resize(f_size(&file));
        UINT read = 0;
        found = f_read(&file, data->data(), (UINT)data->size(), &read) == FR_OK && read == data->size();
        f_close(&file);
    }
    // Teardown runs in reverse order of setup, whether or not the file was found.
    f_mount(nullptr, paths[volume], 0);
    FATFS_UnLinkDriver(paths[1]);
    FATFS_UnLinkDriver(paths[0]);
    fclose(host_disk);
    host_disk = nullptr;
    return found;
}

} // namespace storage_test
