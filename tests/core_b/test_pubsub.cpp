// Publish/subscribe: newest subscriber first, in the publisher's thread;
// unknown subscriptions are fatal.

#include "runtime_harness.h"

#include "core/pubsub.h"
#include "core/thread.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Filled by record_call from inside the runtime and read after the run returns; the first test
// clears it so its expected list holds only its own entries.
std::vector<std::string> calls;

// Each entry joins the context label, the message value and the name of the thread running the
// callback, e.g. "second:1:Test", so one string checks order, payload and the calling thread.
void record_call(const void* message, void* context) {
    calls.push_back(std::string((const char*)context) + ":" + std::to_string(*(const int*)message) + ":" +
                    kivo_thread_get_name(kivo_thread_get_current()));
}

TEST(PubSub, NewestSubscriberIsCalledFirstInThePublishersThread) {
    calls.clear();
    SimRunResult result = runtime_harness_run([] {
        KivoPubSub* hub = kivo_pubsub_alloc();
        KivoPubSubSubscription* first = kivo_pubsub_subscribe(hub, record_call, (void*)"first");
        KivoPubSubSubscription* second = kivo_pubsub_subscribe(hub, record_call, (void*)"second");
        int message = 1;
        // Both subscribers run before publish returns, newest first, giving "second:1" then
        // "first:1".
        kivo_pubsub_publish(hub, &message);

        kivo_pubsub_unsubscribe(hub, second);
        message = 2;
        // Only first is left, so message 2 reaches one callback. Message 3 below reaches none,
        // which leaves three entries in total.
        kivo_pubsub_publish(hub, &message);

        kivo_pubsub_unsubscribe(hub, first);
        message = 3;
        kivo_pubsub_publish(hub, &message);
        kivo_pubsub_free(hub);
    });
    ASSERT_EQ(result.status, SimRunStatusReturned) << result.message;
    EXPECT_EQ(calls, (std::vector<std::string>{"second:1:Test", "first:1:Test", "first:2:Test"}));
}

TEST(PubSubDeathTest, UnsubscribingTwiceStopsTheSystem) {
    EXPECT_THAT(
        runtime_harness_output_of([] {
            KivoPubSub* hub = kivo_pubsub_alloc();
            KivoPubSubSubscription* subscription = kivo_pubsub_subscribe(hub, record_call, (void*)"x");
            kivo_pubsub_unsubscribe(hub, subscription);
            // The subscription is already removed, so this second call ends in the kivo_check
            // crash report.
            kivo_pubsub_unsubscribe(hub, subscription);
        }),
        ::testing::HasSubstr(RUNTIME_HARNESS_CRASH "kivo_check failed"));
}

} // namespace
