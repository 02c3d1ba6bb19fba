/*
 * The system bus: every device access of the image arrives here, is routed by
 * address range to the model that owns it, and is an instruction boundary at
 * which pending interrupts are taken. An address no model owns, or an
 * unaligned access, ends the run with one line naming it.
 */
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <vector>

#include "cmsis_host.h"
#include "sim_bus.h"
#include "sim_internal.h"

namespace {

struct SimBusRegion {
  uint32_t base;               // first address
  uint32_t size;               // bytes
  const SimBusDevice* device;  // owner
};

struct SimBusModel {
  std::vector<SimBusRegion> regions;  // sorted by base, not overlapping
  bool poll;                          // the access in progress is a poll
  SimTime poll_until;                 // ... whose value cannot change before this time
};

SimBusModel bus;

// DMA windows: host buffers lent an address in the SRAM region, from
// dma_window_base upwards (past the 2.5 MiB of real SRAM, so that no window
// is mistaken for the image's own memory), handed out in turn and reused
// once the region wraps. The latest windows stay valid.
struct SimDmaWindow {
  uint32_t address;  // bus address lent
  uint32_t size;     // bytes
  uint8_t* pointer;  // host memory behind it
};
const uint32_t dma_window_base = 0x20400000u;
const uint32_t dma_window_end = 0x3FFF0000u;
const size_t dma_window_count = 16;
struct SimDmaWindows {
  SimDmaWindow windows[dma_window_count];  // ring of the latest windows
  size_t next;                             // slot of the next window
  uint32_t next_address;                   // where the next window starts
};
SimDmaWindows dma;

const SimBusRegion* bus_find(uint32_t address) {
  auto it = std::upper_bound(bus.regions.begin(), bus.regions.end(), address,
                             [](uint32_t a, const SimBusRegion& r) { return a < r.base; });
  if (it == bus.regions.begin()) {
    return nullptr;
  }
  --it;
  return address - it->base < it->size ? &*it : nullptr;
}

void bus_check_running(const char* what, uint32_t address) {
  if (!sim_run_active()) {
    fprintf(stderr, "sim: %s at 0x%08x outside a run\n", what, address);
    abort();
  }
}

// The MPU stops an access before it reaches the bus: a MemManage fault
// (HardFault when it cannot be taken), taken at once; if its handler returns,
// the access is skipped (a read gives 0).
bool bus_mpu_refuses(uint32_t address, uint32_t size, bool write) {
  if (sim_mpu_allows(sim_cpu.mpu, address, size, write)) {
    return false;
  }
  sim_scb_set_memfault(address);
  sim_nvic_raise_fault(SimExceptionMemManage);
  sim_cpu_boundary();
  return true;
}

const SimBusRegion* bus_route(const char* kind, uint32_t address, uint32_t size) {
  bus_check_running(kind, address);
  if (address % size != 0) {
    sim_bus_error("bus error: unaligned %u-bit %s at 0x%08x", size * 8, kind, address);
  }
  const SimBusRegion* region = bus_find(address);
  if (region == nullptr) {
    sim_bus_error("bus error: %u-bit %s at 0x%08x: no device", size * 8, kind, address);
  }
  return region;
}

// Where a poll moves time (sim_time.h has the rule).
SimTime bus_poll_target() {
  SimTime until = bus.poll_until;
  bus.poll_until = 0;
  return sim_time_poll_target(until);
}

uint32_t bus_read(uint32_t address, uint32_t size) {
  bus_check_running("read", address);
  if (sim_cpu.mpu != nullptr && bus_mpu_refuses(address, size, false)) {
    return 0;
  }
  const SimBusRegion* region = bus_route("read", address, size);
  bus.poll = false;
  bus.poll_until = 0;
  uint32_t value = region->device->read(region->device->model, address - region->base, size);
  if (bus.poll) {
    bus.poll = false;
    sim_time_advance_to(bus_poll_target());
  }
  sim_cpu_boundary();
  return value;
}

void bus_write(uint32_t address, uint32_t value, uint32_t size) {
  bus_check_running("write", address);
  if (sim_cpu.mpu != nullptr && bus_mpu_refuses(address, size, true)) {
    return;
  }
  const SimBusRegion* region = bus_route("write", address, size);
  region->device->write(region->device->model, address - region->base, value, size);
  sim_cpu_boundary();
}

// The row and element an offset falls on.
struct RegisterHit {
  const SimRegister* reg;
  uint32_t row;
  uint32_t index;
};

RegisterHit register_find(SimRegisterBlock* block, uint32_t offset) {
  uint32_t word = offset & ~3u;
  for (uint32_t i = 0; i < block->count; i++) {
    const SimRegister& r = block->registers[i];
    if (word < r.offset) {
      continue;
    }
    uint32_t delta = word - r.offset;
    if (delta % r.stride == 0 && delta / r.stride < r.count) {
      return RegisterHit{&r, i, delta / r.stride};
    }
  }
  sim_bus_error("bus error: %s has no register at offset 0x%03x", block->name, offset);
}

// Bits some field declares, and those of each access mode.
struct FieldMasks {
  uint32_t declared;
  uint32_t rw;
  uint32_t w1c;
  uint32_t set;
};

FieldMasks register_fields(const SimRegister& r) {
  if (r.fields == nullptr) {
    return FieldMasks{0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0};
  }
  FieldMasks m = {0, 0, 0, 0};
  for (uint32_t f = 0; f < r.field_count; f++) {
    m.declared |= r.fields[f].mask;
    switch (r.fields[f].access) {
      case SimAccessRW:
        m.rw |= r.fields[f].mask;
        break;
      case SimAccessW1C:
        m.w1c |= r.fields[f].mask;
        break;
      case SimAccessSet:
        m.set |= r.fields[f].mask;
        break;
      case SimAccessRO:
        break;
    }
  }
  return m;
}

const uint8_t kLoggedUnimplemented = 1u << 0;
const uint8_t kLoggedReserved = 1u << 1;

void register_name(SimRegisterBlock* block, const RegisterHit& hit, char* out, size_t size) {
  if (hit.reg->count > 1) {
    snprintf(out, size, "%s %s[%u]", block->name, hit.reg->name, hit.index);
  } else {
    snprintf(out, size, "%s %s", block->name, hit.reg->name);
  }
}

// The first access of a run to a register the model does not implement.
void register_log_unimplemented(SimRegisterBlock* block, const RegisterHit& hit, const char* kind) {
  if (block->logged[hit.row] & kLoggedUnimplemented) {
    return;
  }
  block->logged[hit.row] |= kLoggedUnimplemented;
  char name[96];
  register_name(block, hit, name, sizeof name);
  fprintf(stderr, "sim: %s is not modelled (%s; reads 0x%08x, writes ignored)\n", name, kind, hit.reg->reset);
}

// Drops what a write may not change; logs the first write to reserved bits.
uint32_t register_check_write(SimRegisterBlock* block, const RegisterHit& hit, const FieldMasks& m,
                              uint32_t value, uint32_t mask) {
  uint32_t reserved = ~m.declared & mask;
  if ((value & reserved) != (hit.reg->reset & reserved) && !(block->logged[hit.row] & kLoggedReserved)) {
    block->logged[hit.row] |= kLoggedReserved;
    char name[96];
    register_name(block, hit, name, sizeof name);
    fprintf(stderr, "sim: %s: write of 0x%08x changes reserved bits 0x%08x (ignored)\n", name, value & mask,
            (value ^ hit.reg->reset) & reserved);
  }
  return value & m.declared;
}

// The devices made for register blocks live as long as the run.
std::vector<std::unique_ptr<SimBusDevice>> block_devices;

}  // namespace

void sim_bus_reset(void) {
  bus.regions.clear();
  bus.poll = false;
  bus.poll_until = 0;
  block_devices.clear();
  dma = SimDmaWindows{};
}

uint32_t sim_bus_dma_address(const void* pointer, uint32_t size) {
  uintptr_t host = (uintptr_t)pointer;
  if (size == 0) {
    size = 1;
  }
  // keep the alignment the buffer has, up to 32 bytes
  uint32_t offset = (uint32_t)(host & 31u);
  uint32_t span = (offset + size + 31u) & ~31u;
  if (dma.next_address < dma_window_base || span > dma_window_end - dma.next_address) {
    dma.next_address = dma_window_base;
  }
  if (span > dma_window_end - dma_window_base) {
    sim_bus_error("DMA buffer of %u bytes is larger than the SRAM region", size);
  }
  SimDmaWindow& window = dma.windows[dma.next];
  window.address = dma.next_address + offset;
  window.size = size;
  window.pointer = (uint8_t*)pointer;
  dma.next = (dma.next + 1) % dma_window_count;
  dma.next_address += span;
  return window.address;
}

uint8_t* sim_bus_dma_pointer(uint32_t address, uint32_t size) {
  for (size_t i = 0; i < dma_window_count; i++) {
    // latest first: a reused address means the newer buffer
    const SimDmaWindow& window = dma.windows[(dma.next + dma_window_count - 1 - i) % dma_window_count];
    if (window.pointer != nullptr && address >= window.address &&
        (uint64_t)address + size <= (uint64_t)window.address + window.size) {
      return window.pointer + (address - window.address);
    }
  }
  return nullptr;
}

void sim_bus_map(uint32_t base, uint32_t size, const SimBusDevice* device) {
  for (const SimBusRegion& r : bus.regions) {
    if (base < r.base + r.size && r.base < base + size) {
      sim_bus_error("bus: %s at 0x%08x overlaps %s", device->name, base, r.device->name);
    }
  }
  bus.regions.push_back(SimBusRegion{base, size, device});
  std::sort(bus.regions.begin(), bus.regions.end(),
            [](const SimBusRegion& a, const SimBusRegion& b) { return a.base < b.base; });
}

void sim_bus_map_registers(uint32_t base, uint32_t size, SimRegisterBlock* block) {
  sim_register_block_reset(block);
  block_devices.push_back(std::make_unique<SimBusDevice>(
      SimBusDevice{block->name, sim_register_block_read, sim_register_block_write, block}));
  sim_bus_map(base, size, block_devices.back().get());
}

void sim_bus_poll(void) { bus.poll = true; }

void sim_bus_poll_until(SimTime when) {
  bus.poll = true;
  bus.poll_until = when;
}

void sim_bus_fault(uint32_t address, bool write, const char* format, ...) {
  char line[200];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  fprintf(stderr, "sim: bus fault: %s\n", line);
  sim_scb_set_busfault(address, !write);
  sim_nvic_raise_fault(SimExceptionBusFault);
}

void sim_bus_error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  sim_run_end_vf(SimRunStatusBusError, format, args);
}

void sim_register_block_reset(SimRegisterBlock* block) {
  block->values.clear();
  block->first.assign(block->count, 0);
  block->logged.assign(block->count, 0);
  for (uint32_t i = 0; i < block->count; i++) {
    const SimRegister& r = block->registers[i];
    block->first[i] = (uint32_t)block->values.size();
    block->values.insert(block->values.end(), r.count, r.reset);
  }
}

uint32_t* sim_register_stored(SimRegisterBlock* block, uint32_t offset, uint32_t index) {
  for (uint32_t i = 0; i < block->count; i++) {
    const SimRegister& r = block->registers[i];
    if (r.offset == offset && index < r.count && i < block->first.size()) {
      return &block->values[block->first[i] + index];
    }
  }
  fprintf(stderr, "sim: %s has no stored register at offset 0x%03x\n", block->name, offset);
  abort();
}

uint32_t sim_register_block_read(void* b, uint32_t offset, uint32_t size) {
  SimRegisterBlock* block = (SimRegisterBlock*)b;
  RegisterHit hit = register_find(block, offset);
  const SimRegister* reg = hit.reg;
  uint32_t word;
  if (reg->unimplemented) {
    register_log_unimplemented(block, hit, "read");
    word = reg->reset;
  } else {
    if (reg->poll) {
      sim_bus_poll();
    }
    if (reg->read_element != nullptr) {
      word = reg->read_element(block->model, hit.index);
    } else if (reg->read != nullptr) {
      word = reg->read(block->model);
    } else {
      word = block->values[block->first[hit.row] + hit.index];
    }
  }
  uint32_t shift = (offset & 3u) * 8;
  uint32_t mask = size == 4 ? 0xFFFFFFFFu : ((1u << (size * 8)) - 1u);
  return (word >> shift) & mask;
}

void sim_register_block_write(void* b, uint32_t offset, uint32_t value, uint32_t size) {
  SimRegisterBlock* block = (SimRegisterBlock*)b;
  RegisterHit hit = register_find(block, offset);
  const SimRegister* reg = hit.reg;
  uint32_t shift = (offset & 3u) * 8;
  uint32_t mask = size == 4 ? 0xFFFFFFFFu : (((1u << (size * 8)) - 1u) << shift);
  value = (value << shift) & mask;
  if (reg->unimplemented) {
    register_log_unimplemented(block, hit, "write");
    return;
  }
  bool handled = reg->write != nullptr || reg->write_element != nullptr;
  if (handled) {
    if (reg->fields != nullptr) {
      FieldMasks m = register_fields(*reg);
      value = register_check_write(block, hit, m, value, mask) & (m.rw | m.w1c | m.set);
      mask &= m.rw | m.w1c | m.set;
    }
    if (reg->write_element != nullptr) {
      reg->write_element(block->model, hit.index, value, mask);
    } else {
      reg->write(block->model, value, mask);
    }
    return;
  }
  if (reg->read != nullptr || reg->read_element != nullptr) {
    return;  // computed and read-only
  }
  FieldMasks m = register_fields(*reg);
  value = register_check_write(block, hit, m, value, mask);
  uint32_t& stored = block->values[block->first[hit.row] + hit.index];
  uint32_t old_value = stored;
  uint32_t next = old_value;
  next = (next & ~(m.rw & mask)) | (value & m.rw & mask);
  next &= ~(value & m.w1c & mask);
  next |= value & m.set & mask;
  stored = next;
  if (next != old_value && reg->changed != nullptr) {
    reg->changed(block->model, hit.index, old_value, next);
  }
}

extern "C" {

uint8_t sim_bus_read8(uint32_t address) { return (uint8_t)bus_read(address, 1); }
uint16_t sim_bus_read16(uint32_t address) { return (uint16_t)bus_read(address, 2); }
uint32_t sim_bus_read32(uint32_t address) { return bus_read(address, 4); }
void sim_bus_write8(uint32_t address, uint8_t value) { bus_write(address, value, 1); }
void sim_bus_write16(uint32_t address, uint16_t value) { bus_write(address, value, 2); }
void sim_bus_write32(uint32_t address, uint32_t value) { bus_write(address, value, 4); }

}
