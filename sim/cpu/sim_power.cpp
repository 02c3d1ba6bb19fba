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
  uint64_t counts[SimWriteDeviceCount];       // operations this run, by device
  uint64_t total;                             // operations this run
  bool failing;                               // a torn operation is under way
  char message[96];                           // what ended the run
};

SimPower sim_power;

const char* const device_names[SimWriteDeviceCount] = {
    "flash erase",
    "flash program",
    "sd write",
    "co-processor packet",
};

void power_cut_at_time(void*) {
  snprintf(sim_power.message, sizeof sim_power.message, "power cut at %llu us",
           (unsigned long long)(sim_power.cut.at_time / (SIM_CPU_HZ / 1000000ULL)));
  sim_run_end(SimRunStatusPowerCut, sim_power.message);
}

}  // namespace

void sim_power_set_cut(const SimPowerCut& cut) { sim_power.cut = cut; }

void sim_power_reset(void) {
  for (auto& count : sim_power.counts) {
    count = 0;
  }
  sim_power.total = 0;
  sim_power.failing = false;
  if (sim_power.cut.at_time != 0) {
    sim_event_schedule_background(sim_power.cut.at_time, power_cut_at_time, nullptr);
  }
}

uint32_t sim_write_begin(SimWriteDevice device, uint32_t units) {
  sim_power.counts[device]++;
  sim_power.total++;
  if (sim_power.cut.at_write == 0 || sim_power.total != sim_power.cut.at_write) {
    return units;
  }
  snprintf(sim_power.message, sizeof sim_power.message, "power cut at write operation %llu (%s%s)",
           (unsigned long long)sim_power.total, device_names[device],
           sim_power.cut.torn ? ", torn" : "");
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

uint64_t sim_write_count(SimWriteDevice device) { return sim_power.counts[device]; }

uint64_t sim_write_count_total(void) { return sim_power.total; }

const char* sim_write_device_name(SimWriteDevice device) { return device_names[device]; }
