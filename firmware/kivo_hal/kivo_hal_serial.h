#pragma once

// Serial ports: the controller's UARTs. A port is used through a handle
// acquired from the serial-control service (kivo_hal_serial_control.h), so
// that the log and applications never drive the same UART at once. Port
// operations are not locked: they belong to the handle's owner.

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

typedef enum {
    KivoHalSerialIdUsart1 = 0,
    KivoHalSerialIdUsart2 = 1,
    KivoHalSerialIdUsart3 = 2,
    KivoHalSerialIdUart4 = 3,
    KivoHalSerialIdUart5 = 4,
    KivoHalSerialIdUsart6 = 5,
    KivoHalSerialIdMax = 6,
} KivoHalSerialId;

typedef struct {
    KivoHalSerialId id;
    bool in_use;
} KivoHalSerialHandle;

// Receive events, handed to the receive callback (bits).
typedef enum {
    KivoHalSerialRxEventData = 1,
    KivoHalSerialRxEventIdle = 2,
    KivoHalSerialRxEventFrameError = 4,
    KivoHalSerialRxEventNoiseError = 8,
    KivoHalSerialRxEventParityError = 16,
    KivoHalSerialRxEventOverrunError = 32,
} KivoHalSerialRxEvent;

// Called in interrupt context; it reads the bytes itself
// (kivo_hal_serial_rx_available / kivo_hal_serial_rx) and must not block.
typedef void (*KivoHalSerialRxCallback)(KivoHalSerialHandle* handle, KivoHalSerialRxEvent events, void* context);

typedef enum {
    KivoHalSerialDirectionNone = 0,
    KivoHalSerialDirectionTx = 1,
    KivoHalSerialDirectionRx = 2,
    KivoHalSerialDirectionTxRx = 3,
} KivoHalSerialDirection;

typedef enum {
    KivoHalSerialConfigDataBits7 = 0,
    KivoHalSerialConfigDataBits8 = 1,
    KivoHalSerialConfigDataBits9 = 2,
} KivoHalSerialConfigDataBits;

typedef enum {
    KivoHalSerialConfigParityNone = 0,
    KivoHalSerialConfigParityEven = 1,
    KivoHalSerialConfigParityOdd = 2,
} KivoHalSerialConfigParity;

typedef enum {
    KivoHalSerialConfigStopBits_0_5 = 0,
    KivoHalSerialConfigStopBits_1 = 1,
    KivoHalSerialConfigStopBits_1_5 = 2,
    KivoHalSerialConfigStopBits_2 = 3,
} KivoHalSerialConfigStopBits;

typedef enum {
    KivoHalSerialHwFlowControlNone = 0,
    KivoHalSerialHwFlowControlRts = 1,
    KivoHalSerialHwFlowControlCts = 2,
    KivoHalSerialHwFlowControlRtsCts = 3,
} KivoHalSerialHwFlowControl;

// The UART's automatic rate detection modes.
typedef enum {
    KivoHalSerialAutoBaudRateModeStartBit = 0,
    KivoHalSerialAutoBaudRateModeFallingEdge = 1,
    KivoHalSerialAutoBaudRateMode0x7FFrame = 2,
    KivoHalSerialAutoBaudRateMode0x55Frame = 3,
} KivoHalSerialAutoBaudRateMode;

// 8 data bits, no parity, 1 stop bit, no flow control, both directions, at
// `baud_rate`. A port already initialised is a fatal check.
void kivo_hal_serial_init(KivoHalSerialHandle* handle, uint32_t baud_rate);
void kivo_hal_serial_deinit(KivoHalSerialHandle* handle);

void kivo_hal_serial_set_transfer_direction(KivoHalSerialHandle* handle, KivoHalSerialDirection direction);
void kivo_hal_serial_set_config(
    KivoHalSerialHandle* handle,
    KivoHalSerialConfigDataBits data_bits,
    KivoHalSerialConfigParity parity,
    KivoHalSerialConfigStopBits stop_bits);
void kivo_hal_serial_set_hw_flow_control(KivoHalSerialHandle* handle, KivoHalSerialHwFlowControl flow_control);

// 10 <= rate <= 20000000.
bool kivo_hal_serial_is_baud_rate_supported(KivoHalSerialHandle* handle, uint32_t baud_rate);
// An unsupported rate is a fatal check.
void kivo_hal_serial_set_baud_rate(KivoHalSerialHandle* handle, uint32_t baud_rate);
// The rate the divisor actually produces.
uint32_t kivo_hal_serial_get_baud_rate(KivoHalSerialHandle* handle);

// Detects the peer's rate from the next character in `mode`; waits until
// the detection finished or `timeout_ms` passed, yielding between checks.
// False only when the controller reports a detection error (a time-out
// without any detection returns true).
bool kivo_hal_serial_set_auto_baud_rate(
    KivoHalSerialHandle* handle,
    KivoHalSerialAutoBaudRateMode mode,
    uint32_t timeout_ms);

// Writes byte by byte whenever the transmit FIFO has room; stops when
// `timeout_ms` (from the call; KivoWaitForever: never) has passed. The count
// written. A null buffer or size 0 is a fatal check.
size_t kivo_hal_serial_tx(KivoHalSerialHandle* handle, const uint8_t* buffer, size_t size, uint32_t timeout_ms);

void kivo_hal_serial_set_rx_callback(KivoHalSerialHandle* handle, KivoHalSerialRxCallback callback, void* context);
// Receive interrupts on (errors reported too when `report_errors`), and off.
void kivo_hal_serial_async_rx_start(KivoHalSerialHandle* handle, bool report_errors);
void kivo_hal_serial_async_rx_stop(KivoHalSerialHandle* handle);

// A received byte is waiting; take it.
bool kivo_hal_serial_rx_available(KivoHalSerialHandle* handle);
uint8_t kivo_hal_serial_rx(KivoHalSerialHandle* handle);

// Tx: waits until everything written has gone out; Rx: drops what is pending.
void kivo_hal_serial_clear(KivoHalSerialHandle* handle, KivoHalSerialDirection direction);

void kivo_hal_serial_suspend(KivoHalSerialHandle* handle);
void kivo_hal_serial_resume(KivoHalSerialHandle* handle);
bool kivo_hal_serial_is_enabled(KivoHalSerialHandle* handle);
