// Register tables: the access modes of fields (read-write, read-only,
// write-1-to-clear, set-only, reserved), stored and computed registers,
// register arrays, declared but unmodelled registers logged once, and two
// instances of one model kept apart.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "mmio.h"
#include "sim_bus.h"
#include "sim_run.h"

namespace {

// A small peripheral: one register of each kind.
const uint32_t kCtrl = 0x00;    // EN rw (bit 0), START set-only (bit 1), MODE rw (bits 4..5)
const uint32_t kStatus = 0x04;  // DONE, ERR write-1-to-clear (bits 0, 1), BUSY read-only (bit 8)
const uint32_t kConf = 0x08;    // no fields: one read-write word
const uint32_t kCount = 0x0C;   // computed: writes counted, read-only
const uint32_t kChan = 0x10;    // CHAN[4], stride 0x10: PRIO rw (bits 0..3), ACT set-only (bit 7)
const uint32_t kUnimp = 0x50;   // declared, not modelled
const uint32_t kWide = 0x54;    // handled with fields: the handler sees only what it may change

// One per mapped instance. Its block's context pointer points back to it, so the handlers cast
// `model` to reach their own counters.
struct Peripheral {
  uint32_t count_writes = 0;    // writes to COUNT
  uint32_t changes = 0;         // changed() calls of CTRL
  uint32_t wide_value = 0;      // last value the WIDE handler saw
  uint32_t wide_mask = 0;       // ... and its mask
  SimRegisterBlock block;
};

// Bits outside every field are reserved. CTRL's fields cover 0x33, so the write of 0xFFFFFFC0 in
// access_cases touches only reserved bits and is logged.
const SimField ctrl_fields[] = {
    {1u << 0, SimAccessRW, "EN"}, {1u << 1, SimAccessSet, "START"}, {3u << 4, SimAccessRW, "MODE"}};
// DONE and ERR share one two-bit write-1-to-clear field.
const SimField status_fields[] = {{3u << 0, SimAccessW1C, "DONE ERR"}, {1u << 8, SimAccessRO, "BUSY"}};
const SimField chan_fields[] = {{0xFu, SimAccessRW, "PRIO"}, {1u << 7, SimAccessSet, "ACT"}};
// Only LOW is writable, so the write handler gets the value masked to 0xFF along with the mask
// 0xFF: 0x1234 arrives as 0x34.
const SimField wide_fields[] = {{0xFFu, SimAccessRW, "LOW"}, {0xFF00u, SimAccessRO, "HIGH"}};

// COUNT has no stored value: reads return the number of writes, and each write adds one whatever
// value it carries.
uint32_t count_read(void* model) { return ((Peripheral*)model)->count_writes; }
void count_write(void* model, uint32_t, uint32_t) { ((Peripheral*)model)->count_writes++; }
void ctrl_changed(void* model, uint32_t, uint32_t, uint32_t) { ((Peripheral*)model)->changes++; }
void wide_write(void* model, uint32_t value, uint32_t mask) {
  ((Peripheral*)model)->wide_value = value;
  ((Peripheral*)model)->wide_mask = mask;
}

// CHAN has 4 elements 0x10 apart, so it spans 0x10-0x4F, just below UNIMP at 0x50. STATUS resets
// to 0x103, with DONE, ERR and BUSY set, and each CHAN element resets to 0x2.
const SimRegister registers[] = {
    {kCtrl, "CTRL", nullptr, nullptr, false, 0x00000000u, ctrl_fields, 3, 1, 4, nullptr, nullptr, ctrl_changed},
    {kStatus, "STATUS", nullptr, nullptr, false, 0x00000103u, status_fields, 2},
    {kConf, "CONF", nullptr, nullptr, false, 0x12345678u},
    {kCount, "COUNT", count_read, count_write, false},
    {kChan, "CHAN", nullptr, nullptr, false, 0x00000002u, chan_fields, 2, 4, 0x10},
    SIM_REGISTER_UNIMPLEMENTED(kUnimp, "UNIMP", 0x0000ABCDu),
    {kWide, "WIDE", nullptr, wide_write, false, 0, wide_fields, 2},
};

// Two instances 0x1000 apart, each mapped over 0x100 bytes of the same table.
const uint32_t kBaseA = 0x40010000u;
const uint32_t kBaseB = 0x40011000u;
Peripheral unit_a, unit_b;

// Runs as a reset hook at each power-up. It zeroes both units and rebuilds their blocks, so stored
// values and counters start from reset in every run.
void map_units(void*) {
  unit_a = Peripheral{};
  unit_b = Peripheral{};
  unit_a.block = SimRegisterBlock{"UNIT_A", registers, sizeof registers / sizeof registers[0], &unit_a};
  unit_b.block = SimRegisterBlock{"UNIT_B", registers, sizeof registers / sizeof registers[0], &unit_b};
  sim_bus_map_registers(kBaseA, 0x100, &unit_a.block);
  sim_bus_map_registers(kBaseB, 0x100, &unit_b.block);
}

// A global, because the lambda handed to sim_run captures nothing.
std::function<void()> body;

SimRunResult run(std::function<void()> fn) {
  body = std::move(fn);
  SimConfig config;
  config.reset_hooks.push_back({"units", map_units, nullptr});
  return sim_run(config, [] {
    body();
    sim_run_end(SimRunStatusReturned, "done");
  });
}

// One access mode: a value before, a write, what reads back.
struct AccessCase {
  const char* name;
  uint32_t offset;
  // The sentinel 0xFFFFFFFF means skip the first write and start from the reset value.
  uint32_t before;       // written first through the bus (0xFFFFFFFF: leave the reset value)
  uint32_t write;        // then this, as a 32-bit write
  uint32_t expected;     // what the register reads afterwards
  const char* logged;    // text the run puts on stderr, "" for none
};

// Traces: after 0x33, writing 0 clears EN and MODE but not START, leaving 0x02. Writing 1 to
// STATUS clears DONE, so 0x103 becomes 0x102, and writing 3 leaves only BUSY, 0x100. COUNT reads 1
// after its single write. kChan + 0x20 is element 2.
const AccessCase access_cases[] = {
    {"read-write bits take the value", kCtrl, 0xFFFFFFFFu, 0x31u, 0x31u, ""},
    {"read-write bits clear with 0", kCtrl, 0x33u, 0x00u, 0x02u, ""},  // START stays: set-only
    {"set-only bit sets with 1", kCtrl, 0xFFFFFFFFu, 0x02u, 0x02u, ""},
    {"set-only bit ignores 0", kCtrl, 0x02u, 0x00u, 0x02u, ""},
    {"write-1-to-clear clears the bits written 1", kStatus, 0xFFFFFFFFu, 0x01u, 0x102u, ""},
    {"write-1-to-clear keeps the bits written 0", kStatus, 0xFFFFFFFFu, 0x00u, 0x103u, ""},
    {"read-only bit written 0 stays set", kStatus, 0xFFFFFFFFu, 0x003u, 0x100u, ""},
    {"reserved bits keep their reset value", kCtrl, 0xFFFFFFFFu, 0xFFFFFFC0u, 0x00u,
     "sim: UNIT_A CTRL: write of 0xffffffc0 changes reserved bits 0xffffffc0 (ignored)\n"},
    {"a word without fields is read-write", kConf, 0xFFFFFFFFu, 0xCAFEF00Du, 0xCAFEF00Du, ""},
    {"a computed register ignores the value", kCount, 0xFFFFFFFFu, 0x55u, 1u, ""},
    {"an array element has its own value", kChan + 0x20, 0xFFFFFFFFu, 0x85u, 0x85u, ""},
    {"an unmodelled register reads its reset value and is logged", kUnimp, 0xFFFFFFFFu, 0x1u, 0xABCDu,
     "sim: UNIT_A UNIMP is not modelled (write; reads 0x0000abcd, writes ignored)\n"},
};

class RegisterAccess : public testing::TestWithParam<AccessCase> {};

// stderr is captured around the whole run, so the logged text includes whatever the bus prints
// while the body runs.
TEST_P(RegisterAccess, ReadsBackWhatTheManualSays) {
  const AccessCase& c = GetParam();
  uint32_t got = 0;
  testing::internal::CaptureStderr();
  SimRunResult result = run([&] {
    if (c.before != 0xFFFFFFFFu) {
      mmio_write32(kBaseA + c.offset, c.before);
    }
    mmio_write32(kBaseA + c.offset, c.write);
    got = mmio_read32(kBaseA + c.offset);
  });
  std::string logged = testing::internal::GetCapturedStderr();
  ASSERT_EQ(result.status, SimRunStatusReturned) << result.message;
  EXPECT_EQ(got, c.expected) << std::hex << got;
  EXPECT_EQ(logged, c.logged);
}

INSTANTIATE_TEST_SUITE_P(Modes, RegisterAccess, testing::ValuesIn(access_cases),
                         [](const testing::TestParamInfo<AccessCase>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p; p++) {
                             name += isalnum((unsigned char)*p) ? *p : '_';
                           }
                           return name;
                         });

// Six accesses in the first run produce one line, named after the first access, a read. The second
// run logs again, so the log is once per run rather than once per process.
TEST(RegisterTable, UnmodelledRegisterIsLoggedOncePerRun) {
  testing::internal::CaptureStderr();
  run([] {
    for (int i = 0; i < 3; i++) {
      (void)mmio_read32(kBaseA + kUnimp);
      mmio_write32(kBaseA + kUnimp, 7);
    }
  });
  run([] { (void)mmio_read32(kBaseA + kUnimp); });
  std::string logged = testing::internal::GetCapturedStderr();
  EXPECT_EQ(logged,
            "sim: UNIT_A UNIMP is not modelled (read; reads 0x0000abcd, writes ignored)\n"
            "sim: UNIT_A UNIMP is not modelled (read; reads 0x0000abcd, writes ignored)\n");
}

// Offset 0x30 into CHAN is element 3, and bit 8 is reserved there. The second write also changes
// reserved bits but adds no second line.
TEST(RegisterTable, ReservedWriteIsLoggedOnceAndArrayElementsAreNamed) {
  testing::internal::CaptureStderr();
  run([] {
    mmio_write32(kBaseA + kChan + 0x30, 0x100u);
    mmio_write32(kBaseA + kChan + 0x30, 0x300u);
  });
  std::string logged = testing::internal::GetCapturedStderr();
  EXPECT_EQ(logged, "sim: UNIT_A CHAN[3]: write of 0x00000100 changes reserved bits 0x00000100 (ignored)\n");
}

// Only element 1 is written; elements 0, 2 and 3 keep the reset value 0x2.
TEST(RegisterTable, ArrayElementsStartAtTheResetValueAndStayApart) {
  std::vector<uint32_t> chans;
  run([&] {
    mmio_write32(kBaseA + kChan + 0x10, 0x3u);
    for (uint32_t i = 0; i < 4; i++) {
      chans.push_back(mmio_read32(kBaseA + kChan + i * 0x10));
    }
  });
  EXPECT_EQ(chans, (std::vector<uint32_t>{0x2u, 0x3u, 0x2u, 0x2u}));
}

// The byte at offset 2 replaces bits 16..23 only: 0x12345678 becomes 0x12EE5678.
TEST(RegisterTable, ByteWritesChangeOnlyTheirLane) {
  uint32_t conf = 0;
  run([&] {
    mmio_write8(kBaseA + kConf + 2, 0xEE);
    conf = mmio_read32(kBaseA + kConf);
  });
  EXPECT_EQ(conf, 0x12EE5678u);
}

TEST(RegisterTable, HandlerSeesOnlyTheBitsItMayChange) {
  run([] { mmio_write32(kBaseA + kWide, 0x1234u); });
  EXPECT_EQ(unit_a.wide_value, 0x34u);
  EXPECT_EQ(unit_a.wide_mask, 0xFFu);
}

// 0 to 1 is a change, 1 to 1 is not, and 1 to 0 is, so changed() runs twice.
TEST(RegisterTable, ChangedIsCalledOnlyWhenTheValueChanges) {
  run([] {
    mmio_write32(kBaseA + kCtrl, 1);
    mmio_write32(kBaseA + kCtrl, 1);
    mmio_write32(kBaseA + kCtrl, 0);
  });
  EXPECT_EQ(unit_a.changes, 2u);
}

// The two COUNT writes go to unit B, so only unit_b's counter moves, and A's CONF write leaves B's
// CONF at its reset value.
TEST(RegisterTable, TwoInstancesOfOneModelKeepTheirOwnState) {
  uint32_t conf_a = 0, conf_b = 0;
  run([&] {
    mmio_write32(kBaseA + kConf, 0xA);
    mmio_write32(kBaseB + kCount, 0);
    mmio_write32(kBaseB + kCount, 0);
    conf_a = mmio_read32(kBaseA + kConf);
    conf_b = mmio_read32(kBaseB + kConf);
  });
  EXPECT_EQ(conf_a, 0xAu);
  EXPECT_EQ(conf_b, 0x12345678u);
  EXPECT_EQ(unit_a.count_writes, 0u);
  EXPECT_EQ(unit_b.count_writes, 2u);
}

// The first run clears DONE and ERR, leaving 0x100. The second run powers up afresh, so map_units
// restores the reset value 0x103.
TEST(RegisterTable, StoredValuesReturnToResetAtPowerUp) {
  uint32_t status = 0;
  run([] { mmio_write32(kBaseA + kStatus, 3); });
  run([&] { status = mmio_read32(kBaseA + kStatus); });
  EXPECT_EQ(status, 0x103u);
}

// 0x4C lies inside CHAN element 3's 0x10 stride but is not that element's offset, 0x40, so nothing
// answers there. stderr is captured only to keep the output quiet.
TEST(RegisterTable, NoRegisterAtAnOffsetIsABusError) {
  testing::internal::CaptureStderr();
  SimRunResult result = run([] { (void)mmio_read32(kBaseA + 0x4C); });
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(result.status, SimRunStatusBusError);
  EXPECT_EQ(result.message, "bus error: UNIT_A has no register at offset 0x04c");
}

}  // namespace
