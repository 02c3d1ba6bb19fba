#pragma once

// Interrupts and fault reports.

#include <stdint.h>

// Short printable name of an exception (2..15 core exceptions, 16 and up the
// chip's interrupt lines), or null when it has none.
const char* kivo_hal_interrupt_get_name(uint8_t exception_number);
