/*
 * The processor as the host build sees it: every instruction that touches the
 * world outside plain memory (a device register, the interrupt masks, WFI,
 * BKPT, SVC) is a call into the simulated CPU. On the device these are single
 * instructions; here the simulated CPU implements them, and each call is an
 * instruction boundary at which pending interrupts may be taken.
 *
 * Image code never calls these directly: it uses the register cells of
 * mmio.h / core_cm33.h and the intrinsics of cmsis_compiler.h.
 */
#ifndef CMSIS_HOST_H
#define CMSIS_HOST_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Device accesses: 8/16/32-bit loads and stores at a device address. */
uint8_t sim_bus_read8(uint32_t address);
uint16_t sim_bus_read16(uint32_t address);
uint32_t sim_bus_read32(uint32_t address);
void sim_bus_write8(uint32_t address, uint8_t value);
void sim_bus_write16(uint32_t address, uint16_t value);
void sim_bus_write32(uint32_t address, uint32_t value);

/* Memory as a DMA master sees it: an address on the bus for a host buffer. */
uint32_t sim_bus_dma_address(const void* pointer, uint32_t size);

/* Special registers. */
uint32_t sim_cpu_get_primask(void);
void sim_cpu_set_primask(uint32_t value);
uint32_t sim_cpu_get_faultmask(void);
void sim_cpu_set_faultmask(uint32_t value);
uint32_t sim_cpu_get_basepri(void);
void sim_cpu_set_basepri(uint32_t value);
void sim_cpu_set_basepri_max(uint32_t value);
uint32_t sim_cpu_get_ipsr(void);

/* Instructions with an effect on the core. */
void sim_cpu_wfi(void);
void sim_cpu_barrier(void);
void sim_cpu_svc(uint32_t imm);
void sim_cpu_bkpt(uint32_t imm);

#ifdef __cplusplus
}
#endif

#endif
