/*
 * A pin of the board: one electrical net with the drivers that can drive it
 * (the chip's GPIO, a device's output), its pull resistor, and listeners
 * told of every change of its level.
 *
 * Each driver drives push-pull (high or low, strong), open drain (low, or
 * released), or not at all (input, high impedance). The level is resolved
 * from all of them: a strong low wins over released open-drain outputs, a
 * pull resistor decides when nobody drives, and a net nobody drives or pulls
 * keeps its last level (it floats). Two push-pull drivers at opposite levels
 * are a short on the board: one line on stderr, once per pin and run, and
 * the net reads low.
 *
 * A DMA request line is a pin of its own kind: the peripheral drives it, the
 * DMA controller listens.
 */
#ifndef SIM_PIN_H
#define SIM_PIN_H

#include <stdint.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "sim_time.h"

enum class SimDrive : uint8_t {
  None,       // input: high impedance
  PushPull,   // drives high or low
  OpenDrain,  // drives low, or releases the net (high means released)
};

enum class SimPull : uint8_t { None, Up, Down };

class SimPin {
 public:
  // Told of each change of the level, with the new level and its time.
  using Listener = std::function<void(bool level, SimTime at)>;

  SimPin(std::string name, SimPull pull = SimPull::None, bool initial = false);

  // A party that can drive the pin; returns its driver number.
  uint32_t add_driver(std::string who);
  // What driver `driver` does from now on.
  void drive(uint32_t driver, SimDrive mode, bool level = false);
  void set_pull(SimPull pull);

  // Returns the listener's number, for unlisten.
  uint32_t listen(Listener listener);
  // Stops telling that listener (a device model leaving the board).
  void unlisten(uint32_t listener);

  // The resolved level.
  bool level() const { return level_; }
  const std::string& name() const { return name_; }

  // Every driver back to input, the level to `initial`, without telling the
  // listeners (a power-up).
  void reset(bool initial = false);

 private:
  struct Driver {
    std::string who;  // for messages
    SimDrive mode;    // what it does
    bool level;       // push-pull level, or open drain released (true) / low (false)
  };

  void resolve();

  std::string name_;                 // the board's name of the net
  SimPull pull_;                     // its pull resistor
  bool level_;                       // resolved level
  bool short_logged_ = false;        // a short was reported
  std::vector<Driver> drivers_;      // every party that can drive it
  std::vector<std::pair<uint32_t, Listener>> listeners_;  // told of every change, by number
  uint32_t next_listener_ = 1;       // number of the next listener
};

/*
 * The wire interfaces of the buses. A device model implements the one of its
 * bus; the bus side (a register model of the controller, or a stand-in of
 * its driver) calls it as the transfer goes.
 */

// A target on an I2C bus, at a 7-bit address.
class SimI2cTarget {
 public:
  virtual ~SimI2cTarget() = default;
  virtual uint8_t address() const = 0;
  // START (or repeated START) with this target's address: ACK (true) or NACK.
  virtual bool start(bool read) = 0;
  // A byte from the controller: ACK or NACK.
  virtual bool write(uint8_t byte) = 0;
  // A byte to the controller; `ack` is false for the last byte it wants.
  virtual uint8_t read(bool ack) = 0;
  virtual void stop() = 0;
};

// A device on an SPI bus behind its chip select.
class SimSpiDevice {
 public:
  virtual ~SimSpiDevice() = default;
  // Chip select changed (true: selected, the line low).
  virtual void select(bool selected) = 0;
  // One byte each way while selected.
  virtual uint8_t exchange(uint8_t mosi) = 0;
};

#endif
