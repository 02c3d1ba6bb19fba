/*
 * The simulated bus: device addresses routed by range to the model that owns
 * them. Accesses to an address no model owns end the run with one line
 * naming the access.
 */
#ifndef SIM_BUS_H
#define SIM_BUS_H

#include <stdint.h>

#include "sim_time.h"

struct SimBusDevice {
  const char* name;
  // `offset` from the region's base; `size` 1, 2 or 4 bytes, naturally aligned.
  uint32_t (*read)(void* model, uint32_t offset, uint32_t size);
  void (*write)(void* model, uint32_t offset, uint32_t value, uint32_t size);
  void* model;
};

// Maps [base, base + size) to a device for the rest of the run. Overlapping
// an existing region is a fault that ends the run.
void sim_bus_map(uint32_t base, uint32_t size, const SimBusDevice* device);

// A model refusing an access ends the run with this line.
[[noreturn]] void sim_bus_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A model calls this from a read of a status or time register: the access
// counts as a poll and virtual time advances by the poll quantum.
void sim_bus_poll(void);

// The same, for a status register whose value cannot change before `when`
// (the model's next event of its own, or SIM_TIME_NEVER when it has none):
// time moves straight on to `when`, or to the next scheduled event if one
// comes first (so interrupts and other models still act in order), and at
// least by the poll quantum. A busy-wait on such a register then costs a
// few polls, not one per quantum of the operation's virtual time.
#define SIM_TIME_NEVER UINT64_MAX
void sim_bus_poll_until(SimTime when);

/*
 * Register tables for models: one row per 32-bit register, with its name and
 * handlers. Byte and half-word accesses reach the word's handlers with a mask
 * of the bytes written.
 */
struct SimRegister {
  uint32_t offset;
  const char* name;
  uint32_t (*read)(void* model);                             // null: reads as zero
  void (*write)(void* model, uint32_t value, uint32_t mask); // null: read-only (writes ignored)
  bool poll;                                                 // reading it is a poll
};

struct SimRegisterBlock {
  const char* name;
  const SimRegister* registers;
  uint32_t count;
  void* model;
};

uint32_t sim_register_block_read(void* block, uint32_t offset, uint32_t size);
void sim_register_block_write(void* block, uint32_t offset, uint32_t value, uint32_t size);

// Maps a register block: reads and writes go through its table.
void sim_bus_map_registers(uint32_t base, uint32_t size, SimRegisterBlock* block);

// Merges the written bytes into an old value.
static inline uint32_t sim_register_merge(uint32_t old_value, uint32_t value, uint32_t mask) {
  return (old_value & ~mask) | (value & mask);
}

#endif
