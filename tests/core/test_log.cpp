// The log: line format per level, threshold, handlers, raw output, interrupts.

#include "runtime_harness.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

// Every line below is printed at tick 1234 by the Test thread.
void log_wait_tick_1234(void) {
    // Delays by the difference so the tick reads 1234 on return, e.g. from tick 0 it waits 1234
    // ticks; the expected lines carry that tick as their prefix, so it must be called before tick
    // 1234.
    kivo_delay_tick(1234 - kivo_get_tick());
}

struct LineCase {
    KivoLogLevel level;
    // An empty string means the level is filtered at the default Info threshold and adds nothing
    // to the concatenated expectation.
    const char* line; // expected output, empty when the line is filtered
};

// Default and None print the blank "[ ]" marker with the reset colour, while Debug and Trace sit
// below Info and print nothing.
const LineCase line_cases[] = {
    {KivoLogLevelDefault, "1234 \x1b[0m[ ][Tag] \x1b[0mv=7 s=ok\r\n"},
    {KivoLogLevelNone, "1234 \x1b[0m[ ][Tag] \x1b[0mv=7 s=ok\r\n"},
    {KivoLogLevelError, "1234 \x1b[0;31m[E][Tag] \x1b[0mv=7 s=ok\r\n"},
    {KivoLogLevelWarn, "1234 \x1b[0;33m[W][Tag] \x1b[0mv=7 s=ok\r\n"},
    {KivoLogLevelInfo, "1234 \x1b[0;32m[I][Tag] \x1b[0mv=7 s=ok\r\n"},
    {KivoLogLevelDebug, ""},
    {KivoLogLevelTrace, ""},
};

TEST(Log, LineFormatOfEachLevelAtInfo) {
    RuntimeHarnessRun run = runtime_harness_capture([] {
        log_wait_tick_1234();
        for(const LineCase& c : line_cases) {
            // Every level is printed in table order, so the expected log is the cases' lines
            // joined in the same order.
            kivo_log_print_format(c.level, "Tag", "v=%d s=%s", 7, "ok");
        }
    });
    // ASSERT stops the test here, so a run that crashed or timed out never compares its partial
    // log.
    ASSERT_EQ(run.status, SimRunStatusReturned) << run.message;

    std::string expected;
    for(const LineCase& c : line_cases) {
        expected += c.line;
    }
    EXPECT_EQ(run.log, expected);
}

TEST(Log, LevelsAndThreshold) {
    RuntimeHarnessRun run = runtime_harness_capture([] {
        // The starting level is Info, and setting Default keeps Info rather than storing a
        // distinct level.
        EXPECT_EQ(kivo_log_get_level(), KivoLogLevelInfo);
        kivo_log_set_level(KivoLogLevelDefault);
        EXPECT_EQ(kivo_log_get_level(), KivoLogLevelInfo);

        log_wait_tick_1234();
        // At Debug the Debug line passes and Trace is dropped; at Error the Warn line is dropped,
        // so only two lines remain.
        kivo_log_set_level(KivoLogLevelDebug);
        KIVO_LOG_D("Dbg", "shown");
        KIVO_LOG_T("Dbg", "hidden");
        kivo_log_set_level(KivoLogLevelError);
        KIVO_LOG_W("Dbg", "hidden");
        KIVO_LOG_E("Dbg", "shown");
    });
    ASSERT_EQ(run.status, SimRunStatusReturned) << run.message;
    EXPECT_EQ(
        run.log,
        "1234 \x1b[0;34m[D][Dbg] \x1b[0mshown\r\n"
        "1234 \x1b[0;31m[E][Dbg] \x1b[0mshown\r\n");
}

TEST(Log, NvmDebugFlagSetsDebugLevel) {
    RuntimeHarnessOptions options;
    options.nvm_debug = true;
    // With the stored debug flag set, the level starts at Debug instead of Info.
    RuntimeHarnessRun run = runtime_harness_capture([] { EXPECT_EQ(kivo_log_get_level(), KivoLogLevelDebug); }, options);
    EXPECT_EQ(run.status, SimRunStatusReturned) << run.message;
}

// A global, because the handler is a plain function pointer with no capture; it is cleared before
// each run.
std::string log_handler_output;

// Each call appends the chunk and then its context marker, so the recorded text shows which
// handler saw which chunk in what order.
void log_handler_record(const uint8_t* data, size_t size, void* context) {
    log_handler_output.append(reinterpret_cast<const char*>(data), size);
    log_handler_output += static_cast<const char*>(context);
}

TEST(Log, HandlersAreAddedOnceAndRemoved) {
    log_handler_output.clear();
    RuntimeHarnessRun run = runtime_harness_capture([] {
        static char first[] = "|1";
        static char second[] = "|2";
        KivoLogHandler a = {log_handler_record, first};
        KivoLogHandler b = {log_handler_record, second};

        EXPECT_TRUE(kivo_log_add_handler(a));
        // Adding an identical handler again returns false and adds no second entry.
        EXPECT_FALSE(kivo_log_add_handler(a));
        EXPECT_TRUE(kivo_log_add_handler(b));
        kivo_log_puts("x");
        EXPECT_TRUE(kivo_log_remove_handler(b));
        // Removing a handler that is no longer registered returns false.
        EXPECT_FALSE(kivo_log_remove_handler(b));
        kivo_log_puts("y");
        EXPECT_TRUE(kivo_log_remove_handler(a));
        kivo_log_puts("z");
    });
    ASSERT_EQ(run.status, SimRunStatusReturned) << run.message;
    // the newest handler is called first; the duplicate never
    EXPECT_EQ(log_handler_output, "x|2x|1y|1");
    // Handlers receive output in addition to the log, which still gets all three chunks.
    EXPECT_EQ(run.log, "xyz");
}

struct NumberCase {
    uint32_t value;
    const char* decimal;
    const char* hex;
};

// Decimal and hex are unpadded and the hex has no prefix and is lowercase, e.g. 0xDEADBEEF prints
// 3735928559 and deadbeef.
const NumberCase number_cases[] = {
    {0, "0", "0"},
    {9, "9", "9"},
    {10, "10", "a"},
    {0xDEADBEEF, "3735928559", "deadbeef"},
    {0xFFFFFFFF, "4294967295", "ffffffff"},
};

// Raw output has no tick, level tag or line ending, so the log is exactly the chunks run together.
TEST(Log, RawNumbers) {
    RuntimeHarnessRun run = runtime_harness_capture([] {
        for(const NumberCase& c : number_cases) {
            kivo_log_putu32(c.value);
            kivo_log_puts(" ");
            kivo_log_puthex32(c.value);
            kivo_log_puts(";");
        }
    });
    ASSERT_EQ(run.status, SimRunStatusReturned) << run.message;

    std::string expected;
    for(const NumberCase& c : number_cases) {
        expected += std::string(c.decimal) + " " + c.hex + ";";
    }
    EXPECT_EQ(run.log, expected);
}

TEST(Log, InterruptHandlersWriteRawOutputButNoLines) {
    RuntimeHarnessRun run = runtime_harness_capture([] {
        runtime_harness_in_isr([] {
            // From an interrupt a formatted line is dropped even at Error, while the raw text
            // passes through.
            kivo_log_print_format(KivoLogLevelError, "Isr", "never");
            kivo_log_puts("raw from isr");
        });
    });
    ASSERT_EQ(run.status, SimRunStatusReturned) << run.message;
    EXPECT_EQ(run.log, "raw from isr");
}

struct LogFatalCase {
    const char* name;
    void (*body)(void);
};

// Test names and failure messages show the case's name.
void PrintTo(const LogFatalCase& c, std::ostream* os) {
    *os << c.name;
}

const LogFatalCase log_fatal_cases[] = {
    {"LevelAboveTrace", [] { kivo_log_set_level((KivoLogLevel)7); }},
    {"NullText", [] { kivo_log_puts(nullptr); }},
    {"NullHandler", [] { kivo_log_add_handler({nullptr, nullptr}); }},
};

class LogFatal : public testing::TestWithParam<LogFatalCase> {};

TEST_P(LogFatal, IsACheckFailure) {
    // Runs the body in a child process; the check failure must produce a crash report from the
    // Test thread and a restart exit.
    EXPECT_EXIT(
        runtime_harness_run_and_exit(GetParam().body),
        testing::ExitedWithCode(RuntimeHarnessExitRestarted),
        "\\[CRASH\\]\\[Test\\] kivo_check failed");
}

INSTANTIATE_TEST_SUITE_P(
    Misuse,
    LogFatal,
    testing::ValuesIn(log_fatal_cases),
    [](const testing::TestParamInfo<LogFatalCase>& info) { return std::string(info.param.name); });

} // namespace
