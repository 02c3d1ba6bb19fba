/*
 * Runs each kernel test on the simulated CPU. run_with clears the shared trace, the assertion
 * counter, the task pool and the interrupt handler slots, and stores the setup function. It then
 * starts the simulation with a vector table that sends SVC, PendSV and SysTick to the port and the
 * eight test interrupts to irq_handler. main_entry runs setup and then starts the scheduler, so
 * the tasks that setup spawns take their memory from a fixed pool of 24. log and note append lines
 * to trace, and log prefixes each line with the virtual time in microseconds.
 */
#include "kernel_test_support.h"

#include <stdarg.h>
#include <stdio.h>

#include "core_cm33.h"
#include "sim_time.h"
#include "timers.h"

namespace kt {

// Filled by a test's setup; run_with clears every slot at the start of each run, so a handler from
// an earlier test never fires.
void (*irq_handler[kTestIrqs])(void);
std::string trace;
int assert_count;

namespace {

struct TaskMemory {
  StaticTask_t tcb;
  StackType_t stack[512];
};

const int kPoolSize = 24;
// Handed out in order by spawn; pool_used goes back to zero at each run, so the next run reuses
// this memory.
TaskMemory pool[kPoolSize];
int pool_used;
}  // namespace
StaticTask_t idle_tcb;
StackType_t idle_stack[configIDLE_TASK_STACK_DEPTH];
StaticTask_t timer_tcb;
StackType_t timer_stack[configTIMER_TASK_STACK_DEPTH];
void (*run_setup)(void);

namespace {

template <int N>
void irq() {
  if (irq_handler[N]) {
    irq_handler[N]();
  }
}

// Follows the Cortex-M layout: entry 11 is SVCall, 14 is PendSV and 15 is SysTick. Entries 16 to
// 23 dispatch to irq_handler slots 0 to 7.
const SimHandler vectors[16 + kTestIrqs] = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, vPortSVCHandler, nullptr, nullptr, xPortPendSVHandler, xPortSysTickHandler,
    irq<0>, irq<1>, irq<2>, irq<3>, irq<4>, irq<5>, irq<6>, irq<7>,
};

void main_entry() {
  run_setup();
  vTaskStartScheduler();
}

}  // namespace

// Divides the simulated cycle count by the cycles per microsecond, truncating any partial
// microsecond.
uint64_t now_us() { return sim_time_now() / (SIM_CPU_HZ / 1000000); }

namespace {

// vsnprintf cuts the text at 255 characters; the newline is added after it, so each entry still
// ends in one.
void trace_line(const char* format, va_list args) {
  char line[256];
  vsnprintf(line, sizeof line, format, args);
  trace += line;
  trace += "\n";
}

}  // namespace

void log(const char* format, ...) {
  char stamp[32];
  snprintf(stamp, sizeof stamp, "%llu ", (unsigned long long)now_us());
  trace += stamp;
  va_list args;
  va_start(args, format);
  trace_line(format, args);
  va_end(args);
}

void note(const char* format, ...) {
  va_list args;
  va_start(args, format);
  trace_line(format, args);
  va_end(args);
}

SimRunResult run(void (*setup)(void), SimTime limit) {
  SimConfig config;
  config.time_limit = limit;
  return run_with(config, setup);
}

SimRunResult run_with(SimConfig config, void (*setup)(void)) {
  trace.clear();
  assert_count = 0;
  pool_used = 0;
  for (auto& h : irq_handler) {
    h = nullptr;
  }
  run_setup = setup;
  config.vector_table = vectors;
  config.vector_table_count = 16 + kTestIrqs;
  config.reset_hooks.push_back({"kernel", vPortResetHook, nullptr});
  return sim_run(config, main_entry);
}

TaskHandle_t spawn(const char* name, TaskFunction_t fn, void* arg, UBaseType_t priority) {
  // A 25th spawn in one run halts the simulation before the pool could overrun.
  if (pool_used == kPoolSize) {
    sim_halt("test task pool exhausted");
  }
  TaskMemory& m = pool[pool_used++];
  // The depth of 512 words matches TaskMemory::stack.
  return xTaskCreateStatic(fn, name, 512, arg, priority, m.stack, &m.tcb);
}

}  // namespace kt

extern "C" {

void vAssertCalled(const char* file, unsigned long line) {
  kt::assert_count++;
  kt::log("assert %s:%lu", file, line);
  // The assertion tests compare this halt message and expect assert_count to be 1.
  sim_halt("FreeRTOS Assert");
}

void vApplicationGetIdleTaskMemory(StaticTask_t** tcb, StackType_t** stack, uint32_t* depth) {
  *tcb = &kt::idle_tcb;
  *stack = kt::idle_stack;
  *depth = configIDLE_TASK_STACK_DEPTH;
}

void vApplicationGetTimerTaskMemory(StaticTask_t** tcb, StackType_t** stack, uint32_t* depth) {
  *tcb = &kt::timer_tcb;
  *stack = kt::timer_stack;
  *depth = configTIMER_TASK_STACK_DEPTH;
}

}
