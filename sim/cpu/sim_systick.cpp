/*
 * Model of the SysTick timer: a 24-bit down-counter clocked by the core clock
 * (CLKSOURCE = 1, 160 MHz) or the reference clock (core / 8). Reaching zero
 * sets COUNTFLAG, pends the SysTick exception when TICKINT is set, and
 * reloads from LOAD. The port programs LOAD = 159999 for a 1 kHz kernel tick.
 *
 * The counter is not stepped: it is computed from the time of the last zero.
 */
#include "sim_bus.h"
#include "sim_core_registers.h"
#include "sim_internal.h"

struct SimSysTick {
  uint32_t ctrl = 0;        // ENABLE, TICKINT, CLKSOURCE as written
  uint32_t load = 0;        // reload value, 24 bits
  uint32_t val = 0;         // counter while disabled
  bool count_flag = false;  // set at zero, cleared by reading CTRL or writing VAL
  SimTime last_zero = 0;    // time the counter last reached zero (or was started)
  SimEventId event = 0;     // next zero, 0 when not counting
  SimRegisterBlock block;   // the register table bound to this instance
};

namespace {

const uint32_t kControlBits = SysTick_CTRL_ENABLE_Msk | SysTick_CTRL_TICKINT_Msk | SysTick_CTRL_CLKSOURCE_Msk;

SimTime systick_clock_div(const SimSysTick* t) { return (t->ctrl & SysTick_CTRL_CLKSOURCE_Msk) ? 1 : 8; }
SimTime systick_period(const SimSysTick* t) { return ((SimTime)t->load + 1) * systick_clock_div(t); }

void systick_zero(void* model);

void systick_schedule(SimSysTick* t, SimTime when) {
  if (t->event) {
    sim_event_cancel(t->event);
    t->event = 0;
  }
  if ((t->ctrl & SysTick_CTRL_ENABLE_Msk) && t->load != 0) {
    t->event = sim_event_schedule_background(when, systick_zero, t);
  }
}

// One interrupt line recomputed from state.
void systick_update_interrupt(SimSysTick* t) {
  if (t->count_flag && (t->ctrl & SysTick_CTRL_TICKINT_Msk)) {
    sim_nvic_set_pending(SimExceptionSysTick);
  }
}

void systick_zero(void* model) {
  SimSysTick* t = (SimSysTick*)model;
  t->event = 0;
  t->last_zero = sim_time_now();
  t->count_flag = true;
  systick_update_interrupt(t);
  systick_schedule(t, t->last_zero + systick_period(t));
}

uint32_t systick_current(const SimSysTick* t) {
  if (!(t->ctrl & SysTick_CTRL_ENABLE_Msk)) {
    return t->val;
  }
  SimTime elapsed = (sim_time_now() - t->last_zero) / systick_clock_div(t);
  if (elapsed == 0 || elapsed > t->load) {
    return 0;
  }
  return t->load + 1 - (uint32_t)elapsed;
}

uint32_t ctrl_read(void* model) {
  SimSysTick* t = (SimSysTick*)model;
  uint32_t value = t->ctrl | (t->count_flag ? SysTick_CTRL_COUNTFLAG_Msk : 0);
  t->count_flag = false;
  return value;
}

void ctrl_write(void* model, uint32_t value, uint32_t mask) {
  SimSysTick* t = (SimSysTick*)model;
  uint32_t old = t->ctrl;
  t->ctrl = sim_register_merge(old, value, mask) & kControlBits;
  bool was_on = old & SysTick_CTRL_ENABLE_Msk;
  bool is_on = t->ctrl & SysTick_CTRL_ENABLE_Msk;
  if (!was_on && is_on) {
    // Counting starts from VAL: zero now means the first zero is a full period away.
    SimTime first = t->val == 0 ? systick_period(t) : (SimTime)t->val * systick_clock_div(t);
    t->last_zero = sim_time_now() + first - systick_period(t);
    systick_schedule(t, sim_time_now() + first);
  } else if (was_on && !is_on) {
    t->val = systick_current(t);
    systick_schedule(t, 0);
  } else if (is_on && ((old ^ t->ctrl) & SysTick_CTRL_CLKSOURCE_Msk)) {
    systick_schedule(t, t->last_zero + systick_period(t));
  }
}

uint32_t load_read(void* model) { return ((SimSysTick*)model)->load; }
void load_write(void* model, uint32_t value, uint32_t mask) {
  SimSysTick* t = (SimSysTick*)model;
  t->load = sim_register_merge(t->load, value, mask) & SysTick_LOAD_RELOAD_Msk;
}

uint32_t val_read(void* model) { return systick_current((SimSysTick*)model); }
void val_write(void* model, uint32_t, uint32_t) {
  // Any write clears the counter and COUNTFLAG; counting restarts from a reload.
  SimSysTick* t = (SimSysTick*)model;
  t->val = 0;
  t->count_flag = false;
  if (t->ctrl & SysTick_CTRL_ENABLE_Msk) {
    t->last_zero = sim_time_now();
    systick_schedule(t, t->last_zero + systick_period(t));
  }
}

// CALIB: no exact 10 ms calibration value (SKEW), reference clock present.
uint32_t calib_read(void*) { return SysTick_CALIB_SKEW_Msk; }

const SimRegister systick_registers[] = {
    {offsetof(SysTick_Type, CTRL), "CTRL", ctrl_read, ctrl_write, true},
    {offsetof(SysTick_Type, LOAD), "LOAD", load_read, load_write, false},
    {offsetof(SysTick_Type, VAL), "VAL", val_read, val_write, true},
    {offsetof(SysTick_Type, CALIB), "CALIB", calib_read, nullptr, false},
};

}  // namespace

SimSysTick* sim_systick_map(void) {
  auto t = std::make_shared<SimSysTick>();
  t->block = SimRegisterBlock{"SysTick", systick_registers,
                              sizeof systick_registers / sizeof systick_registers[0], t.get()};
  sim_bus_map_registers(SysTick_BASE, sizeof(SysTick_Type), &t->block);
  sim_cpu.core_models.push_back(t);
  return t.get();
}
