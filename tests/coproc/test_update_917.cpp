// The worker's co-processor stages on the board with the bootloader model:
// both images installed, three attempts at falling link speeds, the error
// text of the stage reached for every fault, and success on the second
// attempt after a fault on the first only.

#include "coproc_sim.h"
#include "pty_peer.h"
#include "update_fixtures.h"

#include <update_executor/worker/update_task_i.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace coproc_test;
using ::testing::HasSubstr;
using ::testing::Not;

// Every status text the task reports, on one log line ('|' for a newline).
void record(const char* status, UpdateExecutorTaskStage, uint8_t, void*) {
    std::string text = status;
    for(char& c : text) {
        if(c == '\n') c = '|';
    }
    kivo_log_print_format(KivoLogLevelInfo, "Test", "status %s", text.c_str());
}

struct WorkerRun {
    CoprocRun run;
    std::string final_status; // text of the last report, newline as '|'
    int return_code;
};

std::vector<uint8_t> nwp_image = random_bytes(30000, 11);
std::vector<uint8_t> m4_image = random_bytes(17000, 12);

WorkerRun run_worker(const std::vector<std::string>& faults) {
    CoprocConfig config;
    config.nwp_install_s = 2;
    config.m4_install_s = 1;
    for(const std::string& text : faults) {
        CoprocFault fault;
        std::string error;
        EXPECT_TRUE(coproc_fault_parse(text, &fault, error)) << error;
        config.faults.push_back(fault);
    }
    WorkerRun result;
    result.run = run_with_coproc(config, {}, [](Storage* storage) {
        update_test::Package package;
        package.absent = {"updater_dfu", "updater_resources"};
        package.sil_radio_fw = std::string(nwp_image.begin(), nwp_image.end());
        package.sil_fw = std::string(m4_image.begin(), m4_image.end());
        update_test::write_package(storage, package);
        UpdateExecutorTask* task = update_executor_task_alloc();
        update_executor_task_set_progress_callback(task, record, nullptr);
        update_executor_task_start(task);
        kivo_thread_join(task->thread);
        kivo_log_print_format(KivoLogLevelInfo, "Test", "return %ld", (long)kivo_thread_get_return_code(task->thread));
        update_executor_task_free(task);
    });
    result.return_code = -100;
    for(const std::string& line : log_lines(result.run.run.log, "Test")) {
        if(line.rfind("status ", 0) == 0) result.final_status = line.substr(7);
        if(line.rfind("return ", 0) == 0) result.return_code = std::stoi(line.substr(7));
    }
    return result;
}

TEST(Update917, BothImagesInstalled) {
    WorkerRun r = run_worker({});
    ASSERT_TRUE(r.run.run.finished()) << r.run.run.message;
    EXPECT_EQ(r.return_code, 0);
    EXPECT_EQ(r.final_status, "Restarting...");
    EXPECT_TRUE(r.run.nwp == nwp_image);
    EXPECT_TRUE(r.run.m4 == m4_image);
    const char* lines[] = {
        "Starting 917 NWP update from: /ext/update/",
        "Attempt 1/3 for 917 NWP update (baud_throttle_ratio: 0)",
        "917 NWP flashed",
        "Starting 917 FW update from: /ext/update/",
        "Attempt 1/3 for 917 FW update (baud_throttle_ratio: 0)",
        "917 FW flashed",
    };
    size_t at = 0;
    for(const char* line : lines) {
        size_t found = r.run.run.log.find(line, at);
        EXPECT_NE(found, std::string::npos) << line;
        if(found != std::string::npos) at = found;
    }
    // the stages in order, each install stage ending at 100
    for(const char* status : {"Writing 917 Radio FW", "Installing 917 Radio FW", "Writing 917 FW", "Installing 917 FW"}) {
        EXPECT_THAT(r.run.run.log, HasSubstr(std::string("status ") + status));
    }
    EXPECT_THAT(r.run.run.log, HasSubstr("Stage 6, progress 100"));
    EXPECT_THAT(r.run.run.log, HasSubstr("Stage 8, progress 100"));
}

// Every fault on every attempt ends the run with the text of the stage it
// reached and that stage's percentage; the slots keep what they had.
TEST(Update917, FaultsOnEveryAttemptShowTheirStage) {
    struct Case {
        std::vector<std::string> faults;
        const char* status; // start of the final text
        int attempts; // sessions of the failing image
    } cases[] = {
        {{"silent"}, "NWP write error|#[5-0]", 3},
        {{"drop=5000"}, "NWP write error|#[5-", 3},
        {{"damage=12000"}, "NWP write error|#[5-", 3},
        {{"refuse-rate=921600", "refuse-rate=460800", "refuse-rate=230400"}, "NWP write error|#[5-0]", 3},
        {{"install-fail"}, "NWP install error|#[6-0]", 3},
        {{"slow-install"}, "NWP install error|#[6-", 3},
        {{"silent@2-"}, "917 FW write error|#[7-0]", 3},
        {{"install-fail@2-"}, "917 FW install error|#[8-0]", 3},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.faults[0] + " -> " + c.status);
        WorkerRun r = run_worker(c.faults);
        ASSERT_TRUE(r.run.run.finished()) << r.run.run.message;
        EXPECT_EQ(r.return_code, -1);
        EXPECT_EQ(r.final_status.rfind(c.status, 0), 0u) << r.final_status;
        EXPECT_THAT(r.run.run.log, HasSubstr("update failed after all retries"));
        EXPECT_THAT(r.run.run.log, HasSubstr("Attempt 3/3"));
        bool nwp_done = std::string(c.status).find("917 FW") == 0;
        EXPECT_TRUE(r.run.nwp == (nwp_done ? nwp_image : std::vector<uint8_t>()));
        EXPECT_TRUE(r.run.m4.empty());
    }
}

// A fault on the first attempt only: the second, one link speed lower,
// installs the image; refused speeds down to the third row end at 230400.
TEST(Update917, LaterAttemptsRunSlowerAndSucceed) {
    struct Case {
        std::vector<std::string> faults;
        const char* attempt; // the attempt that succeeded
        const char* speed;
    } cases[] = {
        {{"install-fail@1"}, "Attempt 2/3 for 917 NWP update (baud_throttle_ratio: 1)", "BL baud rate set to 460800"},
        {{"silent@1"}, "Attempt 2/3 for 917 NWP update (baud_throttle_ratio: 1)", "BL baud rate set to 460800"},
        {{"damage=300@1"}, "Attempt 2/3 for 917 NWP update (baud_throttle_ratio: 1)", "BL baud rate set to 460800"},
        {{"slow-install@2"}, "Attempt 2/3 for 917 FW update (baud_throttle_ratio: 1)", "BL baud rate set to 460800"},
        {{"refuse-rate=921600", "refuse-rate=460800"}, "Attempt 3/3 for 917 NWP update (baud_throttle_ratio: 2)",
         "BL baud rate set to 230400"},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.faults[0]);
        WorkerRun r = run_worker(c.faults);
        ASSERT_TRUE(r.run.run.finished()) << r.run.run.message;
        EXPECT_EQ(r.return_code, 0);
        EXPECT_EQ(r.final_status, "Restarting...");
        EXPECT_THAT(r.run.run.log, HasSubstr(c.attempt));
        EXPECT_THAT(r.run.run.log, HasSubstr(c.speed));
        EXPECT_THAT(r.run.run.log, Not(HasSubstr("after all retries")));
        EXPECT_TRUE(r.run.nwp == nwp_image);
        EXPECT_TRUE(r.run.m4 == m4_image);
    }
}

// A missing image is not retried: one attempt, FileNotFound, the stage fails.
TEST(Update917, AMissingImageIsNotRetried) {
    CoprocRun r = run_with_coproc({}, {}, [](Storage* storage) {
        update_test::Package package;
        package.absent = {"updater_dfu", "updater_resources"};
        update_test::write_package(storage, package);
        UpdateExecutorTask* task = update_executor_task_alloc();
        ASSERT_TRUE(update_executor_task_parse_manifest(task));
        const KivoString* path =
            updater_manifest_get_path(update_config_get_manifest(task->config), UpdateManifestPath917Radio);
        ASSERT_EQ(storage_common_remove(storage, kivo_string_get_cstr(path)), FSE_OK);
        EXPECT_FALSE(update_task_write_917(task, true));
        update_executor_task_free(task);
    });
    ASSERT_TRUE(r.run.finished()) << r.run.message << r.run.log;
    EXPECT_THAT(r.run.log, HasSubstr("Attempt 1/3 for 917 NWP update"));
    EXPECT_THAT(r.run.log, HasSubstr("Failed to open firmware file"));
    EXPECT_THAT(r.run.log, Not(HasSubstr("Attempt 2/3")));
    EXPECT_THAT(r.run.log, Not(HasSubstr("Leader sent")));
}

} // namespace
