// Temporary: the co-processor session is not wired into the worker yet.
// Until it is, a run that asks for the co-processor stages fails honestly at
// the first of them instead of reporting an install that never happened.
// This file goes away when the real update_task_write_917 lands.

#include "update_task_i.h"

#include <kivo.h>

#define TAG "UpdExecTask"

bool update_task_write_917(UpdateExecutorTask* task, bool use_stack_image) {
    update_executor_task_set_progress(
        task,
        use_stack_image ? UpdateExecutorTaskStage917RadioWrite : UpdateExecutorTaskStage917Write,
        0);
    KIVO_LOG_E(TAG, "Co-processor update is not available in this build");
    return false;
}
