// Threads: state machine and where its callbacks run, appid inheritance,
// join/free/stack checks, flags, delays, standard output.

#include "runtime_harness.h"

#include <kivo_hal_cortex.h>
#include <kivo_hal_memory.h>

#include <gmock/gmock.h>

#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

namespace {

// --- state machine -------------------------------------------------------

std::vector<std::string> thread_events;

// State callback that appends "<thread name> <state> in <current thread name>" to thread_events,
// using "?" when no current thread is reported. The names table is indexed directly by the state
// value, so its four entries must follow KivoThreadState's values in order.
void thread_record_state(KivoThread* thread, KivoThreadState state, void* context) {
    (void)context;
    static const char* const names[] = {"Stopped", "Stopping", "Starting", "Running"};
    KivoThread* current = kivo_thread_get_current();
    thread_events.push_back(
        std::string(kivo_thread_get_name(thread)) + " " + names[state] + " in " +
        (current ? kivo_thread_get_name(current) : "?"));
}

// The expected list shows which thread reports each transition. Starting is reported in the test
// body that calls start, Running and Stopping in the worker itself, and Stopped in Init. Joining
// before the first start returns true and reports nothing, so only two rounds of four events
// appear.
TEST(Thread, StatesAndTheThreadsTheyAreReportedIn) {
    thread_events.clear();
    RuntimeHarnessRun run = runtime_harness_capture([] {
        // The body's 42 comes back through kivo_thread_get_return_code once the thread has been
        // joined.
        KivoThread* worker = kivo_thread_alloc_ex("Worker", 1024, [](void*) { return 42; }, nullptr);
        // Set before the early join, so any transition that join caused would also be recorded.
        kivo_thread_set_state_callback(worker, thread_record_state);
        // a thread that never started is stopped already
        EXPECT_TRUE(kivo_thread_join(worker));

        kivo_thread_start(worker);
        EXPECT_TRUE(kivo_thread_join(worker));
        EXPECT_EQ(kivo_thread_get_return_code(worker), 42);

        // and it can run again
        kivo_thread_start(worker);
        // The second start runs the same thread object again and must report the same four
        // transitions. It is joined before kivo_thread_free.
        kivo_thread_join(worker);
        kivo_thread_free(worker);
    });
    // ASSERT rather than EXPECT: a crashed run would leave thread_events incomplete, so the
    // comparison below is skipped.
    ASSERT_EQ(run.status, SimRunStatusReturned) << run.message;
    const std::vector<std::string> once = {
        "Worker Starting in Test",
        "Worker Running in Worker",
        "Worker Stopping in Worker",
        "Worker Stopped in Init",
    };
    // Two copies of the four events, one per start, give eight entries in all.
    std::vector<std::string> expected = once;
    expected.insert(expected.end(), once.begin(), once.end());
    EXPECT_EQ(thread_events, expected);
}

// --- application identifiers ----------------------------------------------

std::string thread_appid_seen;

// Body of the Parent thread. It stores its own appid, then starts, joins and frees a Child whose
// body appends "/" and the child's appid. thread_appid_seen therefore ends as "<parent
// appid>/<child appid>", e.g. "storage/storage" when the child inherits.
int32_t thread_record_child_appid(void* context) {
    (void)context;
    thread_appid_seen = kivo_thread_get_appid(kivo_thread_get_current_id());
    KivoThread* child = kivo_thread_alloc_ex("Child", 1024, [](void*) {
        thread_appid_seen += "/";
        thread_appid_seen += kivo_thread_get_appid(kivo_thread_get_current_id());
        return 0;
    }, nullptr);
    kivo_thread_start(child);
    kivo_thread_join(child);
    kivo_thread_free(child);
    return 0;
}

// Appid seen in the timer callback's context, written by thread_timer_makes_thread.
std::string thread_timer_appid;

// One-shot timer callback. It allocates a bare thread from the timer context and hands it back
// through the KivoThread** context, so the test can see which appid a thread created there gets.
void thread_timer_makes_thread(void* context) {
    KivoThread** made = static_cast<KivoThread**>(context);
    *made = kivo_thread_alloc();
    thread_timer_appid = kivo_thread_get_appid(kivo_thread_get_current_id());
}

TEST(Thread, AppidIsInheritedFromTheCreator) {
    thread_appid_seen.clear();
    RuntimeHarnessRun run = runtime_harness_capture([] {
        // made in main before the scheduler
        EXPECT_STREQ(kivo_thread_get_appid(kivo_thread_get_id(runtime_harness_init_thread())), "driver");

        // The appid is set after allocation but before start, so the Parent runs as "storage" and
        // passes that on to the Child it creates.
        KivoThread* parent = kivo_thread_alloc_ex("Parent", 1024, thread_record_child_appid, nullptr);
        kivo_thread_set_appid(parent, "storage");
        kivo_thread_start(parent);
        kivo_thread_join(parent);
        kivo_thread_free(parent);
        // The child's half matching the parent's shows that the appid was taken from the creator.
        EXPECT_EQ(thread_appid_seen, "storage/storage");

        // the timer service is a kernel task, not a thread of ours
        static KivoThread* made = nullptr;
        // The address of made is the timer context. The timer fires after one tick, well inside
        // the 5 ms delay below, so made is set by the time it is checked.
        KivoTimer* timer = kivo_timer_alloc(thread_timer_makes_thread, KivoTimerTypeOnce, &made);
        kivo_timer_start(timer, 1);
        kivo_delay_ms(5);
        // ASSERT_NE returns from the body lambda, so a timer that never fired does not lead to
        // using a null thread below.
        ASSERT_NE(made, nullptr);
        // kivo_thread_alloc gives a thread with neither callback nor stack size. Both are set here
        // because starting without either is a check failure (see StartWithoutCallback and
        // StartWithoutStack).
        kivo_thread_set_callback(made, [](void*) {
            thread_appid_seen = kivo_thread_get_appid(kivo_thread_get_current_id());
            return 0;
        });
        kivo_thread_set_stack_size(made, 1024);
        kivo_thread_start(made);
        kivo_thread_join(made);
        // A thread created in the timer context runs with "unknown", not with the timer context's
        // appid.
        EXPECT_EQ(thread_appid_seen, "unknown");
        // and has no appid of its own
        EXPECT_EQ(thread_timer_appid, "system");

        // A null thread id also reads as "system".
        EXPECT_STREQ(kivo_thread_get_appid(nullptr), "system");
    });
    EXPECT_EQ(run.status, SimRunStatusReturned) << run.message;
}

// --- flags -----------------------------------------------------------------

struct FlagsCase {
    // Shown as the test name suffix and in failure messages.
    const char* name;
    uint32_t preset; // bits set before waiting
    // Bits passed to kivo_thread_flags_wait.
    uint32_t flags;
    // KivoFlagWaitAll or KivoFlagWaitAny, optionally with KivoFlagNoClear.
    uint32_t options;
    // In ticks; 0 makes the wait return at once.
    uint32_t timeout;
    uint32_t result; // of the wait
    uint32_t left; // bits still set afterwards
};

// Test names and failure messages show the case's name.
void PrintTo(const FlagsCase& c, std::ostream* os) {
    *os << c.name;
}

// Worked example, "AllPresent": bits 0x7 are set and the wait is for all of 0x3. It returns the
// bits that were set, 0x7, and clears only the awaited 0x3, leaving 0x4. "AnyNoClear" returns 0x2
// and leaves it set. "AnyNoneTimeout" waits 10 ticks and leaves the unrelated 0x4 in place. A zero
// timeout with nothing to take gives KivoFlagErrorResource rather than a timeout error, and bit 31
// in the mask is a parameter error.
const FlagsCase flags_cases[] = {
    {"AllMissingOne", 0x1, 0x3, KivoFlagWaitAll, 0, KivoFlagErrorResource, 0x0},
    {"AllPresent", 0x7, 0x3, KivoFlagWaitAll, 0, 0x7, 0x4},
    {"AnyPresent", 0x2, 0x3, KivoFlagWaitAny, 0, 0x2, 0x0},
    {"AnyNoClear", 0x2, 0x3, KivoFlagWaitAny | KivoFlagNoClear, 0, 0x2, 0x2},
    {"AnyNoneZeroTimeout", 0x0, 0x3, KivoFlagWaitAny, 0, KivoFlagErrorResource, 0x0},
    {"AnyNoneTimeout", 0x4, 0x3, KivoFlagWaitAny, 10, KivoFlagErrorTimeout, 0x4},
    {"Bit31", 0x0, 0x80000000, KivoFlagWaitAny, 0, KivoFlagErrorParameter, 0x0},
};

// The body lambda captures nothing, so the current case reaches it through this pointer.
// GetParam's reference stays valid for the whole test.
const FlagsCase* flags_case = nullptr;

class ThreadFlags : public testing::TestWithParam<FlagsCase> {};

TEST_P(ThreadFlags, WaitResultAndWhatIsLeft) {
    flags_case = &GetParam();
    RuntimeHarnessRun run = runtime_harness_capture([] {
        const FlagsCase& c = *flags_case;
        KivoThreadId self = kivo_thread_get_current_id();
        // A zero preset is skipped: setting 0 only reads the bits back.
        if(c.preset) {
            // Returning exactly the preset requires the body's flags to be clear at the start of
            // each run.
            EXPECT_EQ(kivo_thread_flags_set(self, c.preset), c.preset);
        }
        // Tick taken before the wait, so a timed-out wait can be checked to last exactly its
        // timeout in virtual ticks, e.g. 10 for AnyNoneTimeout.
        uint32_t start = kivo_get_tick();
        EXPECT_EQ(kivo_thread_flags_wait(c.flags, c.options, c.timeout), c.result);
        if(c.result == KivoFlagErrorTimeout) {
            EXPECT_EQ(kivo_get_tick() - start, c.timeout);
        }
        // setting nothing reads the bits back
        EXPECT_EQ(kivo_thread_flags_set(self, 0), c.left);
    });
    EXPECT_EQ(run.status, SimRunStatusReturned) << run.message;
}

// The name generator turns each case into a test such as
// Cases/ThreadFlags.WaitResultAndWhatIsLeft/AllPresent. Case names must stay unique and
// alphanumeric for GoogleTest to accept them.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    ThreadFlags,
    testing::ValuesIn(flags_cases),
    [](const testing::TestParamInfo<FlagsCase>& info) { return std::string(info.param.name); });

TEST(Thread, FlagsSetRejectsBit31AndNull) {
    RuntimeHarnessRun run = runtime_harness_capture([] {
        KivoThreadId self = kivo_thread_get_current_id();
        // Bit 31 fails the whole call: bit 0 in the same mask is not set either, which the final
        // read of 0 confirms.
        EXPECT_EQ(kivo_thread_flags_set(self, 0x80000001), (uint32_t)KivoFlagErrorParameter);
        // A null thread id is rejected the same way.
        EXPECT_EQ(kivo_thread_flags_set(nullptr, 0x1), (uint32_t)KivoFlagErrorParameter);
        EXPECT_EQ(kivo_thread_flags_set(self, 0), 0U);
    });
    EXPECT_EQ(run.status, SimRunStatusReturned) << run.message;
}

// A one-shot timer sets the flag from interrupt context 7 ticks in. The body, waiting forever,
// must wake exactly then.
TEST(Thread, FlagsFromAnInterruptWakeTheWaiter) {
    RuntimeHarnessRun run = runtime_harness_capture([] {
        // Static so the captureless lambdas below can reach the waiter's id.
        static KivoThreadId waiter;
        waiter = kivo_thread_get_current_id();
        KivoTimer* timer = kivo_timer_alloc(
            [](void*) { runtime_harness_in_isr([] { kivo_thread_flags_set(waiter, 0x10); }); },
            KivoTimerTypeOnce,
            nullptr);
        kivo_timer_start(timer, 7);
        uint32_t start = kivo_get_tick();
        EXPECT_EQ(kivo_thread_flags_wait(0x10, KivoFlagWaitAny, KivoWaitForever), 0x10U);
        // Elapsed ticks equal the timer's delay: the set made in interrupt context woke the waiter
        // without further delay.
        EXPECT_EQ(kivo_get_tick() - start, 7U);
        runtime_harness_in_isr([] {
            // Waiting in interrupt context returns KivoFlagErrorISR instead of blocking or failing
            // a check. A delay from an interrupt, by contrast, is one of the misuse cases.
            EXPECT_EQ(kivo_thread_flags_wait(0x1, KivoFlagWaitAny, 0), (uint32_t)KivoFlagErrorISR);
        });
    });
    EXPECT_EQ(run.status, SimRunStatusReturned) << run.message;
}

// --- delays ----------------------------------------------------------------

TEST(Thread, DelaysInTicks) {
    RuntimeHarnessRun run = runtime_harness_capture([] {
        struct {
            uint32_t ms;
            uint32_t ticks;
        } const cases[] = {{5, 6}, {1, 2}, {0, 0}};
        for(const auto& c : cases) {
            uint32_t start = kivo_get_tick();
            kivo_delay_ms(c.ms);
            EXPECT_EQ(kivo_get_tick() - start, c.ticks) << c.ms << " ms";
        }
        uint32_t start = kivo_get_tick();
        // A delay in ticks takes exactly the number of ticks given.
        kivo_delay_tick(3);
        EXPECT_EQ(kivo_get_tick() - start, 3U);
    });
    EXPECT_EQ(run.status, SimRunStatusReturned) << run.message;
}

TEST(Thread, DelayZeroYieldsToAnEqualPriorityThread) {
    RuntimeHarnessRun run = runtime_harness_capture([] {
        static bool ran;
        ran = false;
        // Given no priority, like the test body, so it runs only when the body gives up the
        // processor.
        KivoThread* other = kivo_thread_alloc_ex("Other", 1024, [](void*) {
            ran = true;
            return 0;
        }, nullptr);
        kivo_thread_start(other);
        // Starting alone does not switch to the new thread.
        EXPECT_FALSE(ran);
        // A zero delay takes no ticks (see DelaysInTicks) but still lets the Other thread run
        // first.
        kivo_delay_ms(0);
        EXPECT_TRUE(ran);
        kivo_thread_join(other);
        kivo_thread_free(other);
    });
    EXPECT_EQ(run.status, SimRunStatusReturned) << run.message;
}

TEST(Thread, DelayUsSpinsOnTheCycleCounter) {
    RuntimeHarnessRun run = runtime_harness_capture([] {
        uint32_t start = kivo_hal_cpu_get_cycle_count();
        kivo_delay_us(250);
        // Unsigned subtraction gives the right count even if the 32-bit counter wrapped.
        uint32_t cycles = kivo_hal_cpu_get_cycle_count() - start;
        // At 160 cycles per microsecond, 250 us means at least 40000 cycles and fewer than 40160,
        // so the spin may overrun by less than one microsecond's worth.
        EXPECT_GE(cycles, 250U * 160U);
        EXPECT_LT(cycles, 251U * 160U);
    });
    EXPECT_EQ(run.status, SimRunStatusReturned) << run.message;
}

// --- standard output -------------------------------------------------------

std::string thread_stdout;

TEST(Thread, StandardOutputIsFlushedWhenTheBodyReturns) {
    thread_stdout.clear();
    RuntimeHarnessRun run = runtime_harness_capture([] {
        // No stdout callback is set in this thread, so its write goes to the run's log, which the
        // final check reads back.
        KivoThread* to_log = kivo_thread_alloc_ex("ToLog", 1024, [](void*) {
            // 10 is the length of "to the log"; the size bounds what is written.
            kivo_thread_stdout_write("to the log", 10);
            return 0;
        }, nullptr);
        KivoThread* to_callback = kivo_thread_alloc_ex("ToCallback", 1024, [](void*) {
            // Set from inside the thread body, before the thread writes anything.
            kivo_thread_set_stdout_callback(
                [](const char* data, size_t size, void*) { thread_stdout.append(data, size); },
                nullptr);
            kivo_thread_stdout_write("to me", 5);
            // The output is held back: the callback has not been called while the body is still
            // running.
            EXPECT_EQ(thread_stdout, "");
            return 0;
        }, nullptr);
        kivo_thread_start(to_log);
        kivo_thread_start(to_callback);
        kivo_thread_join(to_log);
        kivo_thread_join(to_callback);
    });
    ASSERT_EQ(run.status, SimRunStatusReturned) << run.message;
    // Only after the body returned did the held text reach the callback.
    EXPECT_EQ(thread_stdout, "to me");
    EXPECT_EQ(run.log, "to the log");
}

// A thread that ends reports what it left on the heap when the board tracks
// heap use: at Error level when it leaked, at Info level when it did not.
TEST(Thread, EndReportsTheHeapBalanceWhenTracked) {
    // The heap tracking mode for the run, and whether balance lines are expected in its log.
    struct Case {
        KivoHalMemoryHeapTrackMode mode;
        bool reported;
    };
    static const Case cases[] = {
        {KivoHalMemoryHeapTrackModeNone, false},
        {KivoHalMemoryHeapTrackModeAll, true},
    };
    for(const Case& c : cases) {
        // Tags failures with the mode, since both modes run the same body in one test.
        SCOPED_TRACE(c.mode);
        RuntimeHarnessOptions options;
        options.heap_track_mode = c.mode;
        // The body is the same captureless lambda for both modes; only the options differ.
        RuntimeHarnessRun run = runtime_harness_capture(
            [] {
                KivoThread* leaky = kivo_thread_alloc_ex("Leaky", 1024, [](void*) {
                    // The string is never freed, so Leaky ends with a nonzero balance.
                    kivo_string_alloc_set_str("left behind");
                    return 0;
                }, nullptr);
                KivoThread* tidy = kivo_thread_alloc_ex("Tidy", 1024, [](void*) {
                    // Freed in the same body, so Tidy ends with a balance of 0.
                    kivo_string_free(kivo_string_alloc_set_str("given back"));
                    return 0;
                }, nullptr);
                // Each thread is started, joined and freed before the next one starts.
                for(KivoThread* thread : {leaky, tidy}) {
                    kivo_thread_start(thread);
                    kivo_thread_join(thread);
                    kivo_thread_free(thread);
                }
            },
            options);
        ASSERT_EQ(run.status, SimRunStatusReturned) << run.message;
        if(c.reported) {
            // Leaky's line is at Error level ([E]) with any positive balance. The \x1b[0m is the
            // terminal colour reset that precedes the message.
            EXPECT_THAT(run.log, testing::ContainsRegex("\\[E\\]\\[KivoThread\\] \x1b\\[0mLeaky allocation balance: [1-9][0-9]*\r\n"));
            EXPECT_THAT(run.log, testing::HasSubstr("[I][KivoThread] \x1b[0mTidy allocation balance: 0\r\n"));
        } else {
            // With tracking off, no balance line appears at all.
            EXPECT_THAT(run.log, testing::Not(testing::HasSubstr("allocation balance")));
        }
    }
}

// --- misuse ----------------------------------------------------------------

struct ThreadFatalCase {
    const char* name;
    void (*body)(void);
};

// Test names and failure messages show the case's name.
void PrintTo(const ThreadFatalCase& c, std::ostream* os) {
    *os << c.name;
}

// Starts a thread that sleeps for 1000 ms, so it is still running when a case misuses it right
// after.
KivoThread* thread_sleeper(void) {
    KivoThread* thread = kivo_thread_alloc_ex("Sleeper", 1024, [](void*) {
        kivo_delay_ms(1000);
        return 0;
    }, nullptr);
    kivo_thread_start(thread);
    return thread;
}

// Each body makes one forbidden call that must fail a kivo_check. 4098 is even but not a multiple
// of four, and priority 32 is one above 31. The interrupt case fails in ISR context.
const ThreadFatalCase thread_fatal_cases[] = {
    {"JoinSelf", [] { kivo_thread_join(kivo_thread_get_current()); }},
    {"JoinService",
     [] { kivo_thread_join(kivo_thread_alloc_service("Svc", 1024, [](void*) { return 0; }, nullptr)); }},
    {"FreeService",
     [] { kivo_thread_free(kivo_thread_alloc_service("Svc", 1024, [](void*) { return 0; }, nullptr)); }},
    {"FreeRunning", [] { kivo_thread_free(thread_sleeper()); }},
    {"StackSizeOfStarted", [] { kivo_thread_set_stack_size(thread_sleeper(), 2048); }},
    {"StackSizeOfService",
     [] {
         kivo_thread_set_stack_size(
             kivo_thread_alloc_service("Svc", 1024, [](void*) { return 0; }, nullptr), 2048);
     }},
    {"StackSizeZero", [] { kivo_thread_set_stack_size(kivo_thread_alloc(), 0); }},
    {"StackSizeTooLarge", [] { kivo_thread_set_stack_size(kivo_thread_alloc(), 262144); }},
    {"StackSizeNotWords", [] { kivo_thread_set_stack_size(kivo_thread_alloc(), 4098); }},
    {"StartWithoutCallback",
     [] {
         // A bare thread given a stack but no callback.
         KivoThread* thread = kivo_thread_alloc();
         kivo_thread_set_stack_size(thread, 1024);
         kivo_thread_start(thread);
     }},
    {"StartWithoutStack",
     [] {
         // A bare thread given a callback but no stack size.
         KivoThread* thread = kivo_thread_alloc();
         kivo_thread_set_callback(thread, [](void*) { return 0; });
         kivo_thread_start(thread);
     }},
    {"PriorityAbove31", [] { kivo_thread_set_priority(kivo_thread_alloc(), (KivoThreadPriority)32); }},
    {"ReturnCodeOfRunning", [] { kivo_thread_get_return_code(thread_sleeper()); }},
    {"DelayInInterrupt", [] { runtime_harness_in_isr([] { kivo_delay_tick(1); }); }},
};

class ThreadFatal : public testing::TestWithParam<ThreadFatalCase> {};

// EXPECT_EXIT runs the body in a child process. It must end with RuntimeHarnessExitRestarted and
// print a check failure tagged with the context it ran in: "Test" for the thread cases, "ISR 16"
// for the delay in an interrupt.
TEST_P(ThreadFatal, IsACheckFailure) {
    EXPECT_EXIT(
        runtime_harness_run_and_exit(GetParam().body),
        testing::ExitedWithCode(RuntimeHarnessExitRestarted),
        "\\[CRASH\\]\\[(Test|ISR 16)\\] kivo_check failed");
}

INSTANTIATE_TEST_SUITE_P(
    Misuse,
    ThreadFatal,
    testing::ValuesIn(thread_fatal_cases),
    [](const testing::TestParamInfo<ThreadFatalCase>& info) { return std::string(info.param.name); });

TEST(Thread, LargestStackIsAccepted) {
    RuntimeHarnessRun run = runtime_harness_capture([] {
        KivoThread* thread = kivo_thread_alloc();
        // The maximum itself is accepted, and a thread holding it can be freed without being
        // started.
        kivo_thread_set_stack_size(thread, KIVO_THREAD_STACK_SIZE_MAX);
        kivo_thread_free(thread);
    });
    EXPECT_EQ(run.status, SimRunStatusReturned) << run.message;
}

} // namespace
