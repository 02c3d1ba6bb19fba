/*
 * Model of the FPU's control registers (FPCCR, FPCAR, FPDSCR) and its feature
 * registers: writes are kept, FPCCR resets with automatic and lazy state
 * preservation on, MVFR0..2 describe a single-precision FPU.
 */
#include "sim_bus.h"
#include "sim_internal.h"

namespace {

struct SimFpu {
  uint32_t fpccr;   // context control, reset ASPEN | LSPEN
  uint32_t fpcar;   // context address
  uint32_t fpdscr;  // default status control
};

SimFpu fpu;

uint32_t fpccr_read(void*) { return fpu.fpccr; }
void fpccr_write(void*, uint32_t v, uint32_t m) { fpu.fpccr = sim_register_merge(fpu.fpccr, v, m); }
uint32_t fpcar_read(void*) { return fpu.fpcar; }
void fpcar_write(void*, uint32_t v, uint32_t m) { fpu.fpcar = sim_register_merge(fpu.fpcar, v, m); }
uint32_t fpdscr_read(void*) { return fpu.fpdscr; }
void fpdscr_write(void*, uint32_t v, uint32_t m) { fpu.fpdscr = sim_register_merge(fpu.fpdscr, v, m); }
uint32_t mvfr0_read(void*) { return 0x10110021u; }  // single precision
uint32_t mvfr1_read(void*) { return 0x11000011u; }
uint32_t mvfr2_read(void*) { return 0x00000040u; }

const SimRegister fpu_registers[] = {
    {0x04, "FPCCR", fpccr_read, fpccr_write, false},
    {0x08, "FPCAR", fpcar_read, fpcar_write, false},
    {0x0C, "FPDSCR", fpdscr_read, fpdscr_write, false},
    {0x10, "MVFR0", mvfr0_read, nullptr, false},
    {0x14, "MVFR1", mvfr1_read, nullptr, false},
    {0x18, "MVFR2", mvfr2_read, nullptr, false},
};

SimRegisterBlock fpu_block = {"FPU", fpu_registers, sizeof fpu_registers / sizeof fpu_registers[0], nullptr};

}  // namespace

void sim_fpu_map(void) {
  fpu = SimFpu{};
  fpu.fpccr = 0xC0000000u;
  sim_bus_map_registers(0xE000EF30u, 0x1C, &fpu_block);
}
