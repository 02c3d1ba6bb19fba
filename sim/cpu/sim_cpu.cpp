/*
 * Model of the Cortex-M33 core as the image runs on it: one CPU, so exactly
 * one thread context or one exception handler runs at any moment.
 *
 * - Special registers PRIMASK, FAULTMASK, BASEPRI and the execution priority
 *   they give together with the active exceptions.
 * - Exception entry and return: at every instruction boundary the simulation
 *   sees (a device access, a mask change, a time read, WFI, SVC, a pend), the
 *   highest-priority pending exception that can preempt is taken. Its handler
 *   runs nested on the host stack of the interrupted code, which is the saved
 *   context; handlers of higher priority nest in turn, and pending ones are
 *   tail-chained before the CPU returns to thread mode.
 * - Dispatch through the vector table at VTOR. On the host a vector table is
 *   an array of handler pointers registered at a simulated address
 *   (sim_vector_table_register, or the run's configuration); VTOR selects it.
 * - Thread contexts: each kernel task is a host thread, but only the context
 *   that holds the CPU's baton runs. PendSV selects the next context, as a
 *   PSP write would, and the switch happens on return to thread mode: the old
 *   host thread posts the new one's semaphore and waits on its own.
 * - The run: power-on reset of every model, the image's entry in thread mode,
 *   and the end of the run with its status, after which every host thread of
 *   the run is unwound (with SimUnwind) and joined.
 */
#include <errno.h>
#include <stdarg.h>
#include <string.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>

#include "cmsis_host.h"
#include "sim_bus.h"
#include "sim_internal.h"
#include "sim_power.h"

SimCpu sim_cpu;

namespace {

const size_t kHostStackBytes = 8u << 20;  // host stack of each context

struct SimVectorTable {
  const SimHandler* table;  // handler of exception i at index i
  uint32_t count;           // entries
};

std::map<uint32_t, SimVectorTable> vector_tables;  // by simulated address
void (*main_entry)(void) = nullptr;                // the image's entry of this run
thread_local bool on_run_thread = false;           // this host thread belongs to the run

const char* exception_name(uint32_t exception) {
  static const char* const names[16] = {
      "thread", "Reset", "NMI", "HardFault", "MemManage", "BusFault", "UsageFault", "SecureFault",
      "exception 8", "exception 9", "exception 10", "SVCall", "DebugMonitor", "exception 13",
      "PendSV", "SysTick"};
  return exception < 16 ? names[exception] : "IRQ";
}

[[noreturn]] void cpu_fault(const char* format, ...) __attribute__((format(printf, 1, 2)));

void cpu_fault(const char* format, ...) {
  va_list args;
  va_start(args, format);
  sim_run_end_vf(SimRunStatusFault, format, args);
}

SimHandler cpu_vector(uint32_t exception) {
  auto it = vector_tables.find(sim_cpu.vtor);
  if (it == vector_tables.end()) {
    cpu_fault("no vector table registered at VTOR 0x%08x (taking %s %u)", sim_cpu.vtor,
              exception_name(exception), exception);
  }
  if (exception >= it->second.count || it->second.table[exception] == nullptr) {
    cpu_fault("%s (exception %u) has no handler in the vector table at 0x%08x",
              exception_name(exception), exception, sim_cpu.vtor);
  }
  return it->second.table[exception];
}

// Exception entry, the handler, exception return.
void cpu_take(uint32_t exception) {
  sim_nvic_enter(exception);
  sim_cpu.active[sim_cpu.depth++] = exception;
  SimHandler handler = cpu_vector(exception);
  handler();
  sim_cpu.depth--;
  sim_nvic_exit(exception);
}

// Return to thread mode with another context selected: hand the CPU over.
void cpu_switch() {
  SimContext* prev = sim_cpu.current;
  SimContext* next = sim_cpu.next;
  bool prev_exits = prev->exiting;
  sim_cpu.current = next;
  sem_post(&next->baton);
  if (prev_exits) {
    throw SimUnwind{};
  }
  while (sem_wait(&prev->baton) != 0 && errno == EINTR) {
  }
  if (sim_cpu.ending || prev->exiting) {
    throw SimUnwind{};
  }
}

void* context_thread(void* arg) {
  SimContext* context = (SimContext*)arg;
  on_run_thread = true;
  while (sem_wait(&context->baton) != 0 && errno == EINTR) {
  }
  try {
    if (sim_cpu.ending || context->exiting) {
      throw SimUnwind{};
    }
    context->entry(context->arg);
    if (context->is_main) {
      sim_run_end(SimRunStatusReturned, "the entry function returned");
    }
    cpu_fault("context \"%s\" returned from its entry function", context->name.c_str());
  } catch (const SimUnwind&) {
  }
  return nullptr;
}

void run_main(void*) { main_entry(); }

// Joins contexts that were deleted and have unwound.
void contexts_reap() {
  auto& list = sim_cpu.contexts;
  for (auto it = list.begin(); it != list.end();) {
    SimContext* c = it->get();
    if (c->exiting && c != sim_cpu.current) {
      pthread_join(c->thread, nullptr);
      sem_destroy(&c->baton);
      it = list.erase(it);
    } else {
      ++it;
    }
  }
}

// An enabled pending exception that could preempt if PRIMASK were clear.
bool cpu_wake_pending() {
  int pending = sim_nvic_best_pending();
  return pending >= 0 && sim_nvic_group_priority((uint32_t)pending) < sim_cpu_execution_priority(true);
}

// WFI: sleeps until an exception that could preempt (ignoring PRIMASK) is
// pending, moving time from event to event. Ends the run when nothing left
// could ever wake the CPU, or when it waits with interrupts disabled and
// nothing but periodic timers is left (a halt loop).
void cpu_wait(long (*kernel_has_timeouts)(void)) {
  sim_cpu_boundary();
  if (cpu_wake_pending()) {
    // Pending but held back by PRIMASK/FAULTMASK: WFI does not sleep. Such a
    // loop still takes time, and without model events it never ends.
    if (!sim_time_has_foreground_events()) {
      sim_run_end(SimRunStatusHalted, "CPU halted: waiting for interrupts with interrupts disabled");
    }
    sim_time_poll();
    return;
  }
  bool slept = false;
  for (;;) {
    bool foreground = sim_time_has_foreground_events();
    bool may_end = sim_cpu.config.end_when_idle || sim_cpu.config.time_limit == 0;
    if (kernel_has_timeouts != nullptr && may_end && !foreground && !kernel_has_timeouts()) {
      sim_run_end(SimRunStatusStalled, "every task is blocked and nothing is scheduled that could wake one");
    }
    if (slept && !foreground && (kernel_has_timeouts == nullptr || !kernel_has_timeouts())) {
      // Only periodic events are left, the last one woke nothing and no
      // kernel time-out is waiting for the tick.
      sim_run_end(SimRunStatusStalled, "WFI with nothing left that could wake the CPU");
    }
    SimTime when;
    if (!sim_time_next_event(&when)) {
      sim_run_end(SimRunStatusStalled, "WFI with no interrupt pending and no event scheduled");
    }
    sim_time_advance_to(when);
    if (cpu_wake_pending()) {
      break;
    }
    slept = true;
  }
  sim_cpu_boundary();
}

}  // namespace

int sim_cpu_execution_priority(bool ignore_primask) {
  int priority = 256;
  for (uint32_t i = 0; i < sim_cpu.depth; i++) {
    int p = sim_nvic_group_priority(sim_cpu.active[i]);
    priority = p < priority ? p : priority;
  }
  if (sim_cpu.basepri != 0) {
    int p = sim_nvic_group_of((int)sim_cpu.basepri);
    priority = p < priority ? p : priority;
  }
  if (!ignore_primask && sim_cpu.primask) {
    priority = priority > 0 ? 0 : priority;
  }
  if (sim_cpu.faultmask) {
    priority = priority > -1 ? -1 : priority;
  }
  return priority;
}

void sim_cpu_boundary(void) {
  for (;;) {
    int pending = sim_nvic_best_pending();
    if (pending < 0 || sim_nvic_group_priority((uint32_t)pending) >= sim_cpu_execution_priority(false)) {
      break;
    }
    cpu_take((uint32_t)pending);
  }
  if (sim_cpu.depth == 0 && sim_cpu.next != sim_cpu.current) {
    cpu_switch();
  }
}

/* ------------------------------------------------------------ contexts */

SimContext* sim_context_create(const char* name, void (*entry)(void*), void* arg) {
  contexts_reap();
  auto context = std::make_unique<SimContext>();
  context->name = name ? name : "";
  context->entry = entry;
  context->arg = arg;
  sem_init(&context->baton, 0, 0);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kHostStackBytes);
  int err = pthread_create(&context->thread, &attr, context_thread, context.get());
  pthread_attr_destroy(&attr);
  if (err != 0) {
    fprintf(stderr, "sim: cannot create a host thread for context \"%s\" (error %d)\n",
            context->name.c_str(), err);
    abort();
  }
  sim_cpu.contexts.push_back(std::move(context));
  return sim_cpu.contexts.back().get();
}

void sim_context_delete(SimContext* context) {
  context->exiting = true;
  if (context != sim_cpu.current) {
    sem_post(&context->baton);
  }
}

SimContext* sim_context_current(void) { return sim_cpu.current; }

void sim_cpu_set_thread_context(SimContext* context) { sim_cpu.next = context; }

uint32_t sim_cpu_svc_number(void) { return sim_cpu.svc_number; }

void sim_cpu_idle_wait(long (*kernel_has_timeouts)(void)) { cpu_wait(kernel_has_timeouts); }

/* ------------------------------------------------------------ instructions */

extern "C" {

uint32_t sim_cpu_get_primask(void) { return sim_cpu.primask; }

void sim_cpu_set_primask(uint32_t value) {
  sim_cpu.primask = value & 1u;
  sim_cpu_boundary();
}

uint32_t sim_cpu_get_faultmask(void) { return sim_cpu.faultmask; }

void sim_cpu_set_faultmask(uint32_t value) {
  sim_cpu.faultmask = value & 1u;
  sim_cpu_boundary();
}

uint32_t sim_cpu_get_basepri(void) { return sim_cpu.basepri; }

void sim_cpu_set_basepri(uint32_t value) {
  sim_cpu.basepri = value & 0xF0u;
  sim_cpu_boundary();
}

void sim_cpu_set_basepri_max(uint32_t value) {
  value &= 0xF0u;
  if (value != 0 && (sim_cpu.basepri == 0 || value < sim_cpu.basepri)) {
    sim_cpu.basepri = value;
  }
  sim_cpu_boundary();
}

uint32_t sim_cpu_get_ipsr(void) { return sim_cpu.depth ? sim_cpu.active[sim_cpu.depth - 1] : 0; }

void sim_cpu_wfi(void) { cpu_wait(nullptr); }

void sim_cpu_barrier(void) { sim_cpu_boundary(); }

// SVC is synchronous: taken at once, or escalated to HardFault as a fault is
// when SVCall cannot preempt (masked, or called from a handler of higher
// priority); a lockup when not even HardFault can preempt.
void sim_cpu_svc(uint32_t imm) {
  sim_cpu.svc_number = imm;
  if (sim_cpu_execution_priority(false) <= -1) {
    cpu_fault("lockup: SVC %u executed with HardFault unable to preempt", imm);
  }
  sim_nvic_raise_fault(SimExceptionSvCall);
  sim_cpu_boundary();
}

void sim_cpu_bkpt(uint32_t imm) {
  char line[64];
  snprintf(line, sizeof line, "breakpoint (BKPT %u)", imm & 0xFFu);
  sim_run_end(SimRunStatusHalted, line);
}

}  // extern "C"

/* ------------------------------------------------------------ runs */

const char* sim_run_status_name(SimRunStatus status) {
  switch (status) {
    case SimRunStatusHalted:
      return "halted";
    case SimRunStatusRestarted:
      return "restarted";
    case SimRunStatusTimeLimit:
      return "time limit";
    case SimRunStatusReturned:
      return "returned";
    case SimRunStatusStalled:
      return "stalled";
    case SimRunStatusBusError:
      return "bus error";
    case SimRunStatusFault:
      return "fault";
    case SimRunStatusPowerCut:
      return "power cut";
    case SimRunStatusStopped:
      return "stopped";
  }
  return "unknown";
}

bool sim_run_active(void) { return sim_cpu.running && on_run_thread; }

void sim_vector_table_register(uint32_t address, const SimHandler* table, uint32_t count) {
  vector_tables[address & 0xFFFFFF80u] = SimVectorTable{table, count};
}

void sim_run_stop(const char* message) { sim_run_end(SimRunStatusStopped, message); }

void sim_halt(const char* message) { sim_run_end(SimRunStatusHalted, message ? message : "halted"); }

void sim_run_end_vf(SimRunStatus status, const char* format, va_list args) {
  char line[256];
  vsnprintf(line, sizeof line, format, args);
  fprintf(stderr, "sim: %s\n", line);
  sim_run_end(status, line);
}

void sim_run_end(SimRunStatus status, const char* message) {
  if (!sim_run_active()) {
    fprintf(stderr, "sim: run end (%s) outside a run\n", message);
    abort();
  }
  if (!sim_cpu.ending) {
    sim_cpu.ending = true;
    sim_cpu.result = SimRunResult{status, sim_time_now(), message};
    for (auto& c : sim_cpu.contexts) {
      if (c.get() != sim_cpu.current) {
        sem_post(&c->baton);
      }
    }
    sem_post(&sim_cpu.done);
  }
  throw SimUnwind{};
}

SimRunResult sim_run(const SimConfig& config, void (*entry)(void)) {
  if (sim_cpu.running) {
    fprintf(stderr, "sim: sim_run called while a run is in progress\n");
    abort();
  }
  // Power-on reset of the CPU and every core model.
  sim_cpu.config = config;
  sim_cpu.running = true;
  sim_cpu.ending = false;
  sim_cpu.result = SimRunResult{SimRunStatusReturned, 0, ""};
  sim_cpu.primask = sim_cpu.faultmask = sim_cpu.basepri = 0;
  sim_cpu.depth = 0;
  sim_cpu.svc_number = 0;
  sim_cpu.vtor = config.vector_table_address & 0xFFFFFF80u;
  sim_cpu.contexts.clear();
  vector_tables.clear();
  if (config.vector_table != nullptr) {
    sim_vector_table_register(config.vector_table_address, config.vector_table,
                              config.vector_table_count);
  }
  sim_time_reset();
  sim_power_reset();
  sim_nvic_reset();
  sim_bus_reset();
  sim_nvic_map();
  sim_cpu.core_models.clear();
  sim_systick_map();
  sim_scb_map();
  sim_dwt_map(sim_coredebug_map());
  sim_cpu.mpu = sim_mpu_map();
  sim_fpu_map();
  for (const SimResetHook& hook : config.reset_hooks) {
    hook.reset(hook.context);
  }
  sem_init(&sim_cpu.done, 0, 0);

  // The simulated CPU is one CPU: every host thread of the run shares one core.
  cpu_set_t saved;
  bool pinned = false;
  if (config.pin_to_one_core && sched_getaffinity(0, sizeof saved, &saved) == 0) {
    int core = sched_getcpu();
    if (core >= 0 && CPU_ISSET(core, &saved)) {
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(core, &one);
      pinned = sched_setaffinity(0, sizeof one, &one) == 0;
    }
  }

  main_entry = entry;
  SimContext* main_context = sim_context_create("main", run_main, nullptr);
  main_context->is_main = true;
  sim_cpu.current = sim_cpu.next = main_context;
  sem_post(&main_context->baton);
  while (sem_wait(&sim_cpu.done) != 0 && errno == EINTR) {
  }

  for (auto& c : sim_cpu.contexts) {
    pthread_join(c->thread, nullptr);
    sem_destroy(&c->baton);
  }
  sim_cpu.contexts.clear();
  sim_cpu.current = sim_cpu.next = nullptr;
  sim_cpu.mpu = nullptr;
  sim_cpu.core_models.clear();
  sem_destroy(&sim_cpu.done);
  if (pinned) {
    sched_setaffinity(0, sizeof saved, &saved);
  }
  sim_cpu.running = false;
  return sim_cpu.result;
}

SimRunResult sim_run_isolated(const SimConfig& config, void (*entry)(void)) {
  fflush(stdout);
  fflush(stderr);
  int fds[2];
  if (pipe(fds) != 0) {
    return SimRunResult{SimRunStatusFault, 0, "cannot create a pipe for the child run"};
  }
  pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return SimRunResult{SimRunStatusFault, 0, "cannot fork the child run"};
  }
  if (pid == 0) {
    close(fds[0]);
    SimRunResult result = sim_run(config, entry);
    fflush(stdout);
    fflush(stderr);
    uint32_t header[3] = {(uint32_t)result.status, (uint32_t)result.time, (uint32_t)(result.time >> 32)};
    std::string blob((const char*)header, sizeof header);
    blob += result.message;
    size_t off = 0;
    while (off < blob.size()) {
      ssize_t n = write(fds[1], blob.data() + off, blob.size() - off);
      if (n <= 0) {
        break;
      }
      off += (size_t)n;
    }
    _exit(0);
  }
  close(fds[1]);
  std::string blob;
  char buffer[512];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) {
      blob.append(buffer, (size_t)n);
    }
  }
  close(fds[0]);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  if (blob.size() < 12) {
    char line[96];
    snprintf(line, sizeof line, "child run died (wait status 0x%x)", wstatus);
    return SimRunResult{SimRunStatusFault, 0, line};
  }
  uint32_t header[3];
  memcpy(header, blob.data(), sizeof header);
  return SimRunResult{(SimRunStatus)header[0], (SimTime)header[1] | ((SimTime)header[2] << 32),
                      blob.substr(sizeof header)};
}
