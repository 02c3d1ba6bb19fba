/*
 * Power-cut model: counts the write operations that device models report and
 * ends the run when the configured cut is reached, at a write operation or at
 * a virtual time. See sim_power.h.
 */
#include "sim_power.h"

#include <stdio.h>

#include "sim_run.h"

namespace {

struct SimPower {
  SimPowerCut cut;                            // configured cut, kept across runs
  std::vector<std::string> kinds;             // registered kinds, by number
  std::vector<uint64_t> counts;               // operations this run, by kind
  uint64_t total;                             // operations this run
  bool failing;                               // a torn operation is under way
  char message[96];                           // what ended the run
};

SimPower sim_power = {SimPowerCut{},
                      {"flash erase", "flash program", "sd write", "co-processor packet"},
                      std::vector<uint64_t>(SimWriteDeviceCount, 0),
                      0,
                      false,
                      {}};

void power_cut_at_time(void*) {
  snprintf(sim_power.message, sizeof sim_power.message, "power cut at %llu us",
           (unsigned long long)(sim_power.cut.at_time / (SIM_CPU_HZ / 1000000ULL)));
  sim_run_end(SimRunStatusPowerCut, sim_power.message);
}

}  // namespace

void sim_power_set_cut(const SimPowerCut& cut) { sim_power.cut = cut; }

void sim_power_reset(void) {
  sim_power.counts.assign(sim_power.kinds.size(), 0);
  sim_power.total = 0;
  sim_power.failing = false;
  if (sim_power.cut.at_time != 0) {
    sim_event_schedule_background(sim_power.cut.at_time, power_cut_at_time, nullptr);
  }
}

SimWriteKind sim_write_kind(const char* name) {
  for (size_t i = 0; i < sim_power.kinds.size(); i++) {
    if (sim_power.kinds[i] == name) {
      return (SimWriteKind)i;
    }
  }
  sim_power.kinds.push_back(name);
  sim_power.counts.push_back(0);
  return (SimWriteKind)(sim_power.kinds.size() - 1);
}

uint32_t sim_write_kind_count(void) { return (uint32_t)sim_power.kinds.size(); }

const char* sim_write_kind_name(SimWriteKind kind) {
  return kind < sim_power.kinds.size() ? sim_power.kinds[kind].c_str() : "unknown";
}

uint32_t sim_write_begin(SimWriteKind kind, uint32_t units) {
  sim_power.counts.at(kind)++;
  sim_power.total++;
  if (sim_power.cut.at_write == 0 || sim_power.total != sim_power.cut.at_write) {
    return units;
  }
  snprintf(sim_power.message, sizeof sim_power.message, "power cut at write operation %llu (%s%s)",
           (unsigned long long)sim_power.total, sim_write_kind_name(kind), sim_power.cut.torn ? ", torn" : "");
  if (!sim_power.cut.torn) {
    sim_run_end(SimRunStatusPowerCut, sim_power.message);
  }
  sim_power.failing = true;
  return units / 2;
}

void sim_write_end(void) {
  if (sim_power.failing) {
    sim_power.failing = false;
    sim_run_end(SimRunStatusPowerCut, sim_power.message);
  }
}

uint64_t sim_write_count(SimWriteKind kind) { return kind < sim_power.counts.size() ? sim_power.counts[kind] : 0; }

uint64_t sim_write_count_total(void) { return sim_power.total; }

const char* sim_write_device_name(SimWriteKind kind) { return sim_write_kind_name(kind); }
