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

// A poll of a status whose value can only change at a model event, or once
// `limit` is reached: time moves straight to the next event or to `limit`,
// whichever comes first, instead of by the quantum, so a busy wait costs no
// wall time in proportion to the virtual time it spans. Interrupts are taken
// at the boundary as for any poll.
void sim_time_poll_until(SimTime limit);

#endif
