// Program entry of the t21 image: prepares the runtime, brings the board up,
// starts the Init thread and the scheduler.

#include <kivo.h>
#include <kivo_hal.h>
#include <tarvelo.h>

#define INIT_THREAD_STACK_SIZE 4096

static int32_t init_task(void* context) {
    KIVO_UNUSED(context);

    kivo_hal_init();
    tarvelo_init();

    // from now on only finished threads need this thread
    kivo_thread_set_current_priority(KivoThreadPriorityHighest);
    kivo_background();

    return 0;
}

int main(void) {
    kivo_init();
    kivo_hal_init_early();

    KivoThread* init_thread =
        kivo_thread_alloc_ex("Init", INIT_THREAD_STACK_SIZE, init_task, nullptr);
    kivo_thread_set_priority(init_thread, KivoThreadPriorityInit);
    kivo_thread_start(init_thread);

    kivo_run();

    kivo_crash("Kernel is Dead");
}
