/*
 * Power of the simulated board: cutting it on purpose, and the write
 * operations through which a cut reaches the media.
 *
 * A device model calls sim_write_begin before a write operation reaches its
 * medium (a flash page erase, a flash burst or quad-word program, an SD block
 * write command, a packet on the wire to the co-processor, the co-processor
 * committing an installed image) and sim_write_end after it has applied what
 * it was allowed to. Every call is counted by kind, so an uninterrupted run says how many operations it made;
 * a run configured to cut the power at operation N ends there:
 *   - plainly: sim_write_begin ends the run before anything of operation N
 *     reaches the medium;
 *   - torn: sim_write_begin lets part of the operation through (the model
 *     applies that many units) and sim_write_end then ends the run.
 * The run ends with SimRunStatusPowerCut, as it does at a set virtual time.
 */
#ifndef SIM_POWER_H
#define SIM_POWER_H

#include <stdint.h>

#include <string>
#include <vector>

#include "sim_time.h"

// A kind of write operation, counted on its own. Kinds are registered by name
// (sim_write_kind); the first ones are known from the start and keep their
// numbers, so `SimWriteDevice` values are kinds too.
typedef uint32_t SimWriteKind;

enum SimWriteDevice : SimWriteKind {
  SimWriteDeviceFlashErase,    // internal flash: one page erase
  SimWriteDeviceFlashProgram,  // internal flash: one burst or quad-word program
  SimWriteDeviceSdCard,        // SD card: one write command (one or more blocks)
  SimWriteDeviceCoproc,        // co-processor UART: one packet on the wire
  SimWriteDeviceCount,         // kinds known from the start
};

// The kind of that name, registered at its first use. A model registers its
// kinds when it is made, so that a run's counts list them even at zero.
SimWriteKind sim_write_kind(const char* name);
// Kinds registered so far (numbered from 0).
uint32_t sim_write_kind_count(void);
const char* sim_write_kind_name(SimWriteKind kind);

// Where the power is cut; zero values mean never.
struct SimPowerCut {
  SimTime at_time = 0;         // virtual time of the cut (cycles); 0: none
  uint64_t at_write = 0;       // 1-based number of the write operation cut; 0: none
  bool torn = false;           // with at_write: that operation completes only in part
};

// Sets the cut for the next runs (and clears the counts at each run's start).
void sim_power_set_cut(const SimPowerCut& cut);

// Before a write operation of `units` (blocks, bytes, words: the model's choice)
// reaches the medium. Returns how many units the model applies: all of them,
// or, for a torn cut, a part (half, rounded down). For a plain cut it does not
// return (the run ends).
uint32_t sim_write_begin(SimWriteKind kind, uint32_t units);
// After the model applied what sim_write_begin allowed: ends the run if the
// power failed during this operation.
void sim_write_end(void);

// Write operations of the current (or last) run, by kind and in total.
uint64_t sim_write_count(SimWriteKind kind);
uint64_t sim_write_count_total(void);
const char* sim_write_device_name(SimWriteKind kind);  // sim_write_kind_name

// Run set-up (called by sim_run): counts cleared, a timed cut scheduled.
void sim_power_reset(void);

#endif
