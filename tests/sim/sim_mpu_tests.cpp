// The MPU on the bus: accesses that reach the simulated bus follow the
// enabled regions (read-only regions, the background map), a refused access
// is a MemManage fault with its address, or a HardFault when MemManage is
// off; turning the MPU on checks the regions.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

// core_cm33.h is included after this and uses IRQn_Type, so the enum has to exist first; it holds
// only the two core exception numbers, which are negative as in the CMSIS numbering.
typedef enum {
  MemoryManagement_IRQn = -12,
  SysTick_IRQn = -1,
} IRQn_Type;

#include "core_cm33.h"
#include "sim_bus.h"
#include "sim_nvic.h"
#include "sim_run.h"

namespace {

// A RAM-like device of 256 bytes at 0x20000000 and one of 32 at 0.
uint8_t ram[256];
// 32 bytes at address 0, enough to cover the kNull region 0x00000000-0x0000001F.
uint8_t low[32];

// The array's address is a template argument, so each device gets its own accessor pair and the
// context pointer goes unused; `size` bytes at `offset` land in the low bytes of the returned
// word.
template <uint8_t* Bytes>
uint32_t mem_read(void*, uint32_t offset, uint32_t size) {
  uint32_t value = 0;
  memcpy(&value, Bytes + offset, size);
  return value;
}
template <uint8_t* Bytes>
void mem_write(void*, uint32_t offset, uint32_t value, uint32_t size) {
  memcpy(Bytes + offset, &value, size);
}
const SimBusDevice ram_device = {"test RAM", mem_read<ram>, mem_write<ram>, nullptr};
const SimBusDevice low_device = {"test low RAM", mem_read<low>, mem_write<low>, nullptr};

// `limit` is inclusive, but program_regions masks it to the RLAR LIMIT field, which keeps bits
// 31..5, and the MPU treats the low five bits as ones: 0x200000E0 therefore acts as 0x200000FF.
// Bases must be 32-byte aligned, because RBAR's low bits carry AP and XN.
struct Region {
  uint32_t base;
  uint32_t limit;  // last byte
  bool read_only;
};

struct AccessCase {
  const char* name;
  std::vector<Region> regions;  // regions 0, 1, ...
  uint32_t ctrl;                // MPU CTRL
  bool memfault_enabled;        // SHCSR.MEMFAULTENA
  uint32_t address;
  bool write;
  // Compared with Seen::taken, which the handlers set to the same strings.
  const char* taken;            // "none", "MemManage", "HardFault"
};

// What the fault handlers saw; they clear what they read and return.
struct Seen {
  std::string taken = "none";
  uint32_t cfsr = 0;
  uint32_t mmfar = 0;
  uint32_t hfsr = 0;
  // The value the body loaded. When the access is refused, the test expects it to stay 0, which
  // differs from the 0x11 and 0x22 fills.
  uint32_t read = 0;
} seen;

// Writing back the CFSR bits just read clears them, since CFSR status bits are write-one-to-clear;
// the next fault then starts from a clean register.
void memmanage_handler() {
  seen.taken = "MemManage";
  seen.cfsr = SCB->CFSR;
  seen.mmfar = SCB->MMFAR;
  SCB->CFSR = seen.cfsr;
}

// HFSR is also write-one-to-clear, so it is cleared the same way after the value has been saved
// for the test.
void hardfault_handler() {
  seen.taken = "HardFault";
  seen.cfsr = SCB->CFSR;
  seen.mmfar = SCB->MMFAR;
  seen.hfsr = SCB->HFSR;
  SCB->CFSR = seen.cfsr;
  SCB->HFSR = seen.hfsr;
}

// Index 3 is the HardFault vector and index 4 is MemManage, as in the Cortex-M exception
// numbering; the other entries stay null.
const SimHandler vectors[16] = {nullptr, nullptr, nullptr, hardfault_handler, memmanage_handler};

// The simulated body is a lambda without captures, so it reaches the current case through this
// global, which is set before each run.
const AccessCase* current;

// Region r gets number r. RNR must be written first, because RBAR and RLAR act on the selected
// region. AP value 2 makes a region read-only for privileged code, and 0 makes it read-write.
// Every region is execute-never and is enabled by its RLAR write. Region numbers past the vector's
// size are left as they were.
void program_regions(const std::vector<Region>& regions) {
  for (uint32_t r = 0; r < regions.size(); r++) {
    MPU->RNR = r;
    MPU->RBAR = regions[r].base | (regions[r].read_only ? 2u << MPU_RBAR_AP_Pos : 0u) | MPU_RBAR_XN_Msk;
    MPU->RLAR = (regions[r].limit & MPU_RLAR_LIMIT_Msk) | MPU_RLAR_EN_Msk;
  }
}

// `entry` is static so that the capture-less lambda can call it. Each run clears `seen` and
// refills both memories, so a stored 0xA5A5A5A5 or a zero read can be told apart from earlier
// contents. The devices are mapped inside the run, and a body that returns ends the run with
// Returned and "done".
SimRunResult run(void (*body)(void)) {
  static void (*entry)(void);
  entry = body;
  seen = Seen{};
  memset(ram, 0x11, sizeof ram);
  memset(low, 0x22, sizeof low);
  SimConfig config;
  config.vector_table = vectors;
  config.vector_table_count = 16;
  return sim_run(config, [] {
    sim_bus_map(0x20000000u, sizeof ram, &ram_device);
    sim_bus_map(0x00000000u, sizeof low, &low_device);
    entry();
    sim_run_end(SimRunStatusReturned, "done");
  });
}

class SimMpuAccess : public ::testing::TestWithParam<AccessCase> {};

// The order matters: the regions are programmed, MemManage is enabled, and only then is CTRL
// written, so the regions are in place when the MPU switches on and any fault is routed the way
// the case asks.
TEST_P(SimMpuAccess, TheBusFollowsTheRegions) {
  current = &GetParam();
  SimRunResult r = run([] {
    program_regions(current->regions);
    if (current->memfault_enabled) {
      SCB->SHCSR = SCB->SHCSR | SCB_SHCSR_MEMFAULTENA_Msk;
    }
    MPU->CTRL = current->ctrl;
    if (current->write) {
      mmio_write32(current->address, 0xA5A5A5A5u);
    } else {
      seen.read = mmio_read32(current->address);
    }
  });
  const AccessCase& c = GetParam();
  ASSERT_EQ(r.status, SimRunStatusReturned) << r.message;
  EXPECT_EQ(seen.taken, c.taken);
  // The word at the accessed address is read directly from the backing array: 0x20000010 maps to
  // ram + 16 and 0x00000004 maps to low + 4.
  uint8_t* device = c.address >= 0x20000000u ? ram + (c.address - 0x20000000u) : low + c.address;
  uint32_t held = 0;
  memcpy(&held, device, 4);
  bool refused = std::string(c.taken) != "none";
  if (refused) {
    // Both MemManage and an escalated HardFault must report a data access violation with a valid
    // fault address. The handler's read is checked, not the cleared register.
    EXPECT_EQ(seen.cfsr, SCB_CFSR_DACCVIOL_Msk | SCB_CFSR_MMARVALID_Msk);
    EXPECT_EQ(seen.mmfar, c.address);
    // FORCED is set only when a MemManage fault escalated because SHCSR.MEMFAULTENA was off.
    EXPECT_EQ(seen.hfsr, std::string(c.taken) == "HardFault" ? SCB_HFSR_FORCED_Msk : 0u);
    EXPECT_NE(held, 0xA5A5A5A5u) << "a refused write reached the device";
    EXPECT_EQ(seen.read, 0u);
  } else if (c.write) {
    EXPECT_EQ(held, 0xA5A5A5A5u);
  } else {
    EXPECT_EQ(seen.read, held);
  }
}

// Without PRIVDEFENA, an address outside every enabled region faults. With it, privileged accesses
// there fall back to the default memory map.
constexpr uint32_t kOn = MPU_CTRL_ENABLE_Msk;
constexpr uint32_t kOnDefault = MPU_CTRL_ENABLE_Msk | MPU_CTRL_PRIVDEFENA_Msk;
// a stack guard: the lowest 32 bytes of a stack read-only
const std::vector<Region> kGuard = {{0x20000000u, 0x2000001Fu, true}, {0x20000020u, 0x200000FFu, false}};
// the null region: the first 32 bytes of the map read-only
const std::vector<Region> kNull = {{0x00000000u, 0x0000001Fu, true}};

// Examples: "OutsideEveryRegion" accesses 0x20000040, which lies outside kNull's 0x0-0x1F and has
// no background map under kOn, so it takes MemManage; with kOnDefault the same address passes.
// "WriteToTheNullRegion" shows that a matching read-only region still refuses the access, even
// when the default map is on.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimMpuAccess,
    ::testing::Values(AccessCase{"ReadOfTheGuard", kGuard, kOn, true, 0x20000010u, false, "none"},
                      AccessCase{"WriteIntoTheGuard", kGuard, kOn, true, 0x20000010u, true, "MemManage"},
                      AccessCase{"WriteAboveTheGuard", kGuard, kOn, true, 0x20000020u, true, "none"},
                      AccessCase{"WriteToTheNullRegion", kNull, kOnDefault, true, 0x00000004u, true, "MemManage"},
                      AccessCase{"MemManageOffEscalates", kGuard, kOn, false, 0x20000000u, true, "HardFault"},
                      AccessCase{"OutsideEveryRegion", kNull, kOn, true, 0x20000040u, false, "MemManage"},
                      AccessCase{"OutsideEveryRegionDefaultMap", kNull, kOnDefault, true, 0x20000040u, true, "none"},
                      AccessCase{"MpuOff", kGuard, 0, true, 0x20000010u, true, "none"}),
    [](const ::testing::TestParamInfo<AccessCase>& info) { return std::string(info.param.name); });

// The System region keeps the default map whatever the regions say.
TEST(SimMpuSystem, CoreRegistersStayReachableWithoutTheDefaultMap) {
  // CPUID is in the System address space, which the MPU regions don't govern, so the read succeeds
  // under kOn with only the null region defined.
  SimRunResult r = run([] {
    program_regions(kNull);
    MPU->CTRL = kOn;
    seen.read = SCB->CPUID;
  });
  ASSERT_EQ(r.status, SimRunStatusReturned) << r.message;
  EXPECT_EQ(seen.taken, "none");
  EXPECT_EQ(seen.read, 0x410FD214u);
}

// No handler for the fault: the run ends, naming it.
TEST(SimMpuSystem, AFaultWithoutAHandlerEndsTheRun) {
  // This config has no vector table. The refused write into the guard, with MemManage still
  // disabled, escalates to HardFault, finds no handler and ends the run with Fault status; the
  // write is never followed by sim_run_end.
  SimConfig config;
  SimRunResult r = sim_run(config, [] {
    sim_bus_map(0x20000000u, sizeof ram, &ram_device);
    program_regions(kGuard);
    MPU->CTRL = kOn;
    mmio_write32(0x20000004u, 1);
  });
  EXPECT_EQ(r.status, SimRunStatusFault);
  EXPECT_NE(r.message.find("HardFault"), std::string::npos) << r.message;
}

struct EnableCase {
  const char* name;
  void (*body)(void);
  SimRunStatus status;
  // Compared for equality with the whole message of the result.
  const char* message;  // the run's last line
};

class SimMpuEnable : public ::testing::TestWithParam<EnableCase> {};

// run() ends a body that returns with Returned and "done", so any other status must come from the
// MPU's checks.
TEST_P(SimMpuEnable, RegionsAreCheckedWhenTheyTakeEffect) {
  SimRunResult r = run(GetParam().body);
  EXPECT_EQ(r.status, GetParam().status);
  EXPECT_EQ(r.message, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SimMpuEnable,
    ::testing::Values(
        EnableCase{"WellFormedApart",
                   [] {
                     // The guard ends at 0x2000001F and the next region starts at 0x20000020, so
                     // adjacent regions don't count as overlapping.
                     program_regions(kGuard);
                     MPU->CTRL = kOn;
                   },
                   SimRunStatusReturned, "done"},
        EnableCase{"LimitBelowBase",
                   [] {
                     // Region 1's limit, masked to 0x200000E0, acts as 0x200000FF, which lies
                     // below its base of 0x20000100. The check is made when CTRL turns the MPU on,
                     // and the message gives the effective limit.
                     program_regions({{0x20000000u, 0x2000001Fu, false}, {0x20000100u, 0x200000E0u, false}});
                     MPU->CTRL = kOn;
                   },
                   SimRunStatusBusError, "MPU: region 1 is enabled with its limit 0x200000ff below its base 0x20000100"},
        EnableCase{"Overlap",
                   [] {
                     // Regions 0 and 2 share 0x20000060-0x2000007F, while region 1, at 0x30000000,
                     // touches neither. The message names the lower-numbered region first.
                     program_regions({{0x20000000u, 0x2000007Fu, false},
                                      {0x30000000u, 0x3000001Fu, false},
                                      {0x20000060u, 0x200000FFu, true}});
                     MPU->CTRL = kOnDefault;
                   },
                   SimRunStatusBusError,
                   "MPU: regions 0 (0x20000000-0x2000007f) and 2 (0x20000060-0x200000ff) overlap"},
        // disabled regions may overlap: only enabled ones count
        EnableCase{"OverlapOfADisabledRegion",
                   [] {
                     program_regions({{0x20000000u, 0x2000007Fu, false}, {0x20000060u, 0x200000FFu, true}});
                     // This selects region 1 again and clears only its EN bit. The enable check on
                     // the next line then passes despite the overlapping addresses.
                     MPU->RNR = 1;
                     MPU->RLAR = MPU->RLAR & ~MPU_RLAR_EN_Msk;
                     MPU->CTRL = kOn;
                   },
                   SimRunStatusReturned, "done"},
        // a guard moved while the MPU is on: base first, then the limit that enables it
        EnableCase{"GuardMovedWhileOn",
                   [] {
                     // Region 1 isn't in use at first, since kNull defines only region 0. Writing
                     // the base before the limit keeps the region well formed: writing the limit
                     // first would briefly give 0x20000080-0x2000005F while the MPU is on.
                     program_regions(kNull);
                     MPU->CTRL = kOnDefault;
                     MPU->RNR = 1;
                     MPU->RBAR = 0x20000080u | (2u << MPU_RBAR_AP_Pos);
                     MPU->RLAR = 0x20000080u | MPU_RLAR_EN_Msk;
                     MPU->RBAR = 0x20000040u | (2u << MPU_RBAR_AP_Pos);
                     MPU->RLAR = 0x20000040u | MPU_RLAR_EN_Msk;
                   },
                   SimRunStatusReturned, "done"},
        EnableCase{"EnablingAnOverlappingRegionWhileOn",
                   [] {
                     // The base 0x20000010 loses its low five bits and becomes 0x20000000, so
                     // region 2 spans 0x20000000-0x2000001F, exactly the guard. The MPU is already
                     // on, so the check happens when the RLAR write enables the region.
                     program_regions(kGuard);
                     MPU->CTRL = kOn;
                     MPU->RNR = 2;
                     MPU->RBAR = 0x20000010u;
                     MPU->RLAR = 0x20000010u | MPU_RLAR_EN_Msk;
                   },
                   SimRunStatusBusError,
                   "MPU: regions 0 (0x20000000-0x2000001f) and 2 (0x20000000-0x2000001f) overlap"}),
    [](const ::testing::TestParamInfo<EnableCase>& info) { return std::string(info.param.name); });

}  // namespace
