/*
 * The simulated bus: device addresses routed by range to the model that owns
 * them. Accesses to an address no model owns end the run with one line
 * naming the access.
 */
#ifndef SIM_BUS_H
#define SIM_BUS_H

#include <stdint.h>

#include <vector>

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

// Memory as a DMA master reaches it: the host buffer behind `size` bytes at a
// bus address the image got from mmio_dma_address (sim_bus_dma_address), or
// null when no buffer was lent there (the model reports a transfer error).
uint8_t* sim_bus_dma_pointer(uint32_t address, uint32_t size);

// A model refusing an access ends the run with this line.
[[noreturn]] void sim_bus_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A model answering an access with the bus's error response, as the chip does
// where nothing is behind an address: one line on stderr ("sim: bus fault:
// ..."), and a BusFault taken at the access (a read: PRECISERR with BFAR the
// address; a write, being buffered: IMPRECISERR), or a HardFault when
// BusFault is disabled or cannot preempt. The model does nothing of the
// access; a read gives 0.
void sim_bus_fault(uint32_t address, bool write, const char* format, ...) __attribute__((format(printf, 3, 4)));

// A model calls this from a read of a status or time register: the access
// counts as a poll and virtual time advances by the poll quantum.
void sim_bus_poll(void);

// The same, for a status register whose value cannot change before `when`
// (the model's next event of its own, or SIM_TIME_NEVER when it has none):
// time moves as sim_time_poll_until says (sim_time.h), once the access is
// done.
void sim_bus_poll_until(SimTime when);

/*
 * Register tables for models: one row per 32-bit register (or per array of
 * them), with what the reference manual says of it and the model's handlers.
 * Byte and half-word accesses reach the word's handlers with a mask of the
 * bytes written.
 *
 * A register is one of three kinds:
 *  - handled: `read` and/or `write` compute it from the model's state (status
 *    bits computed when read, actions on write). A missing `read` reads the
 *    stored value, a missing `write` ignores writes (read-only).
 *  - stored: no handlers; the table keeps the value, from `reset` at every
 *    power-up, and a write changes it field by field as `fields` say (no
 *    fields: the whole word is read-write). `changed` (optional) tells the
 *    model after a write that changed it.
 *  - unimplemented: declared so that the image touching it is seen: it reads
 *    its reset value, ignores writes, and the first access of a run logs one
 *    line on stderr naming it.
 * Bits that no field covers are reserved: they read as their reset value and
 * a write that would change them is logged once per register and run.
 * Fields are also checked for handled registers that declare them: there the
 * write handler sees the written value with read-only and reserved bits
 * dropped.
 */
enum SimAccess : uint8_t {
  SimAccessRW,        // read-write
  SimAccessRO,        // read-only: writes ignored
  SimAccessW1C,       // write 1 to clear (status flags); 0 leaves the bit
  SimAccessSet,       // set-only: 1 sets, 0 leaves the bit; the model clears it (locks, start bits)
};

struct SimField {
  uint32_t mask;      // the field's bits
  SimAccess access;
  const char* name;   // the manual's name, for messages
};

struct SimRegister {
  uint32_t offset;                                           // of the first element
  const char* name;
  uint32_t (*read)(void* model);                             // null: the stored value
  void (*write)(void* model, uint32_t value, uint32_t mask); // null: stored (or read-only if `read`)
  bool poll;                                                 // reading it is a poll
  uint32_t reset = 0;                                        // value after a power-up
  const SimField* fields = nullptr;                          // null: one read-write field
  uint32_t field_count = 0;
  uint32_t count = 1;                                        // elements of a register array
  uint32_t stride = 4;                                       // bytes from one element to the next
  // Array elements: the handlers get the element's index.
  uint32_t (*read_element)(void* model, uint32_t index) = nullptr;
  void (*write_element)(void* model, uint32_t index, uint32_t value, uint32_t mask) = nullptr;
  // Stored registers: called after a write changed the value.
  void (*changed)(void* model, uint32_t index, uint32_t old_value, uint32_t new_value) = nullptr;
  bool unimplemented = false;                                // declared, not modelled
};

// Shorthand for a declared register the model does not implement.
#define SIM_REGISTER_UNIMPLEMENTED(offset, name, reset_value) \
  SimRegister{(offset), (name), nullptr, nullptr, false, (reset_value), nullptr, 0, 1, 4, nullptr, nullptr, nullptr, true}

struct SimRegisterBlock {
  const char* name;             // the instance's name in messages ("FLASH", "USART2")
  const SimRegister* registers; // its table
  uint32_t count;               // rows
  void* model;                  // the instance the handlers are called for
  // per instance, set up by sim_register_block_reset
  std::vector<uint32_t> values; // stored value of every element, rows in order
  std::vector<uint32_t> first;  // index into `values` of each row's first element
  std::vector<uint8_t> logged;  // per row: bit 0 unimplemented access, bit 1 reserved write
};

uint32_t sim_register_block_read(void* block, uint32_t offset, uint32_t size);
void sim_register_block_write(void* block, uint32_t offset, uint32_t value, uint32_t size);

// Every stored register to its reset value; nothing logged yet. Mapping a
// block does this.
void sim_register_block_reset(SimRegisterBlock* block);

// The stored value of a register (element `index` of an array), for the
// model's own use: status flags its events set, a value a handler keeps.
uint32_t* sim_register_stored(SimRegisterBlock* block, uint32_t offset, uint32_t index = 0);

// Maps a register block: reads and writes go through its table.
void sim_bus_map_registers(uint32_t base, uint32_t size, SimRegisterBlock* block);

// Merges the written bytes into an old value.
static inline uint32_t sim_register_merge(uint32_t old_value, uint32_t value, uint32_t mask) {
  return (old_value & ~mask) | (value & mask);
}

#endif
