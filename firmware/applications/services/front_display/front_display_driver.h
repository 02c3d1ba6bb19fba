#pragma once

// The LED matrix driver layer the front display service drives: the data
// path (front_display_driver_*) encodes a frame for the LED driver chips and
// streams it out; the scan path (front_display_scan_*) scans the rows and
// starts each stream at the end of a scan cycle.

#include <stdbool.h>
#include <stdint.h>

// Called from the driver's interrupt after each completed frame stream.
typedef void (*FrontDisplayCallback)(void* context);

// Data path.
void front_display_driver_init(uint8_t initial_brightness);
void front_display_driver_deinit(void);
void front_display_driver_set_update_callback(FrontDisplayCallback callback, void* context);
// Warms the chips up with dark frames; afterwards the rows are on and each
// completed stream calls the update callback.
void front_display_driver_start(void);
// Encodes a 72 x 16 x 3 frame (blue, green, red) and arms its stream.
void front_display_driver_send_frame(const uint8_t* frame_buf);
// The brightness curve for `brightness` percent; from the next encoded frame.
void front_display_driver_set_brightness(uint8_t brightness);

// Scan path.
void front_display_scan_init(void);
void front_display_scan_start(void);
void front_display_scan_output_enable(bool enable);
void front_display_scan_data_sync_enable(void);
void front_display_scan_deinit(void);
