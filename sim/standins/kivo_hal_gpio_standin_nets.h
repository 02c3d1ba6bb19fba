#pragma once

// Nets and drivers of the pin stand-in (kivo_hal_gpio_standin_nets.cpp).
// Stand-in. Removed by: board layer II (pins and EXTI over their register models).

#include <stdint.h>

#include <sim_pin.h>

// A net for pin `pin` of port `port` ('A'..'J') with the board's resistor.
SimPin* standin_gpio_make_net(char port, int pin, SimPull pull);
// The chip's driver of that pin on `net`.
uint32_t standin_gpio_add_chip_driver(SimPin* net, char port, int pin);
