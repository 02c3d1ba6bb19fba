/*
 * Model of the STM32U5 instruction cache's registers (ICACHE at 0x40030400).
 * The host has no cache to keep coherent, so only what software sees is
 * modelled: the enable and way bits, and an invalidation (CACHEINV) that
 * ends at once with BSYENDF set (write 1 to FCR.CBSYENDF to clear it). The
 * hit and miss monitors are declared, not modelled.
 */
#include "sim_icache.h"

#include <sim_bus.h>
#include <stm32u5xx_icache.h>

namespace {

struct SimIcacheModel {
  uint32_t invalidations = 0;  // count since power-up, for tests
  SimRegisterBlock block;      // the register table's binding to this instance
};

SimIcacheModel board_icache;  // the board's one instance

uint32_t& icache_sr(SimIcacheModel* icache) { return *sim_register_stored(&icache->block, ICACHE_SR_OFFSET); }

// CACHEINV starts an invalidation, which ends at once: the bit clears
// itself and BSYENDF is set.
void cr_changed(void* model, uint32_t, uint32_t, uint32_t value) {
  SimIcacheModel* icache = (SimIcacheModel*)model;
  if (value & ICACHE_CR_CACHEINV) {
    icache->invalidations++;
    *sim_register_stored(&icache->block, ICACHE_CR_OFFSET) = value & ~ICACHE_CR_CACHEINV;
    icache_sr(icache) |= ICACHE_SR_BSYENDF;
  }
}

// FCR: each bit written 1 clears its flag in SR; FCR itself reads 0.
void fcr_write(void* model, uint32_t value, uint32_t mask) {
  SimIcacheModel* icache = (SimIcacheModel*)model;
  uint32_t clear = value & mask;
  if (clear & ICACHE_FCR_CBSYENDF) {
    icache_sr(icache) &= ~ICACHE_SR_BSYENDF;
  }
  if (clear & ICACHE_FCR_CERRF) {
    icache_sr(icache) &= ~ICACHE_SR_ERRF;
  }
}

const SimField cr_fields[] = {
    {ICACHE_CR_EN, SimAccessRW, "EN"},
    {ICACHE_CR_CACHEINV, SimAccessSet, "CACHEINV"},
    {ICACHE_CR_WAYSEL, SimAccessRW, "WAYSEL"},
    {ICACHE_CR_HITMEN | ICACHE_CR_MISSMEN | ICACHE_CR_HITMRST | ICACHE_CR_MISSMRST, SimAccessRW, "monitors"},
};
const SimField sr_fields[] = {
    {ICACHE_SR_BUSYF | ICACHE_SR_BSYENDF | ICACHE_SR_ERRF, SimAccessRO, "BUSYF BSYENDF ERRF"},
};
const SimField ier_fields[] = {
    {ICACHE_IER_BSYENDIE | ICACHE_IER_ERRIE, SimAccessRW, "BSYENDIE ERRIE"},
};
const SimField fcr_fields[] = {
    {ICACHE_FCR_CBSYENDF | ICACHE_FCR_CERRF, SimAccessSet, "CBSYENDF CERRF"},
};

#define FIELDS(f) f, sizeof f / sizeof f[0]

const SimRegister icache_registers[] = {
    {ICACHE_CR_OFFSET, "CR", nullptr, nullptr, false, 0x00000004u, FIELDS(cr_fields), 1, 4, nullptr, nullptr,
     cr_changed},
    {ICACHE_SR_OFFSET, "SR", nullptr, nullptr, true, 0x00000000u, FIELDS(sr_fields)},
    {ICACHE_IER_OFFSET, "IER", nullptr, nullptr, false, 0x00000000u, FIELDS(ier_fields)},
    {ICACHE_FCR_OFFSET, "FCR", nullptr, fcr_write, false, 0x00000000u, FIELDS(fcr_fields)},
    SIM_REGISTER_UNIMPLEMENTED(ICACHE_HMONR_OFFSET, "HMONR", 0),
    SIM_REGISTER_UNIMPLEMENTED(ICACHE_MMONR_OFFSET, "MMONR", 0),
};

}  // namespace

uint32_t sim_icache_invalidations(void) { return board_icache.invalidations; }

void sim_icache_power_up(uint32_t base) {
  board_icache.invalidations = 0;
  board_icache.block.name = "ICACHE";
  board_icache.block.registers = icache_registers;
  board_icache.block.count = sizeof(icache_registers) / sizeof(icache_registers[0]);
  board_icache.block.model = &board_icache;
  sim_bus_map_registers(base, 0x400, &board_icache.block);
}
