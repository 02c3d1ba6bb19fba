// Memory of the kernel's own tasks (idle "(-_-)" and timer service
// "TimersSrv"): control blocks and stacks from the service pool, never freed.

#include "memmgr.h"

#include <FreeRTOS.h>
#include <task.h>

extern "C" void vApplicationGetIdleTaskMemory(
    StaticTask_t** task_buffer,
    StackType_t** stack_buffer,
    uint32_t* stack_size) {
    *task_buffer = (StaticTask_t*)memmgr_alloc_from_pool(sizeof(StaticTask_t));
    *stack_buffer =
        (StackType_t*)memmgr_alloc_from_pool(sizeof(StackType_t) * configMINIMAL_STACK_SIZE);
    *stack_size = configMINIMAL_STACK_SIZE;
}

extern "C" void vApplicationGetTimerTaskMemory(
    StaticTask_t** task_buffer,
    StackType_t** stack_buffer,
    uint32_t* stack_size) {
    *task_buffer = (StaticTask_t*)memmgr_alloc_from_pool(sizeof(StaticTask_t));
    *stack_buffer =
        (StackType_t*)memmgr_alloc_from_pool(sizeof(StackType_t) * configTIMER_TASK_STACK_DEPTH);
    *stack_size = configTIMER_TASK_STACK_DEPTH;
}
