#pragma once

// Base types and helpers shared by every runtime module: the status of the
// primitives, the "wait forever" timeout, thread and event-flag options and
// the few compiler attributes the runtime uses.

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#define KIVO_NORETURN       __attribute__((noreturn))
#define KIVO_WARN_UNUSED    __attribute__((warn_unused_result))
#define KIVO_ALWAYS_INLINE  inline __attribute__((always_inline))
#define KIVO_WEAK           __attribute__((weak))
#define KIVO_PACKED         __attribute__((packed))
#define KIVO_UNUSED(x)      ((void)(x))
#define KIVO_COUNT_OF(a)    (sizeof(a) / sizeof((a)[0]))

// Result of the runtime primitives.
typedef enum {
    KivoStatusOk = 0, // done
    KivoStatusError = -1, // unspecified error
    KivoStatusErrorTimeout = -2, // a non-zero timeout ran out
    KivoStatusErrorResource = -3, // not available right now (zero timeout, or the kernel refused)
    KivoStatusErrorParameter = -4, // bad argument (null data, or a timeout given in an interrupt)
    KivoStatusErrorNoMemory = -5, // out of memory
    KivoStatusErrorISR = -6, // called from an interrupt where that is not allowed

    KivoStatusReserved = 0x7FFFFFFF, // keeps the type 32 bits wide
} KivoStatus;

// Timeouts are kernel ticks of 1 ms; 0 means do not wait.
typedef enum {
    KivoWaitForever = 0xFFFFFFFFU,
} KivoWait;

// Options and results of thread flags and event flags.
typedef enum {
    KivoFlagWaitAny = 0x00000000U, // wait for any of the requested bits
    KivoFlagWaitAll = 0x00000001U, // wait for all of the requested bits
    KivoFlagNoClear = 0x00000002U, // leave the bits set on success

    KivoFlagError = 0x80000000U, // any result with this bit set is an error
    KivoFlagErrorUnknown = 0xFFFFFFFFU,
    KivoFlagErrorTimeout = 0xFFFFFFFEU, // a non-zero timeout ran out
    KivoFlagErrorResource = 0xFFFFFFFDU, // not available right now
    KivoFlagErrorParameter = 0xFFFFFFFCU, // bad argument
    KivoFlagErrorISR = 0xFFFFFFFAU, // not allowed in an interrupt
} KivoFlag;
