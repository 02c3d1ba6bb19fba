/*
 * State shared by the models of the simulated CPU. Only sim/cpu includes it.
 */
#ifndef SIM_INTERNAL_H
#define SIM_INTERNAL_H

#include <semaphore.h>
#include <stdarg.h>
#include <pthread.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "sim_context.h"
#include "sim_nvic.h"
#include "sim_run.h"
#include "sim_time.h"

// Thrown on a context's host thread to unwind it back to its start when the
// context ends or the run ends; caught only at the bottom of that thread.
struct SimUnwind {};

struct SimContext {
  std::string name;             // for messages only
  void (*entry)(void*);         // code of the context
  void* arg;                    // its argument
  pthread_t thread;             // host thread that runs it
  sem_t baton;                  // posted when the context gets the CPU
  bool exiting = false;         // deleted: unwinds instead of running on
  bool is_main = false;         // the reset context that runs the image's entry
};

struct SimSysTick;
struct SimDwt;
struct SimCoreDebug;
struct SimMpu;
struct SimFpu;

struct SimCpu {
  // configuration of the run
  SimConfig config;
  bool running = false;         // a run is in progress
  bool ending = false;          // the run is ending: every context unwinds
  SimRunResult result;          // how it ended
  sem_t done;                   // posted once when the run ends

  // core registers
  uint32_t primask = 0;         // PRIMASK: masks every configurable exception
  uint32_t faultmask = 0;       // FAULTMASK: masks all but NMI
  uint32_t basepri = 0;         // BASEPRI: masks priorities >= it, 0 = off
  uint32_t vtor = 0;            // SCB VTOR
  uint32_t svc_number = 0;      // immediate of the SVC being handled

  // exception nesting, innermost last; IPSR is the top
  uint32_t active[SIM_EXCEPTION_COUNT];
  uint32_t depth = 0;

  // thread mode
  SimContext* current = nullptr;     // context that owns the CPU
  SimContext* next = nullptr;        // context resumed on return to thread mode
  std::vector<std::unique_ptr<SimContext>> contexts;

  // the core's peripheral models of this run, each the instance its
  // register block is bound to (made at power-up, dropped at the next)
  std::vector<std::shared_ptr<void>> core_models;
  SimMpu* mpu = nullptr;             // checks the bus's accesses
};

extern SimCpu sim_cpu;

// Ends the run with one line on stderr, "sim: " and the formatted text: the
// common end of a misused model (bus error) or an unhandled fault.
[[noreturn]] void sim_run_end_vf(SimRunStatus status, const char* format, va_list args);

// An instruction boundary: takes every pending exception that can preempt, then
// switches contexts if the CPU is back in thread mode with a new one selected.
void sim_cpu_boundary(void);

// Execution priority now (256 in thread mode with nothing masked).
int sim_cpu_execution_priority(bool ignore_primask);

// Virtual time (sim_time.cpp).
void sim_time_reset(void);
bool sim_time_next_event(SimTime* when);
bool sim_time_has_foreground_events(void);
void sim_time_advance_to(SimTime when);

// Interrupt controller (sim_nvic.cpp).
void sim_nvic_reset(void);
int sim_nvic_best_pending(void);  // -1 when nothing enabled is pending
int sim_nvic_group_priority(uint32_t exception);
int sim_nvic_group_of(int priority);
void sim_nvic_enter(uint32_t exception);
void sim_nvic_exit(uint32_t exception);
uint32_t sim_nvic_prigroup(void);
void sim_nvic_set_prigroup(uint32_t prigroup);
void sim_nvic_set_priority(uint32_t exception, uint8_t priority);
uint32_t sim_nvic_shcsr_enables(void);
void sim_nvic_set_shcsr_enables(uint32_t enables);
void sim_nvic_map(void);

// Bus and core peripheral models.
void sim_bus_reset(void);
// Each core model's map makes its instance for the run, maps its registers
// at the architecture's address and keeps it in sim_cpu.core_models.
SimSysTick* sim_systick_map(void);
void sim_scb_map(void);
SimCoreDebug* sim_coredebug_map(void);
SimDwt* sim_dwt_map(const SimCoreDebug* debug);  // its counter gated by that DEMCR.TRCENA
SimMpu* sim_mpu_map(void);
SimFpu* sim_fpu_map(void);
bool sim_coredebug_trace_enabled(const SimCoreDebug* debug);
// May an access of `size` bytes at `address` reach the bus (the MPU's rules)?
bool sim_mpu_allows(const SimMpu* mpu, uint32_t address, uint32_t size, bool write);
void sim_scb_set_hfsr(uint32_t bits);
// A BusFault's status: a precise data bus error at `address` (CFSR, BFAR),
// or an imprecise one.
void sim_scb_set_busfault(uint32_t address, bool precise);
// A MemManage fault's data access violation at `address` (CFSR, MMFAR).
void sim_scb_set_memfault(uint32_t address);

#endif
