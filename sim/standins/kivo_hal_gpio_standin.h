#pragma once

// Host side of the pin and SPI stand-ins (kivo_hal_gpio_standin.cpp,
// kivo_hal_spi_standin.cpp): which board nets the chip's pins are, for the
// device models that hang on them.
// Stand-in. Removed by: board layer II (pins and EXTI over their register models).

#include <stdint.h>

#include <sim_pin.h>

class SimSpiDevice;

// The net of port `port` ('A'..'J'), pin number `pin` (0..15), made when first
// named; it lives for the process. `board_pull` is the board's own resistor
// on it (kept when the chip's pull is off).
SimPin* standin_gpio_net(char port, int pin, SimPull board_pull = SimPull::None);

// Joins the chip's pin (port 0 = A .. 9 = J, pin number 0..15) to a net the
// board owns instead of the stand-in's own; null cuts it (back to the own
// net). The board cuts it before the net goes.
void standin_gpio_connect(uint32_t port, uint32_t pin_number, SimPin* net);

// Power-up: every pin an input again, every own net at its pull's level, no
// edge interrupt configured.
void standin_gpio_power_up(void);

// Interrupts on the pin's edges without changing its mode (a line that is an
// output and an interrupt input at once, as an open-drain supply enable).
void standin_gpio_exti_configure(char port, int pin, bool rise, bool fall);

// SPI1: the device behind the back display's chip select (null: none).
void standin_spi1_attach(SimSpiDevice* device);
// Power-up of SPI1: idle, not held.
void standin_spi1_power_up(void);
