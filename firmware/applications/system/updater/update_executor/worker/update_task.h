/**
 * @file update_task.h
 * The update worker: reads the package, runs the chosen stages in order on
 * its own thread and reports one overall progress figure and a status text.
 */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include <kivo.h>

typedef enum {
    UpdateExecutorTaskStageProgress = 0, // progress within the current stage
    UpdateExecutorTaskStageReadManifest = 1,
    UpdateExecutorTaskStageValidateDFUImage = 2,
    UpdateExecutorTaskStageFlashWrite = 3,
    UpdateExecutorTaskStageFlashValidate = 4,
    UpdateExecutorTaskStage917RadioWrite = 5,
    UpdateExecutorTaskStage917RadioInstall = 6,
    UpdateExecutorTaskStage917Write = 7,
    UpdateExecutorTaskStage917Install = 8,
    UpdateExecutorTaskStageResourcesFileCleanup = 9,
    UpdateExecutorTaskStageResourcesDirCleanup = 10,
    UpdateExecutorTaskStageResourcesFileUnpack = 11,
    UpdateExecutorTaskStageCompleted = 12,
    UpdateExecutorTaskStageError = 13,
    UpdateExecutorTaskStageMAX = 14,
} UpdateExecutorTaskStage;

/** Groups of stages, as bit flags; Misc never counts toward the total. */
typedef enum {
    UpdateExecutorTaskStageGroupMisc = 0,
    UpdateExecutorTaskStageGroupPrepare = 2,
    UpdateExecutorTaskStageGroupFirmware = 4,
    UpdateExecutorTaskStageGroup917Radio = 8,
    UpdateExecutorTaskStageGroup917 = 16,
    UpdateExecutorTaskStageGroupResources = 32,
} UpdateExecutorTaskStageGroup;

typedef struct {
    uint8_t stage; // UpdateExecutorTaskStage
    uint8_t overall_progress; // 0..100
    uint8_t stage_progress; // percent within the current stage
    KivoString* status; // the text shown
    uint32_t groups; // UpdateExecutorTaskStageGroup bits of this run
    uint32_t total_progress_points; // weights of the counted stages
    uint32_t completed_stages_points; // weights of counted stages before the current one
} UpdateExecutorTaskState;

typedef struct UpdateExecutorTask UpdateExecutorTask;

/** Called on the worker thread; `percent` is the overall progress. */
typedef void (*UpdateExecutorTaskProgressCallback)(
    const char* status,
    UpdateExecutorTaskStage stage,
    uint8_t percent,
    void* context);

/** A stopped task with its (not started) "UpdateWorker" thread. */
UpdateExecutorTask* update_executor_task_alloc(void);
/** Joins the worker and releases everything. */
void update_executor_task_free(UpdateExecutorTask* task);

void update_executor_task_set_progress_callback(
    UpdateExecutorTask* task,
    UpdateExecutorTaskProgressCallback callback,
    void* context);

void update_executor_task_start(UpdateExecutorTask* task);
bool update_executor_task_is_running(UpdateExecutorTask* task);
const UpdateExecutorTaskState* update_executor_task_get_state(UpdateExecutorTask* task);

/** The one entry point for progress; stage 0 reports within the current stage. */
void update_executor_task_set_progress(UpdateExecutorTask* task, UpdateExecutorTaskStage stage, uint8_t progress);

/** What can end a run, one row each of the error table (update_task.cpp). */
typedef enum {
    UpdateTaskErrorHwMismatch,
    UpdateTaskErrorManifestPointer,
    UpdateTaskErrorManifestLoad,
    UpdateTaskErrorManifestInvalid,
    UpdateTaskErrorNoDfuFile,
    UpdateTaskErrorNo917File,
    UpdateTaskErrorNoNwpFile,
    UpdateTaskErrorNoResourcesFile,
    UpdateTaskError917Write,
    UpdateTaskError917Install,
    UpdateTaskErrorNwpWrite,
    UpdateTaskErrorNwpInstall,
    UpdateTaskErrorDfuOpen,
    UpdateTaskErrorDfuRead,
    UpdateTaskErrorDfuCrc,
    UpdateTaskErrorFlashWrite,
    UpdateTaskErrorFlashCompare,
    UpdateTaskErrorSdCleanup,
    UpdateTaskErrorSdRmdir,
    UpdateTaskErrorSdUnpack,
    UpdateTaskErrorCount,
} UpdateTaskError;

/** A row of the error table: the stage an error belongs to, the percentage
 * its check stands at (the stage reports it before checking, so a failure
 * there shows "#[stage-percent]"), the percentages that select its text when
 * the run stops in that stage, and the text. */
typedef struct {
    UpdateTaskError error;
    UpdateExecutorTaskStage stage;
    uint8_t percent; // where its check stands
    uint8_t percent_min; // inclusive
    uint8_t percent_max; // inclusive
    const char* text;
} UpdateTaskErrorDetail;

/** The row of an error. */
const UpdateTaskErrorDetail* update_task_error_detail_of(UpdateTaskError error);

/** The status text of a stage. */
const char* update_task_stage_descr(UpdateExecutorTaskStage stage);
/** The error text for the stage and percent at which a run stopped. */
const char* update_task_get_error_message(UpdateExecutorTaskStage stage, uint8_t percent);
