// Speed of the kernel on the simulated CPU, in wall-clock terms:
//  - task switches per second through a queue ping-pong between two tasks,
//    against a baseline of the bare host hand-off (two threads passing a
//    semaphore baton on one core), measured in the same run;
//  - virtual seconds per wall second for ten tasks woken by periodic timers.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <semaphore.h>
#include <pthread.h>
#include <stdio.h>
#include <time.h>

#include "FreeRTOS.h"
#include "queue.h"
#include "sim_run.h"
#include "task.h"
#include "timers.h"

namespace {

// Static memory for the idle and timer tasks, handed to the kernel by
// vApplicationGetIdleTaskMemory and vApplicationGetTimerTaskMemory at the end of the file.
StaticTask_t idle_tcb, timer_tcb;
StackType_t idle_stack[configIDLE_TASK_STACK_DEPTH];
StackType_t timer_stack[configTIMER_TASK_STACK_DEPTH];

// Cortex-M exception slots: 11 is SVC, 14 is PendSV and 15 is SysTick. These three port handlers
// start the first task, switch tasks and drive the tick; every other slot stays null.
const SimHandler vectors[16] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr, nullptr, vPortSVCHandler,
                                nullptr, nullptr, xPortPendSVHandler, xPortSysTickHandler};

// Builds a fresh config on each call, so the port's reset hook is registered once per run, under
// the name "kernel".
SimRunResult run(void (*entry)(void), SimTime limit) {
  SimConfig config;
  config.time_limit = limit;
  config.vector_table = vectors;
  config.vector_table_count = 16;
  config.reset_hooks.push_back({"kernel", vPortResetHook, nullptr});
  return sim_run(config, entry);
}

// One static task: its TCB and a 256-word stack. The depth passed to xTaskCreateStatic is also
// 256, so the two must change together.
struct TaskMemory {
  StaticTask_t tcb;
  StackType_t stack[256];
};
// Shared by both benchmarks and by every run. Ping-pong uses slots 0 and 1, the timer benchmark
// uses all ten, and each run creates its tasks in them again.
TaskMemory tasks[10];

/* ------------------------------------------------------------ ping-pong */

const uint32_t kRoundTrips = 20000;  // two switches each
// Created again at the start of each run in the static buffers below. Each queue holds one
// uint32_t.
QueueHandle_t ping, pong;
StaticQueue_t ping_buffer, pong_buffer;
uint32_t ping_storage[1], pong_storage[1];

// Both tasks run at priority 3. Ping sends, then blocks on pong until the other task has answered.
// Each round trip therefore costs two task switches, 40000 in all. Ping ends the run with
// sim_halt, and the pong task never returns.
void ping_pong_main() {
  ping = xQueueCreateStatic(1, sizeof(uint32_t), (uint8_t*)ping_storage, &ping_buffer);
  pong = xQueueCreateStatic(1, sizeof(uint32_t), (uint8_t*)pong_storage, &pong_buffer);
  xTaskCreateStatic([](void*) {
    for (uint32_t i = 0; i < kRoundTrips; i++) {
      xQueueSend(ping, &i, portMAX_DELAY);
      uint32_t back;
      xQueueReceive(pong, &back, portMAX_DELAY);
    }
    // Ends the run with status halted, which BM_QueuePingPong checks for.
    sim_halt("done");
  }, "ping", 256, nullptr, 3, tasks[0].stack, &tasks[0].tcb);
  xTaskCreateStatic([](void*) {
    for (;;) {
      uint32_t v;
      xQueueReceive(ping, &v, portMAX_DELAY);
      xQueueSend(pong, &v, portMAX_DELAY);
    }
  }, "pong", 256, nullptr, 3, tasks[1].stack, &tasks[1].tcb);
  vTaskStartScheduler();
}

// Baseline: the same number of hand-offs between two bare host threads on one core.
sem_t batons[2];

// Each thread waits on its own semaphore and posts the other's. Thread 0's semaphore starts at 1,
// so it moves first. Each thread loops kRoundTrips times, giving 2 * kRoundTrips hand-offs in all.
void* baton_thread(void* arg) {
  int me = (int)(intptr_t)arg;
  for (uint32_t i = 0; i < kRoundTrips; i++) {
    sem_wait(&batons[me]);
    sem_post(&batons[1 - me]);
  }
  return nullptr;
}

// Pins the calling thread to the core it is on before creating the threads. New threads inherit
// that affinity on Linux, so both share one core and every hand-off is a real switch. The saved
// mask is restored afterwards.
void BM_HostBatonBaseline(benchmark::State& state) {
  cpu_set_t saved, one;
  sched_getaffinity(0, sizeof saved, &saved);
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu(), &one);
  sched_setaffinity(0, sizeof one, &one);
  for (auto _ : state) {
    sem_init(&batons[0], 0, 1);
    sem_init(&batons[1], 0, 0);
    pthread_t a, b;
    pthread_create(&a, nullptr, baton_thread, (void*)0);
    pthread_create(&b, nullptr, baton_thread, (void*)1);
    pthread_join(a, nullptr);
    pthread_join(b, nullptr);
    sem_destroy(&batons[0]);
    sem_destroy(&batons[1]);
  }
  sched_setaffinity(0, sizeof saved, &saved);
  // The iteration-invariant rate multiplies 40000 switches by the iteration count and divides by
  // the real time.
  state.counters["switches_per_s"] =
      benchmark::Counter(2.0 * kRoundTrips, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_HostBatonBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();

// Wall seconds of one baseline run of kRoundTrips hand-offs each way.
double baseline_seconds() {
  // Zero means not yet measured. The first call runs the baseline once and caches it for later
  // calls.
  static double seconds = 0;
  if (seconds == 0) {
    cpu_set_t saved, one;
    sched_getaffinity(0, sizeof saved, &saved);
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    sched_setaffinity(0, sizeof one, &one);
    struct timespec a, b;
    clock_gettime(CLOCK_MONOTONIC, &a);
    sem_init(&batons[0], 0, 1);
    sem_init(&batons[1], 0, 0);
    pthread_t x, y;
    pthread_create(&x, nullptr, baton_thread, (void*)0);
    pthread_create(&y, nullptr, baton_thread, (void*)1);
    pthread_join(x, nullptr);
    pthread_join(y, nullptr);
    clock_gettime(CLOCK_MONOTONIC, &b);
    sched_setaffinity(0, sizeof saved, &saved);
    seconds = (double)(b.tv_sec - a.tv_sec) + (double)(b.tv_nsec - a.tv_nsec) * 1e-9;
  }
  return seconds;
}

// Times all iterations with CLOCK_MONOTONIC to get wall seconds per run. The ratio is baseline
// over that figure: a baseline of 0.02 s and 0.1 s per run give of_host_baton = 0.2.
void BM_QueuePingPong(benchmark::State& state) {
  double baseline = baseline_seconds();
  struct timespec a, b;
  clock_gettime(CLOCK_MONOTONIC, &a);
  for (auto _ : state) {
    SimRunResult r = run(ping_pong_main, 0);
    if (r.status != SimRunStatusHalted) {
      state.SkipWithError(r.message.c_str());
      break;
    }
  }
  clock_gettime(CLOCK_MONOTONIC, &b);
  double per_run = ((double)(b.tv_sec - a.tv_sec) + (double)(b.tv_nsec - a.tv_nsec) * 1e-9) /
                   (double)state.iterations();
  state.counters["switches_per_s"] =
      benchmark::Counter(2.0 * kRoundTrips, benchmark::Counter::kIsIterationInvariantRate);
  // Kernel switch rate as a fraction of the bare host hand-off rate.
  state.counters["of_host_baton"] = baseline / per_run;
}
BENCHMARK(BM_QueuePingPong)->Unit(benchmark::kMillisecond)->UseRealTime();


/* ------------------------------------------------------- periodic timers */

const uint64_t kVirtualSeconds = 10;
StaticTimer_t timer_buffers[10];

// Worker i runs at priority 3 + i and blocks in ulTaskNotifyTake. Timer i auto-reloads every 1 + i
// ticks, so timer 0 fires on every tick and timer 9 on every tenth. The timer's ID holds the task
// handle that its callback notifies.
void timers_main() {
  for (int i = 0; i < 10; i++) {
    TaskHandle_t task = xTaskCreateStatic([](void*) {
      for (;;) {
        ulTaskNotifyTake(pdTRUE, portMAX_DELAY);
      }
    }, "worker", 256, nullptr, 3 + i, tasks[i].stack, &tasks[i].tcb);
    TimerHandle_t timer = xTimerCreateStatic("period", 1 + i, pdTRUE, task,
                                             [](TimerHandle_t t) { xTaskNotifyGive((TaskHandle_t)pvTimerGetTimerID(t)); },
                                             &timer_buffers[i]);
    // Block time 0. The scheduler is not yet running, so this only queues the start command for
    // the timer task.
    xTimerStart(timer, 0);
  }
  vTaskStartScheduler();
}

// The tasks never finish, so a run is expected to end on the 10-virtual-second limit. The counter
// reports virtual seconds simulated per wall second.
void BM_TenTasksPeriodicTimers(benchmark::State& state) {
  for (auto _ : state) {
    SimRunResult r = run(timers_main, sim_time_from_ms(kVirtualSeconds * 1000));
    if (r.status != SimRunStatusTimeLimit) {
      state.SkipWithError(r.message.c_str());
      break;
    }
  }
  state.counters["virtual_s_per_s"] =
      benchmark::Counter((double)kVirtualSeconds, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_TenTasksPeriodicTimers)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

extern "C" {

// Prints where the assert fired and halts the simulated run.
void vAssertCalled(const char* file, unsigned long line) {
  fprintf(stderr, "assert %s:%lu\n", file, line);
  sim_halt("FreeRTOS Assert");
}

// The kernel calls this and the next function for the memory of its idle and timer tasks.
void vApplicationGetIdleTaskMemory(StaticTask_t** tcb, StackType_t** stack, uint32_t* depth) {
  *tcb = &idle_tcb;
  *stack = idle_stack;
  *depth = configIDLE_TASK_STACK_DEPTH;
}

void vApplicationGetTimerTaskMemory(StaticTask_t** tcb, StackType_t** stack, uint32_t* depth) {
  *tcb = &timer_tcb;
  *stack = timer_stack;
  *depth = configTIMER_TASK_STACK_DEPTH;
}

}

BENCHMARK_MAIN();
