// Power cuts: at a virtual time, and at a numbered write operation, plain
// (nothing of it reaches the medium) or torn (part of it does).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim_power.h"
#include "sim_run.h"
#include "sim_time.h"

namespace {

// A toy medium: each write operation appends `units` marks of its number.
std::vector<int> medium;

void write_op(SimWriteKind device, int number, uint32_t units) {
  uint32_t reaching = sim_write_begin(device, units);
  for (uint32_t i = 0; i < reaching; i++) {
    medium.push_back(number);
  }
  sim_write_end();
}

// Five operations of 4 units on two devices, 1 ms apart.
void five_writes() {
  for (int n = 1; n <= 5; n++) {
    write_op(n % 2 ? SimWriteDeviceSdCard : SimWriteDeviceFlashProgram, n, 4);
    SimTime until = sim_time_now() + sim_time_from_ms(1);
    while (sim_time_now() < until) {
      sim_time_poll();
    }
  }
}

SimRunResult run_with(const SimPowerCut& cut) {
  medium.clear();
  sim_power_set_cut(cut);
  SimConfig config;
  SimRunResult result = sim_run(config, five_writes);
  sim_power_set_cut(SimPowerCut{});
  return result;
}

struct CutCase {
  const char* name;
  SimPowerCut cut;
  SimRunStatus status;
  std::vector<int> medium;  // what reached the medium
  uint64_t counted;         // operations counted (the cut one included)
  const char* message;
};

class SimPowerCuts : public ::testing::TestWithParam<CutCase> {};

TEST_P(SimPowerCuts, TheMediumKeepsExactlyWhatReachedItBeforeTheCut) {
  const CutCase& c = GetParam();
  SimRunResult r = run_with(c.cut);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(medium, c.medium);
  EXPECT_EQ(sim_write_count_total(), c.counted);
  EXPECT_EQ(r.message, c.message);
}

const std::vector<int> all = {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};

INSTANTIATE_TEST_SUITE_P(
    Cases, SimPowerCuts,
    ::testing::Values(
        CutCase{"none", {}, SimRunStatusReturned, all, 5, "the entry function returned"},
        CutCase{"first", {0, 1, false}, SimRunStatusPowerCut, {}, 1,
                "power cut at write operation 1 (sd write)"},
        CutCase{"third", {0, 3, false}, SimRunStatusPowerCut, {1, 1, 1, 1, 2, 2, 2, 2}, 3,
                "power cut at write operation 3 (sd write)"},
        CutCase{"third_torn", {0, 3, true}, SimRunStatusPowerCut, {1, 1, 1, 1, 2, 2, 2, 2, 3, 3}, 3,
                "power cut at write operation 3 (sd write, torn)"},
        CutCase{"fourth_torn", {0, 4, true}, SimRunStatusPowerCut,
                {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4}, 4,
                "power cut at write operation 4 (flash program, torn)"},
        CutCase{"past_the_last", {0, 6, false}, SimRunStatusReturned, all, 5, "the entry function returned"},
        // operations start at 0, 1, 2, 3, 4 ms (plus a poll each)
        CutCase{"at_2500_us", {sim_time_from_us(2500), 0, false}, SimRunStatusPowerCut,
                {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3}, 3, "power cut at 2500 us"}),
    [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

TEST(SimPowerCounts, CountedByDeviceAndClearedAtEachRun) {
  run_with(SimPowerCut{});
  EXPECT_EQ(sim_write_count(SimWriteDeviceSdCard), 3u);
  EXPECT_EQ(sim_write_count(SimWriteDeviceFlashProgram), 2u);
  EXPECT_EQ(sim_write_count(SimWriteDeviceFlashErase), 0u);
  run_with(SimPowerCut{0, 2, false});
  EXPECT_EQ(sim_write_count(SimWriteDeviceSdCard), 1u);
  EXPECT_EQ(sim_write_count(SimWriteDeviceFlashProgram), 1u);
}

// A model's own kind: registered once by name, counted apart, named in the cut.
TEST(SimPowerCounts, AKindRegisteredByNameIsCountedAndNamed) {
  SimWriteKind commit = sim_write_kind("test commit");
  EXPECT_EQ(sim_write_kind("test commit"), commit);
  EXPECT_GE(commit, (SimWriteKind)SimWriteDeviceCount);
  EXPECT_STREQ(sim_write_kind_name(commit), "test commit");
  static SimWriteKind kind;
  kind = commit;
  sim_power_set_cut(SimPowerCut{0, 3, false});
  medium.clear();
  SimRunResult r = sim_run(SimConfig{}, [] {
    write_op(SimWriteDeviceSdCard, 1, 4);
    write_op(kind, 2, 1);
    write_op(kind, 3, 1);
  });
  sim_power_set_cut(SimPowerCut{});
  EXPECT_EQ(r.status, SimRunStatusPowerCut);
  EXPECT_EQ(r.message, "power cut at write operation 3 (test commit)");
  EXPECT_EQ(sim_write_count(commit), 2u);
  EXPECT_EQ(sim_write_count(SimWriteDeviceSdCard), 1u);
  EXPECT_EQ(medium, (std::vector<int>{1, 1, 1, 1, 2}));
}

}  // namespace
