/*
 * The SD/MMC bus between a host and a card: the CMD line with its commands
 * and responses, the DAT lines with data blocks and the busy signal on DAT0.
 *
 * The host model (SDMMC) drives the bus; a card model is a SimSdBusCard. A
 * transfer is offered whole (all its blocks at once) with the bus settings
 * it runs at, and the card answers with what reaches the host and when:
 * timing is the card's, the host only adds the wire time it computes itself.
 */
#ifndef SIM_SD_BUS_H
#define SIM_SD_BUS_H

#include <stdint.h>

#include "sim_time.h"

// How the host runs the bus while a command or transfer goes on.
struct SimSdBusSettings {
  uint64_t clock_hz;  // card clock (CK); 0 while the clock is stopped
  uint32_t width;     // data lines: 1, 4 or 8
  bool ddr;           // data on both clock edges
};

// The response a command gets.
enum SimSdResponseKind : uint8_t {
  SimSdResponseNone,   // nothing on CMD: the host times out (or expected none)
  SimSdResponseShort,  // 48 bits: R1, R1b, R3, R6, R7
  SimSdResponseLong,   // 136 bits: R2
};

struct SimSdResponse {
  SimSdResponseKind kind = SimSdResponseNone;
  uint8_t index = 0;             // command index field (63 for R2 and R3)
  uint32_t value[4] = {};        // short: value[0]; long: bits 127..96 in value[0]
  bool crc_valid = true;         // false: the response's CRC does not match
  SimTime busy_cycles = 0;       // R1b: DAT0 held low this long after the response
  bool data = false;             // a data transfer follows (the card sends or awaits blocks)
};

// Outcome of a data transfer at the card.
enum SimSdDataStatus : uint8_t {
  SimSdDataOk,
  SimSdDataCrcError,  // the data arrived (or was sent) with a bad CRC
  SimSdDataNoData,    // the card sends or accepts nothing: the host's data time-out
};

struct SimSdDataResult {
  SimSdDataStatus status = SimSdDataOk;
  uint32_t bytes = 0;           // moved before the status took effect
  SimTime card_cycles = 0;      // the card's own time (access, programming) on top of the wire time
};

class SimSdBusCard {
 public:
  virtual ~SimSdBusCard() = default;
  // A command on CMD with its 32-bit argument, at the given settings.
  virtual SimSdResponse sd_command(uint8_t index, uint32_t argument, const SimSdBusSettings& bus) = 0;
  // The blocks of the current read command, `length` bytes into `data`.
  virtual SimSdDataResult sd_read_data(uint8_t* data, uint32_t length, const SimSdBusSettings& bus) = 0;
  // The blocks of the current write command, `length` bytes from `data`.
  virtual SimSdDataResult sd_write_data(const uint8_t* data, uint32_t length, const SimSdBusSettings& bus) = 0;
};

#endif
