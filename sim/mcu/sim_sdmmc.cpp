/*
 * Model of the STM32U5 SD/MMC host interface SDMMC1 (registers at
 * 0x420C8000, interrupt line 78).
 *
 * Command path: a write of CMD with CPSMEN sends the command to the card in
 * the slot; the command's wire time (48 bits, the card's response delay and
 * its 48- or 136-bit response at the card clock) passes before CMDSENT,
 * CMDREND, CCRCFAIL or CTIMEOUT (64 clocks without a response). An R1b
 * response holds BUSYD0 while the card keeps DAT0 low, then BUSYD0END.
 *
 * Data path: a command with CMDTRANS starts the transfer DLEN and DCTRL
 * describe, once its response arrived. With the internal DMA (IDMAEN) the
 * blocks move in one piece between the card and the memory at IDMABASER;
 * without it a read fills the FIFO, which FIFO reads empty. The end comes
 * after the card's own time (access, programming) and the wire time of the
 * blocks at the bus width and clock: DATAEND and DBCKEND, or DCRCFAIL,
 * DTIMEOUT (DTIMER clocks without data), TXUNDERR (a write without DMA) or
 * IDMATE (a DMA address no memory answers). A command with CMDSTOP aborts a
 * transfer in progress (DABORT).
 *
 * STA computes the live bits (CPSMACT, DPSMACT, BUSYD0, FIFO levels) when
 * read; ICR clears the latched ones; the interrupt line is high while a
 * latched flag is unmasked in MASK. The clock runs only while POWER is on.
 */
#include "sim_sdmmc.h"

#include <string.h>

#include <vector>

#include <sim_bus.h>
#include <sim_nvic.h>
#include <sim_time.h>
#include <stm32u5xx_sdmmc.h>

namespace {

struct SimSdmmcModel {
  SimRegisterBlock block;        // the register table's binding to this instance
  int irq = -1;                  // SDMMC1 interrupt line
  SimSdBusCard* card = nullptr;  // the card in the slot; null: empty
  uint32_t flags = 0;            // latched STA flags
  uint32_t resp[4] = {};         // RESP1..RESP4
  uint32_t respcmd = 0;          // RESPCMD
  SimSdmmcCounters counters = {};

  // command in flight
  SimEventId command_event = 0;
  SimTime command_end = 0;
  uint32_t command_flags = 0;    // flags its end sets
  SimSdResponse response;        // what reaches RESP at its end
  // busy on DAT0 after an R1b response
  SimEventId busy_event = 0;
  SimTime busy_end = 0;
  // transfer in flight
  SimEventId data_event = 0;
  SimTime data_end = 0;
  uint32_t data_flags = 0;       // flags its end sets
  uint32_t data_length = 0;      // DCOUNT at the start
  std::vector<uint8_t> staged;   // FIFO-mode read data, delivered at the end
  std::vector<uint8_t> fifo;     // what FIFO reads return
  size_t fifo_read = 0;          // next byte of `fifo`
};

SimSdmmcModel sdmmc;

uint32_t stored(uint32_t offset) { return *sim_register_stored(&sdmmc.block, offset); }

bool powered() { return (stored(SDMMC_POWER_OFFSET) & SDMMC_POWER_PWRCTRL) == SDMMC_POWER_PWRCTRL_ON; }

SimSdBusSettings bus_settings() {
  uint32_t clkcr = stored(SDMMC_CLKCR_OFFSET);
  SimSdBusSettings bus;
  uint32_t div = clkcr & SDMMC_CLKCR_CLKDIV;
  bus.clock_hz = !powered() ? 0 : div == 0 ? SIM_SDMMC_KERNEL_HZ : SIM_SDMMC_KERNEL_HZ / (2ULL * div);
  uint32_t widbus = (clkcr & SDMMC_CLKCR_WIDBUS) >> 14;
  bus.width = widbus == 0 ? 1 : widbus == 1 ? 4 : 8;
  bus.ddr = (clkcr & SDMMC_CLKCR_DDR) != 0;
  return bus;
}

SimTime clocks(uint64_t periods, uint64_t clock_hz) {
  return (SimTime)((periods * SIM_CPU_HZ + clock_hz - 1) / clock_hz);
}

// Wire time of `bytes` in blocks of `block_size`: start bit, data per line,
// CRC16 and end bit per block, two clocks between blocks, and for writes
// the card's CRC status token.
SimTime data_wire_time(uint32_t bytes, uint32_t block_size, const SimSdBusSettings& bus, bool write) {
  if (bytes == 0 || bus.clock_hz == 0) {
    return 0;
  }
  uint64_t blocks = (bytes + block_size - 1) / block_size;
  uint64_t data_clocks = (uint64_t)block_size * 8 / bus.width / (bus.ddr ? 2 : 1);
  uint64_t per_block = data_clocks + 16 + 2 + 2 + (write ? 8 : 0);
  return clocks(blocks * per_block, bus.clock_hz);
}

void update_interrupt() {
  if (sdmmc.irq >= 0) {
    sim_nvic_set_line((uint32_t)sdmmc.irq, (sdmmc.flags & stored(SDMMC_MASK_OFFSET)) != 0);
  }
}

void raise(uint32_t flags) {
  sdmmc.flags |= flags;
  update_interrupt();
}

void cancel_data() {
  if (sdmmc.data_event != 0) {
    sim_event_cancel(sdmmc.data_event);
  }
  sdmmc.data_event = 0;
  sdmmc.data_flags = 0;
  sdmmc.staged.clear();
}

// ---------------------------------------------------------------- events

void data_finish(void*) {
  sdmmc.data_event = 0;
  if (!sdmmc.staged.empty()) {
    sdmmc.fifo = sdmmc.staged;
    sdmmc.fifo_read = 0;
    sdmmc.staged.clear();
  }
  uint32_t flags = sdmmc.data_flags;
  sdmmc.data_flags = 0;
  if (flags & (SDMMC_STA_DCRCFAIL | SDMMC_STA_DTIMEOUT | SDMMC_STA_TXUNDERR | SDMMC_STA_IDMATE)) {
    sdmmc.counters.data_errors++;
  }
  raise(flags);
}

void busy_finish(void*) {
  sdmmc.busy_event = 0;
  raise(SDMMC_STA_BUSYD0END);
}

// Starts the transfer of a command with CMDTRANS, from `start` on.
void data_start(SimTime start, bool card_sends) {
  cancel_data();
  SimSdBusSettings bus = bus_settings();
  uint32_t dctrl = stored(SDMMC_DCTRL_OFFSET);
  uint32_t length = stored(SDMMC_DLEN_OFFSET) & 0x01FFFFFFu;
  uint32_t block_size = 1u << ((dctrl & SDMMC_DCTRL_DBLOCKSIZE) >> SDMMC_DCTRL_DBLOCKSIZE_Pos);
  bool read = (dctrl & SDMMC_DCTRL_DTDIR) != 0;
  bool dma = (stored(SDMMC_IDMACTRL_OFFSET) & SDMMC_IDMA_IDMAEN) != 0;
  SimTime timeout = clocks(stored(SDMMC_DTIMER_OFFSET), bus.clock_hz ? bus.clock_hz : 1);
  sdmmc.data_length = length;
  sdmmc.fifo.clear();
  sdmmc.fifo_read = 0;

  SimTime end = start;
  uint32_t flags = 0;
  if (!card_sends || sdmmc.card == nullptr) {
    // the card sends nothing (or takes nothing): the data time-out
    end += timeout;
    flags = SDMMC_STA_DTIMEOUT;
  } else if (!read && !dma) {
    // the FIFO runs dry at once: nothing feeds it
    flags = SDMMC_STA_TXUNDERR;
  } else {
    uint8_t* memory = nullptr;
    if (dma) {
      memory = sim_bus_dma_pointer(stored(SDMMC_IDMABASER_OFFSET), length);
    } else {
      sdmmc.staged.assign(length, 0);
      memory = sdmmc.staged.data();
    }
    if (memory == nullptr) {
      flags = SDMMC_STA_IDMATE;
    } else {
      SimSdDataResult result = read ? sdmmc.card->sd_read_data(memory, length, bus)
                                    : sdmmc.card->sd_write_data(memory, length, bus);
      sdmmc.counters.data_bytes += result.bytes;
      end += result.card_cycles + data_wire_time(result.bytes, block_size, bus, !read);
      switch (result.status) {
        case SimSdDataOk:
          flags = SDMMC_STA_DATAEND | SDMMC_STA_DBCKEND;
          break;
        case SimSdDataCrcError:
          flags = SDMMC_STA_DCRCFAIL;
          break;
        case SimSdDataNoData:
          end += timeout;
          flags = SDMMC_STA_DTIMEOUT;
          break;
      }
      if (result.status != SimSdDataOk) {
        sdmmc.staged.clear();
      }
    }
  }
  sdmmc.data_end = end;
  sdmmc.data_flags = flags;
  sdmmc.data_event = sim_event_schedule(end, data_finish, nullptr);
}

void command_finish(void*) {
  sdmmc.command_event = 0;
  const SimSdResponse& response = sdmmc.response;
  if (response.kind != SimSdResponseNone) {
    sdmmc.respcmd = response.index;
    if (response.kind == SimSdResponseShort) {
      sdmmc.resp[0] = response.value[0];
      sdmmc.resp[1] = sdmmc.resp[2] = sdmmc.resp[3] = 0;
    } else {
      memcpy(sdmmc.resp, response.value, sizeof sdmmc.resp);
    }
  }
  if (response.busy_cycles != 0 && (sdmmc.command_flags & (SDMMC_STA_CMDREND | SDMMC_STA_CCRCFAIL))) {
    sdmmc.busy_end = sim_time_now() + response.busy_cycles;
    sdmmc.busy_event = sim_event_schedule(sdmmc.busy_end, busy_finish, nullptr);
  }
  raise(sdmmc.command_flags);
}

// CMD written with CPSMEN: the command goes out.
void command_start(uint32_t cmd) {
  SimSdBusSettings bus = bus_settings();
  if (bus.clock_hz == 0) {
    return;  // no clock: the command path stands still
  }
  if (sdmmc.command_event != 0) {
    sim_event_cancel(sdmmc.command_event);
  }
  if (sdmmc.busy_event != 0) {
    sim_event_cancel(sdmmc.busy_event);
    sdmmc.busy_event = 0;
  }
  sdmmc.counters.commands++;
  uint8_t index = (uint8_t)(cmd & SDMMC_CMD_CMDINDEX);
  uint32_t waitresp = (cmd & SDMMC_CMD_WAITRESP) >> 8;
  bool stop = (cmd & SDMMC_CMD_CMDSTOP) != 0;
  uint32_t abort_flag = 0;
  if (stop && sdmmc.data_event != 0) {
    cancel_data();
    abort_flag = SDMMC_STA_DABORT;
  }

  SimSdResponse response;
  if (sdmmc.card != nullptr) {
    response = sdmmc.card->sd_command(index, stored(SDMMC_ARG_OFFSET), bus);
  }
  uint64_t periods = 48;
  uint32_t flags = 0;
  if (waitresp == 0) {
    flags = SDMMC_STA_CMDSENT;
  } else if (response.kind == SimSdResponseNone) {
    periods += 64;
    flags = SDMMC_STA_CTIMEOUT;
    sdmmc.counters.command_timeouts++;
  } else {
    periods += 8 + (response.kind == SimSdResponseLong ? 136 : 48);
    bool check_crc = waitresp != 2;
    flags = (check_crc && !response.crc_valid) ? SDMMC_STA_CCRCFAIL : SDMMC_STA_CMDREND;
  }
  sdmmc.response = waitresp == 0 ? SimSdResponse{} : response;
  sdmmc.command_flags = flags | abort_flag;
  sdmmc.command_end = sim_time_now() + clocks(periods, bus.clock_hz);
  sdmmc.command_event = sim_event_schedule(sdmmc.command_end, command_finish, nullptr);

  if (cmd & SDMMC_CMD_CMDTRANS) {
    bool answered = (flags & (SDMMC_STA_CMDREND | SDMMC_STA_CCRCFAIL)) != 0 && response.data;
    data_start(sdmmc.command_end, answered);
  }
}

// ---------------------------------------------------------------- registers

void cmd_write(void*, uint32_t value, uint32_t mask) {
  uint32_t* cmd = sim_register_stored(&sdmmc.block, SDMMC_CMD_OFFSET);
  value = sim_register_merge(*cmd, value, mask);
  *cmd = value;
  if (value & SDMMC_CMD_CPSMEN) {
    command_start(value);
  }
}

void dctrl_changed(void*, uint32_t, uint32_t, uint32_t value) {
  if (value & SDMMC_DCTRL_FIFORST) {
    sdmmc.fifo.clear();
    sdmmc.fifo_read = 0;
    *sim_register_stored(&sdmmc.block, SDMMC_DCTRL_OFFSET) = value & ~SDMMC_DCTRL_FIFORST;
  }
}

void dlen_write(void*, uint32_t value, uint32_t mask) {
  uint32_t* dlen = sim_register_stored(&sdmmc.block, SDMMC_DLEN_OFFSET);
  *dlen = sim_register_merge(*dlen, value, mask);
  // a new transfer is being set up: whatever the last one left is dropped
  if (sdmmc.data_event != 0 && sim_time_now() >= sdmmc.command_end) {
    cancel_data();
  }
}

void mask_changed(void*, uint32_t, uint32_t, uint32_t) { update_interrupt(); }

void power_changed(void*, uint32_t, uint32_t old_value, uint32_t value) {
  if ((old_value & SDMMC_POWER_PWRCTRL) == SDMMC_POWER_PWRCTRL_ON && (value & SDMMC_POWER_PWRCTRL) != SDMMC_POWER_PWRCTRL_ON) {
    // power off: everything on the way is lost
    cancel_data();
    if (sdmmc.command_event != 0) {
      sim_event_cancel(sdmmc.command_event);
      sdmmc.command_event = 0;
    }
  }
}

SimTime next_event() {
  SimTime next = SIM_TIME_NEVER;
  if (sdmmc.command_event != 0 && sdmmc.command_end < next) next = sdmmc.command_end;
  if (sdmmc.data_event != 0 && sdmmc.data_end < next) next = sdmmc.data_end;
  if (sdmmc.busy_event != 0 && sdmmc.busy_end < next) next = sdmmc.busy_end;
  return next;
}

uint32_t sta_read(void*) {
  uint32_t sta = sdmmc.flags;
  if (sdmmc.command_event != 0) sta |= SDMMC_STA_CPSMACT;
  if (sdmmc.data_event != 0) sta |= SDMMC_STA_DPSMACT;
  if (sdmmc.busy_event != 0) sta |= SDMMC_STA_BUSYD0;
  size_t level = sdmmc.fifo.size() - sdmmc.fifo_read;
  if (level == 0) sta |= SDMMC_STA_RXFIFOE | SDMMC_STA_TXFIFOE;
  if (level >= 32) sta |= SDMMC_STA_RXFIFOHF;
  if (level >= 64) sta |= SDMMC_STA_RXFIFOF;
  // nothing changes before the host's next event; with none on the way, an
  // ordinary poll (not a wait for whatever the board does next)
  SimTime next = next_event();
  if (next != SIM_TIME_NEVER) {
    sim_bus_poll_until(next);
  } else {
    sim_bus_poll();
  }
  return sta;
}

void icr_write(void*, uint32_t value, uint32_t mask) {
  sdmmc.flags &= ~(value & mask & SDMMC_ICR_STATIC_MASK);
  update_interrupt();
}

uint32_t dcount_read(void*) {
  if (sdmmc.data_event != 0) return sdmmc.data_length;
  return 0;
}

uint32_t respcmd_read(void*) { return sdmmc.respcmd; }
uint32_t resp_read(void*, uint32_t index) { return sdmmc.resp[index]; }

uint32_t fifo_read(void*, uint32_t) {
  uint32_t word = 0;
  for (int i = 0; i < 4 && sdmmc.fifo_read < sdmmc.fifo.size(); i++) {
    word |= (uint32_t)sdmmc.fifo[sdmmc.fifo_read++] << (8 * i);
  }
  return word;
}

void fifo_write(void*, uint32_t, uint32_t, uint32_t) {
  // writes go through the internal DMA in this system; a word written here
  // has no transfer to join
}

const SimField power_fields[] = {
    {SDMMC_POWER_PWRCTRL, SimAccessRW, "PWRCTRL"},
    {SDMMC_POWER_VSWITCH | SDMMC_POWER_VSWITCHEN | SDMMC_POWER_DIRPOL, SimAccessRW, "VSWITCH VSWITCHEN DIRPOL"},
};
const SimField clkcr_fields[] = {
    {SDMMC_CLKCR_CLKDIV, SimAccessRW, "CLKDIV"},
    {SDMMC_CLKCR_PWRSAV, SimAccessRW, "PWRSAV"},
    {SDMMC_CLKCR_WIDBUS, SimAccessRW, "WIDBUS"},
    {SDMMC_CLKCR_NEGEDGE | SDMMC_CLKCR_HWFC_EN | SDMMC_CLKCR_DDR | SDMMC_CLKCR_BUSSPEED | SDMMC_CLKCR_SELCLKRX,
     SimAccessRW, "NEGEDGE HWFC_EN DDR BUSSPEED SELCLKRX"},
};
const SimField cmd_fields[] = {
    {SDMMC_CMD_CMDINDEX, SimAccessRW, "CMDINDEX"},
    {SDMMC_CMD_CMDTRANS | SDMMC_CMD_CMDSTOP, SimAccessRW, "CMDTRANS CMDSTOP"},
    {SDMMC_CMD_WAITRESP, SimAccessRW, "WAITRESP"},
    {SDMMC_CMD_WAITINT | SDMMC_CMD_WAITPEND | SDMMC_CMD_DTHOLD | SDMMC_CMD_BOOTMODE | SDMMC_CMD_BOOTEN |
         SDMMC_CMD_CMDSUSPEND,
     SimAccessRW, "WAITINT WAITPEND DTHOLD BOOTMODE BOOTEN CMDSUSPEND"},
    {SDMMC_CMD_CPSMEN, SimAccessRW, "CPSMEN"},
};
const SimField dlen_fields[] = {{0x01FFFFFFu, SimAccessRW, "DATALENGTH"}};
const SimField dctrl_fields[] = {
    {SDMMC_DCTRL_DTEN | SDMMC_DCTRL_DTDIR | SDMMC_DCTRL_DTMODE | SDMMC_DCTRL_DBLOCKSIZE, SimAccessRW,
     "DTEN DTDIR DTMODE DBLOCKSIZE"},
    {SDMMC_DCTRL_RWSTART | SDMMC_DCTRL_RWSTOP | SDMMC_DCTRL_RWMOD | SDMMC_DCTRL_SDIOEN | SDMMC_DCTRL_BOOTACKEN,
     SimAccessRW, "RWSTART RWSTOP RWMOD SDIOEN BOOTACKEN"},
    {SDMMC_DCTRL_FIFORST, SimAccessSet, "FIFORST"},
};
const SimField flag_fields[] = {{SDMMC_ICR_STATIC_MASK, SimAccessRW, "flags"}};
const SimField idmactrl_fields[] = {{SDMMC_IDMA_IDMAEN | SDMMC_IDMA_IDMABMODE, SimAccessRW, "IDMAEN IDMABMODE"}};
const SimField idmabsize_fields[] = {{0x0001FFE0u, SimAccessRW, "IDMABNDT"}};
const SimField idmabase_fields[] = {{0xFFFFFFFCu, SimAccessRW, "IDMABASE"}};
const SimField acktime_fields[] = {{0x01FFFFFFu, SimAccessRW, "ACKTIME"}};

#define FIELDS(f) f, sizeof f / sizeof f[0]

const SimRegister sdmmc_registers[] = {
    {SDMMC_POWER_OFFSET, "POWER", nullptr, nullptr, false, 0, FIELDS(power_fields), 1, 4, nullptr, nullptr,
     power_changed},
    {SDMMC_CLKCR_OFFSET, "CLKCR", nullptr, nullptr, false, 0, FIELDS(clkcr_fields)},
    {SDMMC_ARG_OFFSET, "ARG", nullptr, nullptr, false, 0},
    {SDMMC_CMD_OFFSET, "CMD", nullptr, cmd_write, false, 0, FIELDS(cmd_fields)},
    {SDMMC_RESPCMD_OFFSET, "RESPCMD", respcmd_read, nullptr, false, 0},
    {SDMMC_RESP1_OFFSET, "RESP", nullptr, nullptr, false, 0, nullptr, 0, 4, 4, resp_read, nullptr},
    {SDMMC_DTIMER_OFFSET, "DTIMER", nullptr, nullptr, false, 0},
    {SDMMC_DLEN_OFFSET, "DLEN", nullptr, dlen_write, false, 0, FIELDS(dlen_fields)},
    {SDMMC_DCTRL_OFFSET, "DCTRL", nullptr, nullptr, false, 0, FIELDS(dctrl_fields), 1, 4, nullptr, nullptr,
     dctrl_changed},
    {SDMMC_DCOUNT_OFFSET, "DCOUNT", dcount_read, nullptr, false, 0},
    {SDMMC_STA_OFFSET, "STA", sta_read, nullptr, true, 0},
    {SDMMC_ICR_OFFSET, "ICR", [](void*) -> uint32_t { return 0; }, icr_write, false, 0, FIELDS(flag_fields)},
    {SDMMC_MASK_OFFSET, "MASK", nullptr, nullptr, false, 0, FIELDS(flag_fields), 1, 4, nullptr, nullptr,
     mask_changed},
    {SDMMC_ACKTIME_OFFSET, "ACKTIME", nullptr, nullptr, false, 0, FIELDS(acktime_fields)},
    {SDMMC_IDMACTRL_OFFSET, "IDMACTRL", nullptr, nullptr, false, 0, FIELDS(idmactrl_fields)},
    {SDMMC_IDMABSIZE_OFFSET, "IDMABSIZE", nullptr, nullptr, false, 0, FIELDS(idmabsize_fields)},
    {SDMMC_IDMABASER_OFFSET, "IDMABASER", nullptr, nullptr, false, 0, FIELDS(idmabase_fields)},
    SIM_REGISTER_UNIMPLEMENTED(SDMMC_IDMALAR_OFFSET, "IDMALAR", 0),
    SIM_REGISTER_UNIMPLEMENTED(SDMMC_IDMABAR_OFFSET, "IDMABAR", 0),
    {SDMMC_FIFO_OFFSET, "FIFO", nullptr, nullptr, false, 0, nullptr, 0, 16, 4, fifo_read, fifo_write},
};

}  // namespace

void sim_sdmmc_power_up(uint32_t base, int irq) {
  SimSdBusCard* card = sdmmc.card;
  sdmmc.block.values.clear();
  sdmmc.irq = irq;
  sdmmc.card = card;
  sdmmc.flags = 0;
  memset(sdmmc.resp, 0, sizeof sdmmc.resp);
  sdmmc.respcmd = 0;
  sdmmc.counters = SimSdmmcCounters{};
  // events of an earlier run are gone with its event queue
  sdmmc.command_event = sdmmc.busy_event = sdmmc.data_event = 0;
  sdmmc.data_flags = sdmmc.command_flags = 0;
  sdmmc.staged.clear();
  sdmmc.fifo.clear();
  sdmmc.fifo_read = 0;
  sdmmc.block.name = "SDMMC1";
  sdmmc.block.registers = sdmmc_registers;
  sdmmc.block.count = sizeof(sdmmc_registers) / sizeof(sdmmc_registers[0]);
  sdmmc.block.model = &sdmmc;
  sim_bus_map_registers(base, SDMMC_REGISTERS_SIZE, &sdmmc.block);
}

void sim_sdmmc_insert(SimSdBusCard* card) { sdmmc.card = card; }

SimSdmmcCounters sim_sdmmc_counters(void) { return sdmmc.counters; }

SimSdBusSettings sim_sdmmc_bus(void) { return bus_settings(); }
