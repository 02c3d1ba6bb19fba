/*
 * A serial link: the two wires (one each way) between two UARTs, 8N1 frames
 * of 10 bit times. One end is the chip's UART (its register model, or the
 * serial driver's stand-in), the other a device model.
 *
 * A byte is sent at the sender's rate and reaches the far end when its stop
 * bit ends there. The receiver samples it at the rate it listens at: within
 * about 3 % it takes the byte as sent, further off it takes a garbled value
 * that depends on the byte and both rates, and an end that is not listening
 * (rate 0) takes garbage. An end that is detecting the rate (automatic rate
 * detection on a 0x55 character) learns the sender's rate from the next
 * character if it is a 0x55, which it then takes as sent; any other character
 * fails the detection and is lost.
 *
 * Delivery is in virtual time. An end that takes each byte at its arrival (a
 * UART with a receive FIFO) is called once per byte; an end that takes bytes
 * in blocks (a device model that reads each byte's arrival time) is called
 * when the last byte sent so far has arrived, with every byte that has.
 */
#ifndef SIM_SERIAL_LINK_H
#define SIM_SERIAL_LINK_H

#include <stddef.h>
#include <stdint.h>

#include <deque>
#include <string>

#include "sim_time.h"

// What a party on one end of a link implements.
class SimSerialEnd {
 public:
  virtual ~SimSerialEnd() = default;
  // Bytes from the far end as this end's UART took them, with the time each
  // one's stop bit ended here.
  virtual void receive(const uint8_t* data, const SimTime* arrival, size_t count) = 0;
  // The rate this end listens at, at time `at`; 0: it is not listening.
  virtual uint32_t listen_rate(SimTime at) const = 0;
  // Automatic rate detection is armed for the next character.
  virtual bool detecting_rate() const { return false; }
  // The detection ended: with the sender's rate, or failed (`ok` false).
  virtual void rate_detected(bool ok, uint32_t rate) {
    (void)ok;
    (void)rate;
  }
};

enum class SimSerialDelivery : uint8_t {
  EachByte,  // at each byte's arrival
  InBlocks,  // once the last byte sent so far has arrived
};

class SimSerialLink {
 public:
  enum Side : uint8_t { Chip = 0, Device = 1 };

  // A byte on its way: its value, when its stop bit ends at the far end, and
  // the rate it was sent at.
  struct Byte {
    uint8_t value;
    SimTime arrival;
    uint32_t rate;
  };

  explicit SimSerialLink(std::string name);
  ~SimSerialLink();
  SimSerialLink(const SimSerialLink&) = delete;
  SimSerialLink& operator=(const SimSerialLink&) = delete;

  // Puts `end` on `side` (null: that side is open, what reaches it is lost).
  void attach(Side side, SimSerialEnd* end, SimSerialDelivery delivery);
  // Takes `end` off `side` if it is the one there.
  void detach(Side side, const SimSerialEnd* end);
  SimSerialEnd* end(Side side) const { return sides_[side].end; }

  // Bytes from `from` with the arrival times its transmitter gave them (a
  // UART model that paces its own FIFO), in order.
  void put(Side from, const Byte* bytes, size_t count);
  // Bytes from `from` at `rate`, after what that side is still sending
  // (through `put` or `send`); returns the time the last stop bit ends.
  SimTime send(Side from, const uint8_t* data, size_t size, uint32_t rate);

  // A power-up, at the start of a run (whose event queue starts empty): bytes
  // in flight are dropped and both transmitters idle; the ends stay attached.
  void reset();

  const std::string& name() const { return name_; }

  // The wire time of one 8N1 byte at `rate`.
  static SimTime byte_time(uint32_t rate);
  // A UART listening at `listen_rate` takes a byte sent at `sent_rate` as sent.
  static bool rates_match(uint32_t sent_rate, uint32_t listen_rate);
  // What it takes instead when the rates do not match.
  static uint8_t garble(uint8_t byte, uint32_t sent_rate, uint32_t listen_rate);

 private:
  struct Direction {
    SimSerialEnd* end = nullptr;                          // receiving end
    SimSerialDelivery delivery = SimSerialDelivery::EachByte;
    std::deque<Byte> flight;                              // on the way to it
    SimEventId event = 0;                                 // next delivery
    SimTime sender_idle_at = 0;                           // the far end's transmitter idle from then
    SimSerialLink* link = nullptr;
  };

  void schedule(Direction& to);
  static void arrival(void* context);
  void deliver(Direction& to);

  std::string name_;
  Direction sides_[2];  // indexed by the receiving side
};

#endif
