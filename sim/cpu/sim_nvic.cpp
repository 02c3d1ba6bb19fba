/*
 * Model of the Nested Vectored Interrupt Controller of a Cortex-M33 with
 * 4 priority bits (STM32U5): enable, pending and active state of every
 * exception, programmable priorities with priority grouping, level-sensitive
 * device lines, and the NVIC register block (ISER/ICER/ISPR/ICPR/IABR/ITNS/IPR),
 * STIR and SCnSCB ICTR.
 *
 * Priorities are stored as the 8-bit value software wrote, with the bits below
 * the implemented ones reading as zero. Reset, NMI and HardFault have the fixed
 * priorities -3, -2 and -1.
 */
#include "sim_bus.h"
#include "sim_internal.h"

namespace {

const uint8_t kPriorityMask = 0xF0;  // 4 implemented priority bits

struct SimNvicModel {
  bool pending[SIM_EXCEPTION_COUNT];    // pending state
  bool active[SIM_EXCEPTION_COUNT];     // active (being handled or preempted)
  bool enabled[SIM_EXCEPTION_COUNT];    // device interrupts: ISER; faults: SHCSR
  bool line[SIM_EXCEPTION_COUNT];       // level of device interrupt lines
  bool target_ns[SIM_EXCEPTION_COUNT];  // ITNS, stored only
  uint8_t priority[SIM_EXCEPTION_COUNT];// priority byte as written
  uint32_t prigroup;                    // AIRCR PRIGROUP
  uint32_t pending_count;               // exceptions pending, for a quick "none" answer
};

SimNvicModel nvic;

// Every change of a pending bit goes through here.
void nvic_pend(uint32_t exception, bool on) {
  if (nvic.pending[exception] != on) {
    nvic.pending[exception] = on;
    if (on) {
      nvic.pending_count++;
    } else {
      nvic.pending_count--;
    }
  }
}

bool nvic_valid(uint32_t exception) { return exception >= 2 && exception < SIM_EXCEPTION_COUNT; }

// Word of 32 device interrupts in ISER/ICER/... : bit b is interrupt 32*w+b.
uint32_t nvic_word(const bool* state, uint32_t w) {
  uint32_t value = 0;
  for (uint32_t b = 0; b < 32; b++) {
    uint32_t irq = w * 32 + b;
    if (irq < SIM_NVIC_IRQ_COUNT && state[16 + irq]) {
      value |= 1u << b;
    }
  }
  return value;
}

void nvic_set_word(bool* state, uint32_t w, uint32_t bits, bool to) {
  for (uint32_t b = 0; b < 32; b++) {
    uint32_t irq = w * 32 + b;
    if ((bits & (1u << b)) && irq < SIM_NVIC_IRQ_COUNT) {
      if (state == nvic.pending) {
        nvic_pend(16 + irq, to);
      } else {
        state[16 + irq] = to;
      }
    }
  }
}

// NVIC register block at 0xE000E100: banks of 16 words every 0x80 (ISER,
// ICER, ISPR, ICPR, IABR, ITNS), then IPR, one priority byte per interrupt.
uint32_t iser_read(void*, uint32_t w) { return nvic_word(nvic.enabled, w); }
void iser_write(void*, uint32_t w, uint32_t value, uint32_t mask) { nvic_set_word(nvic.enabled, w, value & mask, true); }
void icer_write(void*, uint32_t w, uint32_t value, uint32_t mask) { nvic_set_word(nvic.enabled, w, value & mask, false); }
uint32_t ispr_read(void*, uint32_t w) { return nvic_word(nvic.pending, w); }
void ispr_write(void*, uint32_t w, uint32_t value, uint32_t mask) { nvic_set_word(nvic.pending, w, value & mask, true); }
void icpr_write(void*, uint32_t w, uint32_t value, uint32_t mask) { nvic_set_word(nvic.pending, w, value & mask, false); }
uint32_t iabr_read(void*, uint32_t w) { return nvic_word(nvic.active, w); }
uint32_t itns_read(void*, uint32_t w) { return nvic_word(nvic.target_ns, w); }
void itns_write(void*, uint32_t w, uint32_t value, uint32_t mask) {
  for (uint32_t b = 0; b < 32; b++) {
    uint32_t irq = w * 32 + b;
    if (irq < SIM_NVIC_IRQ_COUNT && ((mask >> b) & 1u)) {
      nvic.target_ns[16 + irq] = (value >> b) & 1u;
    }
  }
}

// IPR word n: the priorities of interrupts 4n..4n+3, one byte each.
uint32_t ipr_read(void*, uint32_t n) {
  uint32_t value = 0;
  for (uint32_t i = 0; i < 4; i++) {
    uint32_t irq = 4 * n + i;
    uint8_t p = irq < SIM_NVIC_IRQ_COUNT ? nvic.priority[16 + irq] : 0;
    value |= (uint32_t)p << (8 * i);
  }
  return value;
}

void ipr_write(void*, uint32_t n, uint32_t value, uint32_t mask) {
  for (uint32_t i = 0; i < 4; i++) {
    uint32_t irq = 4 * n + i;
    if (irq < SIM_NVIC_IRQ_COUNT && ((mask >> (8 * i)) & 0xFFu)) {
      nvic.priority[16 + irq] = (uint8_t)(value >> (8 * i)) & kPriorityMask;
    }
  }
}

#define NVIC_BANK(offset, name, read, write)                                                   \
  SimRegister {                                                                                \
    (offset), (name), nullptr, nullptr, false, 0, nullptr, 0, 16, 4, (read), (write), nullptr, false \
  }

const SimRegister nvic_registers[] = {
    NVIC_BANK(0x000, "ISER", iser_read, iser_write),
    NVIC_BANK(0x080, "ICER", iser_read, icer_write),
    NVIC_BANK(0x100, "ISPR", ispr_read, ispr_write),
    NVIC_BANK(0x180, "ICPR", ispr_read, icpr_write),
    NVIC_BANK(0x200, "IABR", iabr_read, nullptr),
    NVIC_BANK(0x280, "ITNS", itns_read, itns_write),
    SimRegister{0x300, "IPR", nullptr, nullptr, false, 0, nullptr, 0, 124, 4, ipr_read, ipr_write, nullptr, false},
};

SimRegisterBlock nvic_block = {"NVIC", nvic_registers, sizeof nvic_registers / sizeof nvic_registers[0], nullptr};

// STIR at 0xE000EF00: writing an interrupt number pends it.
uint32_t stir_read(void*, uint32_t, uint32_t) {
  sim_bus_error("NVIC STIR is write-only");
}

void stir_write(void*, uint32_t, uint32_t value, uint32_t) {
  uint32_t irq = value & 0x1FF;
  if (irq < SIM_NVIC_IRQ_COUNT) {
    nvic_pend(16 + irq, true);
  }
}

const SimBusDevice stir_device = {"NVIC STIR", stir_read, stir_write, nullptr};

// SCnSCB at 0xE000E000: ICTR says how many interrupt lines exist.
uint32_t scnscb_read(void*, uint32_t offset, uint32_t) {
  if (offset == 0x004) {
    return (SIM_NVIC_IRQ_COUNT + 31) / 32 - 1;
  }
  return 0;
}

void scnscb_write(void*, uint32_t, uint32_t, uint32_t) {}

const SimBusDevice scnscb_device = {"SCnSCB", scnscb_read, scnscb_write, nullptr};

}  // namespace

void sim_nvic_reset(void) {
  nvic = SimNvicModel{};
  // Only the faults with SHCSR enable bits and the device interrupts start
  // disabled; the other system exceptions are always enabled.
  for (uint32_t e = 2; e < 16; e++) {
    nvic.enabled[e] = !(e >= SimExceptionMemManage && e <= SimExceptionSecureFault);
  }
}

void sim_nvic_map(void) {
  sim_bus_map(0xE000E000u, 0x10, &scnscb_device);
  sim_bus_map_registers(0xE000E100u, 0x300 + 496, &nvic_block);
  sim_bus_map(0xE000EF00u, 4, &stir_device);
}

int sim_nvic_priority(uint32_t exception) {
  switch (exception) {
    case 1:
      return -3;
    case SimExceptionNmi:
      return -2;
    case SimExceptionHardFault:
      return -1;
    default:
      return exception < SIM_EXCEPTION_COUNT ? nvic.priority[exception] : 256;
  }
}

// Group priority: the priority with the sub-priority bits (PRIGROUP) cleared.
int sim_nvic_group_of(int priority) {
  if (priority < 0) {
    return priority;
  }
  uint32_t sub_mask = (2u << nvic.prigroup) - 1u;
  return priority & (int)~sub_mask & 0xFF;
}

int sim_nvic_group_priority(uint32_t exception) { return sim_nvic_group_of(sim_nvic_priority(exception)); }

// Highest-priority pending and enabled exception: lowest group priority,
// then lowest full priority, then lowest exception number.
int sim_nvic_best_pending(void) {
  if (nvic.pending_count == 0) {
    return -1;
  }
  int best = -1;
  int best_group = 0;
  int best_prio = 0;
  for (uint32_t e = 2; e < SIM_EXCEPTION_COUNT; e++) {
    if (!nvic.pending[e] || !nvic.enabled[e]) {
      continue;
    }
    int group = sim_nvic_group_priority(e);
    int prio = sim_nvic_priority(e);
    if (best < 0 || group < best_group || (group == best_group && prio < best_prio)) {
      best = (int)e;
      best_group = group;
      best_prio = prio;
    }
  }
  return best;
}

void sim_nvic_enter(uint32_t exception) {
  nvic_pend(exception, false);
  nvic.active[exception] = true;
}

void sim_nvic_exit(uint32_t exception) {
  nvic.active[exception] = false;
  // A level line still high pends its interrupt again.
  if (exception >= 16 && nvic.line[exception]) {
    nvic_pend(exception, true);
  }
}

uint32_t sim_nvic_prigroup(void) { return nvic.prigroup; }
void sim_nvic_set_prigroup(uint32_t prigroup) { nvic.prigroup = prigroup & 7u; }

void sim_nvic_set_priority(uint32_t exception, uint8_t priority) {
  if (exception >= 4 && exception < SIM_EXCEPTION_COUNT) {
    nvic.priority[exception] = priority & kPriorityMask;
  }
}

uint32_t sim_nvic_shcsr_enables(void) {
  uint32_t v = 0;
  for (uint32_t e = SimExceptionMemManage; e <= SimExceptionSecureFault; e++) {
    if (nvic.enabled[e]) {
      v |= 1u << (16 + e - SimExceptionMemManage);
    }
  }
  return v;
}

void sim_nvic_set_shcsr_enables(uint32_t enables) {
  for (uint32_t e = SimExceptionMemManage; e <= SimExceptionSecureFault; e++) {
    nvic.enabled[e] = (enables >> (16 + e - SimExceptionMemManage)) & 1u;
  }
}

void sim_nvic_set_pending(uint32_t exception) {
  if (nvic_valid(exception)) {
    nvic_pend(exception, true);
  }
}

void sim_nvic_clear_pending(uint32_t exception) {
  if (nvic_valid(exception)) {
    nvic_pend(exception, false);
  }
}

bool sim_nvic_is_pending(uint32_t exception) { return nvic_valid(exception) && nvic.pending[exception]; }
bool sim_nvic_is_active(uint32_t exception) { return nvic_valid(exception) && nvic.active[exception]; }
bool sim_nvic_is_enabled(uint32_t exception) { return nvic_valid(exception) && nvic.enabled[exception]; }

void sim_nvic_set_line(uint32_t irq, bool level) {
  if (irq >= SIM_NVIC_IRQ_COUNT) {
    return;
  }
  nvic.line[16 + irq] = level;
  if (level && !nvic.active[16 + irq]) {
    nvic_pend(16 + irq, true);
  }
}

void sim_nvic_raise_fault(uint32_t exception) {
  bool can_preempt = nvic.enabled[exception] &&
                     sim_nvic_group_priority(exception) < sim_cpu_execution_priority(false);
  if (can_preempt) {
    nvic_pend(exception, true);
  } else {
    sim_scb_set_hfsr(1u << 30);  // FORCED
    nvic_pend(SimExceptionHardFault, true);
  }
}
