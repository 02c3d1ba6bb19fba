/*
 * Host side of the model of the STM32U5 flash controller, its 4 MiB flash
 * array, the OTP area and the flash-size register (sim/mcu/sim_flash.cpp).
 *
 * The array, the OTP area, the option bytes and the flash-size value are
 * non-volatile: they keep their contents across runs (restarts of the
 * simulated board) until the host changes them. The controller's registers
 * are reset at every power-up.
 */
#ifndef SIM_FLASH_H
#define SIM_FLASH_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

struct SimIcache;

#define SIM_FLASH_SIZE (4u * 1024u * 1024u)   // bytes of the array
#define SIM_FLASH_OTP_SIZE 512u               // bytes of the OTP area

// Modelled durations of the flash operations, in microseconds.
struct SimFlashTiming {
  uint32_t page_erase_us;   // one 8 KiB page
  uint32_t quad_word_us;    // one 16-byte quad word
  uint32_t burst_us;        // one 128-byte burst (eight quad words)
  uint32_t bank_erase_us;   // one 2 MiB bank (mass erase)
  uint32_t option_us;       // option-byte programming
};

// The figures used unless a test sets others (see sim_flash.cpp).
SimFlashTiming sim_flash_default_timing(void);

// Misbehaviour a test can switch on. Operations are numbered from 0 in the
// order they start in a run (page or bank erase, burst, quad word, option
// program).
enum SimFlashFaultKind {
  SimFlashFaultNone,
  SimFlashFaultBusyStuck,    // BSY reads set for ever: from power-up when `at_operation` is 0,
                             // else from the first NSCR write after that many operations ended
  SimFlashFaultWdwStuck,     // after `at_operation` operations have ended, WDW reads set for ever
  SimFlashFaultNeverFinish,  // operation `at_operation` starts and never ends (BSY stays set)
  SimFlashFaultNeverStart,   // the data of program operation `at_operation` never leaves the
                             // write buffer: WDW stays set, BSY never rises
  SimFlashFaultError,        // operation `at_operation` ends with `error_flags` set, not carried out
  SimFlashFaultLockStuck,    // the key sequence does not clear LOCK
  SimFlashFaultLockIgnored,  // setting LOCK does nothing
  SimFlashFaultOptLockStuck, // the option key sequence does not clear OPTLOCK
  SimFlashFaultOptionLost,   // option programming stores nothing and OBL_LAUNCH neither
                             // reloads nor resets: OPTR reads the old bits again
};

struct SimFlashFaults {
  SimFlashFaultKind kind = SimFlashFaultNone;
  uint32_t at_operation = 0;
  uint32_t error_flags = 0;  // FLASH_NSSR_* flags for SimFlashFaultError
};

// Counts since the array was attached or the counters were cleared.
struct SimFlashStats {
  uint64_t page_erases;
  uint64_t bursts;
  uint64_t quad_words;
  uint64_t option_programs;
  uint64_t busy_cycles;  // virtual time spent in operations
};

// The array in host memory, all 0xFF (the default at program start).
void sim_flash_use_memory(void);

// The array lives in FILE (raw, 4 MiB), mapped so that every programmed byte
// is in the file at once, however the run or the process ends. A missing file
// is created erased (all 0xFF); a file of another size is refused. The quad
// words a cut program or erase left with a bad ECC are kept beside it in
// FILE.ecc (one bus address a line, as "0x08001230"; no file: none), also
// written at once; a missing FILE starts without them (an old FILE.ecc is
// removed). False with a one-line reason in `error` (a damaged FILE.ecc too).
bool sim_flash_use_file(const std::string& path, std::string& error);

// Quad words with a bad ECC, as bus addresses with the banks not swapped
// (0x08000000 + offset in the array), in order; sim_flash_ecc_mark adds one.
std::vector<uint32_t> sim_flash_ecc_errors(void);
void sim_flash_ecc_mark(uint32_t address);

// The cache that reads of the array go through (the board joins them at
// every power-up, after the flash's; null: none).
void sim_flash_attach_cache(SimIcache* icache);

// Host access to the array (offset from 0x08000000), outside the programming
// rules: preparing contents and reading results.
uint8_t* sim_flash_array(void);

// The OTP area (512 bytes at 0x0BFA0000), all 0xFF until written here.
uint8_t* sim_flash_otp(void);

// Blanks the OTP area again (what is provisioned there is the board's
// business: sim_board.h).
void sim_flash_otp_clear(void);

// Value of the 16-bit flash-size register (KiB); 4096 by default.
void sim_flash_set_size_register(uint16_t kib);

// Stored option bytes (what OPTR reads after power-up).
void sim_flash_set_option_bytes(uint32_t optr);
uint32_t sim_flash_option_bytes(void);

void sim_flash_set_timing(const SimFlashTiming& timing);
void sim_flash_set_faults(const SimFlashFaults& faults);

SimFlashStats sim_flash_stats(void);
void sim_flash_clear_stats(void);

// Maps the controller's registers at `registers` (interrupt line `irq`, -1:
// none), the array, the OTP area and the flash-size register at their fixed
// addresses, and resets the registers; the board calls it at every power-up.
void sim_flash_power_up(uint32_t registers, int irq);

#endif
