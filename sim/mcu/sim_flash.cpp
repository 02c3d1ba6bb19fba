/*
 * Model of the STM32U5 embedded flash: the controller's registers (FLASH at
 * 0x40022000, non-secure view), the 4 MiB array at 0x08000000 (two banks of
 * 256 pages of 8 KiB), the 512-byte OTP area at 0x0BFA0000 and the 16-bit
 * flash-size register at 0x0BFA07A0.
 *
 * What it keeps of the chip:
 *  - LOCK and OPTLOCK, cleared only by the two-word key sequences; a wrong
 *    key is a bus error (the chip answers it with one too). While LOCK is
 *    set NSCR cannot be written.
 *  - Page erase (PER, BKER, PNB, STRT) and bank erase (MER1, MER2, STRT).
 *  - Programming with PG: 32-bit writes fill a write buffer of one quad
 *    word (16 bytes) or, with BWR, one burst (128 bytes); WDW reads set
 *    while the buffer is partly filled, BSY while the data is programmed.
 *    A target quad word that is not erased gives PROGERR (an all-zero quad
 *    word may be written over anything); a write without PG, during an
 *    erase or while busy gives PGSERR; a misaligned or non-consecutive
 *    address PGAERR; a byte or half-word write SIZERR. A failed program
 *    writes nothing.
 *  - EOP at the end of a successful operation, only with EOPIE (as on the
 *    chip); the error flags and EOP are write-1-to-clear.
 *  - OPTR written while unlocked, OPTSTRT storing it into the option bytes
 *    (OPTWERR otherwise), OBL_LAUNCH reloading them and resetting the device.
 *  - ECC: a program or erase cut by a power failure leaves the quad words
 *    it was changing half written with a bad ECC (the quad words it had
 *    finished are good, those it had not reached untouched). Reading such a
 *    quad word sets ECCD in ECCR with the quad word's bank and offset (the
 *    first error's, until ECCD and ECCC are cleared) and raises the NMI.
 *    Erasing the page, or programming the quad word all zero, makes it good
 *    again; programming it otherwise is PROGERR. The marks are as
 *    non-volatile as the array: kept beside the flash file in FILE.ecc.
 *  - OPERR joins every error flag while ERRIE is set, and raises the
 *    interrupt.
 *  - SWAP_BANK (option bytes, as loaded at power-up): bank 2 answers at
 *    0x08000000 and bank 1 after it; BKER, MER1 and MER2 name the banks
 *    themselves. The array (and the flash file) holds bank 1 then bank 2.
 *  - Reads of the array go through the instruction cache (sim_icache.h),
 *    which may answer from a line read before a program or erase. Reads of
 *    the OTP area are plain memory reads.
 *
 * Every operation takes modelled time (SimFlashTiming); a status read while
 * busy moves time straight to the operation's end. Faults (SimFlashFaults)
 * make the controller hang or fail so that every wait and check of a driver
 * can be reached.
 */
#include "sim_flash.h"

#include <sim_power.h>

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <vector>

#include <sim_bus.h>
#include <sim_icache.h>
#include <sim_nvic.h>
#include <sim_run.h>
#include <sim_time.h>
#include <stm32u5xx_flash.h>

namespace {

#define FLASH_BANK_SIZE (SIM_FLASH_SIZE / 2u)
#define FLASH_OTP_END (FLASH_OTP_BASE + SIM_FLASH_OTP_SIZE)

// Option bytes of a device whose start-up fix has already been made
// (PA15_PUPEN clear); otherwise the factory values.
#define FLASH_OPTR_DEFAULT 0x0FEFF8AAu

enum FlashOp { FlashOpNone, FlashOpErase, FlashOpBankErase, FlashOpProgram, FlashOpOption };

struct SimFlashModel {
  // non-volatile: kept across runs
  uint8_t* array = nullptr;                    // 4 MiB, host memory or a file mapping
  std::vector<uint8_t> memory;                 // the array when it is in host memory
  uint8_t* mapping = nullptr;                  // the array when it is a file mapping
  uint8_t otp[SIM_FLASH_OTP_SIZE];             // OTP area
  uint16_t size_kib = 4096;                    // flash-size register
  uint32_t option_bytes = FLASH_OPTR_DEFAULT;  // stored option bytes
  SimFlashTiming timing;                       // modelled durations
  SimFlashFaults faults;                       // misbehaviour switched on by a test
  uint32_t ops_started = 0;                    // operations started since the faults were set
  uint32_t ops_ended = 0;                      // ... and ended
  bool busy_stuck = false;                     // SimFlashFaultBusyStuck has set in
  SimFlashStats stats = {};                    // counters for reports
  std::set<uint32_t> ecc_bad;  // array offsets (bank 1 then bank 2) of quad words with a bad ECC
  std::string ecc_path;        // where the marks are kept (FILE.ecc); empty: host memory only

  // registers: reset at power-up
  uint32_t acr = 0;          // ACR as written
  uint32_t nscr = 0;         // NSCR control bits (LOCK and OPTLOCK included)
  uint32_t nssr = 0;         // EOP and the error flags
  uint32_t optr = 0;         // OPTR as read (loaded or written option bits)
  uint32_t key_step = 0;     // NSKEYR: 1 once KEY1 was written
  uint32_t optkey_step = 0;  // OPTKEYR: 1 once OPTKEY1 was written
  bool swap_banks = false;   // SWAP_BANK as the option bytes were loaded

  // the operation in progress
  FlashOp op = FlashOpNone;           // none: idle
  SimTime op_end = 0;                 // when it ends; SIM_TIME_NEVER: never
  SimEventId op_event = 0;            // its end event
  bool op_fails = false;              // it ends with the fault's error flags
  bool op_in_otp = false;             // program: into the OTP area
  uint32_t op_offset = 0;             // first byte: offset in the array (bank 1 then bank 2) or the OTP area
  uint32_t op_size = 0;               // bytes programmed or erased
  uint8_t op_data[FLASH_BURST_SIZE];  // program: the data

  // the write buffer
  uint8_t buffer[FLASH_BURST_SIZE];  // data written so far
  uint32_t buffer_address = 0;       // address of its first byte
  uint32_t buffer_fill = 0;          // bytes written so far
  bool buffer_stuck = false;         // full, but never handed to programming (fault)

  SimRegisterBlock block;       // the register table's binding
  int irq = -1;                 // FLASH global interrupt line, from the board
  SimIcache* icache = nullptr;  // the cache reads of the array go through, from the board
  SimBusDevice array_device;    // the array, the OTP area and the size register on the bus,
  SimBusDevice otp_device;      // bound to this instance
  SimBusDevice size_device;

  // first use: the OTP area blank, the default timing
  SimFlashModel() {
    memset(otp, 0xFF, sizeof otp);
    timing = sim_flash_default_timing();
  }
};

SimFlashModel board_flash;  // the board's flash: non-volatile from board to board in one process

// ---------------------------------------------------------------- helpers

bool flash_locked(SimFlashModel& flash) { return (flash.nscr & FLASH_NSCR_LOCK) != 0; }

// Bytes of a bank: the device's size (flash-size register) split in two;
// the array holds 4 MiB on any device.
uint32_t flash_bank_size(SimFlashModel& flash) {
  uint32_t kib = (flash.size_kib == 0 || flash.size_kib == 0xFFFF) ? 4096u : flash.size_kib;
  uint32_t bank_size = kib * 1024u / 2u;
  return bank_size > FLASH_BANK_SIZE ? FLASH_BANK_SIZE : bank_size;
}

// Offset in the array (bank 1 then bank 2) of a bus offset from FLASH_BASE:
// with SWAP_BANK bank 2 answers first.
uint32_t array_physical(SimFlashModel& flash, uint32_t offset) {
  uint32_t bank = flash_bank_size(flash);
  if (!flash.swap_banks || offset >= 2u * bank) {
    return offset;
  }
  return offset < bank ? offset + bank : offset - bank;
}

uint8_t* op_target(SimFlashModel& flash) {
  return flash.op_in_otp ? flash.otp + flash.op_offset : flash.array + flash.op_offset;
}

// ---------------------------------------------------------------- ECC

bool ecc_is_bad(SimFlashModel& flash, uint32_t offset) {
  return !flash.ecc_bad.empty() && flash.ecc_bad.count(offset & ~(FLASH_QUAD_WORD_SIZE - 1u)) != 0;
}

// The marks into FILE.ecc (one bus address a line, banks not swapped), or
// the file removed when there are none: written at once, as the array is.
void ecc_save(SimFlashModel& flash) {
  if (flash.ecc_path.empty()) {
    return;
  }
  if (flash.ecc_bad.empty()) {
    unlink(flash.ecc_path.c_str());
    return;
  }
  std::string next = flash.ecc_path + ".new";
  FILE* out = fopen(next.c_str(), "w");
  if (out == nullptr) {
    sim_bus_error("cannot write the flash's ECC marks to %s: %s", next.c_str(), strerror(errno));
  }
  fprintf(out, "# quad words of the flash with a bad ECC (a program or erase cut by a power failure)\n");
  for (uint32_t offset : flash.ecc_bad) {
    fprintf(out, "0x%08x\n", (unsigned)(FLASH_BASE + offset));
  }
  bool written = fflush(out) == 0 && fsync(fileno(out)) == 0;
  written = fclose(out) == 0 && written;
  if (!written || rename(next.c_str(), flash.ecc_path.c_str()) != 0) {
    sim_bus_error("cannot write the flash's ECC marks to %s: %s", flash.ecc_path.c_str(), strerror(errno));
  }
}

// Reads FILE.ecc; a missing file is no marks.
bool ecc_load(const std::string& path, std::set<uint32_t>& marks, std::string& error) {
  FILE* in = fopen(path.c_str(), "r");
  if (in == nullptr) {
    if (errno == ENOENT) {
      return true;
    }
    error = "cannot open flash ECC file " + path + ": " + strerror(errno);
    return false;
  }
  char line[128];
  unsigned number = 0;
  bool ok = true;
  while (ok && fgets(line, sizeof line, in) != nullptr) {
    number++;
    if (line[0] == '#' || line[0] == '\n') {
      continue;
    }
    unsigned address = 0;
    char rest = 0;
    int fields = sscanf(line, "0x%x %c", &address, &rest);
    if (fields != 1 || strchr(line, '\n') == nullptr || address < FLASH_BASE ||
        address - FLASH_BASE >= SIM_FLASH_SIZE || address % FLASH_QUAD_WORD_SIZE != 0) {
      error = "flash ECC file " + path + " line " + std::to_string(number) +
              ": not the address of a quad word of the flash (0x08000000 to 0x083FFFF0, 16-byte aligned)";
      ok = false;
      break;
    }
    marks.insert(address - FLASH_BASE);
  }
  fclose(in);
  return ok;
}

// A read met a quad word with a bad ECC: two errors detected.
void ecc_double_error(SimFlashModel& flash, uint32_t offset) {
  uint32_t* eccr = sim_register_stored(&flash.block, FLASH_ECCR_OFFSET);
  if (!(*eccr & (FLASH_ECCR_ECCD | FLASH_ECCR_ECCC))) {
    uint32_t bank_size = flash_bank_size(flash);
    uint32_t quad = offset & ~(FLASH_QUAD_WORD_SIZE - 1u);
    bool bank2 = quad >= bank_size;
    uint32_t in_bank = bank2 ? quad - bank_size : quad;
    *eccr = (*eccr & FLASH_ECCR_ECCIE) | (bank2 ? FLASH_ECCR_BK_ECC : 0u) |
            ((in_bank << FLASH_ECCR_ADDR_ECC_Pos) & FLASH_ECCR_ADDR_ECC_Msk);
  }
  *eccr |= FLASH_ECCR_ECCD;
  sim_nvic_set_pending(SimExceptionNmi);
}

bool fault_is(SimFlashModel& flash, SimFlashFaultKind kind) { return flash.faults.kind == kind; }

// A fault that sets in once `at_operation` operations have ended.
bool fault_after_ops(SimFlashModel& flash, SimFlashFaultKind kind) {
  return fault_is(flash, kind) && flash.ops_ended >= flash.faults.at_operation;
}

void update_interrupt(SimFlashModel& flash) {
  bool eop = (flash.nscr & FLASH_NSCR_EOPIE) && (flash.nssr & FLASH_NSSR_EOP);
  bool err = (flash.nscr & FLASH_NSCR_ERRIE) && (flash.nssr & FLASH_NSSR_OPERR);
  if (flash.irq >= 0) {
    sim_nvic_set_line((uint32_t)flash.irq, eop || err);
  }
}

void buffer_discard(SimFlashModel& flash) {
  flash.buffer_fill = 0;
  flash.buffer_stuck = false;
}

// An error flag; OPERR joins it while error interrupts are enabled.
void flash_set_errors(SimFlashModel& flash, uint32_t flags) {
  flash.nssr |= flags;
  if (flags && (flash.nscr & FLASH_NSCR_ERRIE)) {
    flash.nssr |= FLASH_NSSR_OPERR;
  }
}

void flash_error(SimFlashModel& flash, uint32_t flags) {
  flash_set_errors(flash, flags);
  buffer_discard(flash);
  update_interrupt(flash);
}

// ---------------------------------------------------------------- operations

void op_finish(void* model) {
  SimFlashModel& flash = *(SimFlashModel*)model;
  flash.op_event = 0;
  FlashOp op = flash.op;
  flash.op = FlashOpNone;
  flash.ops_ended++;
  if (flash.op_fails) {
    flash_set_errors(flash, flash.faults.error_flags);
    update_interrupt(flash);
    return;
  }
  // the medium changes now: a power cut may stop the operation before, or
  // (torn) part way through, what it writes; the array is written in quad
  // words, so a torn operation ends between two of them
  switch (op) {
    case FlashOpErase:
    case FlashOpBankErase: {
      // an erase acts on every quad word at once: cut, those past the part
      // that made it are left half erased with a bad ECC, unless blank
      uint32_t units = flash.op_size / FLASH_QUAD_WORD_SIZE;
      uint32_t reaching = sim_write_begin(SimWriteDeviceFlashErase, units);
      uint8_t* target = op_target(flash);
      size_t marks = flash.ecc_bad.size();
      memset(target, 0xFF, reaching * FLASH_QUAD_WORD_SIZE);
      auto first = flash.ecc_bad.lower_bound(flash.op_offset);
      flash.ecc_bad.erase(first,
                          flash.ecc_bad.lower_bound(flash.op_offset + reaching * FLASH_QUAD_WORD_SIZE));
      for (uint32_t q = reaching; q < units; q++) {
        uint8_t* quad = target + q * FLASH_QUAD_WORD_SIZE;
        bool blank = !ecc_is_bad(flash, flash.op_offset + q * FLASH_QUAD_WORD_SIZE);
        for (uint32_t i = 0; i < FLASH_QUAD_WORD_SIZE && blank; i++) {
          blank = quad[i] == 0xFF;
        }
        if (!blank) {
          memset(quad + FLASH_QUAD_WORD_SIZE / 2u, 0xFF, FLASH_QUAD_WORD_SIZE / 2u);
          flash.ecc_bad.insert(flash.op_offset + q * FLASH_QUAD_WORD_SIZE);
        }
      }
      if (flash.ecc_bad.size() != marks || reaching < units) {
        ecc_save(flash);
      }
      sim_write_end();
      if (op == FlashOpErase) {
        flash.stats.page_erases++;
      }
      break;
    }
    case FlashOpProgram: {
      // quad word after quad word: cut, the one being programmed is left
      // half programmed with a bad ECC
      uint32_t units = flash.op_size / FLASH_QUAD_WORD_SIZE;
      uint32_t reaching = sim_write_begin(SimWriteDeviceFlashProgram, units);
      uint8_t* target = op_target(flash);
      size_t marks = flash.ecc_bad.size();
      memcpy(target, flash.op_data, reaching * FLASH_QUAD_WORD_SIZE);
      if (!flash.op_in_otp) {
        for (uint32_t q = 0; q < reaching; q++) {
          // only an all-zero quad word may be written over a bad one
          flash.ecc_bad.erase(flash.op_offset + q * FLASH_QUAD_WORD_SIZE);
        }
      }
      if (reaching < units) {
        uint32_t at = reaching * FLASH_QUAD_WORD_SIZE;
        for (uint32_t i = 0; i < FLASH_QUAD_WORD_SIZE / 2u; i++) {
          target[at + i] &= flash.op_data[at + i];
        }
        if (!flash.op_in_otp) {
          flash.ecc_bad.insert(flash.op_offset + at);
        }
      }
      if (flash.ecc_bad.size() != marks || reaching < units) {
        ecc_save(flash);
      }
      sim_write_end();
      if (flash.op_size == FLASH_BURST_SIZE) {
        flash.stats.bursts++;
      } else {
        flash.stats.quad_words++;
      }
      break;
    }
    case FlashOpOption:
      if (fault_is(flash, SimFlashFaultOptionLost)) {
        flash.optr = flash.option_bytes;
      } else {
        flash.option_bytes = flash.optr;
      }
      flash.stats.option_programs++;
      break;
    case FlashOpNone:
      break;
  }
  if (flash.nscr & FLASH_NSCR_EOPIE) {
    flash.nssr |= FLASH_NSSR_EOP;
  }
  update_interrupt(flash);
}

// Starts an operation of `duration_us`; faults may make it hang or fail.
void op_start(SimFlashModel& flash, FlashOp op, uint32_t duration_us) {
  uint32_t index = flash.ops_started++;
  bool hit = flash.faults.at_operation == index;
  flash.op = op;
  flash.op_fails = hit && fault_is(flash, SimFlashFaultError);
  if (hit && fault_is(flash, SimFlashFaultNeverFinish)) {
    flash.op_end = SIM_TIME_NEVER;
    flash.op_event = 0;
    return;
  }
  SimTime duration = sim_time_from_us(duration_us);
  flash.stats.busy_cycles += duration;
  flash.op_end = sim_time_now() + duration;
  flash.op_event = sim_event_schedule(flash.op_end, op_finish, &flash);
}

// The write buffer is full: program it, unless a fault or a check stops it.
void program_start(SimFlashModel& flash) {
  uint32_t size = flash.buffer_fill;
  if (fault_is(flash, SimFlashFaultNeverStart) && flash.faults.at_operation == flash.ops_started) {
    flash.ops_started++;
    flash.buffer_stuck = true;
    return;
  }
  flash.op_in_otp = flash.buffer_address >= FLASH_OTP_BASE;
  flash.op_offset = flash.op_in_otp ? flash.buffer_address - (uint32_t)FLASH_OTP_BASE
                                    : array_physical(flash, flash.buffer_address - (uint32_t)FLASH_BASE);
  uint8_t* target = op_target(flash);
  // every target quad word erased (its ECC too), or the new one all zero
  for (uint32_t q = 0; q < size; q += FLASH_QUAD_WORD_SIZE) {
    bool erased = flash.op_in_otp || !ecc_is_bad(flash, flash.op_offset + q);
    bool zero = true;
    for (uint32_t i = 0; i < FLASH_QUAD_WORD_SIZE; i++) {
      erased = erased && target[q + i] == 0xFF;
      zero = zero && flash.buffer[q + i] == 0x00;
    }
    if (!erased && !zero) {
      flash_error(flash, FLASH_NSSR_PROGERR);
      return;
    }
  }
  flash.op_size = size;
  memcpy(flash.op_data, flash.buffer, size);
  buffer_discard(flash);
  op_start(flash, FlashOpProgram,
           size == FLASH_BURST_SIZE ? flash.timing.burst_us : flash.timing.quad_word_us);
}

// A 32-bit (or smaller) store into the array or the OTP area.
void program_write(SimFlashModel& flash, uint32_t address, uint32_t value, uint32_t size) {
  if (size != 4) {
    flash_error(flash, FLASH_NSSR_SIZERR);
    return;
  }
  if (flash.op != FlashOpNone || flash.buffer_stuck || flash_locked(flash) || !(flash.nscr & FLASH_NSCR_PG) ||
      (flash.nscr & (FLASH_NSCR_PER | FLASH_NSCR_MER1 | FLASH_NSCR_MER2))) {
    flash_error(flash, FLASH_NSSR_PGSERR);
    return;
  }
  bool in_otp = address >= FLASH_OTP_BASE;
  uint32_t unit = (flash.nscr & FLASH_NSCR_BWR) ? FLASH_BURST_SIZE : FLASH_QUAD_WORD_SIZE;
  if (flash.buffer_fill == 0) {
    // a burst into the OTP area is not possible
    if (address % unit != 0 || (in_otp && unit == FLASH_BURST_SIZE)) {
      flash_error(flash, FLASH_NSSR_PGAERR);
      return;
    }
    flash.buffer_address = address;
  } else if (address != flash.buffer_address + flash.buffer_fill) {
    flash_error(flash, FLASH_NSSR_PGAERR);
    return;
  }
  memcpy(flash.buffer + flash.buffer_fill, &value, 4);
  flash.buffer_fill += 4;
  if (flash.buffer_fill == unit) {
    program_start(flash);
  }
}

// STRT: page or bank erase as NSCR selects it.
void erase_start(SimFlashModel& flash) {
  uint32_t nscr = flash.nscr;
  bool page = nscr & FLASH_NSCR_PER;
  bool bank1 = nscr & FLASH_NSCR_MER1;
  bool bank2 = nscr & FLASH_NSCR_MER2;
  if (flash.op != FlashOpNone || (nscr & FLASH_NSCR_PG) || (!page && !bank1 && !bank2) ||
      (page && (bank1 || bank2)) || flash.buffer_fill != 0) {
    flash_error(flash, FLASH_NSSR_PGSERR);
    return;
  }
  // BKER, MER1 and MER2 name the banks themselves, whatever SWAP_BANK maps first
  uint32_t bank_size = flash_bank_size(flash);
  flash.op_in_otp = false;
  if (page) {
    uint32_t bank = (nscr & FLASH_NSCR_BKER) ? 1u : 0u;
    uint32_t pnb = (nscr & FLASH_NSCR_PNB_Msk) >> FLASH_NSCR_PNB_Pos;
    if (pnb * FLASH_PAGE_SIZE >= bank_size) {
      flash_error(flash, FLASH_NSSR_PGSERR);
      return;
    }
    flash.op_offset = bank * bank_size + pnb * FLASH_PAGE_SIZE;
    flash.op_size = FLASH_PAGE_SIZE;
    op_start(flash, FlashOpErase, flash.timing.page_erase_us);
    return;
  }
  flash.op_offset = bank1 ? 0u : bank_size;
  flash.op_size = (bank1 && bank2) ? 2u * bank_size : bank_size;
  op_start(flash, FlashOpBankErase, flash.timing.bank_erase_us * ((bank1 && bank2) ? 2u : 1u));
}

// ---------------------------------------------------------------- registers

uint32_t reg_acr_read(void* model) {
  SimFlashModel& flash = *(SimFlashModel*)model;
  return flash.acr;
}
void reg_acr_write(void* model, uint32_t value, uint32_t mask) {
  SimFlashModel& flash = *(SimFlashModel*)model;
  flash.acr = sim_register_merge(flash.acr, value, mask);
}

void reg_nskeyr_write(void* model, uint32_t value, uint32_t mask) {
  SimFlashModel& flash = *(SimFlashModel*)model;
  if (mask != 0xFFFFFFFFu) {
    sim_bus_error("bus error: flash key register written with %s access", mask == 0xFFu ? "8-bit" : "16-bit");
  }
  if (!flash_locked(flash)) {
    return;
  }
  uint32_t expected = flash.key_step == 0 ? FLASH_KEY1 : FLASH_KEY2;
  if (value != expected) {
    sim_bus_error("bus error: wrong flash key 0x%08x (expected 0x%08x)", value, expected);
  }
  if (flash.key_step == 0) {
    flash.key_step = 1;
    return;
  }
  flash.key_step = 0;
  if (!fault_is(flash, SimFlashFaultLockStuck)) {
    flash.nscr &= ~FLASH_NSCR_LOCK;
  }
}

void reg_optkeyr_write(void* model, uint32_t value, uint32_t mask) {
  SimFlashModel& flash = *(SimFlashModel*)model;
  if (mask != 0xFFFFFFFFu) {
    sim_bus_error("bus error: flash option key register written with a narrow access");
  }
  if (flash_locked(flash) || !(flash.nscr & FLASH_NSCR_OPTLOCK)) {
    return;
  }
  uint32_t expected = flash.optkey_step == 0 ? FLASH_OPTKEY1 : FLASH_OPTKEY2;
  if (value != expected) {
    sim_bus_error("bus error: wrong flash option key 0x%08x (expected 0x%08x)", value, expected);
  }
  if (flash.optkey_step == 0) {
    flash.optkey_step = 1;
    return;
  }
  flash.optkey_step = 0;
  if (!fault_is(flash, SimFlashFaultOptLockStuck)) {
    flash.nscr &= ~FLASH_NSCR_OPTLOCK;
  }
}

uint32_t reg_nssr_read(void* model) {
  SimFlashModel& flash = *(SimFlashModel*)model;
  uint32_t value = flash.nssr;
  bool busy = flash.op != FlashOpNone || flash.busy_stuck;
  uint32_t unit = (flash.nscr & FLASH_NSCR_BWR) ? FLASH_BURST_SIZE : FLASH_QUAD_WORD_SIZE;
  bool waiting = (flash.buffer_fill > 0 && flash.buffer_fill < unit) || flash.buffer_stuck ||
                 fault_after_ops(flash, SimFlashFaultWdwStuck);
  if (busy) {
    value |= FLASH_NSSR_BSY;
  }
  if (waiting) {
    value |= FLASH_NSSR_WDW;
  }
  // while an operation runs this register changes only when it ends
  if (flash.op != FlashOpNone) {
    sim_bus_poll_until(flash.op_end);
  } else if (busy || flash.buffer_stuck || fault_after_ops(flash, SimFlashFaultWdwStuck)) {
    sim_bus_poll_until(SIM_TIME_NEVER);
  }
  return value;
}

void reg_nssr_write(void* model, uint32_t value, uint32_t mask) {
  SimFlashModel& flash = *(SimFlashModel*)model;
  flash.nssr &= ~(value & mask & (FLASH_NSSR_EOP | FLASH_NSSR_ERRORS));
  update_interrupt(flash);
}

uint32_t reg_nscr_read(void* model) {
  SimFlashModel& flash = *(SimFlashModel*)model;
  uint32_t value = flash.nscr;
  if (flash.op == FlashOpErase || flash.op == FlashOpBankErase) {
    value |= FLASH_NSCR_STRT;
  }
  if (flash.op == FlashOpOption) {
    value |= FLASH_NSCR_OPTSTRT;
  }
  return value;
}

void reg_nscr_write(void* model, uint32_t value, uint32_t mask) {
  SimFlashModel& flash = *(SimFlashModel*)model;
  if (flash_locked(flash)) {
    return;
  }
  uint32_t old = flash.nscr;
  if (fault_after_ops(flash, SimFlashFaultBusyStuck)) {
    flash.busy_stuck = true;
  }
  const uint32_t actions = FLASH_NSCR_STRT | FLASH_NSCR_OPTSTRT | FLASH_NSCR_OBL_LAUNCH;
  const uint32_t locks = FLASH_NSCR_LOCK | FLASH_NSCR_OPTLOCK;
  uint32_t written = value & mask;
  uint32_t stored = sim_register_merge(old, value, mask) & ~actions & ~locks;
  // the lock bits can only be set; LOCK sets OPTLOCK with it
  uint32_t lock_bits = old & locks;
  if ((written & FLASH_NSCR_LOCK) && !fault_is(flash, SimFlashFaultLockIgnored)) {
    lock_bits |= FLASH_NSCR_LOCK | FLASH_NSCR_OPTLOCK;
  }
  if (written & FLASH_NSCR_OPTLOCK) {
    lock_bits |= FLASH_NSCR_OPTLOCK;
  }
  flash.nscr = stored | lock_bits;
  // changing the mode mid-buffer abandons the buffer
  if ((old ^ flash.nscr) & (FLASH_NSCR_PG | FLASH_NSCR_BWR) && flash.buffer_fill != 0 &&
      !flash.buffer_stuck) {
    flash_error(flash, FLASH_NSSR_PGSERR);
  }
  if (written & FLASH_NSCR_STRT) {
    erase_start(flash);
  }
  if ((written & FLASH_NSCR_OPTSTRT) && !(old & FLASH_NSCR_OPTLOCK)) {
    if (flash.op != FlashOpNone) {
      flash_error(flash, FLASH_NSSR_PGSERR);
    } else {
      op_start(flash, FlashOpOption, flash.timing.option_us);
    }
  }
  if ((written & FLASH_NSCR_OBL_LAUNCH) && !(old & FLASH_NSCR_OPTLOCK) &&
      !fault_is(flash, SimFlashFaultOptionLost)) {
    flash.optr = flash.option_bytes;
    sim_run_end(SimRunStatusRestarted, "option bytes reloaded (FLASH OBL_LAUNCH)");
  }
  update_interrupt(flash);
}

uint32_t reg_optr_read(void* model) {
  SimFlashModel& flash = *(SimFlashModel*)model;
  return flash.optr;
}

void reg_optr_write(void* model, uint32_t value, uint32_t mask) {
  SimFlashModel& flash = *(SimFlashModel*)model;
  if (flash.nscr & FLASH_NSCR_OPTLOCK) {
    return;
  }
  flash.optr = sim_register_merge(flash.optr, value, mask);
}

const SimField eccr_fields[] = {
    {FLASH_ECCR_ADDR_ECC_Msk | FLASH_ECCR_BK_ECC | FLASH_ECCR_SYSF_ECC, SimAccessRO,
     "ADDR_ECC BK_ECC SYSF_ECC"},
    {FLASH_ECCR_ECCIE, SimAccessRW, "ECCIE"},
    {FLASH_ECCR_ECCC | FLASH_ECCR_ECCD, SimAccessW1C, "ECCC ECCD"},
};

const SimRegister flash_registers[] = {
    {FLASH_ACR_OFFSET, "ACR", reg_acr_read, reg_acr_write, false},
    {FLASH_NSKEYR_OFFSET, "NSKEYR", nullptr, reg_nskeyr_write, false},
    SIM_REGISTER_UNIMPLEMENTED(FLASH_SECKEYR_OFFSET, "SECKEYR", 0),
    {FLASH_OPTKEYR_OFFSET, "OPTKEYR", nullptr, reg_optkeyr_write, false},
    SIM_REGISTER_UNIMPLEMENTED(FLASH_PDKEY1R_OFFSET, "PDKEY1R", 0),
    SIM_REGISTER_UNIMPLEMENTED(FLASH_PDKEY2R_OFFSET, "PDKEY2R", 0),
    {FLASH_NSSR_OFFSET, "NSSR", reg_nssr_read, reg_nssr_write, true},
    SIM_REGISTER_UNIMPLEMENTED(FLASH_SECSR_OFFSET, "SECSR", 0),
    {FLASH_NSCR_OFFSET, "NSCR", reg_nscr_read, reg_nscr_write, false},
    SIM_REGISTER_UNIMPLEMENTED(FLASH_SECCR_OFFSET, "SECCR", 0),
    {FLASH_ECCR_OFFSET, "ECCR", nullptr, nullptr, false, 0, eccr_fields,
     sizeof eccr_fields / sizeof eccr_fields[0]},
    SIM_REGISTER_UNIMPLEMENTED(FLASH_OPSR_OFFSET, "OPSR", 0),
    {FLASH_OPTR_OFFSET, "OPTR", reg_optr_read, reg_optr_write, false},
    SIM_REGISTER_UNIMPLEMENTED(FLASH_NSBOOTADD0R_OFFSET, "NSBOOTADD0R", 0),
    SIM_REGISTER_UNIMPLEMENTED(FLASH_NSBOOTADD1R_OFFSET, "NSBOOTADD1R", 0),
    SIM_REGISTER_UNIMPLEMENTED(FLASH_SECBOOTADD0R_OFFSET, "SECBOOTADD0R", 0),
    SIM_REGISTER_UNIMPLEMENTED(FLASH_WRP1AR_OFFSET, "WRP1AR", 0),
    SIM_REGISTER_UNIMPLEMENTED(FLASH_WRP1BR_OFFSET, "WRP1BR", 0),
    SIM_REGISTER_UNIMPLEMENTED(FLASH_WRP2AR_OFFSET, "WRP2AR", 0),
    SIM_REGISTER_UNIMPLEMENTED(FLASH_WRP2BR_OFFSET, "WRP2BR", 0),
};

// ---------------------------------------------------------------- memory

uint32_t memory_read(const uint8_t* bytes, uint32_t size) {
  uint32_t value = 0;
  memcpy(&value, bytes, size);
  return value;
}

// Is there flash at `offset`? The array holds 4 MiB, but a device has only
// as much as its flash-size register says: past that the bus answers with
// an error, a BusFault.
bool array_present(SimFlashModel& flash, const char* kind, uint32_t offset, uint32_t size) {
  uint32_t kib = (flash.size_kib == 0 || flash.size_kib == 0xFFFF) ? 4096u : flash.size_kib;
  if (offset >= kib * 1024u || offset >= SIM_FLASH_SIZE) {
    sim_bus_fault((uint32_t)FLASH_BASE + offset, kind[0] == 'w',
                  "%u-bit %s at 0x%08x: past the %u KiB of flash", size * 8, kind,
                  (unsigned)(FLASH_BASE + offset), (unsigned)kib);
    return false;
  }
  return true;
}

// A line as the flash gives it to the cache: a quad word with a bad ECC
// raises the double-error detection.
void array_fetch(void* model, uint32_t line_address, uint8_t* line) {
  SimFlashModel& flash = *(SimFlashModel*)model;
  uint32_t offset = array_physical(flash, line_address - (uint32_t)FLASH_BASE);
  memcpy(line, flash.array + offset, SIM_ICACHE_LINE_SIZE);
  if (ecc_is_bad(flash, offset)) {
    ecc_double_error(flash, offset);
  }
}

uint32_t array_read(void* model, uint32_t offset, uint32_t size) {
  SimFlashModel& flash = *(SimFlashModel*)model;
  if (!array_present(flash, "read", offset, size)) {
    return 0;
  }
  if (sim_icache_enabled(flash.icache)) {
    return sim_icache_read(flash.icache, (uint32_t)FLASH_BASE + offset, size, array_fetch, &flash);
  }
  uint32_t physical = array_physical(flash, offset);
  if (ecc_is_bad(flash, physical)) {
    ecc_double_error(flash, physical);
  }
  return memory_read(flash.array + physical, size);
}
void array_write(void* model, uint32_t offset, uint32_t value, uint32_t size) {
  SimFlashModel& flash = *(SimFlashModel*)model;
  if (!array_present(flash, "write", offset, size)) {
    return;
  }
  program_write(flash, FLASH_BASE + offset, value, size);
}

uint32_t otp_read(void* model, uint32_t offset, uint32_t size) {
  SimFlashModel& flash = *(SimFlashModel*)model;
  return memory_read(flash.otp + offset, size);
}
void otp_write(void* model, uint32_t offset, uint32_t value, uint32_t size) {
  SimFlashModel& flash = *(SimFlashModel*)model;
  program_write(flash, FLASH_OTP_BASE + offset, value, size);
}

uint32_t size_read(void* model, uint32_t offset, uint32_t size) {
  SimFlashModel& flash = *(SimFlashModel*)model;
  uint32_t word = flash.size_kib;
  return size == 4 ? word : (offset == 0 ? word & 0xFFFFu : 0u);
}
void size_write(void*, uint32_t, uint32_t, uint32_t) {
  sim_bus_error("bus error: write to the read-only flash-size register at 0x%08lx",
                (unsigned long)FLASHSIZE_BASE);
}

void flash_unmap_file(SimFlashModel& flash) {
  if (flash.mapping != nullptr) {
    msync(flash.mapping, SIM_FLASH_SIZE, MS_SYNC);
    munmap(flash.mapping, SIM_FLASH_SIZE);
    flash.mapping = nullptr;
  }
}

// The array in host memory, all 0xFF, without marks.
void flash_use_memory(SimFlashModel& flash) {
  flash_unmap_file(flash);
  flash.memory.assign(SIM_FLASH_SIZE, 0xFF);
  flash.array = flash.memory.data();
  flash.ecc_bad.clear();
  flash.ecc_path.clear();
}

void flash_ensure_array(SimFlashModel& flash) {
  if (flash.array == nullptr) {
    flash_use_memory(flash);
  }
}

}  // namespace

// Figures of the STM32U5 datasheet's flash characteristics (typical values):
// 8 KiB page erase 1.5 ms, 128-bit programming 118 us, burst of eight quad
// words 533 us; a bank erase is taken as its 256 page erases; option-byte
// programming is given a page erase's time.
SimFlashTiming sim_flash_default_timing(void) {
  SimFlashTiming timing;
  timing.page_erase_us = 1500;
  timing.quad_word_us = 118;
  timing.burst_us = 533;
  timing.bank_erase_us = 256u * 1500u;
  timing.option_us = 1500;
  return timing;
}

void sim_flash_use_memory(void) { flash_use_memory(board_flash); }

bool sim_flash_use_file(const std::string& path, std::string& error) {
  std::set<uint32_t> marks;
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = "cannot open flash file " + path + ": " + strerror(errno);
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    error = "cannot read flash file " + path + ": " + strerror(errno);
    close(fd);
    return false;
  }
  if (st.st_size == 0) {
    // a new flash starts erased, without the marks of an old one
    unlink((path + ".ecc").c_str());
    std::vector<uint8_t> erased(SIM_FLASH_SIZE, 0xFF);
    if (write(fd, erased.data(), erased.size()) != (ssize_t)erased.size()) {
      error = "cannot write flash file " + path + ": " + strerror(errno);
      close(fd);
      return false;
    }
  } else if (st.st_size != (off_t)SIM_FLASH_SIZE) {
    error = "flash file " + path + " is " + std::to_string((long long)st.st_size) + " bytes, not " +
            std::to_string(SIM_FLASH_SIZE);
    close(fd);
    return false;
  } else if (!ecc_load(path + ".ecc", marks, error)) {
    close(fd);
    return false;
  }
  void* mapping = mmap(nullptr, SIM_FLASH_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (mapping == MAP_FAILED) {
    error = "cannot map flash file " + path + ": " + strerror(errno);
    return false;
  }
  flash_unmap_file(board_flash);
  board_flash.ecc_bad = std::move(marks);
  board_flash.ecc_path = path + ".ecc";
  board_flash.memory.clear();
  board_flash.memory.shrink_to_fit();
  board_flash.mapping = (uint8_t*)mapping;
  board_flash.array = board_flash.mapping;
  return true;
}

uint8_t* sim_flash_array(void) {
  flash_ensure_array(board_flash);
  return board_flash.array;
}

uint8_t* sim_flash_otp(void) { return board_flash.otp; }

void sim_flash_otp_clear(void) { memset(board_flash.otp, 0xFF, sizeof(board_flash.otp)); }

void sim_flash_set_size_register(uint16_t kib) { board_flash.size_kib = kib; }

void sim_flash_set_option_bytes(uint32_t optr) { board_flash.option_bytes = optr; }
uint32_t sim_flash_option_bytes(void) { return board_flash.option_bytes; }

void sim_flash_set_timing(const SimFlashTiming& timing) { board_flash.timing = timing; }

void sim_flash_set_faults(const SimFlashFaults& faults) {
  board_flash.faults = faults;
  board_flash.ops_started = 0;
  board_flash.ops_ended = 0;
}

std::vector<uint32_t> sim_flash_ecc_errors(void) {
  std::vector<uint32_t> addresses;
  for (uint32_t offset : board_flash.ecc_bad) {
    addresses.push_back((uint32_t)FLASH_BASE + offset);
  }
  return addresses;
}

void sim_flash_ecc_mark(uint32_t address) {
  board_flash.ecc_bad.insert((address - (uint32_t)FLASH_BASE) & ~(FLASH_QUAD_WORD_SIZE - 1u));
  ecc_save(board_flash);
}

void sim_flash_attach_cache(SimIcache* icache) { board_flash.icache = icache; }

SimFlashStats sim_flash_stats(void) { return board_flash.stats; }
void sim_flash_clear_stats(void) { board_flash.stats = {}; }

void sim_flash_power_up(uint32_t registers, int irq) {
  SimFlashModel& flash = board_flash;
  flash_ensure_array(flash);
  flash.acr = 0;
  flash.nscr = FLASH_NSCR_LOCK | FLASH_NSCR_OPTLOCK;
  flash.nssr = 0;
  flash.optr = flash.option_bytes;
  flash.swap_banks = (flash.option_bytes & FLASH_OPTR_SWAP_BANK) != 0;
  flash.icache = nullptr;
  flash.key_step = 0;
  flash.optkey_step = 0;
  flash.op = FlashOpNone;
  flash.op_event = 0;
  buffer_discard(flash);
  flash.ops_started = 0;
  flash.ops_ended = 0;
  flash.busy_stuck = fault_is(flash, SimFlashFaultBusyStuck) && flash.faults.at_operation == 0;
  flash.irq = irq;

  flash.block = SimRegisterBlock{"FLASH", flash_registers,
                                 sizeof(flash_registers) / sizeof(flash_registers[0]), &flash};
  flash.array_device = SimBusDevice{"flash", array_read, array_write, &flash};
  flash.otp_device = SimBusDevice{"flash OTP", otp_read, otp_write, &flash};
  flash.size_device = SimBusDevice{"flash size", size_read, size_write, &flash};
  sim_bus_map_registers(registers, 0x400, &flash.block);
  sim_bus_map(FLASH_BASE, SIM_FLASH_SIZE, &flash.array_device);
  sim_bus_map(FLASH_OTP_BASE, SIM_FLASH_OTP_SIZE, &flash.otp_device);
  sim_bus_map(FLASHSIZE_BASE, 4, &flash.size_device);
}
