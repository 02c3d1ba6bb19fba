/*
 * Runs of the simulated board. A run starts the image's entry (its `main`) in
 * thread mode on a freshly reset CPU and returns when the run ends: the image
 * asked for a reset, halted, ran out of virtual time, stalled, or failed.
 * Every host thread of a run is released before sim_run returns, so one
 * process may do many runs, one after another.
 */
#ifndef SIM_RUN_H
#define SIM_RUN_H

#include <stdint.h>

#include <string>
#include <vector>

#include "sim_time.h"

typedef void (*SimHandler)(void);

enum SimRunStatus {
  SimRunStatusHalted,     // halt entry: breakpoint, fatal error path, sim_halt()
  SimRunStatusRestarted,  // SCB AIRCR SYSRESETREQ
  SimRunStatusTimeLimit,  // the configured virtual-time limit was reached
  SimRunStatusReturned,   // the entry function returned
  SimRunStatusStalled,    // every task blocked and nothing left that could wake one
  SimRunStatusBusError,   // access to an address no model owns, or a model refused it
  SimRunStatusFault,      // an exception with no handler, lockup, misuse of the CPU
  SimRunStatusPowerCut,   // the power was cut as configured (sim_power.h)
  SimRunStatusStopped,    // the host side ended the run (sim_run_stop): it has seen what it waited for
};

// Power-on reset of state that outlives a run (the kernel's memory, a model's
// registers), called at the start of every run, before the entry.
struct SimResetHook {
  const char* name;             // for messages
  void (*reset)(void* context);
  void* context;
};

struct SimConfig {
  SimTime time_limit = 0;           // virtual-time limit in cycles; 0: none
  double pace_factor = 0.0;         // >0: at most this many virtual seconds per wall second
  uint32_t poll_quantum = 64;       // cycles added per time-source read or status poll
  bool debugger_attached = false;   // CoreDebug DHCSR C_DEBUGEN
  bool pin_to_one_core = true;      // run every host thread of the run on one host core
  bool end_when_idle = true;        // false: a run whose tasks all wait for ever goes on
                                    // (as an idle device would) until a set time limit
  // Vector table registered at `vector_table_address`, which is also VTOR's reset
  // value. Entry i is the handler of exception i (0 and 1 are not used).
  const SimHandler* vector_table = nullptr;
  uint32_t vector_table_count = 0;
  uint32_t vector_table_address = 0x08000000u;
  // Called in this order after the core's own models are reset and mapped;
  // the board's assembler fills it from its table (sim_board.h).
  std::vector<SimResetHook> reset_hooks;
};

struct SimRunResult {
  SimRunStatus status;
  SimTime time;          // virtual time when the run ended
  std::string message;   // what ended it, one line
};

SimRunResult sim_run(const SimConfig& config, void (*entry)(void));

// Runs in a forked child process so that the image's static state starts fresh,
// as on a power-up; the child's output goes to the same standard output.
SimRunResult sim_run_isolated(const SimConfig& config, void (*entry)(void));

const char* sim_run_status_name(SimRunStatus status);

// Ends the current run. Only code running on the simulated CPU calls these.
[[noreturn]] void sim_halt(const char* message);
[[noreturn]] void sim_run_end(SimRunStatus status, const char* message);
// Host-side observers (a test rig watching the UART, a model event) end the
// run with this once they have seen what they waited for.
[[noreturn]] void sim_run_stop(const char* message);

// Makes another vector table selectable through VTOR (tables are forgotten at
// the end of a run). `count` entries, entry i for exception i.
void sim_vector_table_register(uint32_t address, const SimHandler* table, uint32_t count);

// True while a run is in progress and this is one of its threads.
bool sim_run_active(void);

#endif
