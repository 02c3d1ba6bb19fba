/*
 * Model of the STM32U5 instruction cache (ICACHE at 0x40030400) in front of
 * the flash on the code bus: 8 KiB of 16-byte lines, two-way set associative
 * (WAYSEL set, the reset value: 256 sets, the older line of a set replaced)
 * or direct mapped (WAYSEL clear: 512 sets). While enabled it answers reads
 * of the flash from the lines it holds, and it knows nothing of program or
 * erase: a line read before the flash changed keeps its old bytes until
 * CACHEINV drops every line. Disabled, it holds nothing and every read goes
 * to the flash. An invalidation ends at once with BSYENDF set (write 1 to
 * FCR.CBSYENDF to clear it). The hit and miss monitors are declared, not
 * modelled.
 */
#include "sim_icache.h"

#include <string.h>

#include <sim_bus.h>
#include <stm32u5xx_icache.h>

#define ICACHE_SIZE 8192u
#define ICACHE_LINES (ICACHE_SIZE / SIM_ICACHE_LINE_SIZE)

struct SimIcache {
  struct Line {
    bool valid;                           // holds a line
    uint32_t address;                     // bus address of its first byte
    uint8_t bytes[SIM_ICACHE_LINE_SIZE];  // what was read then
    uint64_t used;                        // the access count at its last use
  };
  Line lines[ICACHE_LINES];    // set s: lines[2s] and lines[2s + 1] (two-way), lines[s] (direct)
  uint64_t accesses = 0;       // reads through the cache, for the replacement order
  uint32_t held = 0;           // valid lines
  bool enabled = false;        // CR.EN, kept for the read path
  uint32_t invalidations = 0;  // count since power-up, for tests
  SimRegisterBlock block;      // the register table's binding to this instance
};

namespace {

SimIcache board_icache;  // the board's instance

uint32_t& icache_reg(SimIcache* icache, uint32_t offset) {
  return *sim_register_stored(&icache->block, offset);
}

void icache_drop_lines(SimIcache* icache) {
  for (SimIcache::Line& line : icache->lines) {
    line.valid = false;
  }
  icache->held = 0;
}

// CACHEINV starts an invalidation, which ends at once: every line is
// dropped, the bit clears itself and BSYENDF is set. Switching the cache off
// or changing its ways leaves it empty too.
void cr_changed(void* model, uint32_t, uint32_t old_value, uint32_t value) {
  SimIcache* icache = (SimIcache*)model;
  if (value & ICACHE_CR_CACHEINV) {
    icache->invalidations++;
    icache_drop_lines(icache);
    icache_reg(icache, ICACHE_CR_OFFSET) = value & ~ICACHE_CR_CACHEINV;
    icache_reg(icache, ICACHE_SR_OFFSET) |= ICACHE_SR_BSYENDF;
  }
  if (((old_value ^ value) & ICACHE_CR_WAYSEL) || !(value & ICACHE_CR_EN)) {
    icache_drop_lines(icache);
  }
  icache->enabled = value & ICACHE_CR_EN;
}

// FCR: each bit written 1 clears its flag in SR; FCR itself reads 0.
void fcr_write(void* model, uint32_t value, uint32_t mask) {
  SimIcache* icache = (SimIcache*)model;
  uint32_t clear = value & mask;
  if (clear & ICACHE_FCR_CBSYENDF) {
    icache_reg(icache, ICACHE_SR_OFFSET) &= ~ICACHE_SR_BSYENDF;
  }
  if (clear & ICACHE_FCR_CERRF) {
    icache_reg(icache, ICACHE_SR_OFFSET) &= ~ICACHE_SR_ERRF;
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

// The line that holds `line_address`, or the one to replace for it.
SimIcache::Line* icache_slot(SimIcache* icache, uint32_t line_address, bool* hit) {
  uint32_t index = line_address / SIM_ICACHE_LINE_SIZE;
  bool two_way = icache_reg(icache, ICACHE_CR_OFFSET) & ICACHE_CR_WAYSEL;
  SimIcache::Line* ways =
      two_way ? &icache->lines[2u * (index % (ICACHE_LINES / 2u))] : &icache->lines[index % ICACHE_LINES];
  uint32_t count = two_way ? 2u : 1u;
  for (uint32_t w = 0; w < count; w++) {
    if (ways[w].valid && ways[w].address == line_address) {
      *hit = true;
      return &ways[w];
    }
  }
  // an empty way, else the one used longest ago
  SimIcache::Line* victim = &ways[0];
  for (uint32_t w = 0; w < count; w++) {
    if (!ways[w].valid) {
      victim = &ways[w];
      break;
    }
    if (ways[w].used < victim->used) {
      victim = &ways[w];
    }
  }
  *hit = false;
  return victim;
}

}  // namespace

uint32_t sim_icache_read(SimIcache* icache, uint32_t address, uint32_t size, SimIcacheFetch fetch,
                         void* context) {
  uint32_t line_address = address & ~(SIM_ICACHE_LINE_SIZE - 1u);
  uint32_t value = 0;
  if (!sim_icache_enabled(icache)) {
    uint8_t line[SIM_ICACHE_LINE_SIZE];
    fetch(context, line_address, line);
    memcpy(&value, line + (address - line_address), size);
    return value;
  }
  bool hit = false;
  SimIcache::Line* line = icache_slot(icache, line_address, &hit);
  if (!hit) {
    fetch(context, line_address, line->bytes);
    icache->held += line->valid ? 0u : 1u;
    line->valid = true;
    line->address = line_address;
  }
  line->used = ++icache->accesses;
  memcpy(&value, line->bytes + (address - line_address), size);
  return value;
}

bool sim_icache_enabled(const SimIcache* icache) { return icache != nullptr && icache->enabled; }

uint32_t sim_icache_invalidations(void) { return board_icache.invalidations; }
uint32_t sim_icache_lines_held(void) { return board_icache.held; }

SimIcache* sim_icache_power_up(uint32_t base) {
  SimIcache* icache = &board_icache;
  icache->invalidations = 0;
  icache->accesses = 0;
  icache->enabled = false;  // CR's reset value
  icache_drop_lines(icache);
  icache->block.name = "ICACHE";
  icache->block.registers = icache_registers;
  icache->block.count = sizeof(icache_registers) / sizeof(icache_registers[0]);
  icache->block.model = icache;
  sim_bus_map_registers(base, 0x400, &icache->block);
  return icache;
}
