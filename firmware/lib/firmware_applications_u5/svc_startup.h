#pragma once

// Starting the image's services and start-up hooks.

#include "applications.h"

// Starts each service as a service thread, in table order.
void svc_startup_run_services(const TarveloInternalApplication* services, size_t count);

// Starts each hook on its own "Hook thread"; the thread is freed when it ends.
// Hooks are not waited for.
void svc_startup_run_hooks(const TarveloInternalOnStartHook* hooks, size_t count);
