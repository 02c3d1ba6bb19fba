#pragma once

// The simulator program holds the image's updater application when a run
// only serves the card (the `sd` commands): its service thread starts and
// waits for ever, as if a debugger kept it, so that a package on the card is
// left alone. `run` and `update` let it go (the image is the updater).
//
// The hold sits between the image's service table and the service's entry
// (the linker's --wrap of update_executor_srv in this program only); the
// image's sources know nothing of it.

void sim_application_hold_set(bool held);
