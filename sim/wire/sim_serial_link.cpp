/*
 * Serial links between two UARTs: wire timing, rate matching, garbling and
 * the detection of the rate on a 0x55 character. See sim_serial_link.h.
 */
#include "sim_serial_link.h"

#include "sim_run.h"

namespace {

constexpr uint32_t kBitsPerByte = 10;  // start, 8 data, stop
constexpr size_t kBlock = 256;         // bytes handed to a block end per call

}  // namespace

SimSerialLink::SimSerialLink(std::string name) : name_(std::move(name)) {
  for (Direction& d : sides_) {
    d.link = this;
  }
}

SimSerialLink::~SimSerialLink() {
  // outside a run no event is pending (and the event queue may be gone)
  if (!sim_run_active()) {
    return;
  }
  for (Direction& d : sides_) {
    if (d.event) {
      sim_event_cancel(d.event);
    }
  }
}

void SimSerialLink::attach(Side side, SimSerialEnd* end, SimSerialDelivery delivery) {
  sides_[side].end = end;
  sides_[side].delivery = delivery;
}

void SimSerialLink::detach(Side side, const SimSerialEnd* end) {
  if (sides_[side].end == end) {
    sides_[side].end = nullptr;
  }
}

void SimSerialLink::reset() {
  // a new run starts with an empty event queue: the old ids mean nothing
  for (Direction& d : sides_) {
    d.flight.clear();
    d.event = 0;
    d.sender_idle_at = 0;
  }
}

SimTime SimSerialLink::byte_time(uint32_t rate) { return (SimTime)kBitsPerByte * SIM_CPU_HZ / rate; }

bool SimSerialLink::rates_match(uint32_t sent_rate, uint32_t listen_rate) {
  // a UART samples each bit mid-way: within about 3 % over a frame it copes
  uint64_t a = sent_rate, b = listen_rate;
  uint64_t diff = a > b ? a - b : b - a;
  return listen_rate != 0 && diff * 100 <= b * 3;
}

uint8_t SimSerialLink::garble(uint8_t byte, uint32_t sent_rate, uint32_t listen_rate) {
  // the receiver samples the wrong bits: a value that depends on both rates
  uint32_t h = byte * 2654435761U ^ sent_rate * 40503U ^ listen_rate;
  return (uint8_t)((h >> 13) ^ (h >> 5) ^ 0x80U);
}

void SimSerialLink::put(Side from, const Byte* bytes, size_t count) {
  Direction& to = sides_[from == Chip ? Device : Chip];
  for (size_t i = 0; i < count; i++) {
    to.flight.push_back(bytes[i]);
    if (bytes[i].arrival > to.sender_idle_at) {
      to.sender_idle_at = bytes[i].arrival;
    }
  }
  if (!to.event) {
    schedule(to);
  }
}

SimTime SimSerialLink::send(Side from, const uint8_t* data, size_t size, uint32_t rate) {
  Direction& to = sides_[from == Chip ? Device : Chip];
  SimTime now = sim_time_now();
  SimTime t = to.sender_idle_at > now ? to.sender_idle_at : now;
  for (size_t i = 0; i < size; i++) {
    t += byte_time(rate);
    to.flight.push_back(Byte{data[i], t, rate});
  }
  to.sender_idle_at = t;
  if (!to.event) {
    schedule(to);
  }
  return t;
}

void SimSerialLink::schedule(Direction& to) {
  if (to.flight.empty()) {
    return;
  }
  SimTime when =
      to.delivery == SimSerialDelivery::InBlocks ? to.flight.back().arrival : to.flight.front().arrival;
  to.event = sim_event_schedule(when, arrival, &to);
}

void SimSerialLink::arrival(void* context) {
  Direction& to = *(Direction*)context;
  to.event = 0;
  to.link->deliver(to);
  to.link->schedule(to);
}

void SimSerialLink::deliver(Direction& to) {
  SimTime now = sim_time_now();
  while (!to.flight.empty() && to.flight.front().arrival <= now) {
    uint8_t data[kBlock];
    SimTime arrival[kBlock];
    size_t count = 0;
    size_t limit = to.delivery == SimSerialDelivery::InBlocks ? kBlock : 1;
    while (count < limit && !to.flight.empty() && to.flight.front().arrival <= now) {
      Byte byte = to.flight.front();
      to.flight.pop_front();
      SimSerialEnd* end = to.end;
      uint8_t value = byte.value;
      if (end != nullptr && end->detecting_rate()) {
        // the 0x55 character's edges give the sender's rate; it is taken as sent
        bool ok = byte.value == 0x55;
        end->rate_detected(ok, byte.rate);
        if (!ok) {
          continue;
        }
      } else {
        uint32_t listen = end != nullptr ? end->listen_rate(byte.arrival) : 0;
        if (!rates_match(byte.rate, listen)) {
          value = garble(value, byte.rate, listen);
        }
      }
      data[count] = value;
      arrival[count] = byte.arrival;
      count++;
    }
    if (to.end != nullptr && count > 0) {
      to.end->receive(data, arrival, count);
    }
  }
}
