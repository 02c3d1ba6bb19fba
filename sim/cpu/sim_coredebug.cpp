/*
 * Model of the CoreDebug registers: DHCSR reports whether a debugger is
 * attached (C_DEBUGEN, from the run's configuration; software cannot set it),
 * DEMCR holds TRCENA, which gates the DWT cycle counter.
 */
#include "sim_bus.h"
#include "sim_core_registers.h"
#include "sim_internal.h"

struct SimCoreDebug {
  uint32_t demcr = 0;      // as written
  uint32_t dcrdr = 0;      // data register, stored
  SimRegisterBlock block;  // the register table bound to this instance
};

namespace {

uint32_t dhcsr_read(void*) {
  return CoreDebug_DHCSR_S_REGRDY_Msk |
         (sim_cpu.config.debugger_attached ? CoreDebug_DHCSR_C_DEBUGEN_Msk : 0);
}
uint32_t dcrdr_read(void* model) { return ((SimCoreDebug*)model)->dcrdr; }
void dcrdr_write(void* model, uint32_t value, uint32_t mask) {
  SimCoreDebug* c = (SimCoreDebug*)model;
  c->dcrdr = sim_register_merge(c->dcrdr, value, mask);
}
uint32_t demcr_read(void* model) { return ((SimCoreDebug*)model)->demcr; }
void demcr_write(void* model, uint32_t value, uint32_t mask) {
  SimCoreDebug* c = (SimCoreDebug*)model;
  c->demcr = sim_register_merge(c->demcr, value, mask);
}

const SimRegister coredebug_registers[] = {
    // halting is the debugger's, not the image's
    {offsetof(CoreDebug_Type, DHCSR), "DHCSR", dhcsr_read, nullptr, false},
    SIM_REGISTER_UNIMPLEMENTED(offsetof(CoreDebug_Type, DCRSR), "DCRSR", 0),
    {offsetof(CoreDebug_Type, DCRDR), "DCRDR", dcrdr_read, dcrdr_write, false},
    {offsetof(CoreDebug_Type, DEMCR), "DEMCR", demcr_read, demcr_write, false},
};

}  // namespace

bool sim_coredebug_trace_enabled(const SimCoreDebug* debug) {
  return debug != nullptr && (debug->demcr & CoreDebug_DEMCR_TRCENA_Msk);
}

SimCoreDebug* sim_coredebug_map(void) {
  auto c = std::make_shared<SimCoreDebug>();
  c->block = SimRegisterBlock{"CoreDebug", coredebug_registers,
                              sizeof coredebug_registers / sizeof coredebug_registers[0], c.get()};
  sim_bus_map_registers(CoreDebug_BASE, sizeof(CoreDebug_Type), &c->block);
  sim_cpu.core_models.push_back(c);
  return c.get();
}
