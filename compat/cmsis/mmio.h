/*
 * Device register access.
 *
 * Two forms, the same text for drivers on both sides:
 *  - accessors: mmio_read32(address), mmio_write32(address, value), and the
 *    8- and 16-bit forms;
 *  - register cells: MmioReg<uint32_t> (read-write), MmioRegRO<T>, MmioRegWO<T>,
 *    laid out in a peripheral struct at the reference manual's offsets, so
 *    that `USART1->CR1 |= USART_CR1_UE;` reads and writes the register.
 *
 * Compiled for the device (an Arm target) a cell is `volatile T` and an
 * accessor a volatile load or store. On the host a cell is an object whose only state is its own address: its
 * operators compute that address from `this` and call the simulated bus. The
 * cell never touches host memory at that address, which is why a peripheral
 * pointer such as `((SysTick_Type*)0xE000E010)` is fine here.
 */
#ifndef MMIO_H
#define MMIO_H

#include <stdint.h>

#if defined(__arm__)

static inline uint8_t mmio_read8(uint32_t address) { return *(volatile uint8_t*)(uintptr_t)address; }
static inline uint16_t mmio_read16(uint32_t address) { return *(volatile uint16_t*)(uintptr_t)address; }
static inline uint32_t mmio_read32(uint32_t address) { return *(volatile uint32_t*)(uintptr_t)address; }
static inline void mmio_write8(uint32_t address, uint8_t value) { *(volatile uint8_t*)(uintptr_t)address = value; }
static inline void mmio_write16(uint32_t address, uint16_t value) { *(volatile uint16_t*)(uintptr_t)address = value; }
static inline void mmio_write32(uint32_t address, uint32_t value) { *(volatile uint32_t*)(uintptr_t)address = value; }
/* The bus address a DMA master uses for `size` bytes of memory at `pointer`. */
static inline uint32_t mmio_dma_address(const void* pointer, uint32_t size) {
  (void)size;
  return (uint32_t)(uintptr_t)pointer;
}

#ifdef __cplusplus
template <typename T>
inline T mmio_read(uint32_t address) {
  return *(volatile T*)(uintptr_t)address;
}
template <typename T>
inline void mmio_write(uint32_t address, T value) {
  *(volatile T*)(uintptr_t)address = value;
}
template <typename T>
using MmioReg = volatile T;
template <typename T>
using MmioRegRO = const volatile T;
template <typename T>
using MmioRegWO = volatile T;
#endif

/* CMSIS-style qualifiers */
typedef volatile uint32_t __IOM32;
typedef const volatile uint32_t __IM32;
typedef volatile uint32_t __OM32;
typedef volatile uint16_t __IOM16;
typedef const volatile uint16_t __IM16;
typedef volatile uint8_t __IOM8;
typedef const volatile uint8_t __IM8;

#else /* host: the simulated bus */

#include "cmsis_host.h"

static inline uint8_t mmio_read8(uint32_t address) { return sim_bus_read8(address); }
static inline uint16_t mmio_read16(uint32_t address) { return sim_bus_read16(address); }
static inline uint32_t mmio_read32(uint32_t address) { return sim_bus_read32(address); }
static inline void mmio_write8(uint32_t address, uint8_t value) { sim_bus_write8(address, value); }
static inline void mmio_write16(uint32_t address, uint16_t value) { sim_bus_write16(address, value); }
static inline void mmio_write32(uint32_t address, uint32_t value) { sim_bus_write32(address, value); }
/* The bus address a DMA master uses for `size` bytes of memory at `pointer`.
 * Host memory lies above 4 GiB, so the simulated bus lends the buffer an
 * address in the SRAM region for as long as the transfer needs it. */
static inline uint32_t mmio_dma_address(const void* pointer, uint32_t size) {
  return sim_bus_dma_address(pointer, size);
}

#ifdef __cplusplus

template <typename T>
inline T mmio_read(uint32_t address) {
  static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4, "8, 16 or 32-bit registers only");
  if constexpr (sizeof(T) == 1) {
    return (T)sim_bus_read8(address);
  } else if constexpr (sizeof(T) == 2) {
    return (T)sim_bus_read16(address);
  } else {
    return (T)sim_bus_read32(address);
  }
}

template <typename T>
inline void mmio_write(uint32_t address, T value) {
  static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4, "8, 16 or 32-bit registers only");
  if constexpr (sizeof(T) == 1) {
    sim_bus_write8(address, (uint8_t)value);
  } else if constexpr (sizeof(T) == 2) {
    sim_bus_write16(address, (uint16_t)value);
  } else {
    sim_bus_write32(address, (uint32_t)value);
  }
}

/* The address of a cell is its own address: the peripheral struct pointer is
 * the device base address, never dereferenced on the host. */
template <typename T>
struct MmioCell {
  T cell_;  // placeholder giving the cell the register's size; never accessed
  uint32_t address() const { return (uint32_t)reinterpret_cast<uintptr_t>(this); }
};

/* Read-write register. */
template <typename T>
struct MmioReg : MmioCell<T> {
  operator T() const { return mmio_read<T>(this->address()); }
  MmioReg& operator=(T value) {
    mmio_write<T>(this->address(), value);
    return *this;
  }
  MmioReg& operator=(const MmioReg& other) { return *this = (T)other; }
  MmioReg& operator|=(T value) { return *this = (T)(mmio_read<T>(this->address()) | value); }
  MmioReg& operator&=(T value) { return *this = (T)(mmio_read<T>(this->address()) & value); }
  MmioReg& operator^=(T value) { return *this = (T)(mmio_read<T>(this->address()) ^ value); }
  MmioReg& operator+=(T value) { return *this = (T)(mmio_read<T>(this->address()) + value); }
  MmioReg& operator-=(T value) { return *this = (T)(mmio_read<T>(this->address()) - value); }
};

/* Read-only register: no assignment. */
template <typename T>
struct MmioRegRO : MmioCell<T> {
  operator T() const { return mmio_read<T>(this->address()); }
  MmioRegRO& operator=(const MmioRegRO&) = delete;
};

/* Write-only register: reading it is a compile error. */
template <typename T>
struct MmioRegWO : MmioCell<T> {
  MmioRegWO& operator=(T value) {
    mmio_write<T>(this->address(), value);
    return *this;
  }
  MmioRegWO& operator=(const MmioRegWO&) = delete;
};

static_assert(sizeof(MmioReg<uint32_t>) == 4 && sizeof(MmioReg<uint16_t>) == 2 &&
                  sizeof(MmioReg<uint8_t>) == 1,
              "a cell is exactly its register's size");

/* CMSIS-style qualifiers, spelled as cells: __IOM32 CR1; */
typedef MmioReg<uint32_t> __IOM32;
typedef MmioRegRO<uint32_t> __IM32;
typedef MmioRegWO<uint32_t> __OM32;
typedef MmioReg<uint16_t> __IOM16;
typedef MmioRegRO<uint16_t> __IM16;
typedef MmioReg<uint8_t> __IOM8;
typedef MmioRegRO<uint8_t> __IM8;

#endif /* __cplusplus */

#endif /* host */

#endif
