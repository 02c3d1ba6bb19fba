#pragma once

// Host side of the board power stand-in: the co-processor's reset and
// boot-mode (SWO) lines reach whatever model attaches a hook here.
// Stand-in. Removed by: board layer II (bring-up: restart, co-processor reset line).

#include <stdbool.h>

// Called on every change of the co-processor's lines, with their levels
// after the change (true: high). The reset line is active low; SWO low while
// reset rises starts the co-processor's bootloader. Runs on the simulated CPU
// in the caller's thread.
typedef void (*StandinPower917Hook)(bool reset_high, bool swo_high, void* context);

// Attaches the hook (null detaches it); without one the lines go nowhere.
void standin_power_set_917_reset_hook(StandinPower917Hook hook, void* context);
