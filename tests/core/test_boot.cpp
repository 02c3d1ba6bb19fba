// Boot: the image's main with start tables of this test: banner, boot mode,
// services in order with their appids, a start-up hook freed after it ends.

#include "runtime_harness.h"

#include <svc_startup.h>
#include <sim_board.h>
#include <standins.h>
#include <tarvelo.h>
#include <version/version.h>

#include <kivo_hal_nvm.h>

#include <FreeRTOS.h>
#include <task.h>

#include <gtest/gtest.h>

#include <ostream>

#include <regex>
#include <string>

namespace {

// Each service and the hook append "name:appid;" or "hook;" here as they run, so the string
// records both who ran and in what order; boot_run clears it before each run.
std::string boot_events;
size_t boot_heap_at_second_service = 0;
size_t boot_heap_after_hook = 0;

// Ends the whole simulated run itself via sim_run_end, which is why boot_run's result is
// SimRunStatusReturned rather than a time-out.
int32_t boot_first_srv(void* context) {
    (void)context;
    boot_events += std::string("first:") + kivo_thread_get_appid(kivo_thread_get_current_id()) + ";";
    // the hook thread starts, ends and is reaped meanwhile
    kivo_delay_ms(100);
    // Read after the 100 ms pause, so if the Init thread has reaped the finished hook thread, this
    // matches the figure SecondSrv took before the hook started.
    boot_heap_after_hook = xPortGetFreeHeapSize();
    sim_run_end(SimRunStatusReturned, "boot checked");
}

// Blocks forever on flag 1 so its own thread stays allocated and does not shift the heap figures
// compared later.
int32_t boot_second_srv(void* context) {
    (void)context;
    boot_events += std::string("second:") + kivo_thread_get_appid(kivo_thread_get_current_id()) + ";";
    // everything started after this point is given back
    boot_heap_at_second_service = xPortGetFreeHeapSize();
    kivo_thread_flags_wait(1, KivoFlagWaitAny, KivoWaitForever);
    return 0;
}

// Allocating and freeing 300 bytes leaves the heap as it was, so any difference in the heap
// figures can only come from the hook thread itself not being freed.
void boot_hook(void) {
    boot_events += "hook;";
    // memory the hook uses and gives back
    vPortFree(pvPortMalloc(300));
}

} // namespace

// Table order is start order: the expected events and the debug log both list FirstSrv before
// SecondSrv.
const TarveloInternalApplication TARVELO_SERVICES[] = {
    {boot_first_srv, "FirstSrv", "first_app", 2048, TarveloInternalApplicationFlagDefault},
    {boot_second_srv, "SecondSrv", "second_app", 1024, TarveloInternalApplicationFlagInsomniaSafe},
};
// Must equal the table's length; the boot log reports it as "Starting 2 services".
const size_t TARVELO_SERVICES_COUNT = 2;

const TarveloInternalOnStartHook TARVELO_ON_SYSTEM_START[] = {
    {boot_hook, 1024},
};
// Reported as "Running 1 startup hooks"; a count of 0 starts no hook thread, as
// EmptyHookTableStartsNoThread checks.
const size_t TARVELO_ON_SYSTEM_START_COUNT = 1;

namespace {

std::string boot_capture;

// What the board layer's start-up logs before anything else, in its order.
const std::string hal_init_lines = "T \x1b[0;32m[I][KivoHalSDMMC] \x1b[0mInit OK\r\n";

// Bytes can arrive in any chunking, so they are appended raw and only compared once the run is
// over.
void boot_capture_sink(const uint8_t* data, size_t size, void* context) {
    (void)context;
    boot_capture.append(reinterpret_cast<const char*>(data), size);
}

// The NVM boot mode and debug flag are set before sim_run so the image reads them during its own
// start-up; the sink is detached afterwards so later tests do not append to boot_capture.
SimRunResult boot_run(uint32_t boot_mode, bool nvm_debug) {
    boot_events.clear();
    boot_capture.clear();
    standin_nvm_clear();
    standin_nvm_set_boot_mode(boot_mode);
    standin_nvm_set_flag(KivoHalNvmFlagDebug, nvm_debug);
    standin_debug_uart_set_sink(boot_capture_sink, nullptr);
    std::string error;
    std::unique_ptr<SimBoard> board = sim_board_assemble(SimBoardSetup{}, error);
    SimConfig config = board->config();
    config.time_limit = sim_time_from_ms(10000);
    SimRunResult result = sim_run(config, standin_image_entry);
    standin_debug_uart_set_sink(nullptr, nullptr);
    return result;
}

// The log with the tick of each line replaced by T.
std::string boot_log_without_ticks(const std::string& log) {
    // std::regex's ECMAScript "^" matches only at the start of the string, so "\n" is the
    // alternative for every later line; "12345 [I]..." becomes "T [I]...".
    return std::regex_replace(log, std::regex("(^|\n)[0-9]+ "), "$1T ");
}

TEST(Boot, ServicesThenHooksThenStartupComplete) {
    SimRunResult result = boot_run(1, false);
    ASSERT_EQ(result.status, SimRunStatusReturned) << result.message;

    // The hook runs after both services have logged their events, because hooks are started after
    // the services.
    EXPECT_EQ(boot_events, "first:first_app;second:second_app;hook;");

    const Version* version = version_get();
    // The " (0)" after the hash is the branch number, which version_get_gitbranchnum returns as
    // "0" (see the Version test), and " (dirty)" is added only for dirty builds.
    std::string banner = std::string("T \x1b[0;32m[I][Tarvelo] \x1b[0m\r\n") +
                         "\tFirmware version:\t" + version_get_version(version) + "\r\n" +
                         "\tBuild date:\t\t" + version_get_builddate(version) + "\r\n" +
                         "\tGit Commit:\t\t" + version_get_githash(version) + " (0)" +
                         (version_get_dirty_flag(version) ? " (dirty)" : "") + "\r\n" +
                         "\tGit Branch:\t\t" + version_get_gitbranch(version) + "\r\n";
    EXPECT_EQ(
        boot_log_without_ticks(boot_capture),
        hal_init_lines + banner +
            "T \x1b[0;32m[I][Tarvelo] \x1b[0mBoot mode 1\r\n"
            "T \x1b[0;32m[I][SvcStartup] \x1b[0mStarting 2 services\r\n"
            "T \x1b[0;32m[I][SvcStartup] \x1b[0mRunning 1 startup hooks\r\n"
            "T \x1b[0;32m[I][Tarvelo] \x1b[0mStartup complete\r\n");

    // the finished hook thread was freed by the Init thread
    EXPECT_NE(boot_heap_at_second_service, 0U);
    EXPECT_EQ(boot_heap_after_hook, boot_heap_at_second_service);
}

TEST(Boot, DebugFlagShowsEachService) {
    // With the debug flag set, SvcStartup adds one [D] line per service (colour code 34), in table
    // order, right after the count line.
    SimRunResult result = boot_run(0, true);
    ASSERT_EQ(result.status, SimRunStatusReturned) << result.message;
    std::string log = boot_log_without_ticks(boot_capture);
    EXPECT_NE(log.find("T \x1b[0;32m[I][Tarvelo] \x1b[0mBoot mode 0\r\n"), std::string::npos);
    EXPECT_NE(
        log.find("T \x1b[0;32m[I][SvcStartup] \x1b[0mStarting 2 services\r\n"
                 "T \x1b[0;34m[D][SvcStartup] \x1b[0mStarting service FirstSrv\r\n"
                 "T \x1b[0;34m[D][SvcStartup] \x1b[0mStarting service SecondSrv\r\n"),
        std::string::npos)
        << log;
}

TEST(Boot, EmptyHookTableStartsNoThread) {
    RuntimeHarnessRun run = runtime_harness_capture([] {
        UBaseType_t tasks = uxTaskGetNumberOfTasks();
        // A null table with count 0 still logs its count line but must not create a task.
        svc_startup_run_hooks(nullptr, 0);
        EXPECT_EQ(uxTaskGetNumberOfTasks(), tasks);
    });
    ASSERT_EQ(run.status, SimRunStatusReturned) << run.message;
    EXPECT_EQ(boot_log_without_ticks(run.log), "T \x1b[0;32m[I][SvcStartup] \x1b[0mRunning 0 startup hooks\r\n");
}

struct BannerCase {
    const char* name;
    bool dirty;
    const char* commit_line;
};

// Test names and failure messages show the case's name.
void PrintTo(const BannerCase& c, std::ostream* os) {
    *os << c.name;
}

const BannerCase banner_cases[] = {
    {"Clean", false, "\tGit Commit:\t\t0123abcd (0)\r\n"},
    {"Dirty", true, "\tGit Commit:\t\t0123abcd (0) (dirty)\r\n"},
};

// The harness lambda captures nothing, so the current parameter reaches it through this pointer,
// set at the start of each test.
const BannerCase* banner_case = nullptr;

class Banner : public testing::TestWithParam<BannerCase> {};

TEST_P(Banner, CommitLine) {
    banner_case = &GetParam();
    RuntimeHarnessRun run = runtime_harness_capture([] {
        // Copies the build's record and overrides its fields, so the expected text stays fixed
        // whatever the build's real values are.
        Version version = *version_get();
        version.git_hash = "0123abcd";
        version.git_branch = "feature/x";
        version.build_date = "2026-01-31";
        version.version = "r7 (RAM)";
        version.build_is_dirty = banner_case->dirty;
        tarvelo_print_version("Firmware", &version);
        // A null record prints only the "No build info for" line instead of a banner.
        tarvelo_print_version("Firmware", nullptr);
    });
    ASSERT_EQ(run.status, SimRunStatusReturned) << run.message;
    EXPECT_EQ(
        boot_log_without_ticks(run.log),
        std::string("T \x1b[0;32m[I][Tarvelo] \x1b[0m\r\n"
                    "\tFirmware version:\tr7 (RAM)\r\n"
                    "\tBuild date:\t\t2026-01-31\r\n") +
            GetParam().commit_line +
            "\tGit Branch:\t\tfeature/x\r\n"
            "T \x1b[0;32m[I][Tarvelo] \x1b[0mNo build info for Firmware\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Builds,
    Banner,
    testing::ValuesIn(banner_cases),
    [](const testing::TestParamInfo<BannerCase>& info) { return std::string(info.param.name); });

TEST(Version, NullRecordGivesTheBuildsOwnValues) {
    const Version* version = version_get();
    EXPECT_EQ(version->magic, 0xBE40);
    EXPECT_EQ(version->major, 1);
    EXPECT_EQ(version->minor, 1);
    // A null record falls back to the build's own record, so the accessor returns the same hash
    // string.
    EXPECT_STREQ(version_get_githash(nullptr), version->git_hash);
    EXPECT_EQ(strlen(version->git_hash), 8U);
    EXPECT_TRUE(std::regex_match(version->build_date, std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}")));
    EXPECT_TRUE(std::regex_match(version->version, std::regex("r[0-9]+ \\(RAM\\)")));
    EXPECT_EQ(version_get_target(nullptr), 21);
    EXPECT_STREQ(version_get_firmware_origin(nullptr), "Official");
    EXPECT_STREQ(version_get_gitbranchnum(version), "0");
    EXPECT_STREQ(version_get_gitbranchnum(nullptr), "0");
}

} // namespace
