#pragma once

// Host side of the display stand-ins: the front display's driver layer
// (front_display_driver_standin.cpp), which hands finished streams to the
// LED matrix model, and the battery readiness the power service reports
// (battery_ready_standin.cpp).
// Stand-in. Removed by: the LED matrix driver (its driver layer) and the power service (battery readiness).

#include <stdint.h>

class LedMatrixModel;

// The matrix the driver layer streams to (null: none).
void standin_front_display_attach(LedMatrixModel* matrix);
// Power-up: the driver layer stopped, nothing in flight.
void standin_front_display_power_up(void);
// Streams started since power-up (the warm-up's dark streams not counted).
uint64_t standin_front_display_streams(void);
// A stream is in flight.
bool standin_front_display_streaming(void);

// What power_is_battery_ready answers (true until set).
void standin_power_set_battery_ready(bool ready);
