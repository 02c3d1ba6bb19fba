// Mutexes, semaphores, event flags, message queues, stream buffers, timers
// and critical sections: results in threads and interrupts, timeouts in
// virtual time, misuse.

#include "runtime_harness.h"

#include <core/event_loop.h>
#include <kivo_hal_cortex.h>

#include <FreeRTOS.h>
#include <semphr.h>
#include <task.h>

#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <vector>

namespace {

// --- semaphores ------------------------------------------------------------

TEST(Semaphore, BinaryAndCounting) {
    // kivo_semaphore_alloc takes the maximum and then the initial count, so (1, 1) is a binary
    // semaphore that starts available.
    RuntimeHarnessRun run = runtime_harness_capture([] {
        KivoSemaphore* binary = kivo_semaphore_alloc(1, 1);
        EXPECT_EQ(kivo_semaphore_get_count(binary), 1U);
        EXPECT_EQ(kivo_semaphore_acquire(binary, 0), KivoStatusOk);
        // With a zero timeout an unavailable semaphore returns ErrorResource at once, while a
        // nonzero timeout returns ErrorTimeout.
        EXPECT_EQ(kivo_semaphore_acquire(binary, 0), KivoStatusErrorResource);
        uint32_t start = kivo_get_tick();
        EXPECT_EQ(kivo_semaphore_acquire(binary, 10), KivoStatusErrorTimeout);
        // Timeouts run in virtual time, so the failed wait takes exactly 10 ticks.
        EXPECT_EQ(kivo_get_tick() - start, 10U);
        EXPECT_EQ(kivo_semaphore_release(binary), KivoStatusOk);
        // Releasing at the maximum count fails with ErrorResource instead of raising the count.
        EXPECT_EQ(kivo_semaphore_release(binary), KivoStatusErrorResource);

        // Starts at 1 of 3, so two releases reach the maximum and the third is refused, leaving no
        // space.
        KivoSemaphore* counting = kivo_semaphore_alloc(3, 1);
        EXPECT_EQ(kivo_semaphore_get_count(counting), 1U);
        EXPECT_EQ(kivo_semaphore_get_space(counting), 2U);
        EXPECT_EQ(kivo_semaphore_release(counting), KivoStatusOk);
        EXPECT_EQ(kivo_semaphore_release(counting), KivoStatusOk);
        EXPECT_EQ(kivo_semaphore_release(counting), KivoStatusErrorResource);
        EXPECT_EQ(kivo_semaphore_get_space(counting), 0U);

        // Static, so the captureless lambda passed to the interrupt can reach it.
        static KivoSemaphore* shared;
        shared = counting;
        runtime_harness_in_isr([] {
            // An interrupt may not wait: a nonzero timeout is rejected as ErrorParameter, while a
            // zero timeout takes one unit, 3 to 2, leaving space 1.
            EXPECT_EQ(kivo_semaphore_acquire(shared, 5), KivoStatusErrorParameter);
            EXPECT_EQ(kivo_semaphore_acquire(shared, 0), KivoStatusOk);
            EXPECT_EQ(kivo_semaphore_get_count(shared), 2U);
            EXPECT_EQ(kivo_semaphore_get_space(shared), 1U);
            EXPECT_EQ(kivo_semaphore_release(shared), KivoStatusOk);
            // The release brings the count back to 3, so the second release is refused.
            EXPECT_EQ(kivo_semaphore_release(shared), KivoStatusErrorResource);
        });
        kivo_semaphore_free(binary);
        kivo_semaphore_free(counting);
    });
    EXPECT_EQ(run.status, SimRunStatusReturned) << run.message;
}

TEST(Semaphore, ReleaseFromAnInterruptWakesAWaiter) {
    RuntimeHarnessRun run = runtime_harness_capture([] {
        static KivoSemaphore* semaphore;
        semaphore = kivo_semaphore_alloc(1, 0);
        // The once timer's callback runs on the timer service and releases from interrupt context,
        // waking the waiter that blocks forever below.
        KivoTimer* timer = kivo_timer_alloc(
            [](void*) { runtime_harness_in_isr([] { kivo_semaphore_release(semaphore); }); },
            KivoTimerTypeOnce,
            nullptr);
        kivo_timer_start(timer, 12);
        uint32_t start = kivo_get_tick();
        EXPECT_EQ(kivo_semaphore_acquire(semaphore, KivoWaitForever), KivoStatusOk);
        // The waiter wakes on the release itself, exactly 12 ticks after the timer was started.
        EXPECT_EQ(kivo_get_tick() - start, 12U);
    });
    EXPECT_EQ(run.status, SimRunStatusReturned) << run.message;
}

// --- mutexes ---------------------------------------------------------------

TEST(Mutex, NormalRecursiveOwnerAndInterrupts) {
    RuntimeHarnessRun run = runtime_harness_capture([] {
        // Static, so the interrupt lambda can reach it.
        static KivoMutex* normal;
        normal = kivo_mutex_alloc(KivoMutexTypeNormal);
        KivoMutex* recursive = kivo_mutex_alloc(KivoMutexTypeRecursive);
        KivoThreadId self = kivo_thread_get_current_id();

        EXPECT_EQ(kivo_mutex_get_owner(normal), nullptr);
        EXPECT_EQ(kivo_mutex_acquire(normal, 0), KivoStatusOk);
        EXPECT_EQ(kivo_mutex_get_owner(normal), self);
        // A normal mutex is not recursive: its owner acquiring again fails with ErrorResource at
        // zero timeout and with ErrorTimeout after 3 ticks.
        EXPECT_EQ(kivo_mutex_acquire(normal, 0), KivoStatusErrorResource);
        EXPECT_EQ(kivo_mutex_acquire(normal, 3), KivoStatusErrorTimeout);
        runtime_harness_in_isr([] {
            // Mutex calls from an interrupt return ErrorISR and leave ownership unchanged.
            EXPECT_EQ(kivo_mutex_acquire(normal, 0), KivoStatusErrorISR);
            EXPECT_EQ(kivo_mutex_release(normal), KivoStatusErrorISR);
            EXPECT_NE(kivo_mutex_get_owner(normal), nullptr);
        });
        EXPECT_EQ(kivo_mutex_release(normal), KivoStatusOk);
        // A second release of a normal mutex that is already free fails with ErrorResource.
        EXPECT_EQ(kivo_mutex_release(normal), KivoStatusErrorResource);

        EXPECT_EQ(kivo_mutex_acquire(recursive, 0), KivoStatusOk);
        EXPECT_EQ(kivo_mutex_acquire(recursive, 0), KivoStatusOk);
        // A recursive mutex counts its acquisitions: after one of two releases the thread still
        // owns it, and only the second release frees it.
        EXPECT_EQ(kivo_mutex_release(recursive), KivoStatusOk);
        EXPECT_EQ(kivo_mutex_get_owner(recursive), self);
        EXPECT_EQ(kivo_mutex_release(recursive), KivoStatusOk);
        EXPECT_EQ(kivo_mutex_get_owner(recursive), nullptr);

        kivo_mutex_free(normal);
        kivo_mutex_free(recursive);
    });
    EXPECT_EQ(run.status, SimRunStatusReturned) << run.message;
}

// --- message queues --------------------------------------------------------

TEST(MessageQueue, OrderFullEmptyAndTimeouts) {
    RuntimeHarnessRun run = runtime_harness_capture([] {
        // Holds two items of four bytes each.
        KivoMessageQueue* queue = kivo_message_queue_alloc(2, sizeof(uint32_t));
        uint32_t value = 1;
        EXPECT_EQ(kivo_message_queue_get_space(queue), 2U);
        EXPECT_EQ(kivo_message_queue_put(queue, &value, 0), KivoStatusOk);
        value = 2;
        EXPECT_EQ(kivo_message_queue_put(queue, &value, 0), KivoStatusOk);
        // A full queue refuses a put with ErrorResource at zero timeout, and with ErrorTimeout
        // after exactly the 10 ticks asked for.
        EXPECT_EQ(kivo_message_queue_put(queue, &value, 0), KivoStatusErrorResource);
        uint32_t start = kivo_get_tick();
        EXPECT_EQ(kivo_message_queue_put(queue, &value, 10), KivoStatusErrorTimeout);
        EXPECT_EQ(kivo_get_tick() - start, 10U);
        // A null item is rejected as ErrorParameter, and the count stays 2.
        EXPECT_EQ(kivo_message_queue_put(queue, nullptr, 0), KivoStatusErrorParameter);
        EXPECT_EQ(kivo_message_queue_get_count(queue), 2U);
        EXPECT_EQ(kivo_message_queue_get_capacity(queue), 2U);

        uint32_t out = 0;
        // Items come out first in, first out: 1 and then 2.
        EXPECT_EQ(kivo_message_queue_get(queue, &out, 0), KivoStatusOk);
        EXPECT_EQ(out, 1U);
        EXPECT_EQ(kivo_message_queue_get(queue, &out, 0), KivoStatusOk);
        EXPECT_EQ(out, 2U);
        // An empty queue refuses a get with ErrorResource at once, or with ErrorTimeout after the
        // 4 ticks asked for.
        EXPECT_EQ(kivo_message_queue_get(queue, &out, 0), KivoStatusErrorResource);
        start = kivo_get_tick();
        EXPECT_EQ(kivo_message_queue_get(queue, &out, 4), KivoStatusErrorTimeout);
        EXPECT_EQ(kivo_get_tick() - start, 4U);
        kivo_message_queue_free(queue);
    });
    EXPECT_EQ(run.status, SimRunStatusReturned) << run.message;
}

TEST(MessageQueue, InterruptsPutWithoutWaiting) {
    RuntimeHarnessRun run = runtime_harness_capture([] {
        static KivoMessageQueue* queue;
        queue = kivo_message_queue_alloc(1, sizeof(uint32_t));
        runtime_harness_in_isr([] {
            uint32_t value = 7;
            // In an interrupt a nonzero timeout is rejected and nothing is queued; with zero it
            // fills the single slot and the next put fails.
            EXPECT_EQ(kivo_message_queue_put(queue, &value, 5), KivoStatusErrorParameter);
            EXPECT_EQ(kivo_message_queue_get_count(queue), 0U);
            EXPECT_EQ(kivo_message_queue_put(queue, &value, 0), KivoStatusOk);
            EXPECT_EQ(kivo_message_queue_put(queue, &value, 0), KivoStatusErrorResource);
            EXPECT_EQ(kivo_message_queue_get_space(queue), 0U);
        });
        uint32_t out = 0;
        EXPECT_EQ(kivo_message_queue_get(queue, &out, 0), KivoStatusOk);
        EXPECT_EQ(out, 7U);
    });
    EXPECT_EQ(run.status, SimRunStatusReturned) << run.message;
}

// --- event flags -----------------------------------------------------------

struct EventFlagCase {
    // preset is set before the wait; result is either the flags the wait returns or an error code;
    // left is what remains after the wait.
    const char* name;
    uint32_t preset;
    uint32_t flags;
    uint32_t options;
    uint32_t timeout;
    uint32_t result;
    uint32_t left;
};

// Test names and failure messages show the case's name.
void PrintTo(const EventFlagCase& c, std::ostream* os) {
    *os << c.name;
}

// AnyOne: 0x5 matches 0x3 through bit 0, the wait returns all set flags (0x5), and it clears only
// the waited bits, leaving 0x4.
const EventFlagCase event_flag_cases[] = {
    {"AnyNoneZeroTimeout", 0x0, 0x3, KivoFlagWaitAny, 0, KivoFlagErrorResource, 0x0},
    {"AnyNoneTimeout", 0x4, 0x3, KivoFlagWaitAny, 8, KivoFlagErrorTimeout, 0x4},
    {"AnyOne", 0x5, 0x3, KivoFlagWaitAny, 0, 0x5, 0x4},
    {"AllMissingOne", 0x1, 0x3, KivoFlagWaitAll, 0, KivoFlagErrorResource, 0x1},
    {"AllPresent", 0x3, 0x3, KivoFlagWaitAll, 0, 0x3, 0x0},
    {"AllNoClear", 0x3, 0x3, KivoFlagWaitAll | KivoFlagNoClear, 0, 0x3, 0x3},
    {"TopBit", 0x800000, 0x800000, KivoFlagWaitAny, 0, 0x800000, 0x0},
};

// A global pointer, because the body lambda has no capture; it is set before the run starts.
const EventFlagCase* event_flag_case = nullptr;

class EventFlag : public testing::TestWithParam<EventFlagCase> {};

TEST_P(EventFlag, WaitResultAndWhatIsLeft) {
    event_flag_case = &GetParam();
    RuntimeHarnessRun run = runtime_harness_capture([] {
        const EventFlagCase& c = *event_flag_case;
        KivoEventFlag* flag = kivo_event_flag_alloc();
        EXPECT_EQ(kivo_event_flag_set(flag, c.preset), c.preset);
        uint32_t start = kivo_get_tick();
        EXPECT_EQ(kivo_event_flag_wait(flag, c.flags, c.options, c.timeout), c.result);
        // Only the timeout cases wait, so only they check that the elapsed ticks equal the
        // timeout.
        if(c.result == KivoFlagErrorTimeout) {
            EXPECT_EQ(kivo_get_tick() - start, c.timeout);
        }
        EXPECT_EQ(kivo_event_flag_get(flag), c.left);
        kivo_event_flag_free(flag);
    });
    EXPECT_EQ(run.status, SimRunStatusReturned) << run.message;
}

INSTANTIATE_TEST_SUITE_P(
    Cases,
    EventFlag,
    testing::ValuesIn(event_flag_cases),
    [](const testing::TestParamInfo<EventFlagCase>& info) { return std::string(info.param.name); });

TEST(EventFlagSetClear, ResultsInThreadsAndInterrupts) {
    RuntimeHarnessRun run = runtime_harness_capture([] {
        static KivoEventFlag* flag;
        flag = kivo_event_flag_alloc();
        // A thread's set returns the flags after setting (0x1, then 0x7), and its clear returns
        // them before clearing (0x7), leaving 0x5.
        EXPECT_EQ(kivo_event_flag_set(flag, 0x1), 0x1U);
        EXPECT_EQ(kivo_event_flag_set(flag, 0x6), 0x7U);
        EXPECT_EQ(kivo_event_flag_clear(flag, 0x2), 0x7U);
        EXPECT_EQ(kivo_event_flag_get(flag), 0x5U);

        // from an interrupt the set and clear are deferred to the timer service
        runtime_harness_in_isr([] {
            // Because the work is deferred, set returns just the requested bits and clear returns
            // the current 0x5, and nothing has changed yet.
            EXPECT_EQ(kivo_event_flag_set(flag, 0x10), 0x10U);
            EXPECT_EQ(kivo_event_flag_clear(flag, 0x1), 0x5U);
        });
        EXPECT_EQ(kivo_event_flag_get(flag), 0x5U);
        // the waiter wakes as soon as the set is done, before the clear
        EXPECT_EQ(kivo_event_flag_wait(flag, 0x10, KivoFlagWaitAny | KivoFlagNoClear, 5), 0x15U);
        kivo_delay_tick(1);
        EXPECT_EQ(kivo_event_flag_get(flag), 0x14U);
    });
    EXPECT_EQ(run.status, SimRunStatusReturned) << run.message;
}

// --- stream buffers ---------------------------------------------------------

TEST(StreamBuffer, SendReceiveAndTriggerLevel) {
    RuntimeHarnessRun run = runtime_harness_capture([] {
        static KivoStreamBuffer* stream;
        // Holds 16 bytes with a trigger level of 4.
        stream = kivo_stream_buffer_alloc(16, 4);
        EXPECT_EQ(kivo_stream_buffer_send(stream, "abc", 3, 0), 3U);
        EXPECT_EQ(kivo_stream_buffer_bytes_available(stream), 3U);

        char out[20] = {};
        // With a zero timeout a receive returns whatever is there, here 3 bytes below the trigger
        // level.
        EXPECT_EQ(kivo_stream_buffer_receive(stream, out, sizeof(out), 0), 3U);
        EXPECT_STREQ(out, "abc");

        // a blocked reader wakes at the trigger level, not at the first byte
        KivoTimer* timer = kivo_timer_alloc(
            [](void* context) {
                // The context counts the timer's firings; each firing sends one byte from
                // interrupt context.
                uint32_t* sends = static_cast<uint32_t*>(context);
                (*sends)++;
                runtime_harness_in_isr([] { kivo_stream_buffer_send(stream, "x", 1, 0); });
            },
            KivoTimerTypePeriodic,
            new uint32_t(0));
        kivo_timer_start(timer, 10);
        uint32_t start = kivo_get_tick();
        EXPECT_EQ(kivo_stream_buffer_receive(stream, out, sizeof(out), KivoWaitForever), 4U);
        // One byte every 10 ticks reaches the 4-byte trigger after four firings, so the reader
        // wakes 40 ticks later with exactly 4 bytes.
        EXPECT_EQ(kivo_get_tick() - start, 40U);
        kivo_timer_stop(timer);

        // full: sends what fits
        char block[20] = {};
        // The buffer is empty again, so 16 of the 20 bytes fit and a further byte sends nothing.
        EXPECT_EQ(kivo_stream_buffer_send(stream, block, sizeof(block), 0), 16U);
        EXPECT_EQ(kivo_stream_buffer_send(stream, block, 1, 0), 0U);
    });
    EXPECT_EQ(run.status, SimRunStatusReturned) << run.message;
}

// A subscribed loop hears of a send only when it reaches the trigger level,
// as a blocked reader would.
std::vector<std::string> stream_events;

TEST(StreamBuffer, EventLoopHearsSendsAtTheTriggerLevel) {
    stream_events.clear();
    RuntimeHarnessRun run = runtime_harness_capture([] {
        static KivoStreamBuffer* stream;
        static KivoEventLoop* loop;
        stream = kivo_stream_buffer_alloc(16, 4);
        loop = kivo_event_loop_alloc();
        kivo_event_loop_subscribe_stream_buffer(
            loop,
            stream,
            (KivoEventLoopEvent)(KivoEventLoopEventIn | KivoEventLoopEventFlagEdge),
            [](KivoEventLoopObject* object, void*) {
                // Records tick and bytes available; the callback never reads, so the bytes stay in
                // the buffer.
                stream_events.push_back(
                    std::to_string(kivo_get_tick()) + ":" +
                    std::to_string(kivo_stream_buffer_bytes_available((KivoStreamBuffer*)object)));
            },
            nullptr);

        KivoThread* writer = kivo_thread_alloc_ex("Writer", 1024, [](void*) {
            // 3 bytes at the start stay below the trigger and raise no event; the fourth at tick 5
            // reaches it.
            kivo_stream_buffer_send(stream, "abc", 3, 0);
            kivo_delay_tick(5);
            kivo_stream_buffer_send(stream, "d", 1, 0);
            kivo_delay_tick(5);
            // Stopping the loop from the writer ends kivo_event_loop_run in the test thread.
            kivo_event_loop_stop(loop);
            return 0;
        }, nullptr);
        kivo_thread_start(writer);
        kivo_event_loop_run(loop);
        // Joins before freeing the writer, and unsubscribes before freeing the loop and the
        // stream.
        kivo_thread_join(writer);
        kivo_thread_free(writer);
        kivo_event_loop_unsubscribe(loop, stream);
        kivo_event_loop_free(loop);
        kivo_stream_buffer_free(stream);
    });
    EXPECT_EQ(run.status, SimRunStatusReturned) << run.message << run.log;
    // One event although the 4 bytes stay unread until the loop stops: the edge subscription
    // reports the crossing only once.
    EXPECT_EQ(stream_events, (std::vector<std::string>{"5:4"}));
}

// --- timers ----------------------------------------------------------------

std::vector<std::string> timer_events;

void timer_record(void* context) {
    // pcTaskGetName(nullptr) names the task running the callback, which shows on which thread
    // timers fire.
    timer_events.push_back(
        std::string(static_cast<const char*>(context)) + "@" + std::to_string(kivo_get_tick()) +
        " on " + pcTaskGetName(nullptr));
}

TEST(Timer, OnceAndPeriodicOnTheTimerService) {
    timer_events.clear();
    RuntimeHarnessRun run = runtime_harness_capture([] {
        KivoTimer* once = kivo_timer_alloc(timer_record, KivoTimerTypeOnce, (void*)"once");
        KivoTimer* periodic = kivo_timer_alloc(timer_record, KivoTimerTypePeriodic, (void*)"tick");
        EXPECT_FALSE(kivo_timer_is_running(once));
        EXPECT_EQ(kivo_timer_start(once, 25), KivoStatusOk);
        EXPECT_EQ(kivo_timer_start(periodic, 10), KivoStatusOk);
        // The periodic timer fires at 10, 20 and 30, and the once timer at 25, all before tick 35.
        kivo_delay_tick(35);
        EXPECT_TRUE(kivo_timer_is_running(periodic));
        EXPECT_EQ(kivo_timer_stop(periodic), KivoStatusOk);
        // A once timer stops running after it fires.
        EXPECT_FALSE(kivo_timer_is_running(once));
        // restarting from now with a new period
        EXPECT_EQ(kivo_timer_start(once, 0), KivoStatusOk);
        kivo_delay_tick(5);
    });
    ASSERT_EQ(run.status, SimRunStatusReturned) << run.message;
    EXPECT_EQ(
        timer_events,
        (std::vector<std::string>{
            "tick@10 on TimersSrv",
            "tick@20 on TimersSrv",
            "once@25 on TimersSrv",
            "tick@30 on TimersSrv",
            "once@36 on TimersSrv",
        }));
}

// --- critical sections ------------------------------------------------------

struct CriticalSeen {
    bool from_isr;
    bool kernel_running;
    // PRIMASK and BASEPRI are read before, inside and after the section, to show which mask each
    // context uses.
    uint32_t primask_inside, primask_after;
    uint32_t basepri_before, basepri_inside, basepri_after;
};

// The flags are read from __kivo_critical_info, which is filled in by the enter; PRIMASK and
// BASEPRI are read after the nested pair, so an inner exit must not unmask the outer section.
CriticalSeen critical_probe(void) {
    CriticalSeen seen;
    seen.basepri_before = __get_BASEPRI();
    KIVO_CRITICAL_ENTER();
    seen.from_isr = __kivo_critical_info.from_isr;
    seen.kernel_running = __kivo_critical_info.kernel_running;
    {
        // sections nest
        KIVO_CRITICAL_ENTER();
        KIVO_CRITICAL_EXIT();
    }
    seen.primask_inside = __get_PRIMASK();
    seen.basepri_inside = __get_BASEPRI();
    KIVO_CRITICAL_EXIT();
    seen.primask_after = __get_PRIMASK();
    seen.basepri_after = __get_BASEPRI();
    return seen;
}

// Filled in by the before-scheduler hook during the run and checked after it ends.
CriticalSeen critical_before_scheduler;

TEST(Critical, FromMainThreadAndInterrupt) {
    RuntimeHarnessOptions options;
    options.before_scheduler = [] { critical_before_scheduler = critical_probe(); };
    RuntimeHarnessRun run = runtime_harness_capture([] {
        // a thread masks with BASEPRI through the kernel's nesting section
        CriticalSeen thread = critical_probe();
        EXPECT_FALSE(thread.from_isr);
        EXPECT_TRUE(thread.kernel_running);
        // Inside, BASEPRI is at the kernel's syscall priority while PRIMASK stays 0, and afterward
        // BASEPRI returns to 0.
        EXPECT_EQ(thread.basepri_inside, (uint32_t)configMAX_SYSCALL_INTERRUPT_PRIORITY);
        EXPECT_EQ(thread.basepri_after, 0U);
        EXPECT_EQ(thread.primask_inside, 0U);

        // an interrupt raises BASEPRI and puts back what it found
        runtime_harness_in_isr([] {
            CriticalSeen isr = critical_probe();
            EXPECT_TRUE(isr.from_isr);
            EXPECT_EQ(isr.basepri_inside, (uint32_t)configMAX_SYSCALL_INTERRUPT_PRIORITY);
            // After the section, BASEPRI is restored to its value on entry, not set to zero.
            EXPECT_EQ(isr.basepri_after, isr.basepri_before);
        });
    }, options);
    EXPECT_EQ(run.status, SimRunStatusReturned) << run.message;

    // before the scheduler: interrupts off and on again
    EXPECT_FALSE(critical_before_scheduler.from_isr);
    EXPECT_FALSE(critical_before_scheduler.kernel_running);
    // With no kernel running, the section disables all interrupts through PRIMASK and re-enables
    // them on exit.
    EXPECT_EQ(critical_before_scheduler.primask_inside, 1U);
    EXPECT_EQ(critical_before_scheduler.primask_after, 0U);
}

// --- misuse ----------------------------------------------------------------

struct SyncFatalCase {
    const char* name;
    void (*body)(void);
    const char* message;
};

// Test names and failure messages show the case's name.
void PrintTo(const SyncFatalCase& c, std::ostream* os) {
    *os << c.name;
}

// Each body breaks an allocation or argument rule; most fail a kivo_check, the unknown mutex type
// crashes without a message, and the null give hits the kernel's assert.
const SyncFatalCase sync_fatal_cases[] = {
    {"SemaphoreInitialAboveMax", [] { kivo_semaphore_alloc(2, 3); }, "kivo_check failed"},
    {"SemaphoreMaxZero", [] { kivo_semaphore_alloc(0, 0); }, "kivo_check failed"},
    {"SemaphoreNull", [] { kivo_semaphore_acquire(nullptr, 0); }, "kivo_check failed"},
    {"MutexUnknownType", [] { kivo_mutex_alloc((KivoMutexType)2); }, "Fatal Error"},
    {"MutexInInterrupt",
     [] { runtime_harness_in_isr([] { kivo_mutex_alloc(KivoMutexTypeNormal); }); },
     "kivo_check failed"},
    {"EventFlagBit24", [] { kivo_event_flag_set(kivo_event_flag_alloc(), 0x1000000); }, "kivo_check failed"},
    {"EventFlagClearBit24",
     [] { kivo_event_flag_clear(kivo_event_flag_alloc(), 0x1000000); },
     "kivo_check failed"},
    {"EventFlagWaitInInterrupt",
     [] {
         // Static, so the interrupt lambda can reach it.
         static KivoEventFlag* flag;
         flag = kivo_event_flag_alloc();
         runtime_harness_in_isr([] { kivo_event_flag_wait(flag, 1, KivoFlagWaitAny, 0); });
     },
     "kivo_check failed"},
    {"QueueEmpty", [] { kivo_message_queue_alloc(0, 4); }, "kivo_check failed"},
    {"QueueZeroSize", [] { kivo_message_queue_alloc(4, 0); }, "kivo_check failed"},
    {"StreamBufferZero", [] { kivo_stream_buffer_alloc(0, 1); }, "kivo_check failed"},
    {"TimerForever",
     [] { kivo_timer_start(kivo_timer_alloc([](void*) {}, KivoTimerTypeOnce, nullptr), 0xFFFFFFFF); },
     "kivo_check failed"},
    {"TimerWithoutCallback", [] { kivo_timer_alloc(nullptr, KivoTimerTypeOnce, nullptr); }, "kivo_check failed"},
    {"KernelAssertion", [] { xSemaphoreGive(nullptr); }, "FreeRTOS Assert"},
};

class SyncFatal : public testing::TestWithParam<SyncFatalCase> {};

TEST_P(SyncFatal, StopsTheSystem) {
    EXPECT_EXIT(
        runtime_harness_run_and_exit(GetParam().body),
        testing::ExitedWithCode(RuntimeHarnessExitRestarted),
        std::string("\\[CRASH\\]\\[(Test|ISR 16)\\] ") + GetParam().message + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Misuse,
    SyncFatal,
    testing::ValuesIn(sync_fatal_cases),
    [](const testing::TestParamInfo<SyncFatalCase>& info) { return std::string(info.param.name); });

} // namespace
