/*
 * Model of the System Control Block: CPUID, ICSR (pend/clear PendSV, SysTick
 * and NMI; the active and pending vectors computed from the NVIC model), VTOR
 * (selects the registered vector table), AIRCR (PRIGROUP, SYSRESETREQ ends the
 * run as restarted), SCR, CCR, the system handler priorities SHPR1-3, SHCSR,
 * the fault status registers (write one to clear) and CPACR.
 */
#include "sim_bus.h"
#include "sim_core_registers.h"
#include "sim_internal.h"

namespace {

const uint32_t kCpuid = 0x410FD214u;  // Arm Cortex-M33 r0p4
// AIRCR writes take effect only with this value in bits 31:16, while reads return it byte-swapped
// (0xFA05) in the same field.
const uint32_t kVectKey = 0x05FAu;

// Only registers that are plain stored state live here; priorities, enables and pending or active
// state are kept in the NVIC model, and CFSR, HFSR and DFSR are kept in the register block's own
// storage, reached through sim_register_stored.
struct SimScb {
  uint32_t scr;     // sleep control, stored
  uint32_t ccr;     // configuration and control, stored
  uint32_t mmfar;   // memory management fault address
  uint32_t bfar;    // bus fault address
  uint32_t afsr;    // auxiliary fault status
  uint32_t cpacr;   // coprocessor access
  uint32_t nsacr;   // non-secure access
  uint32_t csselr;  // cache size selection
};

// sim_scb_map clears this and sets the CCR reset value.
SimScb scb;

uint32_t cpuid_read(void*) { return kCpuid; }

// VECTACTIVE is the innermost active exception (sim_cpu.active[depth - 1]), or 0 in thread mode.
// RETTOBASE is set while at most one exception is active. For example, with depth 2 and active
// {15, 21}, VECTACTIVE reads 21 and RETTOBASE is clear.
uint32_t icsr_read(void*) {
  uint32_t value = 0;
  uint32_t active = sim_cpu.depth ? sim_cpu.active[sim_cpu.depth - 1] : 0;
  value |= active & 0x1FFu;
  if (sim_cpu.depth <= 1) {
    value |= 1u << 11;  // RETTOBASE
  }
  int pending = sim_nvic_best_pending();
  // sim_nvic_best_pending returns -1 when nothing is pending and enabled, so VECTPENDING then
  // stays 0.
  if (pending > 0) {
    value |= ((uint32_t)pending & 0x1FFu) << 12;
  }
  // ISRPENDING looks at the pending state of every device interrupt, enabled or not, unlike
  // VECTPENDING, which only sees enabled ones.
  for (uint32_t e = SimExceptionIrq0; e < SIM_EXCEPTION_COUNT; e++) {
    if (sim_nvic_is_pending(e)) {
      value |= 1u << 22;  // ISRPENDING
      break;
    }
  }
  if (sim_nvic_is_pending(SimExceptionSysTick)) value |= 1u << 26;
  if (sim_nvic_is_pending(SimExceptionPendSv)) value |= 1u << 28;
  if (sim_nvic_is_pending(SimExceptionNmi)) value |= 1u << 31;
  return value;
}

// Writing 0 to any bit does nothing. When PENDSVSET and PENDSVCLR are both written as 1, the clear
// runs after the set and wins; the same holds for SysTick. NMI can be pended here but never
// cleared.
void icsr_write(void*, uint32_t value, uint32_t mask) {
  value &= mask;
  if (value & (1u << 31)) sim_nvic_set_pending(SimExceptionNmi);
  if (value & (1u << 28)) sim_nvic_set_pending(SimExceptionPendSv);
  if (value & (1u << 27)) sim_nvic_clear_pending(SimExceptionPendSv);
  if (value & (1u << 26)) sim_nvic_set_pending(SimExceptionSysTick);
  if (value & (1u << 25)) sim_nvic_clear_pending(SimExceptionSysTick);
}

uint32_t vtor_read(void*) { return sim_cpu.vtor; }
void vtor_write(void*, uint32_t value, uint32_t mask) {
  // The low seven bits are forced to zero, so a write of 0x08004044 reads back as 0x08004000.
  sim_cpu.vtor = sim_register_merge(sim_cpu.vtor, value, mask) & 0xFFFFFF80u;
}

// Only the key and PRIGROUP read back; SYSRESETREQ and the other bits read as zero.
uint32_t aircr_read(void*) { return (0xFA05u << 16) | (sim_nvic_prigroup() << 8); }

void aircr_write(void*, uint32_t value, uint32_t mask) {
  // Ignored unless written as a word with the key, as on the core.
  if (mask != 0xFFFFFFFFu || (value >> 16) != kVectKey) {
    return;
  }
  // Every accepted write sets PRIGROUP, including one that also requests a reset. For example,
  // 0x05FA0504 sets PRIGROUP 5 and then ends the run.
  sim_nvic_set_prigroup((value >> 8) & 7u);
  if (value & (1u << 2)) {
    sim_run_end(SimRunStatusRestarted, "system reset requested (AIRCR SYSRESETREQ)");
  }
}

uint32_t scr_read(void*) { return scb.scr; }
// Only bits 1 to 4 are kept; bit 0 and the upper bits always read zero.
void scr_write(void*, uint32_t value, uint32_t mask) { scb.scr = sim_register_merge(scb.scr, value, mask) & 0x1Eu; }
uint32_t ccr_read(void*) { return scb.ccr; }
// The whole word is stored without masking.
void ccr_write(void*, uint32_t value, uint32_t mask) { scb.ccr = sim_register_merge(scb.ccr, value, mask); }

// SHPR1..3: one priority byte for each of the exceptions 4..15.
uint32_t shpr_read_word(uint32_t first) {
  // Byte i holds the priority of exception first + i, so SHPR3's top byte is exception 15. None of
  // the exceptions 4 to 15 has a negative fixed priority, so the 0xFF mask never truncates a sign
  // here.
  uint32_t value = 0;
  for (uint32_t i = 0; i < 4; i++) {
    value |= ((uint32_t)sim_nvic_priority(first + i) & 0xFFu) << (8 * i);
  }
  return value;
}

// A byte lane whose mask byte is zero is left as it was, so a byte store changes only its own
// exception. The NVIC keeps only the implemented upper four bits of each byte.
void shpr_write_word(uint32_t first, uint32_t value, uint32_t mask) {
  for (uint32_t i = 0; i < 4; i++) {
    if ((mask >> (8 * i)) & 0xFFu) {
      sim_nvic_set_priority(first + i, (uint8_t)(value >> (8 * i)));
    }
  }
}

uint32_t shpr1_read(void*) { return shpr_read_word(4); }
void shpr1_write(void*, uint32_t value, uint32_t mask) { shpr_write_word(4, value, mask); }
uint32_t shpr2_read(void*) { return shpr_read_word(8); }
void shpr2_write(void*, uint32_t value, uint32_t mask) { shpr_write_word(8, value, mask); }
uint32_t shpr3_read(void*) { return shpr_read_word(12); }
void shpr3_write(void*, uint32_t value, uint32_t mask) { shpr_write_word(12, value, mask); }

// SHCSR: fault enables stored in the NVIC model, active and pending bits from it.
uint32_t shcsr_read(void*) {
  // Each entry maps one SHCSR status bit to an exception and says whether it mirrors that
  // exception's pending or active state. The enable bits come from sim_nvic_shcsr_enables instead.
  static const struct {
    uint32_t exception;
    uint32_t bit;
    bool pending;
  } bits[] = {
      {SimExceptionMemManage, 0, false},  {SimExceptionBusFault, 1, false},
      {SimExceptionHardFault, 2, false},  {SimExceptionUsageFault, 3, false},
      {SimExceptionSecureFault, 4, false}, {SimExceptionNmi, 5, false},
      {SimExceptionSvCall, 7, false},     {SimExceptionDebugMonitor, 8, false},
      {SimExceptionPendSv, 10, false},    {SimExceptionSysTick, 11, false},
      {SimExceptionUsageFault, 12, true}, {SimExceptionMemManage, 13, true},
      {SimExceptionBusFault, 14, true},   {SimExceptionSvCall, 15, true},
      {SimExceptionSecureFault, 20, true}, {SimExceptionHardFault, 21, true},
  };
  uint32_t value = sim_nvic_shcsr_enables();
  for (const auto& b : bits) {
    bool on = b.pending ? sim_nvic_is_pending(b.exception) : sim_nvic_is_active(b.exception);
    if (on) {
      value |= 1u << b.bit;
    }
  }
  return value;
}

void shcsr_write(void*, uint32_t value, uint32_t mask) {
  // Only the enable field, bits 16 to 19, is writable; active and pending bits in the written
  // value are discarded. Merging with the current enables keeps the lanes outside the mask: a byte
  // write of 0x01 to byte 2 leaves only bit 16 set.
  uint32_t enables = sim_register_merge(sim_nvic_shcsr_enables(), value, mask) & (0xFu << 16);
  sim_nvic_set_shcsr_enables(enables);
}

// The fault status registers are stored flags, each written 1 to clear.
const SimField cfsr_fields[] = {
    {0x000000BBu, SimAccessW1C, "MMFSR"},  // IACCVIOL DACCVIOL MUNSTKERR MSTKERR MLSPERR MMARVALID
    {0x0000BF00u, SimAccessW1C, "BFSR"},   // IBUSERR PRECISERR IMPRECISERR UNSTKERR STKERR LSPERR BFARVALID
    {0x031F0000u, SimAccessW1C, "UFSR"},   // UNDEFINSTR INVSTATE INVPC NOCP STKOF UNALIGNED DIVBYZERO
};
// sim_scb_set_hfsr sets FORCED when a fault cannot preempt and escalates to HardFault.
const SimField hfsr_fields[] = {
    {0xC0000002u, SimAccessW1C, "DEBUGEVT FORCED VECTTBL"},
};
const SimField dfsr_fields[] = {
    {0x0000001Fu, SimAccessW1C, "HALTED BKPT DWTTRAP VCATCH EXTERNAL"},
};

// This expands to a read and write pair that stores the whole word of the named SimScb field, with
// no masking.
#define SCB_STORED(field)                                                     \
  uint32_t field##_read(void*) { return scb.field; }                          \
  void field##_write(void*, uint32_t value, uint32_t mask) {                  \
    scb.field = sim_register_merge(scb.field, value, mask);                   \
  }
SCB_STORED(mmfar)
SCB_STORED(bfar)
SCB_STORED(afsr)
SCB_STORED(cpacr)
SCB_STORED(nsacr)
SCB_STORED(csselr)
#undef SCB_STORED

const SimRegister scb_registers[] = {
    {0x000, "CPUID", cpuid_read, nullptr, false},
    {0x004, "ICSR", icsr_read, icsr_write, false},
    {0x008, "VTOR", vtor_read, vtor_write, false},
    {0x00C, "AIRCR", aircr_read, aircr_write, false},
    {0x010, "SCR", scr_read, scr_write, false},
    {0x014, "CCR", ccr_read, ccr_write, false},
    {0x018, "SHPR1", shpr1_read, shpr1_write, false},
    {0x01C, "SHPR2", shpr2_read, shpr2_write, false},
    {0x020, "SHPR3", shpr3_read, shpr3_write, false},
    {0x024, "SHCSR", shcsr_read, shcsr_write, false},
    {0x028, "CFSR", nullptr, nullptr, false, 0, cfsr_fields, 3},
    {0x02C, "HFSR", nullptr, nullptr, false, 0, hfsr_fields, 1},
    {0x030, "DFSR", nullptr, nullptr, false, 0, dfsr_fields, 1},
    {0x034, "MMFAR", mmfar_read, mmfar_write, false},
    {0x038, "BFAR", bfar_read, bfar_write, false},
    {0x03C, "AFSR", afsr_read, afsr_write, false},
    SIM_REGISTER_UNIMPLEMENTED(0x040, "ID_PFR0", 0),
    SIM_REGISTER_UNIMPLEMENTED(0x044, "ID_PFR1", 0),
    SIM_REGISTER_UNIMPLEMENTED(0x048, "ID_DFR", 0),
    SIM_REGISTER_UNIMPLEMENTED(0x04C, "ID_AFR", 0),
    SIM_REGISTER_UNIMPLEMENTED(0x050, "ID_MMFR0", 0),
    SIM_REGISTER_UNIMPLEMENTED(0x054, "ID_MMFR1", 0),
    SIM_REGISTER_UNIMPLEMENTED(0x058, "ID_MMFR2", 0),
    SIM_REGISTER_UNIMPLEMENTED(0x05C, "ID_MMFR3", 0),
    SIM_REGISTER_UNIMPLEMENTED(0x060, "ID_ISAR0", 0),
    SIM_REGISTER_UNIMPLEMENTED(0x064, "ID_ISAR1", 0),
    SIM_REGISTER_UNIMPLEMENTED(0x068, "ID_ISAR2", 0),
    SIM_REGISTER_UNIMPLEMENTED(0x06C, "ID_ISAR3", 0),
    SIM_REGISTER_UNIMPLEMENTED(0x070, "ID_ISAR4", 0),
    SIM_REGISTER_UNIMPLEMENTED(0x074, "ID_ISAR5", 0),
    SIM_REGISTER_UNIMPLEMENTED(0x078, "CLIDR", 0),
    SIM_REGISTER_UNIMPLEMENTED(0x07C, "CTR", 0),
    SIM_REGISTER_UNIMPLEMENTED(0x080, "CCSIDR", 0),
    {0x084, "CSSELR", csselr_read, csselr_write, false},
    {0x088, "CPACR", cpacr_read, cpacr_write, false},
    {0x08C, "NSACR", nsacr_read, nsacr_write, false},
};

// The context pointer is null because every handler reaches the file-level scb directly.
SimRegisterBlock scb_block = {"SCB", scb_registers, sizeof scb_registers / sizeof scb_registers[0], nullptr};

}  // namespace

// Bits accumulate with OR and stay set until software writes ones to them.
void sim_scb_set_hfsr(uint32_t bits) { *sim_register_stored(&scb_block, 0x02C) |= bits; }

// A precise fault records its address in BFAR and sets BFARVALID. An imprecise fault sets only
// IMPRECISERR and leaves BFAR unchanged.
void sim_scb_set_busfault(uint32_t address, bool precise) {
  uint32_t* cfsr = sim_register_stored(&scb_block, 0x028);
  if (precise) {
    *cfsr |= SCB_CFSR_PRECISERR_Msk | SCB_CFSR_BFARVALID_Msk;
    scb.bfar = address;
  } else {
    *cfsr |= SCB_CFSR_IMPRECISERR_Msk;
  }
}

// Each call overwrites MMFAR, so a second fault replaces the first fault's address while DACCVIOL
// stays set.
void sim_scb_set_memfault(uint32_t address) {
  *sim_register_stored(&scb_block, 0x028) |= SCB_CFSR_DACCVIOL_Msk | SCB_CFSR_MMARVALID_Msk;
  scb.mmfar = address;
}

void sim_scb_map(void) {
  scb = SimScb{};
  scb.ccr = 0x00000200u;  // STKALIGN
  // The 0x90-byte window ends just after NSACR at offset 0x8C.
  sim_bus_map_registers(0xE000ED00u, 0x90, &scb_block);
}
