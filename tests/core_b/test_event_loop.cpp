// Event loop on virtual time: level and edge subscriptions, round-robin
// service, one-shot subscriptions, timers, the tick, custom events and stop.

#include "runtime_harness.h"

#include "core/event_loop.h"
#include "core/kernel.h"
#include "core/message_queue.h"
#include "core/thread.h"

#include <FreeRTOS.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ::testing::HasSubstr;

// What the loop's callbacks did, read by the test after the run.
std::vector<std::string> trace;
// Tick of each note, index for index with trace.
std::vector<uint32_t> times;
// Shared with the callbacks, which are plain functions or captureless lambdas and cannot capture
// it.
KivoEventLoop* loop;

void note(const std::string& what) {
    trace.push_back(what);
    times.push_back(kivo_get_tick());
}

// Queue of capacity 4 holding messages 1 to messages. Each put uses timeout 0, so asking for more
// than 4 would fail the check.
KivoMessageQueue* queue_with(uint32_t messages) {
    KivoMessageQueue* queue = kivo_message_queue_alloc(4, sizeof(uint32_t));
    for(uint32_t i = 1; i <= messages; i++) {
        EXPECT_EQ(kivo_message_queue_put(queue, &i, 0), KivoStatusOk);
    }
    return queue;
}

// Takes one message per call and names the queue and the message.
void read_one(KivoEventLoopObject* object, void* context) {
    // Got with timeout 0; the check expects a message to be there whenever the loop calls this.
    uint32_t value = 0;
    EXPECT_EQ(kivo_message_queue_get((KivoMessageQueue*)object, &value, 0), KivoStatusOk);
    // The context is a C string prefix; e.g. "A" with message 1 gives "A1".
    note(std::string((const char*)context) + std::to_string(value));
}

void stop_loop(void* context) {
    (void)context;
    note("stop");
    kivo_event_loop_stop(loop);
}

// A one-shot timer of the loop that stops it after `ticks`.
KivoEventLoopTimer* stop_after(uint32_t ticks) {
    // Timer bound to the global loop; the caller frees it after the run.
    KivoEventLoopTimer* timer = kivo_event_loop_timer_alloc(loop, stop_loop, KivoEventLoopTimerTypeOnce, nullptr);
    kivo_event_loop_timer_start(timer, ticks);
    return timer;
}

class EventLoop : public ::testing::Test {
protected:
    // The globals keep their contents between tests, so each test starts them empty.
    void SetUp() override {
        trace.clear();
        times.clear();
    }
    void run(void (*body)()) {
        SimRunResult result = runtime_harness_run(body);
        // A fatal failure here only returns from run. The test's EXPECTs after it still run,
        // comparing whatever was traced.
        ASSERT_EQ(result.status, SimRunStatusReturned) << result.message;
    }
};

// ---------------------------------------------------------------------------

TEST_F(EventLoop, LevelSubscriptionsAreServedRoundRobin) {
    run([] {
        loop = kivo_event_loop_alloc();
        // messages queued before the subscriptions are not missed
        KivoMessageQueue* a = queue_with(3);
        KivoMessageQueue* b = queue_with(3);
        kivo_event_loop_subscribe_message_queue(loop, a, KivoEventLoopEventIn, read_one, (void*)"A");
        kivo_event_loop_subscribe_message_queue(loop, b, KivoEventLoopEventIn, read_one, (void*)"B");
        // Stop at tick 10; all six reads come before it in the trace.
        KivoEventLoopTimer* stop = stop_after(10);
        kivo_event_loop_run(loop);
        // Both queues are unsubscribed before the loop is freed, because freeing a loop with a
        // subscription left is a check failure.
        kivo_event_loop_unsubscribe(loop, a);
        kivo_event_loop_unsubscribe(loop, b);
        kivo_event_loop_timer_free(stop);
        kivo_event_loop_free(loop);
        kivo_message_queue_free(a);
        kivo_message_queue_free(b);
    });
    // one message per pass, the two queues taking turns; no new put needed
    EXPECT_EQ(trace, (std::vector<std::string>{"A1", "B1", "A2", "B2", "A3", "B3", "stop"}));
}

TEST_F(EventLoop, EdgeSubscriptionSeesChangesOnly) {
    run([] {
        loop = kivo_event_loop_alloc();
        // One message is already queued when the edge subscription is made; per the trace, it
        // produces no call.
        KivoMessageQueue* queue = queue_with(1);
        kivo_event_loop_subscribe_message_queue(
            loop,
            queue,
            (KivoEventLoopEvent)(KivoEventLoopEventIn | KivoEventLoopEventFlagEdge),
            [](KivoEventLoopObject* object, void*) {
                // does not drain: an edge subscription is called once per change anyway
                note("edge" + std::to_string(kivo_message_queue_get_count((KivoMessageQueue*)object)));
            },
            nullptr);
        KivoEventLoopTimer* put = kivo_event_loop_timer_alloc(
            loop,
            [](void* context) {
                uint32_t value = 9;
                kivo_message_queue_put((KivoMessageQueue*)context, &value, 0);
            },
            KivoEventLoopTimerTypeOnce,
            queue);
        // At tick 5 the put raises the count to 2, which is the only change reported.
        kivo_event_loop_timer_start(put, 5);
        KivoEventLoopTimer* stop = stop_after(20);
        kivo_event_loop_run(loop);
        kivo_event_loop_unsubscribe(loop, queue);
        kivo_event_loop_timer_free(put);
        kivo_event_loop_timer_free(stop);
        kivo_event_loop_free(loop);
        kivo_message_queue_free(queue);
    });
    EXPECT_EQ(trace, (std::vector<std::string>{"edge2", "stop"}));
    // The edge call at 5 and the stop at 20 are 15 ticks apart.
    EXPECT_EQ(times[1] - times[0], 15u);
}

TEST_F(EventLoop, OnceFiresOnceThenTheObjectCanBeSubscribedAgain) {
    static KivoMessageQueue* queue;
    run([] {
        loop = kivo_event_loop_alloc();
        queue = queue_with(3);
        // A once subscription ends after its first call, leaving messages 2 and 3 queued.
        kivo_event_loop_subscribe_message_queue(
            loop, queue, (KivoEventLoopEvent)(KivoEventLoopEventIn | KivoEventLoopEventFlagOnce), read_one, (void*)"once");
        KivoEventLoopTimer* again = kivo_event_loop_timer_alloc(
            loop,
            [](void*) {
                note("again");
                // Subscribing the same queue again is allowed because the once subscription has
                // ended; a second live subscription is a check failure.
                kivo_event_loop_subscribe_message_queue(loop, queue, KivoEventLoopEventIn, read_one, (void*)"level");
            },
            KivoEventLoopTimerTypeOnce,
            nullptr);
        kivo_event_loop_timer_start(again, 10);
        KivoEventLoopTimer* stop = stop_after(20);
        kivo_event_loop_run(loop);
        kivo_event_loop_unsubscribe(loop, queue);
        kivo_event_loop_timer_free(again);
        kivo_event_loop_timer_free(stop);
        kivo_event_loop_free(loop);
        kivo_message_queue_free(queue);
    });
    // the level still held after "once1", yet nothing ran until the new subscription
    EXPECT_EQ(trace, (std::vector<std::string>{"once1", "again", "level2", "level3", "stop"}));
    // once1 comes at the start of the run, and "again" 10 ticks later when its timer fires.
    EXPECT_EQ(times[1] - times[0], 10u);
}

TEST_F(EventLoop, UnsubscribingInsideItsOwnCallbackReleasesTheItemAfterwards) {
    static size_t free_before;
    static size_t free_after;
    run([] {
        // FreeRTOS free heap bytes before the loop is made, compared with the value after it is
        // freed.
        free_before = xPortGetFreeHeapSize();
        loop = kivo_event_loop_alloc();
        KivoMessageQueue* queue = queue_with(2);
        // The queue holds 2 messages, so the level still holds after the first call.
        kivo_event_loop_subscribe_message_queue(
            loop,
            queue,
            KivoEventLoopEventIn,
            [](KivoEventLoopObject* object, void*) {
                note("called");
                // the level still holds, but the loop must not look at the
                // object again: it is gone (AddressSanitizer would tell)
                kivo_event_loop_unsubscribe(loop, object);
                kivo_message_queue_free((KivoMessageQueue*)object);
            },
            nullptr);
        KivoEventLoopTimer* stop = stop_after(10);
        kivo_event_loop_run(loop);
        kivo_event_loop_timer_free(stop);
        // nothing left subscribed: freeing would fail otherwise
        kivo_event_loop_free(loop);
        free_after = xPortGetFreeHeapSize();
    });
    EXPECT_EQ(trace, (std::vector<std::string>{"called", "stop"}));
    // An equal free heap size shows that the item unsubscribed inside its own callback, the queue
    // and the loop were all released.
    EXPECT_EQ(free_after, free_before);
}

TEST_F(EventLoop, TimersFireByRemainingTimeAndInStartOrder) {
    // Static so the timer callbacks can reach them.
    static KivoEventLoopTimer* timers[3];
    static bool running_before_run;
    static uint32_t interval_before_run;
    run([] {
        loop = kivo_event_loop_alloc();
        const char* names[3] = {"t1", "t2", "t3"};
        for(int i = 0; i < 3; i++) {
            timers[i] = kivo_event_loop_timer_alloc(
                loop,
                [](void* context) {
                    note((const char*)context);
                    // The second call is t2, at tick 10.
                    if(trace.size() == 2) {
                        // the loop applied t1's start at the same time as t2's
                        EXPECT_TRUE(kivo_event_loop_timer_is_running(timers[0]));
                        EXPECT_EQ(kivo_event_loop_timer_get_remaining_time(timers[0]), 0u);
                    }
                    if(trace.size() == 3) kivo_event_loop_stop(loop);
                },
                KivoEventLoopTimerTypeOnce,
                (void*)names[i]);
        }
        // t2 is started before t1, both for 10 ticks; t3 is started for 5.
        kivo_event_loop_timer_start(timers[1], 10);
        kivo_event_loop_timer_start(timers[0], 10);
        kivo_event_loop_timer_start(timers[2], 5);
        // requests take effect when the loop applies them
        running_before_run = kivo_event_loop_timer_is_running(timers[0]);
        interval_before_run = kivo_event_loop_timer_get_interval(timers[0]);
        uint32_t start = kivo_get_tick();
        kivo_event_loop_run(loop);
        // Makes the times relative to the tick when run began.
        for(uint32_t& t : times) t -= start;
        for(KivoEventLoopTimer* timer : timers) kivo_event_loop_timer_free(timer);
        kivo_event_loop_free(loop);
    });
    EXPECT_FALSE(running_before_run);
    EXPECT_EQ(interval_before_run, 0u);
    // t3 comes first with the least remaining time, and t2 comes before t1, matching their start
    // order.
    EXPECT_EQ(trace, (std::vector<std::string>{"t3", "t2", "t1"}));
    EXPECT_EQ(times, (std::vector<uint32_t>{5, 10, 10}));
}

// A loop held up for 350 ticks: a periodic 100-tick timer skips the missed
// periods and keeps its phase; the tick catches up one call per pass.
TEST_F(EventLoop, PeriodicTimerSkipsWhileTheTickCatchesUp) {
    static std::vector<uint32_t> timer_times;
    static std::vector<uint32_t> tick_times;
    run([] {
        loop = kivo_event_loop_alloc();
        KivoEventLoopTimer* timer = kivo_event_loop_timer_alloc(
            loop,
            [](void*) {
                note("timer");
                // On the first call only, the callback holds the loop for 350 ticks.
                if(trace.size() == 1) kivo_delay_tick(350);
                if(trace.size() == 3) kivo_event_loop_stop(loop);
            },
            KivoEventLoopTimerTypePeriodic,
            nullptr);
        kivo_event_loop_timer_start(timer, 100);
        kivo_event_loop_run(loop);
        // Keeps the timer's times, then trace and times are reused for the tick.
        timer_times = times;
        kivo_event_loop_timer_free(timer);

        trace.clear();
        times.clear();
        // A tick every 100 ticks, with the same hold-up on the first call and a stop on the fifth.
        kivo_event_loop_tick_set(
            loop,
            100,
            [](void*) {
                note("tick");
                if(trace.size() == 1) kivo_delay_tick(350);
                if(trace.size() == 5) kivo_event_loop_stop(loop);
            },
            nullptr);
        kivo_event_loop_run(loop);
        tick_times = times;
        // Period 0 and no callback clear the tick before the loop is freed.
        kivo_event_loop_tick_set(loop, 0, nullptr, nullptr);
        kivo_event_loop_free(loop);
    });
    ASSERT_EQ(timer_times.size(), 3u);
    // once at the end of the hold-up, then 50 ticks later on the old phase
    EXPECT_EQ(timer_times[1] - timer_times[0], 350u);
    // Worked numbers: the first call is at T, and the hold-up lasts until T+350, past the periods
    // due at T+100, T+200 and T+300. Those give one call at T+350, and the next comes at T+400 on
    // the old phase.
    EXPECT_EQ(timer_times[2] - timer_times[0], 400u);

    ASSERT_EQ(tick_times.size(), 5u);
    // three calls in quick succession, then the normal rate again
    EXPECT_EQ(tick_times[1] - tick_times[0], 350u);
    EXPECT_EQ(tick_times[2], tick_times[1]);
    EXPECT_EQ(tick_times[3], tick_times[1]);
    // The tick makes up each missed period instead: calls at T+350 for T+100, T+200 and T+300,
    // then T+400.
    EXPECT_EQ(tick_times[4] - tick_times[0], 400u);
}

TEST_F(EventLoop, CustomEventsRaisedBeforeTheCallbackArriveOredOnce) {
    static std::vector<uint32_t> delivered;
    run([] {
        delivered.clear();
        loop = kivo_event_loop_alloc();
        // Both events are raised before any callback is set; they are ORed into a single delivery.
        kivo_event_loop_set_custom_event(loop, 0x1);
        kivo_event_loop_set_custom_event(loop, 0x4);
        kivo_event_loop_set_custom_event_callback(
            loop, [](uint32_t events, void*) { delivered.push_back(events); }, nullptr);
        // pending callbacks run oldest first, before the custom callback
        kivo_event_loop_pend_callback(loop, [](void*) { delivered.push_back(100); }, nullptr);
        kivo_event_loop_pend_callback(loop, [](void*) { delivered.push_back(200); }, nullptr);
        KivoEventLoopTimer* stop = stop_after(10);
        kivo_event_loop_run(loop);
        kivo_event_loop_timer_free(stop);
        kivo_event_loop_free(loop);
    });
    // Pending callbacks 100 and 200 in order, then one custom delivery of 0x1 | 0x4 = 0x5.
    EXPECT_EQ(delivered, (std::vector<uint32_t>{100, 200, 0x5}));
}

TEST_F(EventLoop, StopFromAnInterruptEndsTheRun) {
    static uint32_t elapsed;
    run([] {
        loop = kivo_event_loop_alloc();
        // The interrupt at tick 25 is the only thing that ends this run, since no timer or
        // subscription exists.
        runtime_harness_irq_after(25, [] { kivo_event_loop_stop(loop); });
        uint32_t start = kivo_get_tick();
        kivo_event_loop_run(loop);
        elapsed = kivo_get_tick() - start;
        kivo_event_loop_free(loop);
    });
    // Exactly 25: a stop from interrupt context ends the run with no extra tick.
    EXPECT_EQ(elapsed, 25u);
}

// Items still waiting when the loop stopped wait for the next run and a new
// notification; unsubscribing takes them out so the loop can be freed.
TEST_F(EventLoop, WaitingItemsOutliveAStop) {
    static KivoMessageQueue* first;
    static KivoMessageQueue* second;
    run([] {
        loop = kivo_event_loop_alloc();
        first = queue_with(1);
        second = queue_with(1);
        // Both queues hold one message. first's callback stops the loop after reading, so second's
        // item is left waiting.
        kivo_event_loop_subscribe_message_queue(
            loop,
            first,
            KivoEventLoopEventIn,
            [](KivoEventLoopObject* object, void* context) {
                read_one(object, context);
                kivo_event_loop_stop(loop);
            },
            (void*)"first");
        kivo_event_loop_subscribe_message_queue(loop, second, KivoEventLoopEventIn, read_one, (void*)"second");
        // Ends after "first1" only.
        kivo_event_loop_run(loop);
        note("stopped");

        // a put at 5 wakes the loop, which then serves the old item first
        KivoEventLoopTimer* put = kivo_event_loop_timer_alloc(
            loop,
            [](void*) {
                uint32_t value = 7;
                kivo_message_queue_put(first, &value, 0);
            },
            KivoEventLoopTimerTypeOnce,
            nullptr);
        kivo_event_loop_timer_start(put, 5);
        // In the second run, second1 is served only once the put at tick 5 wakes the loop,
        // followed by first7.
        kivo_event_loop_run(loop);
        note("stopped");

        kivo_event_loop_timer_free(put);
        kivo_event_loop_unsubscribe(loop, first);
        kivo_event_loop_unsubscribe(loop, second);
        kivo_event_loop_free(loop);
        kivo_message_queue_free(first);
        kivo_message_queue_free(second);
    });
    EXPECT_EQ(trace, (std::vector<std::string>{"first1", "stopped", "second1", "first7", "stopped"}));
    // second1 comes 5 ticks after the first "stopped".
    EXPECT_EQ(times[2] - times[1], 5u);
}

// ---------------------------------------------------------------------------

TEST(EventLoopDeathTest, MisuseStopsTheSystem) {
    // Each body misuses the loop once and must fail a kivo_check; the crash output is captured
    // case by case.
    struct {
        const char* name;
        void (*body)();
    } cases[] = {
        {"subscribing an object twice",
         [] {
             loop = kivo_event_loop_alloc();
             KivoMessageQueue* queue = queue_with(0);
             kivo_event_loop_subscribe_message_queue(loop, queue, KivoEventLoopEventIn, read_one, nullptr);
             // The same queue with a different event is still a duplicate subscription.
             kivo_event_loop_subscribe_message_queue(loop, queue, KivoEventLoopEventOut, read_one, nullptr);
         }},
        {"unsubscribing an unknown object",
         [] {
             loop = kivo_event_loop_alloc();
             // A queue that was never subscribed.
             kivo_event_loop_unsubscribe(loop, queue_with(0));
         }},
        {"freeing a timer twice",
         [] {
             loop = kivo_event_loop_alloc();
             KivoEventLoopTimer* timer = kivo_event_loop_timer_alloc(loop, stop_loop, KivoEventLoopTimerTypeOnce, nullptr);
             kivo_event_loop_timer_free(timer);
             kivo_event_loop_timer_free(timer);
         }},
        {"freeing a running loop",
         [] {
             loop = kivo_event_loop_alloc();
             KivoEventLoopTimer* timer = kivo_event_loop_timer_alloc(
                 loop, [](void*) { kivo_event_loop_free(loop); }, KivoEventLoopTimerTypeOnce, nullptr);
             kivo_event_loop_timer_start(timer, 1);
             kivo_event_loop_run(loop);
         }},
        {"freeing a loop with a subscription left",
         [] {
             loop = kivo_event_loop_alloc();
             kivo_event_loop_subscribe_message_queue(loop, queue_with(0), KivoEventLoopEventIn, read_one, nullptr);
             kivo_event_loop_free(loop);
         }},
        {"freeing a loop with an active timer",
         [] {
             loop = kivo_event_loop_alloc();
             KivoEventLoopTimer* timer = kivo_event_loop_timer_alloc(loop, stop_loop, KivoEventLoopTimerTypeOnce, nullptr);
             // The timer has started but not fired when the loop is freed.
             kivo_event_loop_timer_start(timer, 100);
             kivo_event_loop_free(loop);
         }},
    };
    for(const auto& c : cases) {
        EXPECT_THAT(runtime_harness_output_of(c.body), HasSubstr(RUNTIME_HARNESS_CRASH "kivo_check failed")) << c.name;
    }
}

} // namespace
