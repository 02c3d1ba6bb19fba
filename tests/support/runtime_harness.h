#pragma once

// Runs runtime code on the simulated board the way the image's main does:
// kivo_init, early board bring-up, the "Init" thread, the scheduler. The Init
// thread brings up the board (which attaches the log output), starts a
// "Test" thread at normal priority (8 KiB) that runs the test body, and then
// reaps finished threads as the image's Init thread does.

#include <kivo.h>
#include <sim_run.h>

#include <stdint.h>

#include <string>

struct SimBoard;
struct SimBoardSetup;

struct RuntimeHarnessOptions {
    uint32_t time_limit_ms = 10 * 60 * 1000; // virtual time; a hang ends as TimeLimit
    bool nvm_debug = false; // NVM debug flag: log level Debug, fatal errors halt
    bool debugger = false; // a debugger is attached: fatal errors halt on a breakpoint
    void (*before_scheduler)(void) = nullptr; // runs in main after early bring-up
    uint32_t heap_track_mode = 0; // what the board reports (KivoHalMemoryHeapTrackMode)
    const SimBoardSetup* board = nullptr; // what the board is made of; null: the default board
};

struct RuntimeHarnessRun {
    SimRunStatus status; // Returned when the body returned
    std::string message; // what ended the run
    std::string log; // the debug UART output
};

// Runs `body` until it returns (status Returned), a fatal error ends the run
// or the time limit is reached. Log output goes to standard output.
SimRunResult runtime_harness_run(void (*body)());

// The same, with the log captured.
RuntimeHarnessRun runtime_harness_capture(void (*body)(), const RuntimeHarnessOptions& options = {});

// Runs `body` in a child process and returns everything the run printed
// (log, crash report) followed by a line saying how the run ended.
std::string runtime_harness_output_of(void (*body)());

// For gtest death tests ("threadsafe" style, set by this harness): runs
// `body` with the log on standard error, prints how the run ended and exits
// with the code of the run's end.
[[noreturn]] void runtime_harness_run_and_exit(void (*body)(), const RuntimeHarnessOptions& options = {});

enum {
    RuntimeHarnessExitHalted = 2,
    RuntimeHarnessExitRestarted = 3,
    RuntimeHarnessExitOther = 4,
};

// The start of the crash report of a fatal error in the "Test" thread.
#define RUNTIME_HARNESS_CRASH "[CRASH][Test] "

// The board of the run in progress (its device models), null between runs.
SimBoard* runtime_harness_board(void);

// The harness's Init thread (created in main, before the scheduler).
KivoThread* runtime_harness_init_thread(void);

// Runs `function` in the handler of interrupt line 0 (exception 16, which has
// no name), now; returns after the handler ran.
void runtime_harness_in_isr(void (*function)());

// Raises interrupt line 0 `ticks` milliseconds from now; its handler calls
// `handler` in interrupt context.
void runtime_harness_irq_after(uint32_t ticks, void (*handler)());
