/*
 * Model of the MPU registers of the Cortex-M33 (8 regions) as far as the
 * image's bring-up uses them: what is written is kept (regions selected
 * through RNR and reached through the RBAR/RLAR aliases too) and TYPE reports
 * the region count. Memory protection itself is not enforced: host memory is
 * not the device's memory map.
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

SimMpu mpu;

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

// RBAR/RLAR reach region RNR; the alias pair n (1..3) reaches region
// RNR[7:2]:n, the n-th of RNR's group of four, whatever RNR[1:0] is.
uint32_t region_of(uint32_t alias) { return alias == 0 ? mpu.rnr : (mpu.rnr & ~3u) | alias; }

template <uint32_t Alias>
uint32_t rbar_read(void*) { return mpu.rbar[region_of(Alias)]; }
template <uint32_t Alias>
void rbar_write(void*, uint32_t v, uint32_t m) {
  uint32_t r = region_of(Alias);
  mpu.rbar[r] = sim_register_merge(mpu.rbar[r], v, m);
}
template <uint32_t Alias>
uint32_t rlar_read(void*) { return mpu.rlar[region_of(Alias)]; }
template <uint32_t Alias>
void rlar_write(void*, uint32_t v, uint32_t m) {
  uint32_t r = region_of(Alias);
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

}  // namespace

void sim_mpu_map(void) {
  mpu = SimMpu{};
  sim_bus_map_registers(0xE000ED90u, 0x38, &mpu_block);
}
