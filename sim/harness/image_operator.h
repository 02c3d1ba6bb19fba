#pragma once

// The operator: a host-written function run as a thread of the booted image,
// as a person at a debugger console would drive it. The simulator's tool
// commands and the tests use it to act on the running image through its own
// interfaces (records, the storage API, ...).
//
// image_operator_entry is a run entry: it creates the operator thread, then
// enters the image's main. The thread starts with the scheduler, at normal
// priority, before the services; whatever it opens from the record registry
// it waits for. When the function returns, the run ends with the status
// SimRunStatusReturned and the message "operator finished".

#include <stdint.h>

#include <sim_run.h>

typedef int32_t (*ImageOperatorCallback)(void* context);

#define IMAGE_OPERATOR_FINISHED "operator finished"

// Sets the function the next runs start as the operator thread.
void image_operator_set(ImageOperatorCallback callback, void* context);

// Run entry (for sim_run / sim_run_isolated).
void image_operator_entry(void);

// Return code of the operator function of the last run in this process.
int32_t image_operator_get_result(void);
