#pragma once

// The updater application ("UpdateExecutorSvc"): creates the update worker,
// shows its progress on both displays through four scenes (installing,
// failure, success, restarting) and otherwise keeps an event loop alive.
// Every screen change is driven by the worker's progress callback.

#include <stdint.h>

#include "worker/update_task.h"

typedef struct UpdateExecutor UpdateExecutor;

// Service entry: allocate, run the event loop until it is stopped, free.
int32_t update_executor_srv(void* arg);

// Opens "gui" and "storage", builds the scenes' roots, enters the install
// scene and starts the worker.
UpdateExecutor* update_executor_alloc(void);

// Frees the scenes and roots, then the worker (waiting for its thread).
void update_executor_free(UpdateExecutor* instance);

// The worker's progress callback (on the worker's thread): moves between the
// scenes and updates the install scene. On completion it keeps the success
// scene 2.5 s and the restart scene 3 s before it returns.
void update_executor_task_on_progress(
    const char* status,
    UpdateExecutorTaskStage stage,
    uint8_t percent,
    void* context);
