/*
 * Model of the Cortex-M33 MPU (eight regions, ARMv8-M PMSA): RNR selects a
 * region, RBAR/RLAR reach it, and the alias pairs RBAR_An/RLAR_An reach
 * region RNR[7:2]:n. A region covers BASE to LIMIT | 0x1F when RLAR.EN is
 * set; AP says whether it may be written.
 *
 * What it enforces, on the accesses that reach the simulated bus (device
 * registers, flash, OTP): while CTRL.ENABLE is set, a write to a read-only
 * region, or an access outside every region when PRIVDEFENA is clear, is a
 * MemManage fault (CFSR DACCVIOL and MMARVALID, MMFAR the address; HardFault
 * when MemManage is disabled), and the access does not happen. Every access
 * counts as privileged (the image runs privileged). The System region from
 * 0xE0000000 always uses the default map. Host memory (stacks, heap, static
 * data) does not go through the bus and is not checked.
 *
 * Turning the MPU on, or enabling a region while it is on, checks the
 * enabled regions: a limit below its base, or two regions that overlap, is
 * misuse that ends the run with one line naming them.
 */
#include "sim_bus.h"
#include "sim_core_registers.h"
#include "sim_internal.h"

#define MPU_REGIONS 8u
#define MPU_SYSTEM_REGION 0xE0000000u

struct SimMpu {
  uint32_t ctrl = 0;                // ENABLE, HFNMIENA, PRIVDEFENA
  uint32_t rnr = 0;                 // selected region
  uint32_t rbar[MPU_REGIONS] = {};  // region base addresses as written
  uint32_t rlar[MPU_REGIONS] = {};  // region limit addresses as written
  uint32_t mair[2] = {};            // attribute indirection
  SimRegisterBlock block;           // the register table bound to this instance
};

namespace {

const uint32_t kCtrlBits = MPU_CTRL_ENABLE_Msk | MPU_CTRL_HFNMIENA_Msk | MPU_CTRL_PRIVDEFENA_Msk;

bool region_enabled(const SimMpu* m, uint32_t r) { return m->rlar[r] & MPU_RLAR_EN_Msk; }
uint32_t region_base(const SimMpu* m, uint32_t r) { return m->rbar[r] & MPU_RBAR_BASE_Msk; }
uint32_t region_limit(const SimMpu* m, uint32_t r) { return (m->rlar[r] & MPU_RLAR_LIMIT_Msk) | 0x1Fu; }

// The enabled regions are well formed and apart.
void mpu_check_regions(const SimMpu* m) {
  for (uint32_t r = 0; r < MPU_REGIONS; r++) {
    if (!region_enabled(m, r)) {
      continue;
    }
    if (region_limit(m, r) < region_base(m, r)) {
      sim_bus_error("MPU: region %u is enabled with its limit 0x%08x below its base 0x%08x", r,
                    region_limit(m, r), region_base(m, r));
    }
    for (uint32_t o = 0; o < r; o++) {
      if (region_enabled(m, o) && region_base(m, o) <= region_limit(m, r) &&
          region_base(m, r) <= region_limit(m, o)) {
        sim_bus_error("MPU: regions %u (0x%08x-0x%08x) and %u (0x%08x-0x%08x) overlap", o, region_base(m, o),
                      region_limit(m, o), r, region_base(m, r), region_limit(m, r));
      }
    }
  }
}

uint32_t type_read(void*) { return MPU_REGIONS << MPU_TYPE_DREGION_Pos; }
uint32_t ctrl_read(void* model) { return ((SimMpu*)model)->ctrl; }
void ctrl_write(void* model, uint32_t v, uint32_t mask) {
  SimMpu* m = (SimMpu*)model;
  uint32_t old = m->ctrl;
  m->ctrl = sim_register_merge(m->ctrl, v, mask) & kCtrlBits;
  if ((m->ctrl & MPU_CTRL_ENABLE_Msk) && !(old & MPU_CTRL_ENABLE_Msk)) {
    mpu_check_regions(m);
  }
}
uint32_t rnr_read(void* model) { return ((SimMpu*)model)->rnr; }
void rnr_write(void* model, uint32_t v, uint32_t mask) {
  SimMpu* m = (SimMpu*)model;
  uint32_t region = sim_register_merge(m->rnr, v, mask) & MPU_RNR_REGION_Msk;
  if (region >= MPU_REGIONS) {
    sim_bus_error("MPU: region %u selected, this core has %u", region, MPU_REGIONS);
  }
  m->rnr = region;
}

// RBAR/RLAR reach region RNR; the alias pair n (1..3) reaches region
// RNR[7:2]:n, the n-th of RNR's group of four, whatever RNR[1:0] is.
uint32_t region_of(const SimMpu* m, uint32_t alias) { return alias == 0 ? m->rnr : (m->rnr & ~3u) | alias; }

template <uint32_t Alias>
uint32_t rbar_read(void* model) {
  SimMpu* m = (SimMpu*)model;
  return m->rbar[region_of(m, Alias)];
}
template <uint32_t Alias>
void rbar_write(void* model, uint32_t v, uint32_t mask) {
  SimMpu* m = (SimMpu*)model;
  uint32_t r = region_of(m, Alias);
  m->rbar[r] = sim_register_merge(m->rbar[r], v, mask);
}
template <uint32_t Alias>
uint32_t rlar_read(void* model) {
  SimMpu* m = (SimMpu*)model;
  return m->rlar[region_of(m, Alias)];
}
// A region is (re)enabled through its RLAR: with the MPU on it is checked
// against the others then.
template <uint32_t Alias>
void rlar_write(void* model, uint32_t v, uint32_t mask) {
  SimMpu* m = (SimMpu*)model;
  uint32_t r = region_of(m, Alias);
  m->rlar[r] = sim_register_merge(m->rlar[r], v, mask);
  if ((m->ctrl & MPU_CTRL_ENABLE_Msk) && region_enabled(m, r)) {
    mpu_check_regions(m);
  }
}
template <int N>
uint32_t mair_read(void* model) {
  return ((SimMpu*)model)->mair[N];
}
template <int N>
void mair_write(void* model, uint32_t v, uint32_t mask) {
  SimMpu* m = (SimMpu*)model;
  m->mair[N] = sim_register_merge(m->mair[N], v, mask);
}

const SimRegister mpu_registers[] = {
    {offsetof(MPU_Type, TYPE), "TYPE", type_read, nullptr, false},
    {offsetof(MPU_Type, CTRL), "CTRL", ctrl_read, ctrl_write, false},
    {offsetof(MPU_Type, RNR), "RNR", rnr_read, rnr_write, false},
    {offsetof(MPU_Type, RBAR), "RBAR", rbar_read<0>, rbar_write<0>, false},
    {offsetof(MPU_Type, RLAR), "RLAR", rlar_read<0>, rlar_write<0>, false},
    {offsetof(MPU_Type, RBAR_A1), "RBAR_A1", rbar_read<1>, rbar_write<1>, false},
    {offsetof(MPU_Type, RLAR_A1), "RLAR_A1", rlar_read<1>, rlar_write<1>, false},
    {offsetof(MPU_Type, RBAR_A2), "RBAR_A2", rbar_read<2>, rbar_write<2>, false},
    {offsetof(MPU_Type, RLAR_A2), "RLAR_A2", rlar_read<2>, rlar_write<2>, false},
    {offsetof(MPU_Type, RBAR_A3), "RBAR_A3", rbar_read<3>, rbar_write<3>, false},
    {offsetof(MPU_Type, RLAR_A3), "RLAR_A3", rlar_read<3>, rlar_write<3>, false},
    {offsetof(MPU_Type, MAIR0), "MAIR0", mair_read<0>, mair_write<0>, false},
    {offsetof(MPU_Type, MAIR1), "MAIR1", mair_read<1>, mair_write<1>, false},
};

}  // namespace

bool sim_mpu_allows(const SimMpu* m, uint32_t address, uint32_t size, bool write) {
  if (m == nullptr || !(m->ctrl & MPU_CTRL_ENABLE_Msk) || address >= MPU_SYSTEM_REGION) {
    return true;
  }
  uint32_t last = address + size - 1u;
  for (uint32_t r = 0; r < MPU_REGIONS; r++) {
    if (region_enabled(m, r) && region_base(m, r) <= address && last <= region_limit(m, r)) {
      // AP[2:1]: bit 2 set is read-only (privileged and unprivileged alike)
      return !write || !(m->rbar[r] & (2u << MPU_RBAR_AP_Pos));
    }
  }
  return (m->ctrl & MPU_CTRL_PRIVDEFENA_Msk) != 0;
}

SimMpu* sim_mpu_map(void) {
  auto m = std::make_shared<SimMpu>();
  m->block = SimRegisterBlock{"MPU", mpu_registers, sizeof mpu_registers / sizeof mpu_registers[0], m.get()};
  sim_bus_map_registers(MPU_BASE, sizeof(MPU_Type), &m->block);
  sim_cpu.core_models.push_back(m);
  return m.get();
}
