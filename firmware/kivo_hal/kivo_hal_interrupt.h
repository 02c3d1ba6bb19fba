#pragma once

// Interrupts and fault reports.

#include <stdint.h>

// Interrupt sources a driver may register a callback for (the SD/MMC host's
// is the one wired so far).
typedef enum {
    KivoHalInterruptIdSdMmc1 = 0, // IRQ line 78
    KivoHalInterruptIdMax = 38,
} KivoHalInterruptId;

// Priorities; the controller's level is 10 - value.
typedef enum {
    KivoHalInterruptPriorityLowest = -3,
    KivoHalInterruptPriorityLower = -2,
    KivoHalInterruptPriorityLow = -1,
    KivoHalInterruptPriorityNormal = 0,
    KivoHalInterruptPriorityHigh = 1,
    KivoHalInterruptPriorityHigher = 2,
    KivoHalInterruptPriorityHighest = 3,
    KivoHalInterruptPriorityKamiSama = 6,
} KivoHalInterruptPriority;

typedef void (*KivoHalInterruptISR)(void* context);

// Installs (isr non-null) or removes (null) the callback of a source.
// Installing over an installed callback is a fatal check.
void kivo_hal_interrupt_set_isr_ex(
    KivoHalInterruptId index,
    KivoHalInterruptPriority priority,
    KivoHalInterruptISR isr,
    void* context);
// The same at Normal priority once the kernel runs, KamiSama before.
void kivo_hal_interrupt_set_isr(KivoHalInterruptId index, KivoHalInterruptISR isr, void* context);

// Short printable name of an exception (2..15 core exceptions, 16 and up the
// chip's interrupt lines), or null when it has none.
const char* kivo_hal_interrupt_get_name(uint8_t exception_number);
