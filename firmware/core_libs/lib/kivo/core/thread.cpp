/*
 * Runs threads as kernel tasks built in memory the thread object owns. The task control block is
 * the first member, so a KivoThread pointer is also the task handle and the thread id. A thread is
 * configured while Stopped, and kivo_thread_start sets Starting and creates the task.
 * kivo_thread_body marks it Running, runs the callback, flushes buffered stdout, sets Stopping,
 * queues itself for the scrubber and suspends. kivo_thread_scrub, on another task, deletes the
 * task and only then sets Stopped, which join waits for and free requires; thread-local slot 1
 * links a running task back to its KivoThread.
 */
#include "thread.h"

#include "check.h"
#include "kernel.h"
#include "log.h"
#include "memmgr.h"
#include "memmgr_heap.h"
#include "message_queue.h"
#include "string.h"

#include <FreeRTOS.h>
#include <task.h>

#include <kivo_hal_memory.h>

#include <stdlib.h>
#include <string.h>

#define TAG "KivoThread"

// Thread-local storage slot that points at the task's KivoThread.
#define KIVO_THREAD_TLS_INDEX 1
// Notification slot of the thread flags.
#define KIVO_THREAD_FLAGS_INDEX 1
// Entries of the scrub queue.
#define KIVO_THREAD_SCRUB_QUEUE_SIZE 8

// Bytes the thread writes collect in buffer until its body returns, then go to write_callback with
// context, or to the log output when no callback is set.
typedef struct {
    KivoThreadStdoutWriteCallback write_callback;
    KivoString* buffer;
    void* context;
} KivoThreadStdout;

// A read callback with its context and a string created with the thread and freed with it.
typedef struct {
    KivoThreadStdinReadCallback read_callback;
    KivoString* unread_buffer;
    void* context;
} KivoThreadStdin;

struct KivoThread {
    StaticTask_t container; // the kernel task lives here: the task handle is the thread
    StackType_t* stack_buffer; // owned stack memory
    // volatile because join polls it from another task while the thread body and the scrubber
    // write it.
    volatile KivoThreadState state;
    int32_t ret; // return code of the body

    KivoThreadCallback callback;
    void* context;

    KivoThreadStateCallback state_callback;
    void* state_context;

    KivoThreadSignalCallback signal_callback;
    void* signal_context;

    char* name; // owned copy or null
    char* appid; // owned copy or null

    KivoThreadPriority priority; // used at start
    size_t stack_size; // bytes, a multiple of 4
    size_t heap_size; // heap balance measured when the body returned

    KivoThreadStdout output;
    KivoThreadStdin input;

    // Set only for pool threads: free, join and set_stack_size refuse them, and a returning body
    // is fatal.
    bool is_service;
    // Fixed at creation from the heap track mode; the body enables and disables tracing around the
    // callback.
    bool heap_trace_enabled;
};

// start compares the handle returned by xTaskCreateStatic with the thread, which only matches with
// container at offset 0.
static_assert(offsetof(KivoThread, container) == 0, "the task handle must be the thread");

// Holds pointers of finished threads; created by kivo_thread_init, filled by thread bodies and
// drained by kivo_thread_scrub.
static KivoMessageQueue* kivo_thread_scrub_message_queue = nullptr;

void kivo_thread_init(void) {
    kivo_thread_scrub_message_queue =
        kivo_message_queue_alloc(KIVO_THREAD_SCRUB_QUEUE_SIZE, sizeof(KivoThread*));
}

// The state is stored before the callback runs, so the callback sees it through get_state; it runs
// on whichever task changes the state: the starter, the thread itself or the scrubber.
static void kivo_thread_set_state(KivoThread* thread, KivoThreadState state) {
    thread->state = state;
    if(thread->state_callback) {
        thread->state_callback(thread, state, thread->state_context);
    }
}

static char* kivo_thread_copy_text(const char* text) {
    return text ? strdup(text) : nullptr;
}

// Before the scheduler runs, appid is "driver"; in a task without a KivoThread (a kernel task),
// parent is null and appid becomes "unknown".
static void kivo_thread_init_common(KivoThread* thread) {
    thread->output.buffer = kivo_string_alloc();
    thread->input.unread_buffer = kivo_string_alloc();

    KivoThread* parent = nullptr;
    if(xTaskGetSchedulerState() == taskSCHEDULER_NOT_STARTED) {
        // threads made by the start code belong to the board
        thread->appid = strdup("driver");
    } else {
        parent = kivo_thread_get_current();
        if(parent && parent->appid) {
            thread->appid = strdup(parent->appid);
        } else {
            thread->appid = strdup("unknown");
        }
    }

    thread->priority = KivoThreadPriorityNormal;

    switch(kivo_hal_memory_get_heap_track_mode()) {
    case KivoHalMemoryHeapTrackModeAll:
        thread->heap_trace_enabled = true;
        break;
    case KivoHalMemoryHeapTrackModeTree:
        // Tree mode inherits from the creating thread; a thread with no parent is not traced.
        thread->heap_trace_enabled = parent ? parent->heap_trace_enabled : false;
        break;
    default:
        thread->heap_trace_enabled = false;
        break;
    }
}

KivoThread* kivo_thread_alloc(void) {
    // calloc zeroes every field: state is Stopped (0), callbacks are null, and stack_size 0 makes
    // start refuse until a stack is set.
    KivoThread* thread = (KivoThread*)calloc(1, sizeof(KivoThread));
    kivo_thread_init_common(thread);
    return thread;
}

KivoThread* kivo_thread_alloc_ex(
    const char* name,
    uint32_t stack_size,
    KivoThreadCallback callback,
    void* context) {
    // The stack goes through set_stack_size, so its size checks apply here.
    KivoThread* thread = kivo_thread_alloc();
    kivo_thread_set_name(thread, name);
    kivo_thread_set_stack_size(thread, stack_size);
    kivo_thread_set_callback(thread, callback);
    kivo_thread_set_context(thread, context);
    return thread;
}

KivoThread* kivo_thread_alloc_service(
    const char* name,
    uint32_t stack_size,
    KivoThreadCallback callback,
    void* context) {
    KivoThread* thread = (KivoThread*)memmgr_alloc_from_pool(sizeof(KivoThread));
    kivo_thread_init_common(thread);

    // Sized directly, since set_stack_size refuses service threads.
    thread->stack_buffer = (StackType_t*)memmgr_alloc_from_pool(stack_size);
    thread->stack_size = stack_size;
    thread->is_service = true;

    kivo_thread_set_name(thread, name);
    kivo_thread_set_callback(thread, callback);
    kivo_thread_set_context(thread, context);
    return thread;
}

// Stopped means the scrubber has already deleted the kernel task, so its stack and control block
// are no longer in use.
void kivo_thread_free(KivoThread* thread) {
    kivo_check(thread);
    kivo_check(!thread->is_service);
    kivo_check(thread->state == KivoThreadStateStopped);

    free(thread->name);
    free(thread->appid);
    free(thread->stack_buffer);
    kivo_string_free(thread->output.buffer);
    kivo_string_free(thread->input.unread_buffer);
    free(thread);
}

static void kivo_thread_check_stopped(const KivoThread* thread) {
    kivo_check(thread);
    kivo_check(thread->state == KivoThreadStateStopped);
}

void kivo_thread_set_name(KivoThread* thread, const char* name) {
    kivo_thread_check_stopped(thread);
    free(thread->name);
    thread->name = kivo_thread_copy_text(name);
}

void kivo_thread_set_appid(KivoThread* thread, const char* appid) {
    kivo_thread_check_stopped(thread);
    free(thread->appid);
    thread->appid = kivo_thread_copy_text(appid);
}

// The old stack is released before the new one is taken; for example 4096 bytes become 4096 /
// sizeof(StackType_t) stack words at start.
void kivo_thread_set_stack_size(KivoThread* thread, size_t stack_size) {
    kivo_thread_check_stopped(thread);
    kivo_check(stack_size > 0);
    kivo_check(stack_size <= KIVO_THREAD_STACK_SIZE_MAX);
    kivo_check(stack_size % 4 == 0);
    kivo_check(!thread->is_service);

    free(thread->stack_buffer);
    thread->stack_buffer = (StackType_t*)malloc(stack_size);
    thread->stack_size = stack_size;
}

void kivo_thread_set_callback(KivoThread* thread, KivoThreadCallback callback) {
    kivo_thread_check_stopped(thread);
    thread->callback = callback;
}

void kivo_thread_set_context(KivoThread* thread, void* context) {
    kivo_thread_check_stopped(thread);
    thread->context = context;
}

void kivo_thread_set_priority(KivoThread* thread, KivoThreadPriority priority) {
    kivo_thread_check_stopped(thread);
    kivo_check(priority <= KivoThreadPriorityIsr);
    thread->priority = priority;
}

void kivo_thread_set_state_callback(KivoThread* thread, KivoThreadStateCallback callback) {
    kivo_thread_check_stopped(thread);
    thread->state_callback = callback;
}

void kivo_thread_set_state_context(KivoThread* thread, void* context) {
    kivo_thread_check_stopped(thread);
    thread->state_context = context;
}

void kivo_thread_set_signal_callback(
    KivoThread* thread,
    KivoThreadSignalCallback callback,
    void* context) {
    kivo_check(thread);
    // A running thread may change its signal callback only from inside itself.
    kivo_check(thread->state == KivoThreadStateStopped || thread == kivo_thread_get_current());
    thread->signal_callback = callback;
    thread->signal_context = context;
}

KivoThreadSignalCallback kivo_thread_get_signal_callback(const KivoThread* thread) {
    kivo_check(thread);
    return thread->signal_callback;
}

// The callback runs on the caller's task, not the target's.
bool kivo_thread_signal(const KivoThread* thread, uint32_t signal, void* arg) {
    kivo_check(thread);
    if(thread->signal_callback) {
        return thread->signal_callback(signal, arg, thread->signal_context);
    }
    return false;
}

// An empty buffer writes nothing; after a write, reset releases the buffer's heap memory.
static void kivo_thread_flush_stdout(KivoThread* thread) {
    KivoString* buffer = thread->output.buffer;
    if(kivo_string_empty(buffer)) {
        return;
    }
    if(thread->output.write_callback) {
        thread->output.write_callback(
            kivo_string_get_cstr(buffer), kivo_string_size(buffer), thread->output.context);
    } else {
        kivo_log_tx((const uint8_t*)kivo_string_get_cstr(buffer), kivo_string_size(buffer));
    }
    kivo_string_reset(buffer);
}

static void kivo_thread_body(void* context) {
    KivoThread* thread = (KivoThread*)context;
    kivo_check(thread);
    // The slot must still be empty, so this is a fresh task; from the next line on, get_current
    // and get_appid recognise it.
    kivo_check(pvTaskGetThreadLocalStoragePointer(nullptr, KIVO_THREAD_TLS_INDEX) == nullptr);
    vTaskSetThreadLocalStoragePointer(nullptr, KIVO_THREAD_TLS_INDEX, thread);

    kivo_check(thread->state == KivoThreadStateStarting);
    kivo_thread_set_state(thread, KivoThreadStateRunning);

    // The id is the thread pointer itself, the same value kivo_thread_get_id returns.
    KivoThreadId thread_id = (KivoThreadId)thread;
    if(thread->heap_trace_enabled) {
        memmgr_heap_enable_thread_trace(thread_id);
    }

    thread->ret = thread->callback(thread->context);

    if(thread->is_service) {
        kivo_crash("Service threads MUST NOT return");
    }

    if(thread->heap_trace_enabled) {
        // let the thread's last frees settle before measuring
        kivo_delay_ms(33);
        thread->heap_size = memmgr_heap_get_thread_memory(thread_id);
        // A nonzero balance is logged as an error; for example, 48 bytes still held logs
        // "allocation balance: 48" at error level.
        kivo_log_print_format(
            thread->heap_size ? KivoLogLevelError : KivoLogLevelInfo,
            TAG,
            "%s allocation balance: %zu",
            thread->name ? thread->name : "Thread",
            thread->heap_size);
        memmgr_heap_disable_thread_trace(thread_id);
    }

    kivo_check(thread->state == KivoThreadStateRunning);
    // Output is flushed while the thread is still Running, before it is handed to the scrubber.
    kivo_thread_flush_stdout(thread);

    // The scrubber deletes the task; a thread never deletes itself, so the
    // stack and control block stay valid until the kernel let go of them.
    kivo_thread_set_state(thread, KivoThreadStateStopping);
    // Waits for good if the scrub queue already holds its 8 entries.
    kivo_check(
        kivo_message_queue_put(kivo_thread_scrub_message_queue, &thread, KivoWaitForever) ==
        KivoStatusOk);
    // Suspended so the task never runs again until the scrubber deletes it.
    vTaskSuspend(nullptr);

    kivo_crash("You are doing it wrong");
}

void kivo_thread_start(KivoThread* thread) {
    kivo_check(thread);
    kivo_check(thread->callback);
    kivo_check(thread->state == KivoThreadStateStopped);
    kivo_check(thread->stack_size);

    // Starting is set before the task exists, because a higher-priority thread may run its body at
    // once, and the body checks for Starting.
    kivo_thread_set_state(thread, KivoThreadStateStarting);

    // Depth is in StackType_t units; a null name becomes "".
    TaskHandle_t task = xTaskCreateStatic(
        kivo_thread_body,
        thread->name ? thread->name : "",
        (uint32_t)(thread->stack_size / sizeof(StackType_t)),
        thread,
        (UBaseType_t)thread->priority,
        thread->stack_buffer,
        &thread->container);

    kivo_check(task == (TaskHandle_t)thread);
}

bool kivo_thread_join(KivoThread* thread) {
    kivo_check(thread);
    kivo_check(!thread->is_service);
    // Joining itself would wait for ever, since Stopped comes only after this task is deleted.
    kivo_check(kivo_thread_get_current_id() != (KivoThreadId)thread);

    // Polls every 2 ticks; Stopped is set by the scrubber only after vTaskDelete.
    while(thread->state != KivoThreadStateStopped) {
        kivo_delay_tick(2);
    }
    return true;
}

KivoThreadState kivo_thread_get_state(const KivoThread* thread) {
    kivo_check(thread);
    return thread->state;
}

KivoThreadId kivo_thread_get_id(const KivoThread* thread) {
    kivo_check(thread);
    return (KivoThreadId)thread;
}

int32_t kivo_thread_get_return_code(const KivoThread* thread) {
    kivo_thread_check_stopped(thread);
    return thread->ret;
}

const char* kivo_thread_get_name(const KivoThread* thread) {
    kivo_check(thread);
    return thread->name;
}

size_t kivo_thread_get_heap_size(const KivoThread* thread) {
    kivo_check(thread);
    return thread->heap_size;
}

KivoThreadId kivo_thread_get_current_id(void) {
    return (KivoThreadId)xTaskGetCurrentTaskHandle();
}

// Before the scheduler starts there is no current task to read; in kernel tasks the slot is null.
KivoThread* kivo_thread_get_current(void) {
    if(xTaskGetSchedulerState() == taskSCHEDULER_NOT_STARTED) {
        return nullptr;
    }
    return (KivoThread*)pvTaskGetThreadLocalStoragePointer(nullptr, KIVO_THREAD_TLS_INDEX);
}

const char* kivo_thread_get_appid(KivoThreadId thread_id) {
    if(kivo_kernel_is_isr() || thread_id == nullptr) {
        return "system";
    }
    KivoThread* thread = (KivoThread*)thread_id;
    // a kernel task (idle, timer service) or a thread whose body has not run
    if(pvTaskGetThreadLocalStoragePointer((TaskHandle_t)thread_id, KIVO_THREAD_TLS_INDEX) !=
       thread) {
        return "system";
    }
    return thread->appid;
}

void kivo_thread_set_current_priority(KivoThreadPriority priority) {
    kivo_check(priority <= KivoThreadPriorityIsr);
    vTaskPrioritySet(nullptr, (UBaseType_t)priority);
}

void kivo_thread_yield(void) {
    kivo_check(!kivo_kernel_is_isr());
    taskYIELD();
}

uint32_t kivo_thread_flags_set(KivoThreadId thread_id, uint32_t flags) {
    // Error bits are refused, so a result cannot be mistaken for an error code.
    if(thread_id == nullptr || (flags & KivoFlagError)) {
        return KivoFlagErrorParameter;
    }

    TaskHandle_t task = (TaskHandle_t)thread_id;
    uint32_t previous = 0;
    // From an interrupt or with interrupts masked the ISR variant is used, and the core yields if
    // a higher-priority task woke.
    if(kivo_kernel_is_irq_or_masked()) {
        BaseType_t woken = pdFALSE;
        xTaskNotifyAndQueryIndexedFromISR(
            task, KIVO_THREAD_FLAGS_INDEX, flags, eSetBits, &previous, &woken);
        portYIELD_FROM_ISR(woken);
    } else {
        xTaskNotifyAndQueryIndexed(task, KIVO_THREAD_FLAGS_INDEX, flags, eSetBits, &previous);
    }
    // The flags after setting: previous 0x1 and flags 0x4 give 0x5.
    return previous | flags;
}

uint32_t kivo_thread_flags_wait(uint32_t flags, uint32_t options, uint32_t timeout) {
    if(kivo_kernel_is_isr()) {
        return KivoFlagErrorISR;
    }
    if(flags & KivoFlagError) {
        return KivoFlagErrorParameter;
    }

    // By default only the waited-for bits are cleared when a wait ends; KivoFlagNoClear keeps
    // them.
    uint32_t clear = (options & KivoFlagNoClear) ? 0 : flags;
    uint32_t start = kivo_get_tick();
    uint32_t remaining = timeout;
    uint32_t result = 0;

    for(;;) {
        uint32_t value = 0;
        if(xTaskNotifyWaitIndexed(KIVO_THREAD_FLAGS_INDEX, 0, clear, &value, remaining) != pdPASS) {
            // A zero timeout reports KivoFlagErrorResource, any other KivoFlagErrorTimeout.
            return timeout == 0 ? KivoFlagErrorResource : KivoFlagErrorTimeout;
        }

        // Bits seen in earlier rounds are kept. Waiting for all of 0x3: a first wake with 0x1 is
        // not done, a second with 0x2 gives 0x3 and returns.
        result = (result & flags) | value;
        bool done = (options & KivoFlagWaitAll) ? ((result & flags) == flags) :
                                                  ((result & flags) != 0);
        if(done) {
            return result;
        }
        if(timeout == 0) {
            return KivoFlagErrorResource;
        }
        // Remaining time is recomputed from the first tick, and unsigned subtraction survives tick
        // wrap: timeout 100 after 30 elapsed gives 70.
        if(timeout != KivoWaitForever) {
            uint32_t elapsed = kivo_get_tick() - start;
            remaining = elapsed > timeout ? 0 : timeout - elapsed;
        }
    }
}

void kivo_thread_set_stdout_callback(KivoThreadStdoutWriteCallback callback, void* context) {
    KivoThread* thread = kivo_thread_get_current();
    kivo_check(thread);
    thread->output.write_callback = callback;
    thread->output.context = context;
}

// Appends byte by byte and always returns size; nothing is output until the body returns.
size_t kivo_thread_stdout_write(const char* data, size_t size) {
    KivoThread* thread = kivo_thread_get_current();
    kivo_check(thread);
    kivo_check(data || size == 0);
    for(size_t i = 0; i < size; i++) {
        kivo_string_push_back(thread->output.buffer, data[i]);
    }
    return size;
}

void kivo_thread_scrub(void) {
    for(;;) {
        KivoThread* thread = nullptr;
        kivo_check(
            kivo_message_queue_get(kivo_thread_scrub_message_queue, &thread, KivoWaitForever) ==
            KivoStatusOk);

        TaskHandle_t task = (TaskHandle_t)thread;
        kivo_check(pvTaskGetThreadLocalStoragePointer(task, KIVO_THREAD_TLS_INDEX) == thread);
        // Cleared before deletion, so get_appid reports "system" for this id from now on.
        vTaskSetThreadLocalStoragePointer(task, KIVO_THREAD_TLS_INDEX, nullptr);
        vTaskDelete(task);

        // the state callback runs here and may free the thread
        kivo_thread_set_state(thread, KivoThreadStateStopped);
    }
}
