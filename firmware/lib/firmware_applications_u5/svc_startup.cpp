/*
 * Starts the image's services and its start-up hooks, each on a runtime thread of its own, walking
 * the TARVELO tables in order. tarvelo_init_services starts every service before it starts any
 * hook, but neither step waits for a thread to run or finish. Service threads get no context and
 * are not freed here. Each hook thread receives a pointer to its hook record, calls that hook's
 * callback and returns 0, so the record must stay valid until the thread ends. A state callback
 * frees the hook thread once it reports stopped.
 */
#include "svc_startup.h"

#include <kivo.h>
#include <tarvelo.h>

#define TAG "SvcStartup"

static void run_service(const TarveloInternalApplication* service) {
    KIVO_LOG_D(TAG, "Starting service %s", service->name);

    // The thread is named after the service, runs service->app with no context, and has its stack
    // size narrowed to 32 bits.
    KivoThread* thread = kivo_thread_alloc_service(
        service->name, (uint32_t)service->stack_size, service->app, nullptr);
    // The app id is set before the thread is started, so it is already in place when the body
    // begins.
    kivo_thread_set_appid(thread, service->appid);
    kivo_thread_start(thread);
}

void svc_startup_run_services(const TarveloInternalApplication* services, size_t count) {
    KIVO_LOG_I(TAG, "Starting %d services", (int)count);
    for(size_t i = 0; i < count; i++) {
        run_service(&services[i]);
    }
}

static int32_t startup_hook_thread_callback(void* context) {
    const TarveloInternalOnStartHook* hook = (const TarveloInternalOnStartHook*)context;
    // The hook callback takes no argument, and the thread's result is always 0.
    hook->callback();
    return 0;
}

// Runs on the scrubber (the Init thread) once the hook's thread has ended.
static void startup_hook_thread_state_callback(
    KivoThread* thread,
    KivoThreadState state,
    void* context) {
    KIVO_UNUSED(context);
    kivo_assert(thread);
    // Only the stopped state frees the thread; earlier states are ignored, since freeing then
    // would release a thread that is still running.
    if(state == KivoThreadStateStopped) {
        kivo_thread_free(thread);
    }
}

static void run_startup_hook(const TarveloInternalOnStartHook* hook) {
    KivoThread* thread = kivo_thread_alloc_ex(
        "Hook thread", (uint32_t)hook->stack_size, startup_hook_thread_callback, (void*)hook);
    // The state callback is attached before the start, so the stop that frees the thread cannot be
    // missed.
    kivo_thread_set_state_callback(thread, startup_hook_thread_state_callback);
    kivo_thread_start(thread);
}

void svc_startup_run_hooks(const TarveloInternalOnStartHook* hooks, size_t count) {
    KIVO_LOG_I(TAG, "Running %d startup hooks", (int)count);
    for(size_t i = 0; i < count; i++) {
        run_startup_hook(&hooks[i]);
    }
}

static void run_all_services(void) {
    svc_startup_run_services(TARVELO_SERVICES, TARVELO_SERVICES_COUNT);
}

static void run_all_startup_hooks(void) {
    svc_startup_run_hooks(TARVELO_ON_SYSTEM_START, TARVELO_ON_SYSTEM_START_COUNT);
}

void tarvelo_init_services(void) {
    run_all_services();
    run_all_startup_hooks();
}
