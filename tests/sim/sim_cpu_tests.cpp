// The simulated CPU on its own: event order, NVIC priorities, nesting and
// masking, core peripheral registers, and how runs end.
#include <gtest/gtest.h>

#include <string>

// The CMSIS core header expects the device to define IRQn_Type, so this test defines just SysTick
// and three external lines before including it.
typedef enum {
  SysTick_IRQn = -1,
  Irq0_IRQn = 0,
  Irq1_IRQn = 1,
  Irq2_IRQn = 2,
} IRQn_Type;

#include "core_cm33.h"
#include "sim_bus.h"
#include "sim_nvic.h"
#include "sim_run.h"
#include "sim_time.h"

namespace {

// Each mark appends its text and a space, and tests compare the whole string. run clears it and
// systick_count but not irq_body, so each test sets the handlers it uses.
std::string trace;
void (*entry_body)(void);
void (*irq_body[3])(void);
int systick_count;

void mark(const char* what) {
  trace += what;
  trace += ' ';
}

// The vector table holds plain functions, so each external line calls through irq_body, and a test
// can change its handler at run time.
template <int N>
void irq() {
  irq_body[N]();
}

void systick_handler() { systick_count++; }

const SimHandler vectors[19] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, systick_handler,
                                irq<0>, irq<1>, irq<2>};

SimRunResult run(void (*body)(void), SimTime limit = 0) {
  trace.clear();
  systick_count = 0;
  entry_body = body;
  SimConfig config;
  config.time_limit = limit;
  config.vector_table = vectors;
  config.vector_table_count = 19;
  return sim_run(config, [] { entry_body(); });
}

// Events are due at 100, 50, 100 and 100 cycles, and cancelling c succeeds once and fails the
// second time. Events due together run in the order they were scheduled. Once none remain, WFI
// stalls the run at time 100.
TEST(SimEvents, RunInTimeOrderThenInsertionOrderAndCancelledOnesNever) {
  SimRunResult r = run([] {
    sim_event_schedule(100, [](void*) { mark("a100"); }, nullptr);
    sim_event_schedule(50, [](void*) { mark("b50"); }, nullptr);
    SimEventId c = sim_event_schedule(100, [](void*) { mark("c100"); }, nullptr);
    sim_event_schedule(100, [](void*) { mark("d100"); }, nullptr);
    EXPECT_TRUE(sim_event_cancel(c));
    EXPECT_FALSE(sim_event_cancel(c));
    for (;;) {
      __WFI();
    }
  });
  EXPECT_EQ(trace, "b50 a100 d100 ");
  EXPECT_EQ(r.status, SimRunStatusStalled);
  EXPECT_EQ(r.time, 100u);
}

// Lower numbers are more urgent. Irq1 at 2 preempts Irq0 at 5 inside its handler, while Irq2 at 9
// waits and runs right after Irq0 ends, before the thread resumes its mark.
TEST(SimNvic, PendingInterruptsRunByPriorityWithNestingAndTailChaining) {
  run([] {
    irq_body[0] = [] {
      mark("irq0");
      NVIC_SetPendingIRQ(Irq1_IRQn);  // higher: preempts at once
      NVIC_SetPendingIRQ(Irq2_IRQn);  // lower: waits for this handler to end
      mark("irq0-end");
    };
    irq_body[1] = [] {
      char text[24];
      snprintf(text, sizeof text, "irq1(ipsr=%u)", (unsigned)__get_IPSR());
      mark(text);
    };
    irq_body[2] = [] { mark("irq2"); };
    NVIC_SetPriority(Irq0_IRQn, 5);
    NVIC_SetPriority(Irq1_IRQn, 2);
    NVIC_SetPriority(Irq2_IRQn, 9);
    for (IRQn_Type n : {Irq0_IRQn, Irq1_IRQn, Irq2_IRQn}) {
      NVIC_EnableIRQ(n);
    }
    NVIC_SetPendingIRQ(Irq0_IRQn);
    mark("thread");
    sim_halt("done");
  });
  EXPECT_EQ(trace, "irq0 irq1(ipsr=17) irq0-end irq2 thread ");
}

// priority is the 4-bit level. BASEPRI's raw byte holds a level in its upper nibble and holds back
// that level and less urgent ones, so 0x50 blocks 5 and 6 but lets 4 through, 0 blocks nothing,
// and PRIMASK 1 blocks even level 0.
struct MaskCase {
  uint32_t primask;
  uint32_t basepri;     // raw register value
  uint32_t priority;    // of the interrupt, 0..15
  bool taken;
};

class SimMasking : public ::testing::TestWithParam<MaskCase> {};
// run takes a plain function pointer, so the case reaches the captureless body through this
// global.
MaskCase mask_case;

TEST_P(SimMasking, PrimaskAndBasepriHoldBackInterruptsUntilLowered) {
  mask_case = GetParam();
  run([] {
    irq_body[0] = [] { mark("irq"); };
    NVIC_SetPriority(Irq0_IRQn, mask_case.priority);
    NVIC_EnableIRQ(Irq0_IRQn);
    __set_PRIMASK(mask_case.primask);
    __set_BASEPRI(mask_case.basepri);
    NVIC_SetPendingIRQ(Irq0_IRQn);
    mark("masked");
    __set_PRIMASK(0);
    __set_BASEPRI(0);
    mark("open");
    sim_halt("done");
  });
  // A taken interrupt runs as soon as it is pended, before "masked". A held-back one runs when the
  // masks are cleared, before "open".
  EXPECT_EQ(trace, GetParam().taken ? "irq masked open " : "masked irq open ");
}

INSTANTIATE_TEST_SUITE_P(Cases, SimMasking,
                         ::testing::Values(MaskCase{0, 0, 15, true}, MaskCase{1, 0, 0, false},
                                           MaskCase{0, 0x50, 5, false}, MaskCase{0, 0x50, 6, false},
                                           MaskCase{0, 0x50, 4, true}, MaskCase{0, 0x20, 1, true}));

TEST(SimSysTick, OneKilohertzTickWhenProgrammedForTheCoreClock) {
  SimRunResult r = run([] {
    // A reload of 160000 cycles gives 1 kHz. The limit of 1000 ms plus one cycle includes the
    // thousandth tick, which falls at exactly 1000 ms.
    SysTick_Config(160000);
    for (;;) {
      __WFI();
    }
  }, sim_time_from_ms(1000) + 1);
  EXPECT_EQ(r.status, SimRunStatusTimeLimit);
  EXPECT_EQ(systick_count, 1000);
}

TEST(SimSysTick, CounterAndCountFlagFollowTime) {
  run([] {
    // LOAD 999 gives a 1000-cycle period, and reads of CTRL also cost 64 cycles. flag_before is
    // read at 128, and the loop polls from 192 in steps of 64, seeing the flag at 1024 and leaving
    // the time at 1088. The second VAL, 936, is 1000 - 64.
    SysTick->LOAD = 999;
    SysTick->VAL = 0;
    SysTick->CTRL = SysTick_CTRL_CLKSOURCE_Msk | SysTick_CTRL_ENABLE_Msk;
    uint32_t first = SysTick->VAL;   // at cycle 0; each read is a poll of 64 cycles
    uint32_t second = SysTick->VAL;  // at cycle 64
    bool flag_before = SysTick->CTRL & SysTick_CTRL_COUNTFLAG_Msk;
    while (!(SysTick->CTRL & SysTick_CTRL_COUNTFLAG_Msk)) {
    }
    char text[64];
    snprintf(text, sizeof text, "val=%u,%u flag=%d at=%llu", (unsigned)first, (unsigned)second, flag_before,
             (unsigned long long)sim_time_now());
    mark(text);
    sim_halt("done");
  });
  // The counter reaches zero at cycle 1000; the read at 1024 sees COUNTFLAG.
  EXPECT_EQ(trace, "val=0,936 flag=0 at=1088 ");
}

TEST(SimDwt, CycleCounterCountsOnlyWhenEnabledAndEachReadIsAPoll) {
  run([] {
    // Before TRCENA and CYCCNTENA the counter reads 0. After zeroing it, the first read sees 0 and
    // the next sees 64, the cost of one read.
    uint32_t idle = DWT->CYCCNT;
    CoreDebug->DEMCR = CoreDebug->DEMCR | CoreDebug_DEMCR_TRCENA_Msk;
    DWT->CYCCNT = 0;
    DWT->CTRL = DWT->CTRL | DWT_CTRL_CYCCNTENA_Msk;
    uint32_t a = DWT->CYCCNT;
    uint32_t b = DWT->CYCCNT;
    char text[48];
    snprintf(text, sizeof text, "idle=%u a=%u b=%u", (unsigned)idle, (unsigned)a, (unsigned)b);
    mark(text);
    sim_halt("done");
  });
  EXPECT_EQ(trace, "idle=0 a=0 b=64 ");
}

TEST(SimScb, RegistersSitAtTheArchitectureAddresses) {
  // Only addresses are checked, with no run. For example, SHPR[11], the SysTick priority byte,
  // lies 11 bytes past SHPR's start at 0xE000ED18.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(&SCB->VTOR), 0xE000ED08u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(&SCB->AIRCR), 0xE000ED0Cu);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(&SCB->SHPR[11]), 0xE000ED23u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(&NVIC->IPR[0]), 0xE000E400u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(&NVIC->STIR), 0xE000EF00u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(&SysTick->VAL), 0xE000E018u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(&DWT->CYCCNT), 0xE0001004u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(&CoreDebug->DEMCR), 0xE000EDFCu);
  EXPECT_EQ(SCB_AIRCR_SYSRESETREQ_Msk, 4u);
  EXPECT_EQ(SCB_ICSR_PENDSVSET_Msk, 0x10000000u);
}

TEST(SimScb, VtorSelectsARegisteredVectorTable) {
  run([] {
    static const SimHandler other[17] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                         nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                         nullptr, nullptr, nullptr, nullptr, [] { mark("other-irq0"); }};
    irq_body[0] = [] { mark("irq0"); };
    sim_vector_table_register(0x20000000u, other, 17);
    NVIC_EnableIRQ(Irq0_IRQn);
    NVIC_SetPendingIRQ(Irq0_IRQn);
    SCB->VTOR = 0x20000000u;
    NVIC_SetPendingIRQ(Irq0_IRQn);
    sim_halt("done");
  });
  EXPECT_EQ(trace, "irq0 other-irq0 ");
}

TEST(SimMpu, RegionsProgrammedThroughTheAliasesReadBackByNumber) {
  run([] {
    // RBAR writes go to the region in RNR (4), while alias 1 and alias 3 reach regions 5 and 7.
    // Read back by number, TYPE >> 8 gives 8 regions and CTRL 5 is ENABLE | PRIVDEFENA.
    MPU->RNR = 4;
    MPU->RBAR = 0x20000000u;
    MPU->RBAR_A1 = 0x20010000u;  // region 5
    MPU->RLAR_A3 = 0x2001FFE1u;  // region 7
    MPU->CTRL = MPU_CTRL_ENABLE_Msk | MPU_CTRL_PRIVDEFENA_Msk;
    MPU->RNR = 5;
    uint32_t r5 = MPU->RBAR;
    MPU->RNR = 7;
    char text[96];
    snprintf(text, sizeof text, "regions=%u r5=%08x r7=%08x ctrl=%u fpccr=%08x", (unsigned)(MPU->TYPE >> 8),
             (unsigned)r5, (unsigned)(uint32_t)MPU->RLAR, (unsigned)(uint32_t)MPU->CTRL,
             (unsigned)(uint32_t)FPU->FPCCR);
    mark(text);
    MPU->RNR = 8;  // no such region: one clear line
  });
  EXPECT_EQ(trace, "regions=8 r5=20010000 r7=2001ffe1 ctrl=5 fpccr=c0000000 ");
}

// The NVIC's banks are register arrays: word n covers interrupts 32n..32n+31,
// IPR holds one byte per interrupt (4 implemented bits), bytes written alone.
TEST(SimNvic, BanksAreArraysOfWordsAndPrioritiesBytes) {
  run([] {
    // ISER[1] bits 0 and 2 are interrupts 32 and 34. IPR byte 33 keeps only its upper nibble, so
    // 0xAB becomes 0xA0, seen as bits 15..8 of the word at byte 32. ISPR[4] bit 31 is 4 * 32 + 31
    // = 159. sim_nvic_is_enabled takes the exception number, 16 + 32.
    NVIC->ISER[1] = 0x5u;  // interrupts 32 and 34
    NVIC->ICER[1] = 0x4u;  // 34 off again
    NVIC->IPR[33] = 0xAB;
    NVIC->ISPR[4] = 1u << 31;  // 159, the last one
    char text[96];
    snprintf(text, sizeof text, "iser1=%x ipr8=%08x ispr4=%08x enabled32=%d", (unsigned)(uint32_t)NVIC->ISER[1],
             (unsigned)mmio_read32(0xE000E400u + 32), (unsigned)(uint32_t)NVIC->ISPR[4],
             (int)sim_nvic_is_enabled(16 + 32));
    mark(text);
  });
  EXPECT_EQ(trace, "iser1=1 ipr8=0000a000 ispr4=80000000 enabled32=1 ");
}

// A fault that cannot be taken escalates with HFSR.FORCED, a flag written 1 to clear.
TEST(SimScb, ForcedIsSetOnEscalationAndClearedByWritingOne) {
  run([] {
    __set_FAULTMASK(1);  // nothing but NMI is taken: the HardFault stays pending
    sim_nvic_raise_fault(SimExceptionUsageFault);
    char text[96];
    // FORCED is bit 30 (0x40000000): writing 0 leaves it and writing 1 clears it. The run halts
    // before FAULTMASK drops, so the HardFault is never taken.
    uint32_t forced = SCB->HFSR;
    SCB->HFSR = 0;
    uint32_t after_zero = SCB->HFSR;
    SCB->HFSR = 1u << 30;
    snprintf(text, sizeof text, "forced=%08x after0=%08x after1=%08x", (unsigned)forced, (unsigned)after_zero,
             (unsigned)(uint32_t)SCB->HFSR);
    mark(text);
    sim_halt("done");
  });
  EXPECT_EQ(trace, "forced=40000000 after0=40000000 after1=00000000 ");
}

// The alias pair n reaches region RNR[7:2]:n, whatever RNR[1:0] holds.
TEST(SimMpu, AliasesSelectTheRegionOfTheirNumberInRnrsGroup) {
  run([] {
    // RNR 5 has low bits 01, yet the aliases still reach regions 5, 6 and 7 of the group 4..7.
    // Region 4, never written, reads 0.
    MPU->RNR = 5;
    MPU->RBAR_A1 = 0x20004000u;  // region 5
    MPU->RBAR_A2 = 0x20008000u;  // region 6
    MPU->RBAR_A3 = 0x2000C000u;  // region 7
    char text[64];
    uint32_t r[3];
    for (uint32_t i = 0; i < 3; i++) {
      MPU->RNR = 5 + i;
      r[i] = MPU->RBAR;
    }
    MPU->RNR = 4;
    snprintf(text, sizeof text, "r4=%08x r5=%08x r6=%08x r7=%08x", (unsigned)(uint32_t)MPU->RBAR, (unsigned)r[0],
             (unsigned)r[1], (unsigned)r[2]);
    mark(text);
  });
  EXPECT_EQ(trace, "r4=00000000 r5=20004000 r6=20008000 r7=2000c000 ");
}

struct EndCase {
  const char* name;
  void (*body)(void);
  SimTime limit;
  SimRunStatus status;
  const char* message;
};

class SimRunEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(SimRunEnd, EachWayOfEndingGivesItsStatusAndOneLine) {
  SimRunResult r = run(GetParam().body, GetParam().limit);
  EXPECT_STREQ(sim_run_status_name(r.status), sim_run_status_name(GetParam().status));
  EXPECT_EQ(r.message, GetParam().message);
}

// An AIRCR write without the key NVIC_SystemReset supplies does not reset, so that run ends when
// the entry returns. An SVC with interrupts disabled escalates to HardFault, which has no handler
// here. With PRIMASK set, WFI halts the CPU. With BASEPRI 0x10 the tick, at its lower urgency,
// cannot wake the CPU, so the run stalls.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimRunEnd,
    ::testing::Values(
        EndCase{"reset", [] { NVIC_SystemReset(); }, 0, SimRunStatusRestarted,
                "system reset requested (AIRCR SYSRESETREQ)"},
        EndCase{"reset_without_key", [] { SCB->AIRCR = SCB_AIRCR_SYSRESETREQ_Msk; }, 0, SimRunStatusReturned,
                "the entry function returned"},
        EndCase{"breakpoint", [] { __BKPT(3); }, 0, SimRunStatusHalted, "breakpoint (BKPT 3)"},
        EndCase{"halt", [] { sim_halt("fatal error"); }, 0, SimRunStatusHalted, "fatal error"},
        EndCase{"unmapped", [] { (void)mmio_read32(0x40000000u); }, 0, SimRunStatusBusError,
                "bus error: 32-bit read at 0x40000000: no device"},
        EndCase{"unaligned", [] { mmio_write16(0xE000ED01u, 1); }, 0, SimRunStatusBusError,
                "bus error: unaligned 16-bit write at 0xe000ed01"},
        EndCase{"no_handler", [] { SCB->ICSR = SCB_ICSR_PENDSVSET_Msk; }, 0, SimRunStatusFault,
                "PendSV (exception 14) has no handler in the vector table at 0x08000000"},
        EndCase{"svc_masked", [] { __disable_irq(); sim_cpu_svc(0); }, 0, SimRunStatusFault,
                "HardFault (exception 3) has no handler in the vector table at 0x08000000"},
        EndCase{"time_limit", [] { SysTick_Config(1600); for (;;) __WFI(); }, 5000, SimRunStatusTimeLimit,
                "virtual time limit reached"},
        EndCase{"stalled", [] { __WFI(); }, 0, SimRunStatusStalled,
                "WFI with no interrupt pending and no event scheduled"},
        EndCase{"halt_loop", [] { SysTick_Config(1600); __disable_irq(); for (;;) __WFI(); }, 0,
                SimRunStatusHalted, "CPU halted: waiting for interrupts with interrupts disabled"},
        EndCase{"masked_tick", [] { SysTick_Config(1600); __set_BASEPRI(0x10); for (;;) __WFI(); }, 0,
                SimRunStatusStalled, "WFI with nothing left that could wake the CPU"}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

TEST(SimRun, IsolatedRunReportsTheChildsResult) {
  SimConfig config;
  // The result of a run made through sim_run_isolated comes back to the caller, here the halt
  // caused by the event at cycle 777.
  SimRunResult r = sim_run_isolated(config, [] {
    sim_event_schedule(777, [](void*) { sim_halt("child halted"); }, nullptr);
    for (;;) {
      __WFI();
    }
  });
  EXPECT_EQ(r.status, SimRunStatusHalted);
  EXPECT_EQ(r.message, "child halted");
  EXPECT_EQ(r.time, 777u);
}

}  // namespace
