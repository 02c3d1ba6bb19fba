/*
 * Thread contexts of the simulated CPU: each kernel task executes on a host
 * thread of its own, but only the context that holds the CPU runs. This is
 * what the kernel port sees of the CPU's thread mode.
 *
 * A context switch works as on the device: an exception handler (PendSV)
 * selects the next context with sim_cpu_set_thread_context(), as writing PSP
 * would, and the switch happens when the CPU returns to thread mode.
 */
#ifndef SIM_CONTEXT_H
#define SIM_CONTEXT_H

#include <stdint.h>

typedef struct SimContext SimContext;

// A new context that will run entry(arg) the first time it is switched to.
SimContext* sim_context_create(const char* name, void (*entry)(void*), void* arg);

// Ends a context. Another context is released at once; the running one ends
// at its next switch away (the caller switches away right after).
void sim_context_delete(SimContext* context);

// The thread context the CPU runs or returns to.
SimContext* sim_context_current(void);

// Selects the context resumed when the CPU next returns to thread mode.
void sim_cpu_set_thread_context(SimContext* context);

// Immediate of the SVC instruction being handled.
uint32_t sim_cpu_svc_number(void);

// Idle wait of the kernel's idle task: WFI, and if the kernel has no time-out
// pending (asked through the callback, each time the CPU would sleep on), no
// model has an event scheduled and no interrupt is pending, nothing can ever
// wake a task: the run ends as stalled.
void sim_cpu_idle_wait(long (*kernel_has_timeouts)(void));

#endif
