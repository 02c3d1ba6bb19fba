/*
 * Virtual time and the event queue.
 *
 * Time is a 64-bit count of CPU cycles. It advances only in two ways: the CPU
 * waits (WFI) and time jumps to the earliest scheduled event, or running code
 * reads a time source / polls a status register and time moves on by the
 * run's poll quantum. Computation itself takes no virtual time.
 *
 * Events are kept ordered by (time, sequence number): two events due at the
 * same time run in the order they were scheduled.
 */
#include <time.h>

#include <map>
#include <unordered_map>
#include <utility>

#include "sim_internal.h"

namespace {

struct SimEvent {
  SimEventCallback callback;  // what to run
  void* context;              // its argument
  bool background;            // does not keep an idle run alive
};

struct SimTimeModel {
  SimTime now = 0;                                          // current virtual time
  uint64_t sequence = 0;                                    // last event id handed out
  std::map<std::pair<SimTime, uint64_t>, SimEvent> queue;   // pending events
  std::unordered_map<uint64_t, SimTime> due;                // event id -> its time
  uint32_t foreground = 0;                                  // pending non-background events
  uint64_t wall_start_ns = 0;                               // wall clock at the run's start (pacing)
};

SimTimeModel sim_time;

uint64_t time_wall_ns() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
}

// Optional pacing: virtual time runs at most pace_factor times the wall clock.
void time_pace(SimTime when) {
  double factor = sim_cpu.config.pace_factor;
  if (factor <= 0.0) {
    return;
  }
  uint64_t target_ns = sim_time.wall_start_ns + (uint64_t)(sim_time_to_seconds(when) * 1e9 / factor);
  uint64_t now_ns = time_wall_ns();
  if (target_ns > now_ns) {
    struct timespec ts;
    ts.tv_sec = (time_t)((target_ns - now_ns) / 1000000000ull);
    ts.tv_nsec = (long)((target_ns - now_ns) % 1000000000ull);
    nanosleep(&ts, nullptr);
  }
}

SimEventId time_schedule(SimTime when, SimEventCallback callback, void* context, bool background) {
  uint64_t id = ++sim_time.sequence;
  sim_time.queue.emplace(std::make_pair(when, id), SimEvent{callback, context, background});
  sim_time.due.emplace(id, when);
  if (!background) {
    sim_time.foreground++;
  }
  return id;
}

}  // namespace

void sim_time_reset(void) {
  sim_time.now = 0;
  sim_time.sequence = 0;
  sim_time.queue.clear();
  sim_time.due.clear();
  sim_time.foreground = 0;
  sim_time.wall_start_ns = time_wall_ns();
}

SimTime sim_time_now(void) { return sim_time.now; }

SimEventId sim_event_schedule(SimTime when, SimEventCallback callback, void* context) {
  return time_schedule(when, callback, context, false);
}

SimEventId sim_event_schedule_background(SimTime when, SimEventCallback callback, void* context) {
  return time_schedule(when, callback, context, true);
}

bool sim_event_cancel(SimEventId id) {
  auto it = sim_time.due.find(id);
  if (it == sim_time.due.end()) {
    return false;
  }
  auto event = sim_time.queue.find(std::make_pair(it->second, id));
  if (!event->second.background) {
    sim_time.foreground--;
  }
  sim_time.queue.erase(event);
  sim_time.due.erase(it);
  return true;
}

bool sim_time_next_event(SimTime* when) {
  if (sim_time.queue.empty()) {
    return false;
  }
  *when = sim_time.queue.begin()->first.first;
  return true;
}

bool sim_time_has_foreground_events(void) { return sim_time.foreground > 0; }

// Moves time forward to `when`, running every event due up to then in order.
// Event callbacks only change model state and pend interrupts; the interrupts
// are taken by the caller at its instruction boundary.
void sim_time_advance_to(SimTime when) {
  SimTime limit = sim_cpu.config.time_limit;
  bool over = limit != 0 && when >= limit;
  if (over) {
    when = limit;
  }
  while (!sim_time.queue.empty() && sim_time.queue.begin()->first.first <= when) {
    auto it = sim_time.queue.begin();
    SimEvent event = it->second;
    if (it->first.first > sim_time.now) {
      time_pace(it->first.first);
      sim_time.now = it->first.first;
    }
    sim_time.due.erase(it->first.second);
    sim_time.queue.erase(it);
    if (!event.background) {
      sim_time.foreground--;
    }
    event.callback(event.context);
  }
  if (when > sim_time.now) {
    time_pace(when);
    sim_time.now = when;
  }
  if (over) {
    sim_run_end(SimRunStatusTimeLimit, "virtual time limit reached");
  }
}

void sim_time_poll(void) {
  sim_time_advance_to(sim_time.now + sim_cpu.config.poll_quantum);
  sim_cpu_boundary();
}

SimTime sim_time_poll_target(SimTime until) {
  SimTime target = sim_time.now + sim_cpu.config.poll_quantum;
  if (until <= target) {
    return target;
  }
  SimTime next;
  if (sim_time_next_event(&next) && next < until) {
    until = next;
  }
  SimTime limit = sim_cpu.config.time_limit;
  if (limit != 0 && until > limit) {
    until = limit;
  }
  if (until == SIM_TIME_NEVER) {
    return target;
  }
  return until > target ? until : target;
}

void sim_time_poll_until(SimTime until) {
  sim_time_advance_to(sim_time_poll_target(until));
  sim_cpu_boundary();
}
