#pragma once

// Checks of the kernel port and the runtime core, the same source on the
// device's Cortex-M33 (an emulated one, tests/port/an505) and on the
// simulated board (the Sim port). Each check prints one line:
//
//   "check <name>: ok"   or   "check <name>: FAIL <what went wrong>"
//
// and the runs of both sides are compared line by line.

#include <stdbool.h>
#include <stdint.h>

// What each side supplies.
void port_checks_print(const char* text); // one line, without its line end
// Runs `function` in an interrupt handler whose priority lets it call the
// interrupt-safe kernel calls; returns after the handler ran.
void port_checks_in_isr(void (*function)(void));
// Priority (0..15, 0 most urgent) of that interrupt; it starts below the
// kernel's syscall priority (12).
void port_checks_set_isr_priority(uint32_t priority);
// Core registers the calling convention keeps (r4-r11 and s16-s31 on the
// device) hold their values across a switch to another thread that changes
// them all.
bool port_checks_registers_survive_switch(void);
// Registers a thread holds while a tick preempts it (every core and FP
// register on the device) come back unchanged after another thread of the
// same priority ran in its time slice and changed them.
bool port_checks_registers_survive_preemption(void);

// Runs every check in order, in a thread of normal priority.
void port_checks_run(void);

// The last line of a complete run.
#define PORT_CHECKS_DONE "checks done"
