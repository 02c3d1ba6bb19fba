/*
 * Models of the MPU and the FPU's control registers, as far as the image's
 * bring-up uses them: registers hold what is written (8 MPU regions selected
 * through RNR, read back through the aliases too) and the feature registers
 * read as this core's. Memory protection itself is not enforced: host memory
 * is not the device's memory map.
 */
#include "sim_bus.h"
#include "sim_internal.h"

namespace {

const uint32_t kRegions = 8;

struct SimMpu {
  uint32_t ctrl;              // ENABLE, HFNMIENA, PRIVDEFENA
  uint32_t rnr;               // selected region
  uint32_t rbar[kRegions];    // region base addresses as written
  uint32_t rlar[kRegions];    // region limit addresses as written
  uint32_t mair[2];           // attribute indirection
};

struct SimFpu {
  uint32_t fpccr;   // context control, reset ASPEN | LSPEN
  uint32_t fpcar;   // context address
  uint32_t fpdscr;  // default status control
};

SimMpu mpu;
SimFpu fpu;

uint32_t type_read(void*) { return kRegions << 8; }
uint32_t ctrl_read(void*) { return mpu.ctrl; }
void ctrl_write(void*, uint32_t v, uint32_t m) { mpu.ctrl = sim_register_merge(mpu.ctrl, v, m) & 7u; }
uint32_t rnr_read(void*) { return mpu.rnr; }
void rnr_write(void*, uint32_t v, uint32_t m) {
  uint32_t region = sim_register_merge(mpu.rnr, v, m) & 0xFFu;
  if (region >= kRegions) {
    sim_bus_error("MPU: region %u selected, this core has %u", region, kRegions);
  }
  mpu.rnr = region;
}

// RBAR/RLAR and aliases 1..3 reach regions RNR, RNR+1, ... (aliases wrap within groups of 4).
uint32_t alias_region(uint32_t alias) { return (mpu.rnr & ~3u) + ((mpu.rnr + alias) & 3u); }

template <uint32_t Alias>
uint32_t rbar_read(void*) { return mpu.rbar[alias_region(Alias)]; }
template <uint32_t Alias>
void rbar_write(void*, uint32_t v, uint32_t m) {
  uint32_t r = alias_region(Alias);
  mpu.rbar[r] = sim_register_merge(mpu.rbar[r], v, m);
}
template <uint32_t Alias>
uint32_t rlar_read(void*) { return mpu.rlar[alias_region(Alias)]; }
template <uint32_t Alias>
void rlar_write(void*, uint32_t v, uint32_t m) {
  uint32_t r = alias_region(Alias);
  mpu.rlar[r] = sim_register_merge(mpu.rlar[r], v, m);
}
template <int N>
uint32_t mair_read(void*) { return mpu.mair[N]; }
template <int N>
void mair_write(void*, uint32_t v, uint32_t m) { mpu.mair[N] = sim_register_merge(mpu.mair[N], v, m); }

const SimRegister mpu_registers[] = {
    {0x00, "TYPE", type_read, nullptr, false},
    {0x04, "CTRL", ctrl_read, ctrl_write, false},
    {0x08, "RNR", rnr_read, rnr_write, false},
    {0x0C, "RBAR", rbar_read<0>, rbar_write<0>, false},
    {0x10, "RLAR", rlar_read<0>, rlar_write<0>, false},
    {0x14, "RBAR_A1", rbar_read<1>, rbar_write<1>, false},
    {0x18, "RLAR_A1", rlar_read<1>, rlar_write<1>, false},
    {0x1C, "RBAR_A2", rbar_read<2>, rbar_write<2>, false},
    {0x20, "RLAR_A2", rlar_read<2>, rlar_write<2>, false},
    {0x24, "RBAR_A3", rbar_read<3>, rbar_write<3>, false},
    {0x28, "RLAR_A3", rlar_read<3>, rlar_write<3>, false},
    {0x30, "MAIR0", mair_read<0>, mair_write<0>, false},
    {0x34, "MAIR1", mair_read<1>, mair_write<1>, false},
};

SimRegisterBlock mpu_block = {"MPU", mpu_registers, sizeof mpu_registers / sizeof mpu_registers[0], nullptr};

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

void sim_mpu_fpu_map(void) {
  mpu = SimMpu{};
  fpu = SimFpu{};
  fpu.fpccr = 0xC0000000u;
  sim_bus_map_registers(0xE000ED90u, 0x38, &mpu_block);
  sim_bus_map_registers(0xE000EF30u, 0x1C, &fpu_block);
}
