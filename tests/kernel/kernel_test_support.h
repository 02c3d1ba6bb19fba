// Shared harness of the kernel tests: runs a setup function as the image's
// main on the simulated CPU, with a vector table holding the port's handlers
// and eight test interrupts, and a trace of events stamped with virtual time.
#pragma once

#include <stdint.h>

#include <string>

#include "FreeRTOS.h"
#include "sim_run.h"
#include "task.h"

// Device interrupts of the test board.
typedef enum {
  NonMaskableInt_IRQn = -14,
  HardFault_IRQn = -13,
  SVCall_IRQn = -5,
  PendSV_IRQn = -2,
  SysTick_IRQn = -1,
  TestIrq0_IRQn = 0,
  TestIrq1_IRQn = 1,
  TestIrq2_IRQn = 2,
  TestIrq3_IRQn = 3,
} IRQn_Type;

namespace kt {

const int kTestIrqs = 8;

// Handler of test interrupt n (null: none).
extern void (*irq_handler[kTestIrqs])(void);

// What happened, in order: "<time in us> <text>\n".
extern std::string trace;
void log(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same without the time stamp.
void note(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Runs setup() as main, then starts the scheduler. Ends at `limit`.
SimRunResult run(void (*setup)(void), SimTime limit = sim_time_from_ms(60000));
// The same with a given configuration (its vector table is replaced).
SimRunResult run_with(SimConfig config, void (*setup)(void));

// A task with its memory from a per-run pool.
TaskHandle_t spawn(const char* name, TaskFunction_t fn, void* arg, UBaseType_t priority);

// Assertion failures seen by vAssertCalled in the last run.
extern int assert_count;

// Task body compiled without exceptions: receives one item from the queue
// given as argument, logs it, returns.
void image_style_task(void* queue);

// Virtual time in whole microseconds.
uint64_t now_us();

}  // namespace kt
