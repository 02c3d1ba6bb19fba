/*
 * Model of the DWT cycle counter: CYCCNT counts CPU cycles at 160 MHz while
 * CTRL.CYCCNTENA and CoreDebug DEMCR.TRCENA are both set; it wraps at 32 bits.
 * Reading it is a time-source read: virtual time moves on by the poll quantum,
 * so a busy-wait on the counter ends. The comparators and profiling counters
 * read as zero.
 */
#include "sim_bus.h"
#include "sim_internal.h"

namespace {

const uint32_t kCycCntEna = 1u << 0;
const uint32_t kNumComp = 4u << 28;

struct SimDwt {
  uint32_t ctrl;        // CYCCNTENA as written
  uint32_t base;        // CYCCNT value at `since`
  SimTime since;        // time `base` was taken
  bool counting;        // counting since `since`
};

SimDwt dwt;

uint32_t dwt_cyccnt() {
  if (!dwt.counting) {
    return dwt.base;
  }
  return dwt.base + (uint32_t)(sim_time_now() - dwt.since);
}

// Counting follows CYCCNTENA and TRCENA; re-evaluated on each access.
void dwt_update() {
  bool on = (dwt.ctrl & kCycCntEna) && sim_coredebug_trace_enabled();
  if (on != dwt.counting) {
    dwt.base = dwt_cyccnt();
    dwt.since = sim_time_now();
    dwt.counting = on;
  }
}

uint32_t ctrl_read(void*) {
  dwt_update();
  return kNumComp | (dwt.ctrl & kCycCntEna);
}

void ctrl_write(void*, uint32_t value, uint32_t mask) {
  dwt_update();
  dwt.ctrl = sim_register_merge(dwt.ctrl, value, mask) & kCycCntEna;
  dwt_update();
}

uint32_t cyccnt_read(void*) {
  dwt_update();
  return dwt_cyccnt();
}

void cyccnt_write(void*, uint32_t value, uint32_t mask) {
  dwt_update();
  dwt.base = sim_register_merge(dwt_cyccnt(), value, mask);
  dwt.since = sim_time_now();
}

const SimRegister dwt_registers[] = {
    {0x00, "CTRL", ctrl_read, ctrl_write, false},
    {0x04, "CYCCNT", cyccnt_read, cyccnt_write, true},
    SIM_REGISTER_UNIMPLEMENTED(0x08, "CPICNT", 0),
    SIM_REGISTER_UNIMPLEMENTED(0x0C, "EXCCNT", 0),
    SIM_REGISTER_UNIMPLEMENTED(0x10, "SLEEPCNT", 0),
    SIM_REGISTER_UNIMPLEMENTED(0x14, "LSUCNT", 0),
    SIM_REGISTER_UNIMPLEMENTED(0x18, "FOLDCNT", 0),
    SIM_REGISTER_UNIMPLEMENTED(0x1C, "PCSR", 0),
};

SimRegisterBlock dwt_block = {"DWT", dwt_registers, sizeof dwt_registers / sizeof dwt_registers[0], nullptr};

}  // namespace

void sim_dwt_map(void) {
  dwt = SimDwt{};
  sim_bus_map_registers(0xE0001000u, 0x20, &dwt_block);
}
