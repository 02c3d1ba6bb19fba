/*
 * Pins of the board: a net resolved from its drivers and its pull resistor.
 * See sim_pin.h.
 */
#include "sim_pin.h"

#include <stdio.h>

// Resolves each net's level from its drivers and pull resistor, and tells listeners when it
// changes. drive and set_pull store the new state, then call resolve, which notifies only on a
// real change. reset restores power-up state without notifying anyone.
SimPin::SimPin(std::string name, SimPull pull, bool initial)
    : name_(std::move(name)), pull_(pull), level_(initial) {}

uint32_t SimPin::add_driver(std::string who) {
  drivers_.push_back(Driver{std::move(who), SimDrive::None, false});
  // Driver numbers are indices counted from 0. drive's at() throws std::out_of_range for an
  // unknown number.
  return (uint32_t)drivers_.size() - 1;
}

void SimPin::drive(uint32_t driver, SimDrive mode, bool level) {
  drivers_.at(driver).mode = mode;
  drivers_.at(driver).level = level;
  resolve();
}

void SimPin::set_pull(SimPull pull) {
  pull_ = pull;
  resolve();
}

uint32_t SimPin::listen(Listener listener) {
  listeners_.emplace_back(next_listener_, std::move(listener));
  // Listener numbers start at 1 and only grow, so a number that was unlistened is never handed out
  // again.
  return next_listener_++;
}

void SimPin::unlisten(uint32_t listener) {
  for (size_t i = 0; i < listeners_.size(); i++) {
    if (listeners_[i].first == listener) {
      listeners_.erase(listeners_.begin() + (long)i);
      return;
    }
  }
}

void SimPin::reset(bool initial) {
  for (Driver& d : drivers_) {
    d.mode = SimDrive::None;
    d.level = false;
  }
  level_ = initial;
  // Clearing the flag lets a short be reported again after a power-up.
  short_logged_ = false;
}

void SimPin::resolve() {
  const Driver* high = nullptr;  // a push-pull driver driving high
  const Driver* low = nullptr;   // a driver pulling low
  for (const Driver& d : drivers_) {
    if (d.mode == SimDrive::PushPull && d.level) {
      high = &d;
    } else if ((d.mode == SimDrive::PushPull || d.mode == SimDrive::OpenDrain) && !d.level) {
      // A push-pull low replaces an open-drain low, so the short message names the strong driver.
      if (low == nullptr || low->mode != SimDrive::PushPull) {
        low = &d;
      }
    }
  }
  // With no driver and no pull, the net keeps its last level.
  bool level = level_;
  if (low != nullptr) {
    level = false;
    if (high != nullptr && !short_logged_) {
      short_logged_ = true;
      fprintf(stderr, "sim: pin %s: %s drives high and %s drives low\n", name_.c_str(), high->who.c_str(),
              low->who.c_str());
    }
  } else if (high != nullptr) {
    level = true;
  } else if (pull_ != SimPull::None) {
    level = pull_ == SimPull::Up;
  }
  // Returning early means listeners only hear a level that actually changed.
  if (level == level_) {
    return;
  }
  level_ = level;
  SimTime now = sim_time_now();
  for (const auto& listener : listeners_) {
    listener.second(level, now);
  }
}
