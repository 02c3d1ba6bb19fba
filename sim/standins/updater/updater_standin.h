#pragma once

// STAND-IN for the updater application's service ("UpdateExecutorSvc") until
// the GUI and display services exist: it creates the update worker, starts it
// and logs every progress report instead of showing it on the displays, with
// the same pauses as the success and restart screens. The worker itself runs
// exactly as it will under the real application.

#include <stdbool.h>

// Whether the service starts the update at power-up. Off by default, so that
// runs which only serve the card (the `sd` commands, the storage tests) leave
// a package on it alone; `tarvelo-sim run` and `update` switch it on.
void standin_updater_set_enabled(bool enabled);
