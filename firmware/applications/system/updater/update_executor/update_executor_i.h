#pragma once

// The updater application's state, shared by its scenes.

#include "update_executor.h"

#include <gui/gui.h>
#include <gui/scene_manager.h>
#include <gui/widget.h>
#include <kivo.h>
#include <storage/storage.h>

// How long the success scene shows before the restart scene, and the restart
// scene before the worker ends and the device resets (ms).
#define UPDATE_EXECUTOR_SUCCESS_SCENE_MS 2500
#define UPDATE_EXECUTOR_REBOOT_SCENE_MS  3000

struct UpdateExecutor {
    Gui* gui; // record "gui"
    Storage* storage; // record "storage"
    KivoEventLoop* event_loop;
    UpdateExecutorTask* update_task;
    SceneManager* scene_manager;
    Widget* back_container; // root of the back display in the main layer
    Widget* front_container; // root of the front display in the main layer
    const char* update_status; // the worker's last status text, valid during its callback
    uint8_t update_percent; // the last overall progress
};
