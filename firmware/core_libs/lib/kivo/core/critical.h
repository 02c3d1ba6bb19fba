#pragma once

// Runtime critical sections: usable from threads, from interrupt handlers,
// with interrupts masked and before the scheduler starts.
//
//     KIVO_CRITICAL_ENTER();
//     ... short section ...
//     KIVO_CRITICAL_EXIT();

#include "base.h"

typedef struct {
    uint32_t isrm; // mask saved on entry: BASEPRI from an interrupt or masked
                   // code, PRIMASK before the scheduler
    bool from_isr; // entered from an interrupt or with interrupts masked
    bool kernel_running; // the scheduler was running on entry
} __KivoCriticalInfo;

__KivoCriticalInfo __kivo_critical_enter(void);

void __kivo_critical_exit(__KivoCriticalInfo info);

#define KIVO_CRITICAL_ENTER() __KivoCriticalInfo __kivo_critical_info = __kivo_critical_enter()

#define KIVO_CRITICAL_EXIT() __kivo_critical_exit(__kivo_critical_info)
