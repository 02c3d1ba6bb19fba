/*
 * Host side of the instruction-cache model (sim/mcu/sim_icache.cpp).
 */
#ifndef SIM_ICACHE_H
#define SIM_ICACHE_H

#include <stdint.h>

#define SIM_ICACHE_LINE_SIZE 16u  // bytes of a cache line

// One instance of the cache (the board has one, in front of the flash).
struct SimIcache;

// Reads a whole line from the memory behind the cache: `line_address` is
// aligned to SIM_ICACHE_LINE_SIZE.
typedef void (*SimIcacheFetch)(void* context, uint32_t line_address, uint8_t* line);

// The board's instance: maps its registers at `base`, resets them and drops
// every line; the board calls it at every power-up.
SimIcache* sim_icache_power_up(uint32_t base);

// The cache is on (CR.EN); false for a null cache.
bool sim_icache_enabled(const SimIcache* icache);

// A read through the cache of `size` bytes at `address` (within one line):
// while the cache is enabled a hit is answered from the line it holds, a miss
// fetches the line and keeps it; while it is off every read is fetched.
uint32_t sim_icache_read(SimIcache* icache, uint32_t address, uint32_t size, SimIcacheFetch fetch,
                         void* context);

// Invalidations requested since power-up, and lines held now (the board's
// instance).
uint32_t sim_icache_invalidations(void);
uint32_t sim_icache_lines_held(void);

#endif
