#pragma once

// SPI buses and the device handles on them. A user acquires a handle (the
// bus is locked and set up for its device, chip select driven low), makes
// transfers and releases it.

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include <kivo_hal_gpio.h>

typedef struct KivoHalSpiBus KivoHalSpiBus;

typedef struct {
    KivoHalSpiBus* bus;
    const GpioPin* mosi;
    const GpioPin* miso; // null: transmit only
    const GpioPin* sck;
    const GpioPin* cs;
} KivoHalSpiBusHandle;

// The back display on SPI1: master, transmit only, 8-bit frames, mode 3,
// most significant bit first, software chip select, clock / 2.
extern KivoHalSpiBusHandle kivo_hal_spi_bus_handle_back_display;

// Locks the bus (waiting for ever), sets it up for the handle's device and
// selects it. A bus already held by this handle is a fatal check.
void kivo_hal_spi_acquire(KivoHalSpiBusHandle* handle);
// Deselects the device and unlocks the bus; the handle must hold it.
void kivo_hal_spi_release(KivoHalSpiBusHandle* handle);

// Sends `size` bytes; the handle must hold the bus, `buffer` non-null and
// `size` non-zero (fatal checks). The time-out is not used.
bool kivo_hal_spi_bus_tx(KivoHalSpiBusHandle* handle, const uint8_t* buffer, size_t size, uint32_t timeout);
