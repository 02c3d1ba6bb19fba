#pragma once

// Host side of the pin and SPI stand-ins (kivo_hal_gpio_standin.cpp,
// kivo_hal_spi_standin.cpp): the board's nets that device models hang on.

#include <stdint.h>

#include <sim_pin.h>

class SimSpiDevice;

// The net of port `port` ('A'..'J'), pin number `pin` (0..15), made when first
// named; it lives for the process. `board_pull` is the board's own resistor
// on it (kept when the chip's pull is off).
SimPin* standin_gpio_net(char port, int pin, SimPull board_pull = SimPull::None);

// Power-up: every pin an input again, every net at its pull's level, no
// edge interrupt configured.
void standin_gpio_power_up(void);

// Interrupts on the pin's edges without changing its mode (a line that is an
// output and an interrupt input at once, as an open-drain supply enable).
void standin_gpio_exti_configure(char port, int pin, bool rise, bool fall);

// SPI1: the device behind the back display's chip select (null: none).
void standin_spi1_attach(SimSpiDevice* device);
// Power-up of SPI1: idle, not held.
void standin_spi1_power_up(void);
