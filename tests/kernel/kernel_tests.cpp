// Behaviour of the kernel on the simulated CPU: scheduling, blocking with
// time-outs, interrupts, mutexes, timers, event groups, stream buffers,
// notifications, deletion, masking, determinism.
#include <gtest/gtest.h>

// The test board's IRQn_Type comes before the core header.
#include "kernel_test_support.h"

#include "FreeRTOS.h"
#include "core_cm33.h"
#include "event_groups.h"
#include "queue.h"
#include "semphr.h"
#include "sim_nvic.h"
#include "sim_time.h"
#include "stream_buffer.h"
#include "task.h"
#include "timers.h"

namespace {

using kt::log;

// Suspends itself after logging, so it never runs again and lower-priority tasks get the CPU.
void log_and_idle(void* arg) {
  log("%s", (const char*)arg);
  vTaskSuspend(NULL);
}

// Halting ends the whole simulation, so kt::trace is complete once this task runs.
void end_run(void*) { sim_halt("done"); }

// Starts a task at priority 0 that ends the run once everything above it is idle.
void end_when_idle() { kt::spawn("end", end_run, nullptr, 0); }

// All tasks are made before the scheduler starts, so p3 runs first. When p2 creates p4 at priority
// 4, p4 preempts p2 inside spawn, which puts "p4" between p2's two lines. p1 runs last, and every
// stamp is 0 because no task waits.
TEST(KernelScheduling, HigherPriorityRunsFirstAndPreemptsItsCreator) {
  kt::run([] {
    kt::spawn("p1", log_and_idle, (void*)"p1", 1);
    kt::spawn("p3", log_and_idle, (void*)"p3", 3);
    kt::spawn("p2", [](void*) {
      log("p2 creates p4");
      kt::spawn("p4", log_and_idle, (void*)"p4", 4);
      log("p2 resumes");
      vTaskSuspend(NULL);
    }, nullptr, 2);
    end_when_idle();
  });
  EXPECT_EQ(kt::trace, "0 p3\n0 p2 creates p4\n0 p4\n0 p2 resumes\n0 p1\n");
}

// Both tasks have priority 2. taskYIELD hands the CPU to the other ready task of equal priority,
// which gives a0 b0 a1 b1.
TEST(KernelScheduling, YieldTakesTurnsAmongEqualPriorities) {
  kt::run([] {
    for (const char* name : {"a", "b"}) {
      kt::spawn(name, [](void* arg) {
        for (int i = 0; i < 2; i++) {
          log("%s%d", (const char*)arg, i);
          taskYIELD();
        }
        vTaskSuspend(NULL);
      }, (void*)name, 2);
    }
    end_when_idle();
  });
  EXPECT_EQ(kt::trace, "0 a0\n0 b0\n0 a1\n0 b1\n");
}

// An interrupt gives a semaphore to a high-priority task; the task runs before
// the busy low-priority task that was interrupted gets the CPU back.
SemaphoreHandle_t isr_sem;
StaticSemaphore_t isr_sem_buffer;
volatile bool isr_seen;

// Setup reads no values from earlier tests; isr_seen and the semaphore are reset here because they
// are globals shared across tests.
TEST(KernelInterrupts, WokenTaskRunsBeforeInterruptedTaskResumes) {
  SimRunResult r = kt::run([] {
    isr_seen = false;
    isr_sem = xSemaphoreCreateBinaryStatic(&isr_sem_buffer);
    kt::irq_handler[0] = [] {
      BaseType_t woken = pdFALSE;
      isr_seen = true;
      log("isr");
      xSemaphoreGiveFromISR(isr_sem, &woken);
      // Requests a switch on return from the interrupt. Without it, low would resume first, see
      // isr_seen and log "low resumed" before high.
      portYIELD_FROM_ISR(woken);
    };
    NVIC_SetPriority(TestIrq0_IRQn, 6);
    NVIC_EnableIRQ(TestIrq0_IRQn);
    // A simulator event pends test interrupt 0 at 2500 µs of virtual time, so the ISR and the
    // woken task both log 2500.
    sim_event_schedule(sim_time_from_us(2500), [](void*) { sim_nvic_set_pending(SimExceptionIrq0); }, nullptr);
    kt::spawn("high", [](void*) {
      xSemaphoreTake(isr_sem, portMAX_DELAY);
      log("high woke");
      sim_halt("done");
    }, nullptr, 5);
    kt::spawn("low", [](void*) {
      while (true) {
        // The flag is read before the poll; low never blocks, so only the interrupt's switch can
        // hand the CPU to high.
        bool seen = isr_seen;
        (void)xTaskGetTickCount();  // polls: time moves on
        if (seen) {
          log("low resumed");
        }
      }
    }, nullptr, 1);
  });
  // There is no "low resumed" line: high halts the run before low gets the CPU again.
  EXPECT_EQ(r.status, SimRunStatusHalted);
  EXPECT_EQ(kt::trace, "2500 isr\n2500 high woke\n");
}

QueueHandle_t queue;
StaticQueue_t queue_buffer;
uint32_t queue_storage[4];

// rx first sleeps 3 ticks, then waits 10 ticks on an empty queue. It gets pdFALSE (0) at tick 13,
// which with 1 ms ticks is stamped 13000 µs.
TEST(KernelQueues, ReceiveTimeoutReturnsAfterExactlyTenTicks) {
  SimRunResult r = kt::run([] {
    queue = xQueueCreateStatic(4, sizeof(uint32_t), (uint8_t*)queue_storage, &queue_buffer);
    kt::spawn("rx", [](void*) {
      vTaskDelay(3);
      TickType_t start = xTaskGetTickCount();
      uint32_t item;
      BaseType_t got = xQueueReceive(queue, &item, 10);
      log("got=%ld ticks=%u", got, (unsigned)(xTaskGetTickCount() - start));
      sim_halt("done");
    }, nullptr, 3);
  });
  EXPECT_EQ(r.status, SimRunStatusHalted);
  EXPECT_EQ(kt::trace, "13000 got=0 ticks=10\n");
}

// Sending 1, 2 and 3, then 9 at the front, fills all 4 slots. The 5th send with no wait returns 0,
// and the reads come out 9, 1, 2, 3.
TEST(KernelQueues, FifoOrderFrontSendAndFullQueue) {
  kt::run([] {
    queue = xQueueCreateStatic(4, sizeof(uint32_t), (uint8_t*)queue_storage, &queue_buffer);
    kt::spawn("t", [](void*) {
      for (uint32_t v = 1; v <= 3; v++) {
        xQueueSend(queue, &v, 0);
      }
      uint32_t front = 9;
      xQueueSendToFront(queue, &front, 0);
      uint32_t extra = 7;
      // The order in which the two arguments are evaluated is unspecified, but the queue is full
      // before and after the failed send, so spaces is 0 either way.
      log("full=%ld spaces=%lu", xQueueSend(queue, &extra, 0), uxQueueSpacesAvailable(queue));
      uint32_t v;
      while (xQueueReceive(queue, &v, 0) == pdPASS) {
        log("%u", (unsigned)v);
      }
      sim_halt("done");
    }, nullptr, 3);
  });
  EXPECT_EQ(kt::trace, "0 full=0 spaces=0\n0 9\n0 1\n0 2\n0 3\n");
}

// Low takes the mutex; high blocks on it and lends low its priority, so low
// finishes before the medium task runs.
SemaphoreHandle_t mutex;
StaticSemaphore_t mutex_buffer;
// Globals because the tasks notify each other by handle and capture-less lambdas cannot capture
// them; they are assigned in setup before the scheduler starts.
TaskHandle_t low_task, medium_task, high_task;

// high (3) and medium (2) block on notifications, so low runs and takes the mutex. Notifying high
// lets it preempt, wake medium and block on the mutex. low inherits priority 3 and keeps running
// ahead of medium. Giving the mutex drops low back to 1, and high, then medium, run before low
// logs again.
TEST(KernelMutexes, HolderInheritsPriorityOfWaiter) {
  kt::run([] {
    mutex = xSemaphoreCreateMutexStatic(&mutex_buffer);
    medium_task = kt::spawn("medium", [](void*) {
      ulTaskNotifyTake(pdTRUE, portMAX_DELAY);
      log("medium");
      vTaskSuspend(NULL);
    }, nullptr, 2);
    high_task = kt::spawn("high", [](void*) {
      ulTaskNotifyTake(pdTRUE, portMAX_DELAY);
      xTaskNotifyGive(medium_task);
      xSemaphoreTake(mutex, portMAX_DELAY);
      log("high got mutex");
      xSemaphoreGive(mutex);
      vTaskSuspend(NULL);
    }, nullptr, 3);
    low_task = kt::spawn("low", [](void*) {
      xSemaphoreTake(mutex, portMAX_DELAY);
      xTaskNotifyGive(high_task);
      log("low prio %lu holder=%s", uxTaskPriorityGet(NULL), pcTaskGetName(xSemaphoreGetMutexHolder(mutex)));
      xSemaphoreGive(mutex);
      log("low prio %lu", uxTaskPriorityGet(NULL));
      sim_halt("done");
    }, nullptr, 1);
  });
  EXPECT_EQ(kt::trace, "0 low prio 3 holder=low\n0 high got mutex\n0 medium\n0 low prio 1\n");
}

// Two takes set the count to 2. After one give the mutex is still held; the second give frees it.
// A third give returns 0 because the caller no longer holds the mutex.
TEST(KernelMutexes, RecursiveMutexNeedsEveryGive) {
  kt::run([] {
    mutex = xSemaphoreCreateRecursiveMutexStatic(&mutex_buffer);
    kt::spawn("t", [](void*) {
      xSemaphoreTakeRecursive(mutex, 0);
      xSemaphoreTakeRecursive(mutex, 0);
      xSemaphoreGiveRecursive(mutex);
      log("held=%d", xSemaphoreGetMutexHolder(mutex) != NULL);
      xSemaphoreGiveRecursive(mutex);
      log("held=%d give-again=%ld", xSemaphoreGetMutexHolder(mutex) != NULL, xSemaphoreGiveRecursive(mutex));
      sim_halt("done");
    }, nullptr, 3);
  });
  EXPECT_EQ(kt::trace, "0 held=1\n0 held=0 give-again=0\n");
}

// high waits at most 5 ticks for the mutex that low holds. low runs at priority 3 until that
// time-out at 5000 µs. There the kernel gives low back its own priority 1, so high logs take=0
// before low's loop sees the change.
TEST(KernelMutexes, InheritedPriorityIsReturnedWhenTheWaiterTimesOut) {
  kt::run([] {
    mutex = xSemaphoreCreateMutexStatic(&mutex_buffer);
    high_task = kt::spawn("high", [](void*) {
      ulTaskNotifyTake(pdTRUE, portMAX_DELAY);
      log("high take=%ld", xSemaphoreTake(mutex, 5));
      vTaskSuspend(NULL);
    }, nullptr, 3);
    kt::spawn("low", [](void*) {
      xSemaphoreTake(mutex, portMAX_DELAY);
      xTaskNotifyGive(high_task);
      log("low prio %lu", uxTaskPriorityGet(NULL));
      // Spins until the kernel restores priority 1; it never gives the mutex, so only high's
      // time-out can end the loop.
      while (uxTaskPriorityGet(NULL) != 1) {
        (void)xTaskGetTickCount();  // busy while holding the mutex
      }
      log("low prio %lu", uxTaskPriorityGet(NULL));
      sim_halt("done");
    }, nullptr, 1);
  });
  EXPECT_EQ(kt::trace, "0 low prio 3\n5000 high take=0\n5000 low prio 1\n");
}

// Shared by this test, busy_program and the assertion cases, each using its own run.
StaticTimer_t timer_buffers[3];

TEST(KernelTimers, CallbacksRunOnTimerServiceInExpiryOrder) {
  kt::run([] {
    struct TimerRow {
      const char* name;
      TickType_t period;
      BaseType_t reload;
    };
    // The timer ID carries the name pointer, which the callback reads back with pvTimerGetTimerID.
    static const TimerRow rows[] = {{"t30", 30, pdFALSE}, {"t10", 10, pdFALSE}, {"r15", 15, pdTRUE}};
    for (int i = 0; i < 3; i++) {
      TimerHandle_t t = xTimerCreateStatic(rows[i].name, rows[i].period, rows[i].reload, (void*)rows[i].name,
                                           [](TimerHandle_t t) {
                                             // note has no time stamp; the tick count and the task
                                             // name show that the callbacks run on the timer
                                             // service task.
                                             kt::note("%s on %s at tick %u", (const char*)pvTimerGetTimerID(t),
                                                      pcTaskGetName(NULL), (unsigned)xTaskGetTickCount());
                                           },
                                           &timer_buffers[i]);
      xTimerStart(t, 0);
    }
    // Halting at 40 ms (tick 40) shows r15 at ticks 15 and 30 but not its third expiry at 45. The
    // one-shot t10 and t30 fire once each.
    sim_event_schedule(sim_time_from_ms(40), [](void*) { sim_halt("done"); }, nullptr);
  });
  EXPECT_EQ(kt::trace,
            "t10 on TimersSrv at tick 10\nr15 on TimersSrv at tick 15\nt30 on TimersSrv at tick 30\n"
            "r15 on TimersSrv at tick 30\n");
}

StreamBufferHandle_t stream;
StaticStreamBuffer_t stream_buffer;
// The kernel needs one byte more than the buffer's 16 bytes of static storage.
uint8_t stream_storage[17];

// The reader (3) blocks on an empty buffer whose trigger level is 4. The first 3 bytes leave it
// blocked. The 4th byte reaches the trigger, so the reader preempts the writer and takes all 4
// bytes. The writer then sees 0 available.
TEST(KernelStreamBuffers, BlockedReaderWakesAtTriggerLevel) {
  kt::run([] {
    stream = xStreamBufferCreateStatic(16, 4, stream_storage, &stream_buffer);
    TaskHandle_t reader = kt::spawn("reader", [](void*) {
      uint8_t data[16];
      size_t n = xStreamBufferReceive(stream, data, sizeof data, portMAX_DELAY);
      log("reader got %zu", n);
      vTaskSuspend(NULL);
    }, nullptr, 3);
    kt::spawn("writer", [](void* arg) {
      const uint8_t bytes[4] = {1, 2, 3, 4};
      xStreamBufferSend(stream, bytes, 3, 0);
      log("after 3: reader %s", eTaskGetState((TaskHandle_t)arg) == eBlocked ? "blocked" : "awake");
      xStreamBufferSend(stream, bytes + 3, 1, 0);
      log("after 4: available %zu", xStreamBufferBytesAvailable(stream));
      sim_halt("done");
    }, reader, 2);
  });
  EXPECT_EQ(kt::trace, "0 after 3: reader blocked\n0 reader got 4\n0 after 4: available 0\n");
}

TEST(KernelStreamBuffers, InterruptSendsWakeTheReaderAtTheTriggerLevel) {
  kt::run([] {
    // The trigger level here is 5, so the reader wakes at the fifth interrupt (500 µs) and
    // receives "abcde".
    stream = xStreamBufferCreateStatic(16, 5, stream_storage, &stream_buffer);
    kt::irq_handler[0] = [] {
      // The static counter survives across interrupts, so the six interrupts send 'a' to 'f'.
      static uint8_t next = 'a';
      BaseType_t woken = pdFALSE;
      xStreamBufferSendFromISR(stream, &next, 1, &woken);
      next++;
      portYIELD_FROM_ISR(woken);
    };
    NVIC_SetPriority(TestIrq0_IRQn, 6);
    NVIC_EnableIRQ(TestIrq0_IRQn);
    for (int i = 1; i <= 6; i++) {
      sim_event_schedule(sim_time_from_us(100 * (uint64_t)i), [](void*) { sim_nvic_set_pending(SimExceptionIrq0); },
                         nullptr);
    }
    kt::spawn("reader", [](void*) {
      char text[17] = {0};
      size_t n = xStreamBufferReceive(stream, text, 16, portMAX_DELAY);
      log("got %zu \"%s\"", n, text);
      // The wait starts in tick 0 and lasts 2 ticks. Byte 'f' arrives at 600 µs but stays below
      // the trigger, so the call returns at 2000 µs.
      n = xStreamBufferReceive(stream, text, 16, pdMS_TO_TICKS(2));
      // Needed because the first read left "abcde" in text; without it "fbcde" would be printed.
      text[n] = 0;
      log("then %zu \"%s\"", n, text);
      sim_halt("done");
    }, nullptr, 3);
  });
  // One byte stays below the trigger level: the reader sleeps until its time-out.
  EXPECT_EQ(kt::trace, "500 got 5 \"abcde\"\n2000 then 1 \"f\"\n");
}

EventGroupHandle_t group;
StaticEventGroup_t group_buffer;

// Right after the set, the ISR still reads 0x0, because the change has not yet been applied by the
// timer service. The waiter, at priority 5, wakes at the same 5000 µs. It asked for both bits with
// clear-on-exit, so it gets 0x5 and leaves 0x0.
TEST(KernelEventGroups, SetFromInterruptIsDeferredToTimerService) {
  kt::run([] {
    group = xEventGroupCreateStatic(&group_buffer);
    kt::irq_handler[1] = [] {
      BaseType_t woken = pdFALSE;
      xEventGroupSetBitsFromISR(group, 0x5, &woken);
      log("isr: bits now 0x%x", (unsigned)xEventGroupGetBitsFromISR(group));
      portYIELD_FROM_ISR(woken);
    };
    NVIC_SetPriority(TestIrq1_IRQn, 6);
    NVIC_EnableIRQ(TestIrq1_IRQn);
    // SimExceptionIrq0 + 1 pends test interrupt 1, the one whose handler is set above.
    sim_event_schedule(sim_time_from_ms(5), [](void*) { sim_nvic_set_pending(SimExceptionIrq0 + 1); }, nullptr);
    kt::spawn("waiter", [](void*) {
      EventBits_t bits = xEventGroupWaitBits(group, 0x5, pdTRUE, pdTRUE, portMAX_DELAY);
      log("waiter: 0x%x, left 0x%x", (unsigned)bits, (unsigned)xEventGroupGetBits(group));
      sim_halt("done");
    }, nullptr, 5);
  });
  EXPECT_EQ(kt::trace, "5000 isr: bits now 0x0\n5000 waiter: 0x5, left 0x0\n");
}

// The waiter (3) blocks on index 1. The give on index 0 and the overwrite of index 2 with 7 leave
// it blocked. The bits set on index 1 wake it with 0x30, and then index 0 holds 1 and index 2
// holds 7.
TEST(KernelNotifications, TheThreeIndexesAreIndependent) {
  kt::run([] {
    TaskHandle_t waiter = kt::spawn("waiter", [](void*) {
      uint32_t value = 0;
      BaseType_t got = xTaskNotifyWaitIndexed(1, 0, 0xFFFFFFFF, &value, portMAX_DELAY);
      log("index 1: got=%ld value=0x%x", got, (unsigned)value);
      // The two takes read different indexes, so the unspecified order of argument evaluation does
      // not change the result.
      log("index 0 take=%u index 2 take=%u", (unsigned)ulTaskNotifyTakeIndexed(0, pdTRUE, 0),
          (unsigned)ulTaskNotifyTakeIndexed(2, pdFALSE, 0));
      sim_halt("done");
    }, nullptr, 3);
    kt::spawn("notifier", [](void* arg) {
      TaskHandle_t w = (TaskHandle_t)arg;
      xTaskNotifyGiveIndexed(w, 0);
      xTaskNotifyIndexed(w, 2, 7, eSetValueWithOverwrite);
      log("waiter %s", eTaskGetState(w) == eBlocked ? "still blocked" : "woke");
      xTaskNotifyIndexed(w, 1, 0x30, eSetBits);
      vTaskSuspend(NULL);
    }, waiter, 2);
  });
  EXPECT_EQ(kt::trace, "0 waiter still blocked\n0 index 1: got=1 value=0x30\n0 index 0 take=1 index 2 take=7\n");
}

// victim (3) runs first and blocks on the empty queue. killer deletes it, so the sent item stays
// queued, because parked has priority 1. State 4 is eDeleted and the task count drops by 1. self
// (4) preempts killer and deletes itself before its second log, and the halt comes before parked
// ever runs.
TEST(KernelTasks, DeletedTaskNeverRunsAgain) {
  kt::run([] {
    queue = xQueueCreateStatic(4, sizeof(uint32_t), (uint8_t*)queue_storage, &queue_buffer);
    TaskHandle_t victim = kt::spawn("victim", kt::image_style_task, queue, 3);
    kt::spawn("parked", kt::image_style_task, queue, 1);
    kt::spawn("killer", [](void* arg) {
      UBaseType_t before = uxTaskGetNumberOfTasks();
      vTaskDelete((TaskHandle_t)arg);
      uint32_t v = 1;
      xQueueSend(queue, &v, 0);
      log("state=%d waiting=%lu tasks=%lu", (int)eTaskGetState((TaskHandle_t)arg), uxQueueMessagesWaiting(queue),
          before - uxTaskGetNumberOfTasks());
      kt::spawn("self", [](void*) {
        log("self deletes");
        vTaskDelete(NULL);
        log("self still running");
      }, nullptr, 4);
      log("killer after self");
      sim_halt("done");
    }, victim, 2);
  });
  EXPECT_EQ(kt::trace, "0 state=4 waiting=1 tasks=1\n0 self deletes\n0 killer after self\n");
}

// BASEPRI at the syscall priority holds back kernel-aware interrupts until the
// critical section ends; an interrupt above it is taken at once.
struct MaskCase {
  uint32_t priority;
  const char* expected;
};

class KernelMasking : public ::testing::TestWithParam<MaskCase> {};

// A global because kt::run takes a plain function pointer, so the setup lambda cannot capture
// GetParam().
uint32_t mask_priority;

// The interrupt is pended inside the critical section. At priorities 5 and 6 it is held back until
// taskEXIT_CRITICAL and logs before "after critical". At priority 4 it is taken at once, before
// "in critical".
TEST_P(KernelMasking, BasepriHoldsBackInterruptsAtOrBelowSyscallPriority) {
  mask_priority = GetParam().priority;
  kt::run([] {
    kt::irq_handler[2] = [] { log("irq"); };
    NVIC_SetPriority(TestIrq2_IRQn, mask_priority);
    NVIC_EnableIRQ(TestIrq2_IRQn);
    kt::spawn("t", [](void*) {
      taskENTER_CRITICAL();
      NVIC_SetPendingIRQ(TestIrq2_IRQn);
      log("in critical");
      taskEXIT_CRITICAL();
      log("after critical");
      sim_halt("done");
    }, nullptr, 3);
  });
  EXPECT_EQ(kt::trace, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Priorities, KernelMasking,
    ::testing::Values(MaskCase{6, "0 in critical\n0 irq\n0 after critical\n"},
                      MaskCase{5, "0 in critical\n0 irq\n0 after critical\n"},
                      MaskCase{4, "0 irq\n0 in critical\n0 after critical\n"}));

// A small program with queues, delays, timers and an interrupt.
void busy_program() {
  queue = xQueueCreateStatic(4, sizeof(uint32_t), (uint8_t*)queue_storage, &queue_buffer);
  kt::irq_handler[3] = [] {
    uint32_t v = 100;
    BaseType_t woken = pdFALSE;
    xQueueSendFromISR(queue, &v, &woken);
    portYIELD_FROM_ISR(woken);
  };
  // Priority 7 is numerically above the syscall level the masking cases show, so the ISR may call
  // the kernel.
  NVIC_SetPriority(TestIrq3_IRQn, 7);
  NVIC_EnableIRQ(TestIrq3_IRQn);
  for (int i = 1; i <= 4; i++) {
    sim_event_schedule(sim_time_from_us(1234 * (uint64_t)i), [](void*) { sim_nvic_set_pending(SimExceptionIrq0 + 3); },
                       nullptr);
  }
  TimerHandle_t t = xTimerCreateStatic("tick", 3, pdTRUE, nullptr, [](TimerHandle_t) { log("timer"); },
                                       &timer_buffers[0]);
  xTimerStart(t, 0);
  for (uint32_t i = 1; i <= 3; i++) {
    kt::spawn("producer", [](void* arg) {
      uint32_t v = (uint32_t)(uintptr_t)arg;
      for (int n = 0; n < 3; n++) {
        vTaskDelay(v);
        xQueueSend(queue, &v, portMAX_DELAY);
      }
      vTaskSuspend(NULL);
    }, (void*)(uintptr_t)i, i);
  }
  kt::spawn("consumer", [](void*) {
    uint32_t v;
    for (int n = 0; n < 13; n++) {
      xQueueReceive(queue, &v, portMAX_DELAY);
      log("%s got %u at tick %u", pcTaskGetName(NULL), (unsigned)v, (unsigned)xTaskGetTickCount());
    }
    sim_halt("done");
  }, nullptr, 2);
}

// run_with resets the trace, pool and handlers, so the second run starts in the same state. The
// last two checks confirm that the interrupt and the timer actually ran.
TEST(KernelDeterminism, SameProgramGivesByteIdenticalTrace) {
  SimRunResult first = kt::run(busy_program);
  std::string first_trace = kt::trace;
  SimRunResult second = kt::run(busy_program);
  EXPECT_EQ(first.status, SimRunStatusHalted);
  EXPECT_EQ(first.time, second.time);
  EXPECT_EQ(first_trace, kt::trace);
  EXPECT_NE(first_trace.find("got 100"), std::string::npos);
  EXPECT_NE(first_trace.find("timer"), std::string::npos);
}

// Three tasks wait one after the other, 5 + 10 + 15 s; once the last is done
// nothing can happen any more and the run ends, at 30 s of virtual time.
TaskHandle_t sleepers[3];

// All three sleepers have priority 3. Sleeper 0 sleeps 5 s at once. Each later one waits for a
// notification from the previous one and then sleeps 5000 × (n + 1) ms, so they finish at 5, 15
// and 30 s. The run then stalls long before the 600 s limit.
TEST(KernelTime, TasksWaitingThirtySecondsInTotalEndTheRunAtThirtySeconds) {
  SimRunResult r = kt::run([] {
    for (int i = 2; i >= 0; i--) {
      sleepers[i] = kt::spawn("sleeper", [](void* arg) {
        uintptr_t n = (uintptr_t)arg;
        if (n > 0) {
          ulTaskNotifyTake(pdTRUE, portMAX_DELAY);
        }
        vTaskDelay(pdMS_TO_TICKS(5000 * (n + 1)));
        log("sleeper %u done", (unsigned)n);
        if (n < 2) {
          xTaskNotifyGive(sleepers[n + 1]);
        }
        vTaskSuspend(NULL);
      }, (void*)(uintptr_t)i, 3);
    }
  }, sim_time_from_ms(600000));
  EXPECT_EQ(r.status, SimRunStatusStalled);
  EXPECT_EQ(kt::trace, "5000000 sleeper 0 done\n15000000 sleeper 1 done\n30000000 sleeper 2 done\n");
  EXPECT_EQ(r.time, sim_time_from_ms(30000));
}

TEST(KernelTime, DelayUntilWakesOnExactMultiplesOfThePeriod) {
  kt::run([] {
    kt::spawn("periodic", [](void*) {
      // With last = 0 and a delay of 3, the first period end (tick 2) is already past, so
      // xTaskDelayUntil returns 0 at once and moves last to 2. The following calls wake at 4, 6
      // and 8 and return 1.
      TickType_t last = xTaskGetTickCount();
      vTaskDelay(3);  // late for the first period: it catches up without waiting
      for (int i = 0; i < 4; i++) {
        BaseType_t waited = xTaskDelayUntil(&last, 2);
        kt::note("wake %u waited=%ld", (unsigned)xTaskGetTickCount(), waited);
      }
      sim_halt("done");
    }, nullptr, 3);
  });
  EXPECT_EQ(kt::trace, "wake 3 waited=0\nwake 4 waited=1\nwake 6 waited=1\nwake 8 waited=1\n");
}

// main_entry returns once vTaskStartScheduler comes back, so the status is Returned, at 2 ticks =
// 2000 µs.
TEST(KernelScheduling, EndSchedulerReturnsToMain) {
  SimRunResult r = kt::run([] {
    kt::spawn("t", [](void*) {
      vTaskDelay(2);
      log("ending the scheduler");
      vTaskEndScheduler();
    }, nullptr, 3);
  });
  EXPECT_EQ(r.status, SimRunStatusReturned);
  EXPECT_EQ(kt::trace, "2000 ending the scheduler\n");
}

TEST(KernelTime, IdleRunGoesOnToItsLimitWhenAskedTo) {
  SimConfig config;
  config.time_limit = sim_time_from_ms(50);
  // Keeps the run going to the 50 ms limit even though the only task stays suspended.
  config.end_when_idle = false;
  SimRunResult r = kt::run_with(config, [] {
    kt::spawn("waiter", [](void*) { vTaskSuspend(NULL); }, nullptr, 3);
  });
  EXPECT_EQ(r.status, SimRunStatusTimeLimit);
  EXPECT_EQ(r.time, sim_time_from_ms(50));
}

// Misuse the kernel catches: each ends in the application's assert hook.
struct AssertCase {
  const char* name;
  void (*setup)(void);
};

class KernelAsserts : public ::testing::TestWithParam<AssertCase> {};

// Each setup misuses the kernel exactly once. vAssertCalled counts it and halts with "FreeRTOS
// Assert".
TEST_P(KernelAsserts, MisuseEndsInTheAssertHook) {
  SimRunResult r = kt::run(GetParam().setup);
  EXPECT_EQ(r.status, SimRunStatusHalted);
  EXPECT_EQ(r.message, "FreeRTOS Assert");
  EXPECT_EQ(kt::assert_count, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KernelAsserts,
    ::testing::Values(
        AssertCase{"zero_timer_period",
                   [] { xTimerCreateStatic("zero", 0, pdFALSE, nullptr, nullptr, &timer_buffers[0]); }},
        AssertCase{"task_function_returns", [] { kt::spawn("returns", [](void*) {}, nullptr, 3); }},
        AssertCase{"mutex_given_by_another_task",
                   [] {
                     mutex = xSemaphoreCreateMutexStatic(&mutex_buffer);
                     // holder (3) takes the mutex and suspends; only then does thief (2) run and
                     // give a mutex it does not hold.
                     kt::spawn("holder", [](void*) {
                       xSemaphoreTake(mutex, 0);
                       vTaskSuspend(NULL);
                     }, nullptr, 3);
                     kt::spawn("thief", [](void*) { xSemaphoreGive(mutex); }, nullptr, 2);
                   }},
        AssertCase{"kernel_call_from_interrupt_above_syscall_priority",
                   [] {
                     isr_sem = xSemaphoreCreateBinaryStatic(&isr_sem_buffer);
                     kt::irq_handler[0] = [] { xSemaphoreGiveFromISR(isr_sem, NULL); };
                     // Priority 2 is numerically below the levels masked by critical sections, so
                     // the ISR's kernel call is caught. The interrupt is pended during setup and
                     // is taken once interrupts are open.
                     NVIC_SetPriority(TestIrq0_IRQn, 2);
                     NVIC_EnableIRQ(TestIrq0_IRQn);
                     NVIC_SetPendingIRQ(TestIrq0_IRQn);
                   }},
        AssertCase{"priority_out_of_range", [] { kt::spawn("p32", [](void*) {}, nullptr, 32); }}),
    [](const ::testing::TestParamInfo<AssertCase>& info) { return std::string(info.param.name); });

TEST(KernelTasks, StackIsFilledAndHighWaterMarkCountsFreeWords) {
  kt::run([] {
    kt::spawn("t", [](void*) {
      log("hwm=%lu", uxTaskGetStackHighWaterMark(NULL));
      sim_halt("done");
    }, nullptr, 3);
  });
  // 512 words less the 17-word initial frame the port places at the top.
  EXPECT_EQ(kt::trace, "0 hwm=495\n");
}

}  // namespace
