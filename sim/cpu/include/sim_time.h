/*
 * Virtual time of the simulated board: CPU cycles at 160 MHz since power-up,
 * and the event queue through which device models act in virtual time.
 */
#ifndef SIM_TIME_H
#define SIM_TIME_H

#include <stdint.h>

#define SIM_CPU_HZ 160000000ULL

typedef uint64_t SimTime;    // CPU cycles since power-up
typedef uint64_t SimEventId; // 0 is never a valid event
typedef void (*SimEventCallback)(void* context);

static inline SimTime sim_time_from_us(uint64_t us) { return us * (SIM_CPU_HZ / 1000000ULL); }
static inline SimTime sim_time_from_ms(uint64_t ms) { return ms * (SIM_CPU_HZ / 1000ULL); }
static inline double sim_time_to_seconds(SimTime t) { return (double)t / (double)SIM_CPU_HZ; }

// Current virtual time.
SimTime sim_time_now(void);

// Calls `callback(context)` when virtual time reaches `when` (at once on the next
// time step if `when` is already past). Events at the same time run in the order
// they were scheduled. A background event (a periodic timer ticking with nothing
// waiting on it) does not by itself keep an otherwise idle run alive.
SimEventId sim_event_schedule(SimTime when, SimEventCallback callback, void* context);
SimEventId sim_event_schedule_background(SimTime when, SimEventCallback callback, void* context);

// Removes a scheduled event; false when it already ran or never existed.
bool sim_event_cancel(SimEventId id);

// Code that reads a time source or polls a status register calls this: time
// advances by the run's poll quantum, so a polling loop makes progress.
void sim_time_poll(void);

// The one rule of a poll whose value cannot change before `until` (a model's
// next event of its own, SIM_TIME_NEVER when it has none, 0 when it may change
// any time): time moves by the poll quantum, or further, straight on to
// `until` or to the next scheduled event if one comes first (so interrupts
// and other models still act in order), and no further than the run's time
// limit. A busy wait then costs a few polls, not one per quantum of the
// virtual time it spans. sim_time_poll_target gives the time a poll moves
// to; sim_time_poll_until moves there and takes interrupts at the boundary,
// as for any poll. The bus's sim_bus_poll_until follows the same rule.
#define SIM_TIME_NEVER UINT64_MAX
SimTime sim_time_poll_target(SimTime until);
void sim_time_poll_until(SimTime until);

#endif
