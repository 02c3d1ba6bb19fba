// Holding the updater application (see application_hold.h).

#include "application_hold.h"

#include <kivo.h>

#include <stdint.h>

// The service's entry and the linker's names around it (C++ names).
int32_t application_hold_real_entry(void* arg) __asm__("__real__Z19update_executor_srvPv");
int32_t application_hold_entry(void* arg) __asm__("__wrap__Z19update_executor_srvPv");

static bool application_held = true;

void sim_application_hold_set(bool held) {
    application_held = held;
}

int32_t application_hold_entry(void* arg) {
    if(!application_held) return application_hold_real_entry(arg);
    // held: a service thread that never returns and serves nothing
    KivoEventLoop* event_loop = kivo_event_loop_alloc();
    kivo_event_loop_run(event_loop);
    kivo_event_loop_free(event_loop);
    return 0;
}
