// Message round trips between two threads on the simulated CPU: a request
// queue served by an event-loop callback, against a thread blocked on the
// same queue, measured in the same run. Figures are per wall second.

#include "runtime_harness.h"

#include <kivo.h>

#include "core/event_loop.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

constexpr uint32_t kRoundTrips = 20000;

// Created once per simulated run and shared by both echo variants, each queue with one slot.
KivoMessageQueue* requests;
KivoMessageQueue* replies;
KivoEventLoop* echo_loop;
double loop_rate;
double queue_rate;

// Answers one request per call.
void echo_from_loop(KivoEventLoopObject* object, void* context) {
    (void)context;
    uint32_t value;
    // Zero timeout: the callback runs on the queue's In event.
    kivo_message_queue_get((KivoMessageQueue*)object, &value, 0);
    // UINT32_MAX is the stop value that round_trips_per_second sends after its loop; the real
    // requests only run from 0 to 19999.
    if(value == UINT32_MAX) {
        kivo_event_loop_stop(echo_loop);
        return;
    }
    value++;
    kivo_message_queue_put(replies, &value, KivoWaitForever);
}

int32_t echo_loop_thread(void* context) {
    (void)context;
    echo_loop = kivo_event_loop_alloc();
    kivo_event_loop_subscribe_message_queue(echo_loop, requests, KivoEventLoopEventIn, echo_from_loop, nullptr);
    kivo_event_loop_run(echo_loop);
    // kivo_event_loop_run returns only after the stop call above; the queue is unsubscribed before
    // the loop is freed.
    kivo_event_loop_unsubscribe(echo_loop, requests);
    kivo_event_loop_free(echo_loop);
    return 0;
}

int32_t echo_queue_thread(void* context) {
    (void)context;
    for(;;) {
        uint32_t value;
        kivo_message_queue_get(requests, &value, KivoWaitForever);
        if(value == UINT32_MAX) return 0;
        value++;
        kivo_message_queue_put(replies, &value, KivoWaitForever);
    }
}

double round_trips_per_second(KivoThreadCallback echo) {
    KivoThread* thread = kivo_thread_alloc_ex("Echo", 4096, echo, nullptr);
    kivo_thread_start(thread);

    // The timing covers only the trips, not the echo thread's start or its join.
    auto start = std::chrono::steady_clock::now();
    for(uint32_t i = 0; i < kRoundTrips; i++) {
        uint32_t value = i;
        kivo_message_queue_put(requests, &value, KivoWaitForever);
        kivo_message_queue_get(replies, &value, KivoWaitForever);
        // Every reply must be its request plus one.
        if(value != i + 1) kivo_crash("wrong reply");
    }
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

    // The stop value and the join make sure no echo thread is still reading requests when the next
    // variant starts.
    uint32_t done = UINT32_MAX;
    kivo_message_queue_put(requests, &done, KivoWaitForever);
    kivo_thread_join(thread);
    kivo_thread_free(thread);
    return kRoundTrips / elapsed.count();
}

void BM_RoundTrips(benchmark::State& state) {
    double loop_total = 0;
    double queue_total = 0;
    int samples = 0;
    for(auto _ : state) {
        // Both variants are measured one after the other inside the same simulated run, so they
        // share the same queues and the same board.
        SimRunResult result = runtime_harness_run([] {
            requests = kivo_message_queue_alloc(1, sizeof(uint32_t));
            replies = kivo_message_queue_alloc(1, sizeof(uint32_t));
            loop_rate = round_trips_per_second(echo_loop_thread);
            queue_rate = round_trips_per_second(echo_queue_thread);
        });
        if(result.status != SimRunStatusReturned) {
            state.SkipWithError(result.message.c_str());
            return;
        }
        loop_total += loop_rate;
        queue_total += queue_rate;
        samples++;
    }
    state.counters["event_loop_round_trips_per_s"] = loop_total / samples;
    state.counters["queue_round_trips_per_s"] = queue_total / samples;
    // Both totals have the same number of samples, so this ratio of sums equals the ratio of the
    // two means.
    state.counters["event_loop_to_queue"] = loop_total / queue_total;
}

BENCHMARK(BM_RoundTrips)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
