/*
 * Model of the FPU's control registers (FPCCR, FPCAR, FPDSCR) and its feature
 * registers: writes are kept, FPCCR resets with automatic and lazy state
 * preservation on, MVFR0..2 describe a single-precision FPU.
 */
#include "sim_bus.h"
#include "sim_core_registers.h"
#include "sim_internal.h"

struct SimFpu {
  uint32_t fpccr = FPU_FPCCR_ASPEN_Msk | FPU_FPCCR_LSPEN_Msk;  // context control
  uint32_t fpcar = 0;                                          // context address
  uint32_t fpdscr = 0;                                         // default status control
  SimRegisterBlock block;                                      // the register table bound to this instance
};

namespace {

uint32_t fpccr_read(void* model) { return ((SimFpu*)model)->fpccr; }
void fpccr_write(void* model, uint32_t v, uint32_t m) {
  SimFpu* f = (SimFpu*)model;
  f->fpccr = sim_register_merge(f->fpccr, v, m);
}
uint32_t fpcar_read(void* model) { return ((SimFpu*)model)->fpcar; }
void fpcar_write(void* model, uint32_t v, uint32_t m) {
  SimFpu* f = (SimFpu*)model;
  f->fpcar = sim_register_merge(f->fpcar, v, m);
}
uint32_t fpdscr_read(void* model) { return ((SimFpu*)model)->fpdscr; }
void fpdscr_write(void* model, uint32_t v, uint32_t m) {
  SimFpu* f = (SimFpu*)model;
  f->fpdscr = sim_register_merge(f->fpdscr, v, m);
}
uint32_t mvfr0_read(void*) { return 0x10110021u; }  // single precision
uint32_t mvfr1_read(void*) { return 0x11000011u; }
uint32_t mvfr2_read(void*) { return 0x00000040u; }

const SimRegister fpu_registers[] = {
    {offsetof(FPU_Type, FPCCR), "FPCCR", fpccr_read, fpccr_write, false},
    {offsetof(FPU_Type, FPCAR), "FPCAR", fpcar_read, fpcar_write, false},
    {offsetof(FPU_Type, FPDSCR), "FPDSCR", fpdscr_read, fpdscr_write, false},
    {offsetof(FPU_Type, MVFR0), "MVFR0", mvfr0_read, nullptr, false},
    {offsetof(FPU_Type, MVFR1), "MVFR1", mvfr1_read, nullptr, false},
    {offsetof(FPU_Type, MVFR2), "MVFR2", mvfr2_read, nullptr, false},
};

}  // namespace

SimFpu* sim_fpu_map(void) {
  auto f = std::make_shared<SimFpu>();
  f->block = SimRegisterBlock{"FPU", fpu_registers, sizeof fpu_registers / sizeof fpu_registers[0], f.get()};
  sim_bus_map_registers(FPU_BASE, sizeof(FPU_Type), &f->block);
  sim_cpu.core_models.push_back(f);
  return f.get();
}
