// Fatal errors: message texts, the crash report's layout in a thread, an
// interrupt and main, and the board's choice between halt and restart.

#include "runtime_harness.h"

#include <standins.h>

#include <gtest/gtest.h>

#include <ostream>

namespace {

// The report after the context and message: 12 registers and lr in hex.
#define REPORT_REGISTERS "(\r\n\tr[0-9]+ : [0-9a-f]+){12}\r\n\tlr : [0-9a-f]+"
#define REPORT_HEAP \
    "\r\n\t     heap total: [0-9]+\r\n\t      heap free: [0-9]+\r\n\t heap watermark: [0-9]+\r\n\n"
#define REPORT_RESTART "\r\nRebooting system.\r\n\x1b\\[0m\r\n"
#define REPORT_HALT "\r\nSystem halted. Connect debugger for more info\r\n\x1b\\[0m\r\n"

struct CrashCase {
    const char* name;
    void (*body)(void);
    const char* report; // regular expression over the log and the run's end
};

// Test names and failure messages show the case's name.
void PrintTo(const CrashCase& c, std::ostream* os) {
    *os << c.name;
}

const CrashCase crash_cases[] = {
    {"CrashWithoutMessage",
     [] { kivo_crash(); },
     "\r\n\x1b\\[0;31m\\[CRASH\\]\\[Test\\] Fatal Error" REPORT_REGISTERS
     "\r\n\tstack watermark: [0-9]+" REPORT_HEAP REPORT_RESTART},
    {"CrashWithMessage", [] { kivo_crash("Boom"); }, "\\[CRASH\\]\\[Test\\] Boom\r\n\tr0 : "},
    {"FailedCheck", [] { kivo_check(kivo_get_tick() == 99); }, "\\[Test\\] kivo_check failed\r\n"},
    {"FailedCheckWithMessage",
     [] { kivo_check(kivo_get_tick() == 99, "Tick is not 99"); },
     "\\[Test\\] Tick is not 99\r\n"},
    {"FailedAssert", [] { kivo_assert(kivo_get_tick() == 99); }, "\\[Test\\] kivo_assert failed\r\n"},
    {"FailedAssertWithMessage",
     [] { kivo_assert(kivo_get_tick() == 99, "Tick again"); },
     "\\[Test\\] Tick again\r\n"},
    {"Abort", [] { __kivo_abort(); }, "\\[Test\\] AbortHandler\r\n"},
    {"LibraryAssertion",
     [] { __kivo_assert_fail("a == b", "file.c", 10, "function"); },
     "\\[Test\\] a == b\r\n"},
    // in an interrupt: the line's number, no stack watermark
    {"InInterrupt",
     [] { runtime_harness_in_isr([] { kivo_crash(); }); },
     "\\[CRASH\\]\\[ISR 16\\] Fatal Error" REPORT_REGISTERS REPORT_HEAP REPORT_RESTART},
    {"ServiceReturns",
     [] {
         KivoThread* thread = kivo_thread_alloc_service("Svc", 1024, [](void*) { return 0; }, nullptr);
         kivo_thread_start(thread);
         kivo_delay_ms(10);
     },
     "\\[CRASH\\]\\[Svc\\] Service threads MUST NOT return\r\n"},
};

class Crash : public testing::TestWithParam<CrashCase> {};

TEST_P(Crash, ReportsAndRestarts) {
    std::string expected = std::string(GetParam().report) +
                           ".*run ended: restarted\nfault data names \"Check serial logs\"\n";
    EXPECT_EXIT(
        runtime_harness_run_and_exit(GetParam().body), testing::ExitedWithCode(RuntimeHarnessExitRestarted), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Messages,
    Crash,
    testing::ValuesIn(crash_cases),
    [](const testing::TestParamInfo<CrashCase>& info) { return std::string(info.param.name); });

TEST(CrashDeathTest, InMainBeforeTheScheduler) {
    RuntimeHarnessOptions options;
    options.before_scheduler = [] {
        standin_debug_uart_attach();
        kivo_crash("Early");
    };
    EXPECT_EXIT(
        runtime_harness_run_and_exit([] {}, options),
        testing::ExitedWithCode(RuntimeHarnessExitRestarted),
        "\\[CRASH\\]\\[main\\] Early" REPORT_REGISTERS REPORT_HEAP REPORT_RESTART);
}

// Before the scheduler runs, the report names the current kernel task once
// one exists (the first task created becomes it), and "main" only before that.
TEST(CrashDeathTest, BeforeTheSchedulerNamesTheCurrentTask) {
    RuntimeHarnessOptions options;
    options.before_scheduler = [] {
        standin_debug_uart_attach();
        KivoThread* thread = kivo_thread_alloc_ex("Early", 1024, [](void*) { return 0; }, nullptr);
        kivo_thread_start(thread);
        kivo_crash("Early");
    };
    EXPECT_EXIT(
        runtime_harness_run_and_exit([] {}, options),
        testing::ExitedWithCode(RuntimeHarnessExitRestarted),
        "\\[CRASH\\]\\[Early\\] Early" REPORT_REGISTERS);
}

TEST(CrashDeathTest, NvmDebugFlagHalts) {
    RuntimeHarnessOptions options;
    options.nvm_debug = true;
    EXPECT_EXIT(
        runtime_harness_run_and_exit([] { kivo_crash("Stop"); }, options),
        testing::ExitedWithCode(RuntimeHarnessExitHalted),
        "\\[Test\\] Stop" REPORT_REGISTERS ".*" REPORT_HALT "\nrun ended: halted\n$");
}

TEST(CrashDeathTest, DebuggerHalts) {
    RuntimeHarnessOptions options;
    options.debugger = true;
    EXPECT_EXIT(
        runtime_harness_run_and_exit([] { kivo_crash("Stop"); }, options),
        testing::ExitedWithCode(RuntimeHarnessExitHalted),
        "\\[Test\\] Stop" REPORT_REGISTERS ".*" REPORT_HALT "\nrun ended: halted\n$");
}

// The lr slot holds the return address into the code that failed, and the
// callee-saved slots (rbx, rbp, r12..r15) hold that code's values.
uintptr_t check_register_r13_value;

__attribute__((noinline)) void check_fail_with_known_register(void) {
    uintptr_t value = 0x5AFE0000C0DEULL;
    check_register_r13_value = value;
    asm volatile("movq %0, %%r13" ::"r"(value) : "r13");
    // r13 is callee-saved: nothing between here and the capture touches it
    __kivo_crash_implementation(KIVO_CHECK_TOKEN_CHECK);
}

TEST(CrashDeathTest, RegistersOfTheFailingCode) {
    EXPECT_EXIT(
        runtime_harness_run_and_exit(check_fail_with_known_register),
        testing::ExitedWithCode(RuntimeHarnessExitRestarted),
        "\r\n\tr9 : 5afe0000c0de\r\n");
}

} // namespace
