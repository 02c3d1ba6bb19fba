/*
 * Host side of the instruction-cache register model (sim/mcu/sim_icache.cpp).
 */
#ifndef SIM_ICACHE_H
#define SIM_ICACHE_H

#include <stdint.h>

// Invalidations requested since power-up.
uint32_t sim_icache_invalidations(void);

// Maps the registers at `base` and resets them; the board calls it at every
// power-up.
void sim_icache_power_up(uint32_t base);

#endif
