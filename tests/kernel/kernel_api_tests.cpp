// Results of the kernel calls the runtime leans on, one case per row: each
// body runs in a task at priority 3 and notes what it sees.
#include <gtest/gtest.h>

#include "kernel_test_support.h"

#include "FreeRTOS.h"
#include "event_groups.h"
#include "queue.h"
#include "semphr.h"
#include "task.h"
#include "timers.h"

namespace {

using kt::note;

// Static storage for the cases' queue, semaphores, event group and timer. Each case creates its
// object over these buffers when it runs, and both semaphore cases reuse sem_buffer.
StaticQueue_t q_buffer;
uint32_t q_storage[4];
StaticSemaphore_t sem_buffer;
StaticEventGroup_t group_buffer;
StaticTimer_t timer_buffer;

// Notes its name each time it gets the CPU, then suspends itself, so each vTaskResume adds exactly
// one more note.
void helper_task(void* arg) {
  for (;;) {
    note("%s runs", (const char*)arg);
    vTaskSuspend(NULL);
  }
}

// expected is the whole trace the case must leave: every note, each ending in a newline, in order.
struct ApiCase {
  const char* name;
  void (*body)(void);
  const char* expected;
};

const ApiCase kCases[] = {
    {"queue_overwrite_and_peek",
     [] {
       // A one-slot queue, so the second overwrite replaces 5 with 6. The peek leaves the item
       // queued, the first receive returns pdTRUE with 6, and the second finds the queue empty and
       // returns 0.
       QueueHandle_t q = xQueueCreateStatic(1, sizeof(uint32_t), (uint8_t*)q_storage, &q_buffer);
       uint32_t v = 5, out = 0;
       xQueueOverwrite(q, &v);
       v = 6;
       xQueueOverwrite(q, &v);
       xQueuePeek(q, &out, 0);
       note("waiting %lu peek %u", uxQueueMessagesWaiting(q), (unsigned)out);
       BaseType_t first = xQueueReceive(q, &out, 0);
       note("receive %ld %u, again %ld", first, (unsigned)out, xQueueReceive(q, &out, 0));
     },
     "waiting 1 peek 6\nreceive 1 6, again 0\n"},
    {"counting_semaphore_limits",
     [] {
       // Maximum 3, initial count 1: the first take drops the count to 0 and the second fails. The
       // gives raise it 1, 2, 3, and the fourth fails at the maximum.
       SemaphoreHandle_t s = xSemaphoreCreateCountingStatic(3, 1, &sem_buffer);
       BaseType_t a = xSemaphoreTake(s, 0), b = xSemaphoreTake(s, 0);
       note("take %ld then %ld", a, b);
       BaseType_t g[4];
       for (auto& r : g) {
         r = xSemaphoreGive(s);
       }
       note("gives %ld %ld %ld %ld count %lu", g[0], g[1], g[2], g[3], uxSemaphoreGetCount(s));
     },
     "take 1 then 0\ngives 1 1 1 0 count 3\n"},
    {"binary_semaphore_gives_once",
     [] {
       // A binary semaphore starts empty: the first give fills it and the second fails.
       SemaphoreHandle_t s = xSemaphoreCreateBinaryStatic(&sem_buffer);
       BaseType_t a = xSemaphoreGive(s), b = xSemaphoreGive(s);
       note("give %ld then %ld", a, b);
     },
     "give 1 then 0\n"},
    {"notify_without_overwrite_keeps_the_first_value",
     [] {
       TaskHandle_t self = xTaskGetCurrentTaskHandle();
       // The first send leaves notification 2 pending, so the second send fails without
       // overwriting. The eNoAction query then reports the kept value, 5.
       BaseType_t a = xTaskNotifyIndexed(self, 2, 5, eSetValueWithoutOverwrite);
       BaseType_t b = xTaskNotifyIndexed(self, 2, 7, eSetValueWithoutOverwrite);
       uint32_t previous = 0;
       xTaskNotifyAndQueryIndexed(self, 2, 0, eNoAction, &previous);
       note("%ld %ld value %u", a, b, (unsigned)previous);
     },
     "1 0 value 5\n"},
    {"notify_wait_clears_bits_on_entry_and_times_out",
     [] {
       TaskHandle_t self = xTaskGetCurrentTaskHandle();
       // Clearing the pending state returns 1 but keeps the value 0xF0. The wait clears 0x30 on
       // entry, leaving 0xC0, finds nothing pending and times out after one tick.
       xTaskNotifyIndexed(self, 1, 0xF0, eSetBits);
       BaseType_t cleared = xTaskNotifyStateClearIndexed(self, 1);
       uint32_t value = 0;
       BaseType_t got = xTaskNotifyWaitIndexed(1, 0x30, 0, &value, 1);
       note("state cleared %ld, got %ld value 0x%x", cleared, got, (unsigned)value);
     },
     "state cleared 1, got 0 value 0xc0\n"},
    {"event_group_all_times_out_any_clears",
     [] {
       EventGroupHandle_t g = xEventGroupCreateStatic(&group_buffer);
       xEventGroupSetBits(g, 0x1);
       TickType_t start = xTaskGetTickCount();
       // Only 0x1 is set, so waiting for all of 0x3 times out after 2 ticks, returns the current
       // bits and clears nothing. The any-wait is met at once and clears both bits on exit.
       EventBits_t all = xEventGroupWaitBits(g, 0x3, pdTRUE, pdTRUE, 2);
       note("all: 0x%x after %u ticks", (unsigned)all, (unsigned)(xTaskGetTickCount() - start));
       EventBits_t any = xEventGroupWaitBits(g, 0x3, pdTRUE, pdFALSE, 2);
       note("any: 0x%x, left 0x%x", (unsigned)any, (unsigned)xEventGroupGetBits(g));
     },
     "all: 0x1 after 2 ticks\nany: 0x1, left 0x0\n"},
    {"resumed_higher_task_runs_at_once",
     [] {
       // At priority 4, above the case's 3, h runs inside spawn and suspends itself. The resume
       // then preempts the case before its next note.
       TaskHandle_t h = kt::spawn("h", helper_task, (void*)"h", 4);
       note("h is %s", eTaskGetState(h) == eSuspended ? "suspended" : "not suspended");
       vTaskResume(h);
       note("after resume");
     },
     "h runs\nh is suspended\nh runs\nafter resume\n"},
    {"raised_priority_preempts_at_once",
     [] {
       // At priority 2 the helper cannot run until the raise to 4, which preempts the case inside
       // vTaskPrioritySet.
       TaskHandle_t h = kt::spawn("low", helper_task, (void*)"low", 2);
       note("before");
       vTaskPrioritySet(h, 4);
       note("after, base %lu", uxTaskPriorityGet(h));
     },
     "before\nlow runs\nafter, base 4\n"},
    {"abort_delay_wakes_a_sleeper",
     [] {
       // The sleeper runs first and blocks. The abort readies it with no tick passed (tick 0), and
       // it preempts the case before the abort's result is noted.
       TaskHandle_t h = kt::spawn("sleeper", [](void*) {
         vTaskDelay(100);
         note("sleeper woke at tick %u", (unsigned)xTaskGetTickCount());
         vTaskSuspend(NULL);
       }, nullptr, 4);
       note("abort %ld", xTaskAbortDelay(h));
     },
     "sleeper woke at tick 0\nabort 1\n"},
    {"suspended_scheduler_defers_the_switch_and_the_ticks",
     [] {
       TaskHandle_t h = kt::spawn("h", [](void*) {
         ulTaskNotifyTake(pdTRUE, portMAX_DELAY);
         note("h runs");
         vTaskSuspend(NULL);
       }, nullptr, 4);
       // With the scheduler suspended, the notify readies h without switching, and the roughly
       // three ticks of the spin stay pending, so the count still reads 0. State 0 is the
       // suspended state. Resuming applies those ticks, runs h and reports a yield.
       vTaskSuspendAll();
       xTaskNotifyGive(h);
       while (sim_time_now() < sim_time_from_us(3500)) {
         (void)xTaskGetTickCount();  // spin 3.5 ms
       }
       note("suspended: tick %u, state %d", (unsigned)xTaskGetTickCount(), (int)xTaskGetSchedulerState());
       BaseType_t yielded = xTaskResumeAll();
       note("resumed: yielded %ld, tick %u", yielded, (unsigned)xTaskGetTickCount());
     },
     "suspended: tick 0, state 0\nh runs\nresumed: yielded 1, tick 3\n"},
    {"stopped_timer_never_fires_changed_period_does",
     [] {
       // One-shot timer with a 3-tick period, stopped at tick 1 before it expires. Changing the
       // period at tick 6 also starts it, so it fires at 6 + 5 = 11.
       TimerHandle_t t = xTimerCreateStatic("t", 3, pdFALSE, nullptr, [](TimerHandle_t) {
         note("fired at tick %u", (unsigned)xTaskGetTickCount());
       }, &timer_buffer);
       xTimerStart(t, 0);
       vTaskDelay(1);
       xTimerStop(t, 0);
       vTaskDelay(5);
       note("active %ld", xTimerIsTimerActive(t));
       xTimerChangePeriod(t, 5, 0);
       vTaskDelay(1);
       note("active %ld period %u", xTimerIsTimerActive(t), (unsigned)xTimerGetPeriod(t));
       vTaskDelay(10);
     },
     "active 0\nactive 1 period 5\nfired at tick 11\n"},
};

class KernelApi : public ::testing::TestWithParam<ApiCase> {};

// The lambdas below capture nothing so they can convert to function pointers; the case body
// reaches the task only through this variable.
void (*case_body)(void);

TEST_P(KernelApi, Results) {
  case_body = GetParam().body;
  // The case runs in a task at priority 3, and sim_halt ends the run with "done" once its body
  // returns.
  SimRunResult r = kt::run([] {
    kt::spawn("case", [](void*) {
      case_body();
      sim_halt("done");
    }, nullptr, 3);
  });
  EXPECT_EQ(r.message, "done");
  EXPECT_EQ(kt::trace, GetParam().expected);
}

// Each instance is named after its case's name field.
INSTANTIATE_TEST_SUITE_P(Cases, KernelApi, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ApiCase>& info) { return std::string(info.param.name); });

}  // namespace
