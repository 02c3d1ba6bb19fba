/*
 * The core peripherals' register map as the drivers see it: the models of
 * sim/cpu use the same CMSIS structs, addresses and bit names, so a wrong
 * constant cannot hide on one side. The device header supplies IRQn_Type
 * and the core's configuration before the core header.
 */
#ifndef SIM_CORE_REGISTERS_H
#define SIM_CORE_REGISTERS_H

#include <stm32u5xx.h>

#endif
