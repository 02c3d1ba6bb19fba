#pragma once

// The front display's power line (PB12): an open-drain line with pull-up
// that the image releases to switch the LED matrix supply on and pulls low to
// switch it off. The supply switch may pull it low itself (supply off or a
// fault), so the line is also an input with an interrupt on both edges.

#include <stdbool.h>

typedef void (*KivoHalDisplayPowerCallback)(void* context);

// Open drain with pull-up, interrupt on both edges (masked until a callback
// is attached).
void kivo_hal_display_power_pin_init(void);
// Releases the line: supply on.
void kivo_hal_display_power_enable(void);
// Pulls the line low: supply off.
void kivo_hal_display_power_disable(void);
// The level of the line (true: high).
bool kivo_hal_display_power_pin_read(void);
// The callback runs in interrupt context on each edge; attaching unmasks it.
void kivo_hal_display_power_pin_attach_callback(KivoHalDisplayPowerCallback callback, void* context);
void kivo_hal_display_power_pin_interrupt_enable(void);
void kivo_hal_display_power_pin_interrupt_disable(void);
