// Kernel and runtime checks run against the port: preemption, round robin,
// priority inheritance, timers, queues, stream buffers, event flags, thread
// flags (task notifications) from threads and interrupts, thread-local
// storage, critical sections and the registers of a thread across switches.

#include "port_checks.h"

#include <kivo.h>

#include <FreeRTOS.h>
#include <task.h>

#include <string.h>

namespace {

// ------------------------------------------------------------------ output

void port_checks_result(const char* name, const char* failure) {
    char line[160];
    strcpy(line, "check ");
    strncat(line, name, 60);
    strcat(line, failure ? ": FAIL " : ": ok");
    if(failure) {
        strncat(line, failure, 80);
    }
    port_checks_print(line);
}

// Event trace of a check: one letter per event, in order.
char trace[64];
volatile size_t trace_length;

void trace_reset() {
    trace_length = 0;
    trace[0] = '\0';
}

void trace_add(char event) {
    KIVO_CRITICAL_ENTER();
    if(trace_length < sizeof(trace) - 1) {
        trace[trace_length] = event;
        trace_length = trace_length + 1;
        trace[trace_length] = '\0';
    }
    KIVO_CRITICAL_EXIT();
}

// "order of running" and the trace, for a check whose trace differs.
const char* order_failure() {
    static char text[96];
    strcpy(text, "order of running ");
    strcat(text, trace);
    return text;
}

KivoThread* start_thread(const char* name, KivoThreadPriority priority, KivoThreadCallback body, void* context,
                         uint32_t stack = 1024) {
    KivoThread* thread = kivo_thread_alloc_ex(name, stack, body, context);
    kivo_thread_set_priority(thread, priority);
    kivo_thread_start(thread);
    return thread;
}

void finish_thread(KivoThread* thread) {
    kivo_thread_join(thread);
    kivo_thread_free(thread);
}

// -------------------------------------------------------------- preemption

// A thread made ready at a higher priority runs at once; one at a lower
// priority waits until the creator blocks.
const char* check_preemption() {
    trace_reset();
    KivoThread* high = start_thread("High", KivoThreadPriorityHigh, [](void*) -> int32_t {
        trace_add('H');
        return 0;
    }, nullptr);
    trace_add('a');
    KivoThread* low = start_thread("Low", KivoThreadPriorityLow, [](void*) -> int32_t {
        trace_add('L');
        return 0;
    }, nullptr);
    trace_add('b');
    kivo_delay_tick(2);
    trace_add('c');
    finish_thread(high);
    finish_thread(low);
    return strcmp(trace, "HabLc") == 0 ? nullptr : order_failure();
}

// ------------------------------------------------------------- round robin

struct Spinner {
    volatile bool* stop;
    volatile uint32_t* last; // index of the spinner that ran last
    uint32_t index;
    uint32_t turns; // times this spinner found the other had run in between
};

int32_t spinner_body(void* context) {
    Spinner* spinner = (Spinner*)context;
    while(!*spinner->stop) {
        if(*spinner->last != spinner->index) {
            *spinner->last = spinner->index;
            spinner->turns++;
        }
        // a time source: the simulated CPU moves time on it, the device ticks anyway
        (void)kivo_get_tick();
    }
    return 0;
}

// Two busy threads of equal priority share the processor tick by tick,
// without yielding.
const char* check_round_robin() {
    volatile bool stop = false;
    volatile uint32_t last = 99;
    Spinner a = {&stop, &last, 0, 0};
    Spinner b = {&stop, &last, 1, 0};
    KivoThread* ta = start_thread("SpinA", KivoThreadPriorityLow, spinner_body, &a);
    KivoThread* tb = start_thread("SpinB", KivoThreadPriorityLow, spinner_body, &b);
    kivo_delay_tick(20);
    stop = true;
    finish_thread(ta);
    finish_thread(tb);
    if(a.turns < 5 || b.turns < 5) {
        return "threads of equal priority did not take turns";
    }
    return nullptr;
}

// ---------------------------------------------------- priority inheritance

struct Inheritance {
    KivoMutex* mutex;
    KivoSemaphore* go;
    KivoThreadId low_id;
    UBaseType_t low_priority_while_waited;
};

// Low takes the mutex, then High waits for it: Low runs at High's priority
// until it gives the mutex back, and a Normal thread cannot get in between.
const char* check_priority_inheritance() {
    trace_reset();
    Inheritance state = {kivo_mutex_alloc(KivoMutexTypeNormal), kivo_semaphore_alloc(1, 0), nullptr, 0};
    KivoThread* low = start_thread("Low", KivoThreadPriorityLowest, [](void* context) -> int32_t {
        Inheritance* s = (Inheritance*)context;
        kivo_mutex_acquire(s->mutex, KivoWaitForever);
        trace_add('l');
        kivo_semaphore_acquire(s->go, KivoWaitForever);
        s->low_priority_while_waited = uxTaskPriorityGet(nullptr);
        trace_add('r');
        kivo_mutex_release(s->mutex);
        trace_add('x');
        return 0;
    }, &state);
    kivo_delay_tick(2); // Low holds the mutex now
    KivoThread* high = start_thread("High", KivoThreadPriorityHighest, [](void* context) -> int32_t {
        Inheritance* s = (Inheritance*)context;
        trace_add('h');
        kivo_mutex_acquire(s->mutex, KivoWaitForever);
        trace_add('H');
        kivo_mutex_release(s->mutex);
        return 0;
    }, &state);
    UBaseType_t raised = uxTaskPriorityGet((TaskHandle_t)kivo_thread_get_id(low));
    kivo_semaphore_release(state.go); // Low, raised, runs ahead of this thread
    trace_add('n');
    UBaseType_t restored = uxTaskPriorityGet((TaskHandle_t)kivo_thread_get_id(low));
    finish_thread(high);
    finish_thread(low);
    kivo_mutex_free(state.mutex);
    kivo_semaphore_free(state.go);
    if(raised != KivoThreadPriorityHighest || state.low_priority_while_waited != KivoThreadPriorityHighest) {
        return "holder not raised to the waiter's priority";
    }
    if(restored != KivoThreadPriorityLowest) {
        return "holder's priority not restored";
    }
    return strcmp(trace, "lhrHnx") == 0 ? nullptr : order_failure();
}

// ------------------------------------------------------------------ timers

struct TimerState {
    uint32_t fired;
    uint32_t ticks[8];
    KivoThreadId owner;
};

// A periodic timer fires every period on the tick; a one-shot timer once.
const char* check_timers() {
    TimerState periodic = {0, {0}, kivo_thread_get_current_id()};
    TimerState once = {0, {0}, kivo_thread_get_current_id()};
    auto record = [](void* context) {
        TimerState* s = (TimerState*)context;
        if(s->fired < 8) {
            s->ticks[s->fired] = kivo_get_tick();
        }
        s->fired++;
        if(s->fired == 5) {
            kivo_thread_flags_set(s->owner, 1);
        }
    };
    KivoTimer* p = kivo_timer_alloc(record, KivoTimerTypePeriodic, &periodic);
    KivoTimer* o = kivo_timer_alloc(record, KivoTimerTypeOnce, &once);
    uint32_t start = kivo_get_tick();
    kivo_timer_start(p, 10);
    kivo_timer_start(o, 25);
    uint32_t flags = kivo_thread_flags_wait(1, KivoFlagWaitAny, 1000);
    kivo_timer_stop(p);
    kivo_delay_tick(30);
    bool running = kivo_timer_is_running(o);
    // (the runtime has no call that frees a timer)
    if(flags & KivoFlagError) {
        return "periodic timer did not fire five times";
    }
    for(uint32_t i = 0; i < 5; i++) {
        if(periodic.ticks[i] - start != 10 * (i + 1)) {
            return "periodic timer off its period";
        }
    }
    if(periodic.fired != 5) {
        return "periodic timer fired after it was stopped";
    }
    if(once.fired != 1 || once.ticks[0] - start != 25 || running) {
        return "one-shot timer";
    }
    return nullptr;
}

// ------------------------------------------------------------------ queues

struct QueueState {
    KivoMessageQueue* queue;
    uint32_t count;
};

// A producer of higher priority fills a short queue and blocks when it is
// full; the consumer gets every message, in order.
const char* check_queues() {
    QueueState state = {kivo_message_queue_alloc(4, sizeof(uint32_t[3])), 200};
    KivoThread* producer = start_thread("Producer", KivoThreadPriorityHigh, [](void* context) -> int32_t {
        QueueState* s = (QueueState*)context;
        for(uint32_t i = 0; i < s->count; i++) {
            uint32_t message[3] = {i, i * 7u, ~i};
            if(kivo_message_queue_put(s->queue, message, KivoWaitForever) != KivoStatusOk) {
                return 1;
            }
        }
        return 0;
    }, &state);
    const char* failure = nullptr;
    if(kivo_message_queue_get_count(state.queue) != 4) {
        failure = "producer did not block on a full queue";
    }
    for(uint32_t i = 0; i < state.count; i++) {
        uint32_t message[3] = {};
        if(kivo_message_queue_get(state.queue, message, 100) != KivoStatusOk) {
            failure = "message missing";
            break;
        }
        if(message[0] != i || message[1] != i * 7u || message[2] != ~i) {
            failure = "message out of order or changed";
            break;
        }
    }
    uint32_t extra;
    if(!failure && kivo_message_queue_get(state.queue, &extra, 5) != KivoStatusErrorTimeout) {
        failure = "empty queue did not time out";
    }
    kivo_thread_join(producer);
    if(!failure && kivo_thread_get_return_code(producer) != 0) {
        failure = "put failed";
    }
    kivo_thread_free(producer);
    kivo_message_queue_free(state.queue);
    return failure;
}

// ---------------------------------------------------------- stream buffers

struct StreamState {
    KivoStreamBuffer* buffer;
    uint32_t sum;
};

uint8_t stream_byte(uint32_t i) {
    return (uint8_t)(i * 31u + (i >> 8));
}

// A sender of lower priority writes 3000 bytes in uneven pieces through a
// 64-byte buffer; the receiver gets them all, in order.
const char* check_stream_buffers() {
    StreamState state = {kivo_stream_buffer_alloc(64, 1), 0};
    KivoThread* sender = start_thread("Sender", KivoThreadPriorityLow, [](void* context) -> int32_t {
        StreamState* s = (StreamState*)context;
        uint8_t piece[37];
        uint32_t sent = 0;
        uint32_t size = 1;
        while(sent < 3000) {
            uint32_t n = size;
            if(n > 3000 - sent) {
                n = 3000 - sent;
            }
            for(uint32_t i = 0; i < n; i++) {
                piece[i] = stream_byte(sent + i);
            }
            size_t done = 0;
            while(done < n) {
                done += kivo_stream_buffer_send(s->buffer, piece + done, n - done, KivoWaitForever);
            }
            sent += n;
            size = size % 37 + 1;
        }
        return 0;
    }, &state);
    const char* failure = nullptr;
    uint32_t received = 0;
    uint8_t chunk[50];
    while(received < 3000) {
        size_t n = kivo_stream_buffer_receive(state.buffer, chunk, sizeof(chunk), 100);
        if(n == 0) {
            failure = "bytes missing";
            break;
        }
        for(size_t i = 0; i < n; i++) {
            if(chunk[i] != stream_byte(received + i)) {
                failure = "bytes out of order or changed";
            }
        }
        received += n;
    }
    finish_thread(sender);
    kivo_stream_buffer_free(state.buffer);
    return failure;
}

// ------------------------------------------------------------- event flags

KivoEventFlag* isr_flag;

// Waiting for all of several bits set by two threads and an interrupt; a
// wait for a bit nobody sets times out.
const char* check_event_groups() {
    KivoEventFlag* flag = kivo_event_flag_alloc();
    isr_flag = flag;
    auto setter = [](void* context) -> int32_t {
        KivoEventFlag* f = isr_flag;
        uint32_t bit = (uint32_t)(uintptr_t)context;
        kivo_delay_tick(bit);
        kivo_event_flag_set(f, bit);
        return 0;
    };
    KivoThread* one = start_thread("Set1", KivoThreadPriorityHigh, setter, (void*)(uintptr_t)0x1);
    KivoThread* two = start_thread("Set4", KivoThreadPriorityLow, setter, (void*)(uintptr_t)0x4);
    port_checks_in_isr([] { kivo_event_flag_set(isr_flag, 0x100); });
    uint32_t all = kivo_event_flag_wait(flag, 0x105, KivoFlagWaitAll, 100);
    uint32_t left = kivo_event_flag_get(flag);
    uint32_t none = kivo_event_flag_wait(flag, 0x8, KivoFlagWaitAny, 7);
    finish_thread(one);
    finish_thread(two);
    kivo_event_flag_free(flag);
    if(all & KivoFlagError || (all & 0x105) != 0x105) {
        return "wait for all bits";
    }
    if(left != 0) {
        return "bits not cleared on exit";
    }
    return none == KivoFlagErrorTimeout ? nullptr : "wait for an unset bit did not time out";
}

// ------------------------------------------------------ task notifications

KivoThreadId notified_thread;
volatile uint32_t isr_woke_at;

// Thread flags are the kernel's notifications: set from another thread and
// from an interrupt, the waiter of higher priority runs at once.
const char* check_task_notifications() {
    trace_reset();
    KivoThread* waiter = start_thread("Waiter", KivoThreadPriorityHighest, [](void*) -> int32_t {
        uint32_t got = kivo_thread_flags_wait(0x3, KivoFlagWaitAll, KivoWaitForever);
        trace_add(got == 0x3 ? 'w' : '?');
        got = kivo_thread_flags_wait(0x10, KivoFlagWaitAny, KivoWaitForever);
        trace_add(got == 0x10 ? 'i' : '?');
        got = kivo_thread_flags_wait(0x20, KivoFlagWaitAny, 5);
        trace_add(got == KivoFlagErrorTimeout ? 't' : '?');
        return 0;
    }, nullptr);
    notified_thread = kivo_thread_get_id(waiter);
    trace_add('a');
    kivo_thread_flags_set(notified_thread, 0x1);
    trace_add('b');
    kivo_thread_flags_set(notified_thread, 0x2); // the waiter runs here
    trace_add('c');
    port_checks_in_isr([] { kivo_thread_flags_set(notified_thread, 0x10); }); // and here
    trace_add('d');
    finish_thread(waiter);
    return strcmp(trace, "abwcidt") == 0 ? nullptr : order_failure();
}

// ---------------------------------------------------- thread-local storage

struct LocalState {
    KivoThread* self;
    bool ok;
};

int32_t local_body(void* context) {
    LocalState* s = (LocalState*)context;
    vTaskSetThreadLocalStoragePointer(nullptr, 0, s);
    bool ok = true;
    for(int i = 0; i < 20; i++) {
        kivo_thread_yield();
        ok = ok && pvTaskGetThreadLocalStoragePointer(nullptr, 0) == s;
        ok = ok && kivo_thread_get_current() == s->self;
    }
    s->ok = ok;
    return 0;
}

// Each thread sees its own pointers, and the runtime's own slot names the
// thread, across switches between threads of equal priority.
const char* check_thread_local_storage() {
    LocalState a = {nullptr, false};
    LocalState b = {nullptr, false};
    a.self = kivo_thread_alloc_ex("LocalA", 1024, local_body, &a);
    b.self = kivo_thread_alloc_ex("LocalB", 1024, local_body, &b);
    kivo_thread_set_priority(a.self, KivoThreadPriorityHigh);
    kivo_thread_set_priority(b.self, KivoThreadPriorityHigh);
    kivo_thread_start(a.self);
    kivo_thread_start(b.self);
    finish_thread(a.self);
    finish_thread(b.self);
    return a.ok && b.ok ? nullptr : "a thread saw another's pointer";
}

// ------------------------------------------------------- critical sections

volatile uint32_t irq_runs;

// Kernel-aware interrupts are held back (BASEPRI) while a critical section
// is open, however deeply nested, and run again once the last one closes;
// interrupts above the kernel's syscall priority are never held back.
const char* check_critical_sections() {
    irq_runs = 0;
    void (*count)(void) = [] { irq_runs = irq_runs + 1; };
    taskENTER_CRITICAL();
    taskENTER_CRITICAL();
    port_checks_in_isr(count);
    taskEXIT_CRITICAL();
    port_checks_in_isr(count);
    uint32_t inside = irq_runs;
    taskEXIT_CRITICAL();
    port_checks_in_isr(count);
    uint32_t after = irq_runs;
    if(inside != 0) {
        return "an interrupt ran inside a critical section";
    }
    if(after != 1) {
        return "interrupts stayed masked after the critical section";
    }
    // above the syscall priority (5) nothing is held back; such a handler
    // must not call the kernel, and this one does not
    port_checks_set_isr_priority(2);
    taskENTER_CRITICAL();
    port_checks_in_isr(count);
    uint32_t urgent = irq_runs;
    taskEXIT_CRITICAL();
    port_checks_set_isr_priority(12);
    return urgent == 2 ? nullptr : "an interrupt above the syscall priority was held back";
}

// --------------------------------------------------------------- registers

const char* check_registers_across_switch() {
    return port_checks_registers_survive_switch() ? nullptr : "a register changed across a switch";
}

const char* check_registers_across_preemption() {
    return port_checks_registers_survive_preemption() ? nullptr : "a register changed across a preemption";
}

struct Check {
    const char* name;
    const char* (*run)();
};

const Check kChecks[] = {
    {"preemption", check_preemption},
    {"round_robin", check_round_robin},
    {"priority_inheritance", check_priority_inheritance},
    {"timers", check_timers},
    {"queues", check_queues},
    {"stream_buffers", check_stream_buffers},
    {"event_groups", check_event_groups},
    {"task_notifications", check_task_notifications},
    {"thread_local_storage", check_thread_local_storage},
    {"critical_sections", check_critical_sections},
    {"registers_across_switch", check_registers_across_switch},
    {"registers_across_preemption", check_registers_across_preemption},
};

} // namespace

void port_checks_run(void) {
    for(const Check& check : kChecks) {
        port_checks_result(check.name, check.run());
    }
    port_checks_print(PORT_CHECKS_DONE);
}
