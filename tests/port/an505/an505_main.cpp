// The port-check image's main: the runtime, an "Init" thread that starts the
// "Test" thread and then reaps finished threads, and the scheduler. The Test
// thread runs every check and then ends the run the way the scenario word
// asks: a crash with known registers (the crash report's register dump), a
// stack overflow into the MPU guard, or one past it caught by PSPLIM.

#include "../port_checks.h"

#include <kivo.h>

#include <FreeRTOS.h>
#include <task.h>

extern "C" {
// Set outside this file, before main runs; the Test thread reads it once, after every check, and
// any value other than ScenarioGuard or ScenarioStackLimit ends the run with the register-dump
// crash.
extern uint32_t port_an505_scenario;
void port_an505_log_attach(void);
// Assembly routines below: each pushes r4-r11, lr and s16-s31 on entry and pops them on return, so
// the callers here see the procedure-call rules kept, however the routines fill the registers in
// between.
uint32_t port_an505_hold_registers_across_yield(void);
void port_an505_scramble_registers_and_yield(void);
uint32_t port_an505_hold_registers_while_preempted(volatile uint32_t* count);
void port_an505_scramble_registers_while(volatile uint32_t* count, volatile uint32_t* stop);
void port_an505_crash_with_known_registers(void);
}

// Values of port_an505_scenario; only 1 and 2 are compared by name, 0 is reached by falling
// through.
enum {
    ScenarioCrashReport = 0, // crash with known registers
    ScenarioGuard = 1, // stack overflow into the MPU guard
    ScenarioStackLimit = 2, // stack pointer below the stack's bottom (PSPLIM)
};

// ------------------------------------------------------------- registers

// r4-r11 = 0x44444444..0xbbbbbbbb, s16-s31 = 0x10000010..0x1f00001f, a yield,
// then every one compared; 0 when all held.
asm(R"(
    .syntax unified
    .thumb
    .text
    .globl port_an505_hold_registers_across_yield
    .type port_an505_hold_registers_across_yield, %function
    .thumb_func
port_an505_hold_registers_across_yield:
    push {r4-r11, lr}
    vpush {s16-s31}
    ldr r4, =0x44444444
    ldr r5, =0x55555555
    ldr r6, =0x66666666
    ldr r7, =0x77777777
    ldr r8, =0x88888888
    ldr r9, =0x99999999
    ldr r10, =0xaaaaaaaa
    ldr r11, =0xbbbbbbbb
    .irp n, 16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
    ldr r0, =(0x10000000 + (\n << 24) + \n)
    vmov s\n, r0
    .endr
    bl _Z17kivo_thread_yieldv @ kivo_thread_yield()
    bl _Z17kivo_thread_yieldv @ kivo_thread_yield()
    movs r1, #0
    ldr r0, =0x44444444
    cmp r4, r0
    it ne
    addne r1, #1
    ldr r0, =0x55555555
    cmp r5, r0
    it ne
    addne r1, #1
    ldr r0, =0x66666666
    cmp r6, r0
    it ne
    addne r1, #1
    ldr r0, =0x77777777
    cmp r7, r0
    it ne
    addne r1, #1
    ldr r0, =0x88888888
    cmp r8, r0
    it ne
    addne r1, #1
    ldr r0, =0x99999999
    cmp r9, r0
    it ne
    addne r1, #1
    ldr r0, =0xaaaaaaaa
    cmp r10, r0
    it ne
    addne r1, #1
    ldr r0, =0xbbbbbbbb
    cmp r11, r0
    it ne
    addne r1, #1
    .irp n, 16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
    vmov r2, s\n
    ldr r0, =(0x10000000 + (\n << 24) + \n)
    cmp r2, r0
    it ne
    addne r1, #1
    .endr
    mov r0, r1
    vpop {s16-s31}
    pop {r4-r11, pc}
    .ltorg
    .size port_an505_hold_registers_across_yield, .-port_an505_hold_registers_across_yield

    .globl port_an505_scramble_registers_and_yield
    .type port_an505_scramble_registers_and_yield, %function
    .thumb_func
port_an505_scramble_registers_and_yield:
    push {r4-r11, lr}
    vpush {s16-s31}
    ldr r4, =0xdead0004
    mov r5, r4
    mov r6, r4
    mov r7, r4
    mov r8, r4
    mov r9, r4
    mov r10, r4
    mov r11, r4
    .irp n, 16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
    vmov s\n, r4
    .endr
    bl _Z17kivo_thread_yieldv @ kivo_thread_yield()
    vpop {s16-s31}
    pop {r4-r11, pc}
    .ltorg
    .size port_an505_scramble_registers_and_yield, .-port_an505_scramble_registers_and_yield

    .globl port_an505_hold_registers_while_preempted
    .type port_an505_hold_registers_while_preempted, %function
    .thumb_func
@ r0: the scrambler's loop count. Every core register but r0 and sp and every
@ FP register get a value; the loop waits until the scrambler ran (so this
@ thread was preempted in between), then compares them all; returns the
@ number of registers that changed.
port_an505_hold_registers_while_preempted:
    push {r4-r11, lr}
    vpush {s16-s31}
    ldr r1, [r0]
    push {r1}
    .irp n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
    ldr r1, =(0x20000000 + (\n << 16) + \n)
    vmov s\n, r1
    .endr
    ldr r1, =0x01010101
    ldr r2, =0x02020202
    ldr r3, =0x03030303
    ldr r4, =0x04040404
    ldr r5, =0x05050505
    ldr r6, =0x06060606
    ldr r7, =0x07070707
    ldr r8, =0x08080808
    ldr r9, =0x09090909
    ldr r10, =0x0a0a0a0a
    ldr r11, =0x0b0b0b0b
    ldr r12, =0x0c0c0c0c
    ldr lr, [sp]
1:  ldr r1, [r0]
    cmp r1, lr
    beq 1b
    ldr r1, =0x01010101
    movs r0, #0
    @ r1 was reloaded: compare the rest
    .irp reg, r2, r3, r4, r5, r6, r7, r8, r9, r10, r11, r12
    push {\reg}
    .endr
    ldr r1, =0x0c0c0c0c
    pop {r2}
    cmp r2, r1
    it ne
    addne r0, #1
    .irp v, 0x0b0b0b0b, 0x0a0a0a0a, 0x09090909, 0x08080808, 0x07070707, 0x06060606, 0x05050505, 0x04040404, 0x03030303, 0x02020202
    ldr r1, =\v
    pop {r2}
    cmp r2, r1
    it ne
    addne r0, #1
    .endr
    .irp n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
    vmov r2, s\n
    ldr r1, =(0x20000000 + (\n << 16) + \n)
    cmp r2, r1
    it ne
    addne r0, #1
    .endr
    add sp, sp, #4
    vpop {s16-s31}
    pop {r4-r11, pc}
    .ltorg
    .size port_an505_hold_registers_while_preempted, .-port_an505_hold_registers_while_preempted

    .globl port_an505_scramble_registers_while
    .type port_an505_scramble_registers_while, %function
    .thumb_func
@ r0: loop count to raise, r1: stop word. Changes every register it may,
@ core and FP, in a loop without yielding, until the stop word is set.
port_an505_scramble_registers_while:
    push {r4-r11, lr}
    vpush {s16-s31}
1:  ldr r2, [r0]
    adds r2, r2, #1
    str r2, [r0]
    ldr r3, =0xbad0bad0
    add r3, r3, r2
    .irp reg, r4, r5, r6, r7, r8, r9, r10, r11, r12
    mov \reg, r3
    .endr
    .irp n, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31
    vmov s\n, r3
    .endr
    ldr r2, [r1]
    cmp r2, #0
    beq 1b
    vpop {s16-s31}
    pop {r4-r11, pc}
    .ltorg
    .size port_an505_scramble_registers_while, .-port_an505_scramble_registers_while

    .globl port_an505_crash_with_known_registers
    .type port_an505_crash_with_known_registers, %function
    .thumb_func
@ A fatal error raised with r1..r11 = 0x11111111..0xbbbbbbbb.
port_an505_crash_with_known_registers:
    ldr r1, =0x11111111
    ldr r2, =0x22222222
    ldr r3, =0x33333333
    ldr r4, =0x44444444
    ldr r5, =0x55555555
    ldr r6, =0x66666666
    ldr r7, =0x77777777
    ldr r8, =0x88888888
    ldr r9, =0x99999999
    ldr r10, =0xaaaaaaaa
    ldr r11, =0xbbbbbbbb
    ldr r0, =port_an505_crash_message
    bl __kivo_crash_implementation
    .ltorg
    .size port_an505_crash_with_known_registers, .-port_an505_crash_with_known_registers
)");

// Passed in r0 to __kivo_crash_implementation by port_an505_crash_with_known_registers, so the
// report shows this text beside the known register values.
extern "C" const char port_an505_crash_message[] = "Register dump check";

// Cooperative case: the holder yields twice and the scrambler yields once per round, so each
// switch here passes through a yield rather than a tick.
bool port_checks_registers_survive_switch(void) {
    // Shared with the scrambler through its context pointer, and volatile so the scrambler's loop
    // reloads it after every yield instead of keeping one read.
    volatile bool stop = false;
    KivoThread* scrambler = kivo_thread_alloc_ex("Scrambler", 1024, [](void* context) -> int32_t {
        volatile bool* stop = (volatile bool*)context;
        while(!*stop) {
            port_an505_scramble_registers_and_yield();
        }
        return 0;
    }, (void*)&stop);
    kivo_thread_set_priority(scrambler, KivoThreadPriorityNormal);
    kivo_thread_start(scrambler);
    // Returns the count of r4-r11 and s16-s31 that differed from the values loaded before the two
    // yields; 0 means every one survived.
    uint32_t changed = port_an505_hold_registers_across_yield();
    // Set only after the holder's comparison, so the scrambler keeps overwriting registers during
    // both yields; it then leaves its loop the next time it runs, after its current yield returns.
    stop = true;
    // Joined before freeing, so the thread never outlives the stack variable stop that its context
    // points to.
    kivo_thread_join(scrambler);
    kivo_thread_free(scrambler);
    return changed == 0;
}

// count is raised by the scrambler on every loop pass; stop ends that loop. Both are volatile
// because each side polls a word the other thread writes.
struct Preemption {
    volatile uint32_t count;
    volatile uint32_t stop;
};

bool port_checks_registers_survive_preemption(void) {
    Preemption state = {0, 0};
    KivoThread* scrambler = kivo_thread_alloc_ex("Scrambler", 1024, [](void* context) -> int32_t {
        Preemption* s = (Preemption*)context;
        port_an505_scramble_registers_while(&s->count, &s->stop);
        return 0;
    }, &state);
    kivo_thread_set_priority(scrambler, KivoThreadPriorityNormal);
    kivo_thread_start(scrambler);
    // The holder snapshots count, fills r1-r12 and s0-s31, then spins until count changes; since
    // it never yields, a change means the scrambler ran by preempting it on a tick, and the return
    // is how many registers then differed.
    uint32_t changed = port_an505_hold_registers_while_preempted(&state.count);
    // The scrambler loops without yielding until this word is nonzero, so it must be set before
    // the join or the join would wait forever.
    state.stop = 1;
    kivo_thread_join(scrambler);
    kivo_thread_free(scrambler);
    return changed == 0;
}

// ------------------------------------------------------------- overflows

// Small frames: each call stores below the last until a store lands in the
// guard region above the stack's bottom.
static volatile uint32_t overflow_depth_limit = 0xFFFFFFFF;

// Each level passes the address of its own volatile local, so every frame really holds a value and
// the stack keeps growing by one frame per call.
__attribute__((noinline)) static uint32_t overflow_small_frames(volatile uint32_t* previous) {
    volatile uint32_t here = *previous + 1;
    // overflow_depth_limit is volatile and starts at 0xFFFFFFFF, so the compiler cannot bound the
    // recursion; in practice the guard fault comes long before here returns.
    if(here >= overflow_depth_limit) {
        return here;
    }
    return overflow_small_frames(&here) + 1;
}

// One frame larger than the whole stack: the stack pointer itself goes
// below the stack's bottom.
__attribute__((noinline)) static uint32_t overflow_one_frame(uint32_t value) {
    // 4096 bytes, larger than the 1024 the Overflow thread is allocated with, so entering this
    // frame moves the stack pointer past the stack's bottom at once.
    volatile uint8_t big[4096];
    // Indexes through value so the array accesses stay in the code; with start 0 this writes
    // big[0] and reads big[0].
    big[value % sizeof(big)] = (uint8_t)value;
    return big[(value * 7) % sizeof(big)];
}

// The scenario travels as the context pointer; any value other than ScenarioGuard takes the
// one-frame path.
static int32_t overflow_thread(void* context) {
    uint32_t scenario = (uint32_t)(uintptr_t)context;
    volatile uint32_t start = 0;
    if(scenario == ScenarioGuard) {
        return (int32_t)overflow_small_frames(&start);
    }
    return (int32_t)overflow_one_frame(start);
}

// ------------------------------------------------------------------ main

static int32_t test_thread(void* context) {
    (void)context;
    // Every check's result line and the done line are printed before the run is ended by a crash
    // or a fault.
    port_checks_run();
    uint32_t scenario = port_an505_scenario;
    if(scenario == ScenarioGuard || scenario == ScenarioStackLimit) {
        KivoThread* victim = kivo_thread_alloc_ex("Overflow", 1024, overflow_thread, (void*)(uintptr_t)scenario);
        // Started at High priority so that it runs ahead of the Test thread; the next line is
        // reached only if the overflow was not stopped by a fault.
        kivo_thread_set_priority(victim, KivoThreadPriorityHigh);
        kivo_thread_start(victim);
        kivo_crash("Overflow not caught");
    }
    // For ScenarioCrashReport and any unknown value: raises the fatal error with r1-r11 set to
    // known words; the crash path restarts the board, which ends the run, so the return below is
    // not expected to run.
    port_an505_crash_with_known_registers();
    return 0;
}

static int32_t init_thread(void* context) {
    (void)context;
    // The Test thread gets 8192, more room than the 1024 each check's helper threads get, for the
    // checks' own locals and calls.
    KivoThread* test = kivo_thread_alloc_ex("Test", 8192, test_thread, nullptr);
    kivo_thread_start(test);
    // Raised only after Test is started, so from here on Init runs ahead of every thread the
    // checks start whenever it is ready.
    kivo_thread_set_current_priority(KivoThreadPriorityHighest);
    kivo_background();
}

int main(void) {
    // The runtime is set up before the UART handler is added, and both before any thread starts,
    // so the first log line already reaches UART0.
    kivo_init();
    port_an505_log_attach();
    KivoThread* init = kivo_thread_alloc_ex("Init", 4096, init_thread, nullptr);
    kivo_thread_set_priority(init, KivoThreadPriorityInit);
    kivo_thread_start(init);
    // Starts the scheduler; the crash below runs only if this returns.
    kivo_run();
    kivo_crash("Kernel is Dead");
}
