#pragma once

// Serial-control service: serialises port ownership and the log's use of a
// port. Acquiring the log's port detaches the log; releasing it gives it
// back.

#include "kivo_hal_serial.h"

void kivo_hal_serial_control_init(void);

// The port's handle, or null while someone else holds it.
KivoHalSerialHandle* kivo_hal_serial_control_acquire(KivoHalSerialId serial_id);
// The handle must be in use; the port is de-initialised and freed.
void kivo_hal_serial_control_release(KivoHalSerialHandle* handle);

// The log's port and rate; KivoHalSerialIdMax for none.
void kivo_hal_serial_control_set_logging_config(KivoHalSerialId serial_id, uint32_t baud_rate);
