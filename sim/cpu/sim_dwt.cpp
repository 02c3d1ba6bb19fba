/*
 * Model of the DWT cycle counter: CYCCNT counts CPU cycles at 160 MHz while
 * CTRL.CYCCNTENA and CoreDebug DEMCR.TRCENA are both set; it wraps at 32 bits.
 * Reading it is a time-source read: virtual time moves on by the poll quantum,
 * so a busy-wait on the counter ends. The comparators and profiling counters
 * read as zero.
 */
#include "sim_bus.h"
#include "sim_core_registers.h"
#include "sim_internal.h"

struct SimDwt {
  uint32_t ctrl = 0;                    // CYCCNTENA as written
  uint32_t base = 0;                    // CYCCNT value at `since`
  SimTime since = 0;                    // time `base` was taken
  bool counting = false;                // counting since `since`
  const SimCoreDebug* debug = nullptr;  // whose DEMCR.TRCENA gates the counter
  SimRegisterBlock block;               // the register table bound to this instance
};

namespace {

const uint32_t kNumComp = 4u << DWT_CTRL_NUMCOMP_Pos;

uint32_t dwt_cyccnt(const SimDwt* d) {
  if (!d->counting) {
    return d->base;
  }
  return d->base + (uint32_t)(sim_time_now() - d->since);
}

// Counting follows CYCCNTENA and TRCENA; re-evaluated on each access.
void dwt_update(SimDwt* d) {
  bool on = (d->ctrl & DWT_CTRL_CYCCNTENA_Msk) && sim_coredebug_trace_enabled(d->debug);
  if (on != d->counting) {
    d->base = dwt_cyccnt(d);
    d->since = sim_time_now();
    d->counting = on;
  }
}

uint32_t ctrl_read(void* model) {
  SimDwt* d = (SimDwt*)model;
  dwt_update(d);
  return kNumComp | (d->ctrl & DWT_CTRL_CYCCNTENA_Msk);
}

void ctrl_write(void* model, uint32_t value, uint32_t mask) {
  SimDwt* d = (SimDwt*)model;
  dwt_update(d);
  d->ctrl = sim_register_merge(d->ctrl, value, mask) & DWT_CTRL_CYCCNTENA_Msk;
  dwt_update(d);
}

uint32_t cyccnt_read(void* model) {
  SimDwt* d = (SimDwt*)model;
  dwt_update(d);
  return dwt_cyccnt(d);
}

void cyccnt_write(void* model, uint32_t value, uint32_t mask) {
  SimDwt* d = (SimDwt*)model;
  dwt_update(d);
  d->base = sim_register_merge(dwt_cyccnt(d), value, mask);
  d->since = sim_time_now();
}

const SimRegister dwt_registers[] = {
    {offsetof(DWT_Type, CTRL), "CTRL", ctrl_read, ctrl_write, false},
    {offsetof(DWT_Type, CYCCNT), "CYCCNT", cyccnt_read, cyccnt_write, true},
    SIM_REGISTER_UNIMPLEMENTED(offsetof(DWT_Type, CPICNT), "CPICNT", 0),
    SIM_REGISTER_UNIMPLEMENTED(offsetof(DWT_Type, EXCCNT), "EXCCNT", 0),
    SIM_REGISTER_UNIMPLEMENTED(offsetof(DWT_Type, SLEEPCNT), "SLEEPCNT", 0),
    SIM_REGISTER_UNIMPLEMENTED(offsetof(DWT_Type, LSUCNT), "LSUCNT", 0),
    SIM_REGISTER_UNIMPLEMENTED(offsetof(DWT_Type, FOLDCNT), "FOLDCNT", 0),
    SIM_REGISTER_UNIMPLEMENTED(offsetof(DWT_Type, PCSR), "PCSR", 0),
};

}  // namespace

SimDwt* sim_dwt_map(const SimCoreDebug* debug) {
  auto d = std::make_shared<SimDwt>();
  d->debug = debug;
  d->block = SimRegisterBlock{"DWT", dwt_registers, sizeof dwt_registers / sizeof dwt_registers[0], d.get()};
  sim_bus_map_registers(DWT_BASE, sizeof(DWT_Type), &d->block);
  sim_cpu.core_models.push_back(d);
  return d.get();
}
