#pragma once

// Threads: a kernel task with a name, an application identifier, a state
// machine with a state callback, a return code, a join operation and memory
// the kernel never allocates. Finished threads are deleted by the scrubber
// (the Init thread), never by themselves. Services are threads that never end.

#include "base.h"

typedef enum {
    KivoThreadStateStopped = 0,
    KivoThreadStateStopping = 1,
    KivoThreadStateStarting = 2,
    KivoThreadStateRunning = 3,
} KivoThreadState;

typedef enum {
    KivoThreadPriorityIdle = 0,
    KivoThreadPriorityInit = 4,
    KivoThreadPriorityLowest = 14,
    KivoThreadPriorityLow = 15,
    KivoThreadPriorityNormal = 16,
    KivoThreadPriorityHigh = 17,
    KivoThreadPriorityHighest = 18,
    KivoThreadPriorityIsr = 31,
} KivoThreadPriority;

// Signals a thread's signal callback may be given.
typedef enum {
    KivoSignalExit = 0, // leave the thread's main loop
    KivoSignalAboutToExit = 1,
    KivoSignalCustom = 100, // first signal number of an application's own
} KivoSignal;

typedef struct KivoThread KivoThread;

// A kernel task; for a thread of this layer, the KivoThread itself.
typedef void* KivoThreadId;

typedef int32_t (*KivoThreadCallback)(void* context);

typedef void (*KivoThreadStateCallback)(KivoThread* thread, KivoThreadState state, void* context);

typedef bool (*KivoThreadSignalCallback)(uint32_t signal, void* arg, void* context);

typedef void (*KivoThreadStdoutWriteCallback)(const char* data, size_t size, void* context);

typedef size_t (*KivoThreadStdinReadCallback)(char* buffer, size_t size, uint32_t timeout, void* context);

// Largest stack a thread may ask for, in bytes.
#define KIVO_THREAD_STACK_SIZE_MAX 262140U

// Creates the scrub queue. Called by kivo_init.
void kivo_thread_init(void);

KivoThread* kivo_thread_alloc(void);

KivoThread* kivo_thread_alloc_ex(
    const char* name,
    uint32_t stack_size,
    KivoThreadCallback callback,
    void* context);

// A service thread: object and stack from the service pool, never freed or
// joined; its body must not return.
KivoThread* kivo_thread_alloc_service(
    const char* name,
    uint32_t stack_size,
    KivoThreadCallback callback,
    void* context);

void kivo_thread_free(KivoThread* thread);

// Configuration: only while the thread is stopped.
void kivo_thread_set_name(KivoThread* thread, const char* name);
void kivo_thread_set_appid(KivoThread* thread, const char* appid);
void kivo_thread_set_stack_size(KivoThread* thread, size_t stack_size);
void kivo_thread_set_callback(KivoThread* thread, KivoThreadCallback callback);
void kivo_thread_set_context(KivoThread* thread, void* context);
void kivo_thread_set_priority(KivoThread* thread, KivoThreadPriority priority);
void kivo_thread_set_state_callback(KivoThread* thread, KivoThreadStateCallback callback);
void kivo_thread_set_state_context(KivoThread* thread, void* context);

// Allowed while stopped, or from the thread itself.
void kivo_thread_set_signal_callback(KivoThread* thread, KivoThreadSignalCallback callback, void* context);
KivoThreadSignalCallback kivo_thread_get_signal_callback(const KivoThread* thread);

// Hands a signal to the thread's signal callback; false when nobody took it.
bool kivo_thread_signal(const KivoThread* thread, uint32_t signal, void* arg);

void kivo_thread_start(KivoThread* thread);

// Waits until the thread is stopped; always true.
bool kivo_thread_join(KivoThread* thread);

KivoThreadState kivo_thread_get_state(const KivoThread* thread);
KivoThreadId kivo_thread_get_id(const KivoThread* thread);
int32_t kivo_thread_get_return_code(const KivoThread* thread);
const char* kivo_thread_get_name(const KivoThread* thread);
size_t kivo_thread_get_heap_size(const KivoThread* thread);

// The running kernel task, and the calling KivoThread (null in kernel tasks).
KivoThreadId kivo_thread_get_current_id(void);
KivoThread* kivo_thread_get_current(void);

// "system" in an interrupt, for a null id or a task that is not a KivoThread.
const char* kivo_thread_get_appid(KivoThreadId thread_id);

void kivo_thread_set_current_priority(KivoThreadPriority priority);

void kivo_thread_yield(void);

// Thread flags: 31 bits kept in the target task's notification slot 1.
uint32_t kivo_thread_flags_set(KivoThreadId thread_id, uint32_t flags);
uint32_t kivo_thread_flags_wait(uint32_t flags, uint32_t options, uint32_t timeout);

// Buffered standard output of the calling thread, flushed when its body
// returns: to the write callback, or without one to the log output.
void kivo_thread_set_stdout_callback(KivoThreadStdoutWriteCallback callback, void* context);
size_t kivo_thread_stdout_write(const char* data, size_t size);

// The scrubber: takes finished threads from the scrub queue and deletes
// their kernel tasks, for ever. Runs on the Init thread.
KIVO_NORETURN void kivo_thread_scrub(void);
