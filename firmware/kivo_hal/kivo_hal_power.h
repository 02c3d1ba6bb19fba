#pragma once

// Board power control: device reset and the co-processor's reset line.

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

// Resets the whole device; never returns.
__attribute__((noreturn)) void kivo_hal_power_reset(void);

// Reset pulse for the co-processor; with `to_dfu` its boot-mode line is held
// low through the pulse and 150 ms after, so it starts its bootloader.
void kivo_hal_power_reset_917(bool to_dfu);

#ifdef __cplusplus
}
#endif
