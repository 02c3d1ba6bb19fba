/*
 * Host side of the SDMMC1 register model (sim/mcu/sim_sdmmc.cpp).
 */
#ifndef SIM_SDMMC_H
#define SIM_SDMMC_H

#include <stdint.h>

#include <sim_sd_bus.h>

// The host's kernel clock (PLL1 P).
#define SIM_SDMMC_KERNEL_HZ 160000000ULL

// Maps the registers at `base` and resets them, interrupt line `irq` (-1:
// none); the board calls it at every power-up. The card stays in the slot.
void sim_sdmmc_power_up(uint32_t base, int irq);

// Puts a card into the slot (null empties it); the caller keeps it.
void sim_sdmmc_insert(SimSdBusCard* card);

// What the host did since power-up, for tests and benchmarks.
struct SimSdmmcCounters {
  uint64_t commands;       // commands sent on CMD
  uint64_t command_timeouts;
  uint64_t data_bytes;     // bytes moved on DAT, both ways
  uint64_t data_errors;    // transfers ended by a CRC error, a time-out or a DMA error
};
SimSdmmcCounters sim_sdmmc_counters(void);

// The bus as the host runs it now.
SimSdBusSettings sim_sdmmc_bus(void);

#endif
