/*
 * Model of the STM32U5 instruction cache's registers (ICACHE at 0x40030400).
 * The host has no cache to keep coherent, so only what software sees is
 * modelled: the enable and way bits, and an invalidation (CACHEINV) that
 * ends at once with BSYENDF set (write 1 to FCR.CBSYENDF to clear it).
 */
#include "sim_icache.h"

#include <sim_bus.h>
#include <stm32u5xx_icache.h>

namespace {

struct SimIcacheModel {
  uint32_t cr = 0;            // EN and WAYSEL as written
  uint32_t sr = 0;            // BSYENDF
  uint32_t ier = 0;           // interrupt enables (no interrupt is raised)
  uint32_t invalidations = 0; // count, for tests
  SimRegisterBlock block;     // the register table's binding
};

SimIcacheModel icache;

uint32_t reg_cr_read(void*) { return icache.cr; }
void reg_cr_write(void*, uint32_t value, uint32_t mask) {
  uint32_t written = value & mask;
  icache.cr = sim_register_merge(icache.cr, value, mask) & (ICACHE_CR_EN | ICACHE_CR_WAYSEL);
  if (written & ICACHE_CR_CACHEINV) {
    icache.invalidations++;
    icache.sr |= ICACHE_SR_BSYENDF;
  }
}
uint32_t reg_sr_read(void*) { return icache.sr; }
uint32_t reg_ier_read(void*) { return icache.ier; }
void reg_ier_write(void*, uint32_t value, uint32_t mask) { icache.ier = sim_register_merge(icache.ier, value, mask); }
void reg_fcr_write(void*, uint32_t value, uint32_t mask) { icache.sr &= ~(value & mask & ICACHE_FCR_CBSYENDF); }

const SimRegister icache_registers[] = {
    {ICACHE_CR_OFFSET, "CR", reg_cr_read, reg_cr_write, false},
    {ICACHE_SR_OFFSET, "SR", reg_sr_read, nullptr, true},
    {ICACHE_IER_OFFSET, "IER", reg_ier_read, reg_ier_write, false},
    {ICACHE_FCR_OFFSET, "FCR", nullptr, reg_fcr_write, false},
    {ICACHE_HMONR_OFFSET, "HMONR", nullptr, nullptr, false},
    {ICACHE_MMONR_OFFSET, "MMONR", nullptr, nullptr, false},
};

}  // namespace

uint32_t sim_icache_invalidations(void) { return icache.invalidations; }

void sim_icache_power_up(void) {
  icache.cr = 0;
  icache.sr = 0;
  icache.ier = 0;
  icache.invalidations = 0;
  icache.block = SimRegisterBlock{"ICACHE", icache_registers, sizeof(icache_registers) / sizeof(icache_registers[0]), nullptr};
  sim_bus_map_registers(ICACHE_BASE, 0x400, &icache.block);
}
