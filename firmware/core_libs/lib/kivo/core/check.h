#pragma once

// Fatal checks. A failed check, a failed assertion or an explicit crash stops
// the system with a crash report on the log output, then halts for a debugger
// or restarts the device, as the board decides (kivo_crash_handler).
//
//   kivo_check(condition)            "kivo_check failed"
//   kivo_check(condition, message)   message
//   kivo_assert(condition)           "kivo_assert failed" (always active)
//   kivo_assert(condition, message)  message
//   kivo_crash()                     "Fatal Error"
//   kivo_crash(message)              message

#include "base.h"

// Reserved message tokens, distinct from any text pointer.
#define KIVO_CHECK_TOKEN_ASSERT ((const char*)1)
#define KIVO_CHECK_TOKEN_CHECK  ((const char*)2)

// The single entry point of every fatal error. It captures the registers of
// the failing code before anything else runs, so it is written in assembly
// (check.cpp) and takes the message in a register the capture leaves alone.
extern "C" KIVO_NORETURN void __kivo_crash_implementation(const char* message);

// Message of the fatal error being reported (null, a token or a text).
extern "C" const char* volatile __kivo_check_message;

// Registers of the failing code: r0..r11 then the return address (lr).
// On the device r0's slot holds the message, which the call passes in r0.
// On this host the slots hold, in order, the x86-64 registers rax, rbx, rcx,
// rdx, rsi, rbp, r8, r9, r12, r13, r14, r15, then the return address into the
// failing code; each slot is a host machine word.
#define KIVO_CHECK_REGISTERS_COUNT 13
extern "C" uintptr_t __kivo_check_registers[KIVO_CHECK_REGISTERS_COUNT];

// The constant text whose address the restart path stores in the fault-data
// word when the message itself does not lie in internal flash.
extern "C" const char __kivo_check_fault_message[];

// The image's abort() and failed C library assertions end here.
extern "C" KIVO_NORETURN void __kivo_abort(void);
extern "C" KIVO_NORETURN void __kivo_assert_fail(
    const char* expression,
    const char* file,
    unsigned int line,
    const char* function);

// Forgets any earlier fatal error: the start of a run. Called by kivo_init.
void kivo_check_init(void);

// Board hook, asked at the end of the crash report: true restarts the
// device, false halts it. `debug` tells whether a debugger is attached.
bool kivo_crash_handler(bool debug);

static inline const char* __kivo_check_message_select(const char* token) {
    return token;
}

static inline const char* __kivo_check_message_select(const char* token, const char* message) {
    KIVO_UNUSED(token);
    return message;
}

#define kivo_crash(...) \
    __kivo_crash_implementation(__kivo_check_message_select(nullptr __VA_OPT__(, ) __VA_ARGS__))

#define kivo_check(condition, ...)                                                  \
    do {                                                                            \
        if(!(condition)) {                                                          \
            __kivo_crash_implementation(__kivo_check_message_select(                \
                KIVO_CHECK_TOKEN_CHECK __VA_OPT__(, ) __VA_ARGS__));                \
        }                                                                           \
    } while(0)

#define kivo_assert(condition, ...)                                                 \
    do {                                                                            \
        if(!(condition)) {                                                          \
            __kivo_crash_implementation(__kivo_check_message_select(                \
                KIVO_CHECK_TOKEN_ASSERT __VA_OPT__(, ) __VA_ARGS__));               \
        }                                                                           \
    } while(0)
