/*
 * Model of the SysTick timer: a 24-bit down-counter clocked by the core clock
 * (CLKSOURCE = 1, 160 MHz) or the reference clock (core / 8). Reaching zero
 * sets COUNTFLAG, pends the SysTick exception when TICKINT is set, and
 * reloads from LOAD. The port programs LOAD = 159999 for a 1 kHz kernel tick.
 *
 * The counter is not stepped: it is computed from the time of the last zero.
 */
#include "sim_bus.h"
#include "sim_internal.h"

namespace {

const uint32_t kEnable = 1u << 0;
const uint32_t kTickInt = 1u << 1;
const uint32_t kClkSource = 1u << 2;
const uint32_t kCountFlag = 1u << 16;

struct SimSysTick {
  uint32_t ctrl;        // ENABLE, TICKINT, CLKSOURCE as written
  uint32_t load;        // reload value, 24 bits
  uint32_t val;         // counter while disabled
  bool count_flag;      // set at zero, cleared by reading CTRL or writing VAL
  SimTime last_zero;    // time the counter last reached zero (or was started)
  SimEventId event;     // next zero, 0 when not counting
};

SimSysTick systick;

SimTime systick_clock_div() { return (systick.ctrl & kClkSource) ? 1 : 8; }
SimTime systick_period() { return ((SimTime)systick.load + 1) * systick_clock_div(); }

void systick_zero(void*);

void systick_schedule(SimTime when) {
  if (systick.event) {
    sim_event_cancel(systick.event);
    systick.event = 0;
  }
  if ((systick.ctrl & kEnable) && systick.load != 0) {
    systick.event = sim_event_schedule_background(when, systick_zero, nullptr);
  }
}

// One interrupt line recomputed from state.
void systick_update_interrupt() {
  if (systick.count_flag && (systick.ctrl & kTickInt)) {
    sim_nvic_set_pending(SimExceptionSysTick);
  }
}

void systick_zero(void*) {
  systick.event = 0;
  systick.last_zero = sim_time_now();
  systick.count_flag = true;
  systick_update_interrupt();
  systick_schedule(systick.last_zero + systick_period());
}

uint32_t systick_current() {
  if (!(systick.ctrl & kEnable)) {
    return systick.val;
  }
  SimTime elapsed = (sim_time_now() - systick.last_zero) / systick_clock_div();
  if (elapsed == 0 || elapsed > systick.load) {
    return 0;
  }
  return systick.load + 1 - (uint32_t)elapsed;
}

uint32_t ctrl_read(void*) {
  uint32_t value = systick.ctrl | (systick.count_flag ? kCountFlag : 0);
  systick.count_flag = false;
  return value;
}

void ctrl_write(void*, uint32_t value, uint32_t mask) {
  uint32_t old = systick.ctrl;
  systick.ctrl = sim_register_merge(old, value, mask) & (kEnable | kTickInt | kClkSource);
  bool was_on = old & kEnable;
  bool is_on = systick.ctrl & kEnable;
  if (!was_on && is_on) {
    // Counting starts from VAL: zero now means the first zero is a full period away.
    SimTime first = systick.val == 0 ? systick_period() : (SimTime)systick.val * systick_clock_div();
    systick.last_zero = sim_time_now() + first - systick_period();
    systick_schedule(sim_time_now() + first);
  } else if (was_on && !is_on) {
    systick.val = systick_current();
    systick_schedule(0);
  } else if (is_on && ((old ^ systick.ctrl) & kClkSource)) {
    systick_schedule(systick.last_zero + systick_period());
  }
}

uint32_t load_read(void*) { return systick.load; }
void load_write(void*, uint32_t value, uint32_t mask) {
  systick.load = sim_register_merge(systick.load, value, mask) & 0xFFFFFFu;
}

uint32_t val_read(void*) { return systick_current(); }
void val_write(void*, uint32_t, uint32_t) {
  // Any write clears the counter and COUNTFLAG; counting restarts from a reload.
  systick.val = 0;
  systick.count_flag = false;
  if (systick.ctrl & kEnable) {
    systick.last_zero = sim_time_now();
    systick_schedule(systick.last_zero + systick_period());
  }
}

// CALIB: no exact 10 ms calibration value (SKEW), reference clock present.
uint32_t calib_read(void*) { return 1u << 30; }

const SimRegister systick_registers[] = {
    {0x00, "CTRL", ctrl_read, ctrl_write, true},
    {0x04, "LOAD", load_read, load_write, false},
    {0x08, "VAL", val_read, val_write, true},
    {0x0C, "CALIB", calib_read, nullptr, false},
};

SimRegisterBlock systick_block = {"SysTick", systick_registers,
                                  sizeof systick_registers / sizeof systick_registers[0], nullptr};

}  // namespace

void sim_systick_map(void) {
  systick = SimSysTick{};
  sim_bus_map_registers(0xE000E010u, 0x10, &systick_block);
}
