#include "kivo.h"

#include "core/record.h"

#include <FreeRTOS.h>
#include <task.h>

#include <stm32u5xx.h>

// Only the start code may prepare or start the runtime: thread mode,
// interrupts enabled, scheduler not yet running.
static void kivo_check_start_context(void) {
    kivo_check(!kivo_kernel_is_irq_or_masked());
    kivo_check(__get_PRIMASK() == 0U);
    kivo_check(xTaskGetSchedulerState() == taskSCHEDULER_NOT_STARTED);
}

void kivo_init(void) {
    kivo_check_init();
    kivo_check_start_context();

    kivo_thread_init();
    kivo_log_init();
    kivo_record_init();
}

void kivo_run(void) {
    kivo_check_start_context();

    vTaskStartScheduler();
}

void kivo_background(void) {
    kivo_thread_scrub();
}
