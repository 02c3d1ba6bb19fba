/**
 * @file update_task_i.h
 * The worker's insides, shared by its stage sources.
 */
#pragma once

#include <storage/storage.h>
#include <update_lib/update_config.h>

#include <session/session_config.h>
#include <sl_updater/sl_updater.h>
#include "update_task.h"

struct UpdateExecutorTask {
    UpdateExecutorTaskState state; // first: what observers read
    UpdateConfig* config; // owned
    UpdaterSessionConfig session_config;
    KivoThread* thread; // "UpdateWorker"
    Storage* storage; // record "storage"
    File* file; // the one handle for package files
    UpdateExecutorTaskProgressCallback status_change_callback;
    void* status_change_callback_context;
};

/** One row of the stage table: the stage's group and weight in points. */
typedef struct {
    UpdateExecutorTaskStageGroup group;
    uint8_t weight;
} UpdateTaskStageGroupMap;

extern const UpdateTaskStageGroupMap update_task_stage_progress[UpdateExecutorTaskStageMAX];

/** Opens a package file for reading with the task's handle (closing the last). */
bool update_executor_task_open_file(UpdateExecutorTask* task, const KivoString* filename);
void update_task_close_file(UpdateExecutorTask* task);
bool update_task_check_file_exists(UpdateExecutorTask* task, const KivoString* filename);

/** Reports, as progress within its stage, the percentage at which the check
 * of `error` stands; called just before that check, so that its failure
 * shows the error's text and "#[stage-percent]". */
void update_task_check_point(UpdateExecutorTask* task, UpdateTaskError error);

/** Progress from the CRC and DFU routines, as stage-0 progress. */
void update_task_file_progress(uint8_t progress, void* context);

/** The group set of this run, from the session switches and the manifest. */
uint32_t update_task_get_task_groups(UpdateExecutorTask* task);

/** Reads and checks the package (stage ReadManifest). */
bool update_executor_task_parse_manifest(UpdateExecutorTask* task);

/** Firmware stages: validates the DfuSe file, writes it and verifies it. */
bool update_task_write_dfu(UpdateExecutorTask* task);

/** Co-processor stages: the radio stack (stack image) or the application image. */
bool update_task_write_917(UpdateExecutorTask* task, bool use_stack_image);

/** The co-processor session's progress (context: the task): uploading is
 * progress within the write stage; awaiting install enters the install stage. */
void update_task_sl_updater_progress_callback(SlUpdaterProgressPhase phase, uint8_t percent, void* context);

/** Resources stages: clean-up of the old tree and unpack of the new archive. */
void update_task_cleanup_resources(UpdateExecutorTask* task);
bool update_task_handle_resources(UpdateExecutorTask* task);
bool update_task_resource_unpack_cb(const char* name, bool is_directory, void* context);

/** The worker thread's body and its state callback. */
int32_t update_executor_task_worker_general(void* context);
void update_task_worker_thread_cb(KivoThread* thread, KivoThreadState state, void* context);

/** The firmware stages' page tasks and address filter (context: the task). */
bool update_task_flash_program_page(uint8_t page_index, const uint8_t* data, uint16_t length, void* context);
bool update_task_compare_flash(uint8_t page_index, const uint8_t* data, uint16_t length, void* context);
bool check_address_boundaries(size_t address, void* context);
