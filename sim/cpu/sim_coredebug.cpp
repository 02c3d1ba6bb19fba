/*
 * Model of the CoreDebug registers: DHCSR reports whether a debugger is
 * attached (C_DEBUGEN, from the run's configuration; software cannot set it),
 * DEMCR holds TRCENA, which gates the DWT cycle counter.
 */
#include "sim_bus.h"
#include "sim_internal.h"

namespace {

const uint32_t kDebugEn = 1u << 0;
const uint32_t kRegRdy = 1u << 16;
const uint32_t kTrcEna = 1u << 24;

struct SimCoreDebug {
  uint32_t demcr;   // as written
  uint32_t dcrdr;   // data register, stored
};

SimCoreDebug coredebug;

uint32_t dhcsr_read(void*) { return kRegRdy | (sim_cpu.config.debugger_attached ? kDebugEn : 0); }
uint32_t dcrdr_read(void*) { return coredebug.dcrdr; }
void dcrdr_write(void*, uint32_t value, uint32_t mask) {
  coredebug.dcrdr = sim_register_merge(coredebug.dcrdr, value, mask);
}
uint32_t demcr_read(void*) { return coredebug.demcr; }
void demcr_write(void*, uint32_t value, uint32_t mask) {
  coredebug.demcr = sim_register_merge(coredebug.demcr, value, mask);
}

const SimRegister coredebug_registers[] = {
    {0x00, "DHCSR", dhcsr_read, nullptr, false},  // halting is the debugger's, not the image's
    SIM_REGISTER_UNIMPLEMENTED(0x04, "DCRSR", 0),
    {0x08, "DCRDR", dcrdr_read, dcrdr_write, false},
    {0x0C, "DEMCR", demcr_read, demcr_write, false},
};

SimRegisterBlock coredebug_block = {"CoreDebug", coredebug_registers,
                                    sizeof coredebug_registers / sizeof coredebug_registers[0], nullptr};

}  // namespace

bool sim_coredebug_trace_enabled(void) { return coredebug.demcr & kTrcEna; }

void sim_coredebug_map(void) {
  coredebug = SimCoreDebug{};
  sim_bus_map_registers(0xE000EDF0u, 0x10, &coredebug_block);
}
