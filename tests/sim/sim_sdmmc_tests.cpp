// The SDMMC1 register model against a scripted card: the register map's
// constants, the command path's flags and wire time, the data path through
// the internal DMA and the FIFO, and the interrupt line.
#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <vector>

#include "mmio.h"
#include "sim_bus.h"
#include "sim_nvic.h"
#include "sim_run.h"
#include "sim_sdmmc.h"
#include "stm32u5xx.h"

namespace {

// A card that answers as the test says and records what it heard.
struct ScriptedCard : SimSdBusCard {
  // The response returned for every command, whatever its index.
  SimSdResponse next;                 // answer to every command
  // The status and timing handed back from every read or write. The byte count is overwritten with
  // the requested length.
  SimSdDataResult data;               // outcome of every transfer
  std::vector<uint8_t> content;       // what reads return
  std::vector<uint8_t> written;       // what writes brought
  std::vector<uint32_t> commands;     // index << 24 | low bits of the argument
  // The bus settings seen with the latest command. The tests check the clock and width from it.
  SimSdBusSettings last_bus = {};
  SimSdResponse sd_command(uint8_t index, uint32_t argument, const SimSdBusSettings& bus) override {
    // Packs the index above the low 24 bits of the argument. For example, command 13 with argument
    // 0x12340000 gives 0x0D340000, which the command test checks.
    commands.push_back((uint32_t)index << 24 | (argument & 0xFFFFFFu));
    last_bus = bus;
    return next;
  }
  SimSdDataResult sd_read_data(uint8_t* out, uint32_t length, const SimSdBusSettings&) override {
    // Copies at most content.size() bytes, yet the result still reports the full requested length
    // as moved.
    memcpy(out, content.data(), length < content.size() ? length : content.size());
    SimSdDataResult result = data;
    result.bytes = length;
    return result;
  }
  SimSdDataResult sd_write_data(const uint8_t* in, uint32_t length, const SimSdBusSettings&) override {
    // Keeps only the latest write, replacing what an earlier one brought.
    written.assign(in, in + length);
    SimSdDataResult result = data;
    result.bytes = length;
    return result;
  }
};

// Shared by every test and by the run body. Each test sets the fields it relies on, and run clears
// the command log.
ScriptedCard card;
// The lambda passed to sim_run captures nothing, so the test body reaches it through this global.
std::function<void()> body;

void power_up(void*) { sim_sdmmc_power_up(SDMMC1_BASE, SDMMC1_IRQn); }

SimRunResult run(std::function<void()> fn) {
  body = std::move(fn);
  card.commands.clear();
  sim_sdmmc_insert(&card);
  SimConfig config;
  // Powers up the SDMMC1 model at its base address and interrupt on each simulated reset.
  config.reset_hooks.push_back({"sdmmc", power_up, nullptr});
  SimRunResult result = sim_run(config, [] {
    body();
    sim_run_end(SimRunStatusReturned, "done");
  });
  // Removes the card after the run so that a later run starts without one until it inserts again.
  sim_sdmmc_insert(nullptr);
  return result;
}

// Host on, 4-bit bus at 160 MHz / (2 x 4) = 20 MHz.
void host_on() {
  SDMMC1->CLKCR = 4u | SDMMC_CLKCR_WIDBUS_0;
  SDMMC1->POWER = SDMMC_POWER_PWRCTRL_ON;
}

// Polls STA until one of `flags`; the virtual time since `start`.
SimTime wait_for(uint32_t flags, SimTime start = sim_time_now()) {
  // The poll count is bounded so that a flag that never rises ends the wait instead of hanging.
  // The elapsed time is returned either way, and the STA check then fails.
  for (int i = 0; i < 100000 && (SDMMC1->STA & flags) == 0; i++) {
  }
  return sim_time_now() - start;
}

TEST(SdmmcModel, RegisterMapMatchesTheReferenceManual) {
  EXPECT_EQ(SDMMC1_BASE, 0x420C8000u);
  EXPECT_EQ((int)SDMMC1_IRQn, 78);
  EXPECT_EQ(offsetof(SDMMC_TypeDef, STA), 0x34u);
  EXPECT_EQ(offsetof(SDMMC_TypeDef, IDMABASER), 0x58u);
  EXPECT_EQ(offsetof(SDMMC_TypeDef, FIFO), 0x80u);
  EXPECT_EQ(SDMMC_CMD_CPSMEN, 1u << 12);
  EXPECT_EQ(SDMMC_CLKCR_WIDBUS, 3u << 14);
  EXPECT_EQ(SDMMC_STA_DATAEND, 1u << 8);
  EXPECT_EQ(SDMMC_STA_IDMATE, 1u << 27);
}

struct CommandCase {
  const char* name;
  uint32_t waitresp;        // CMD.WAITRESP
  SimSdResponseKind kind;   // what the card sends
  bool crc_valid;
  uint32_t flag;            // what STA shows at the end
  // A command is 48 clocks. A response follows 8 clocks later and lasts 48 clocks (short) or 136
  // clocks (long). A silent card shows a timeout 64 clocks after the command.
  uint32_t clocks;          // card clocks the command takes
};

class SdmmcCommand : public testing::TestWithParam<CommandCase> {};

TEST_P(SdmmcCommand, FlagAndWireTime) {
  const CommandCase& c = GetParam();
  card.next = SimSdResponse{};
  card.next.kind = c.kind;
  card.next.index = 13;
  // value[0] is read back as RESP1 and value[3] as RESP4.
  card.next.value[0] = 0x00000900u;
  card.next.value[3] = 0xA5u;
  card.next.crc_valid = c.crc_valid;
  SimRunResult result = run([&c] {
    host_on();
    SDMMC1->ARG = 0x12340000u;
    SimTime start = sim_time_now();
    // The command index sits in the low bits and WAITRESP at bit 8. CPSMEN starts the state
    // machine, so CPSMACT must already be set on the next read.
    SDMMC1->CMD = 13u | (c.waitresp << 8) | SDMMC_CMD_CPSMEN;
    EXPECT_NE(SDMMC1->STA & SDMMC_STA_CPSMACT, 0u);
    SimTime took =
        wait_for(SDMMC_STA_CMDSENT | SDMMC_STA_CMDREND | SDMMC_STA_CCRCFAIL | SDMMC_STA_CTIMEOUT, start);
    uint32_t sta = SDMMC1->STA;
    EXPECT_EQ(sta & (SDMMC_STA_CMDSENT | SDMMC_STA_CMDREND | SDMMC_STA_CCRCFAIL | SDMMC_STA_CTIMEOUT), c.flag);
    // 20 MHz: 8 CPU cycles a clock, and no more than a poll quantum late
    EXPECT_GE(took, (SimTime)c.clocks * 8);
    // Short case: 104 clocks times 8 gives 832 cycles, so the flag must rise between 832 and 896.
    EXPECT_LE(took, (SimTime)c.clocks * 8 + 64);
    if (c.flag == SDMMC_STA_CMDREND && c.kind == SimSdResponseShort) {
      EXPECT_EQ(SDMMC1->RESPCMD, 13u);
      EXPECT_EQ(SDMMC1->RESP1, 0x900u);
    }
    if(c.kind == SimSdResponseLong && c.flag == SDMMC_STA_CMDREND) {
        EXPECT_EQ(SDMMC1->RESP4, 0xA5u);
    }
    // Writing the static mask must clear whichever end flag was raised.
    SDMMC1->ICR = SDMMC_ICR_STATIC_MASK;
    EXPECT_EQ(SDMMC1->STA & c.flag, 0u);
  });
  EXPECT_EQ(result.status, SimRunStatusReturned) << result.message;
  ASSERT_EQ(card.commands.size(), 1u);
  // Only the low 24 bits of the 0x12340000 argument are recorded.
  EXPECT_EQ(card.commands[0], (13u << 24) | 0x340000u);
  EXPECT_EQ(card.last_bus.clock_hz, 20000000u);
  EXPECT_EQ(card.last_bus.width, 4u);
  card.commands.clear();
}

// WAITRESP 0 expects no response, 1 a short one, 2 a short one whose CRC is not checked (so the
// bad CRC still ends in CMDREND), and 3 a long one.
INSTANTIATE_TEST_SUITE_P(
    Responses, SdmmcCommand,
    testing::Values(CommandCase{"NoResponseExpected", 0, SimSdResponseNone, true, SDMMC_STA_CMDSENT, 48},
                    CommandCase{"Short", 1, SimSdResponseShort, true, SDMMC_STA_CMDREND, 48 + 8 + 48},
                    CommandCase{"Long", 3, SimSdResponseLong, true, SDMMC_STA_CMDREND, 48 + 8 + 136},
                    CommandCase{"Silent", 1, SimSdResponseNone, true, SDMMC_STA_CTIMEOUT, 48 + 64},
                    CommandCase{"BadCrc", 1, SimSdResponseShort, false, SDMMC_STA_CCRCFAIL, 48 + 8 + 48},
                    CommandCase{"BadCrcNotChecked", 2, SimSdResponseShort, false, SDMMC_STA_CMDREND, 48 + 8 + 48}),
    [](const testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });

struct DataCase {
  const char* name;
  bool read;
  bool dma;
  bool lend_buffer;         // the DMA address is one the bus lent
  SimSdDataStatus status;
  uint32_t flag;            // the end flag
};

class SdmmcData : public testing::TestWithParam<DataCase> {};

TEST_P(SdmmcData, TransferEndsAsTheCardSays) {
  const DataCase& c = GetParam();
  card.next = SimSdResponse{};
  card.next.kind = SimSdResponseShort;
  card.next.index = 18;
  card.next.data = true;
  card.data = SimSdDataResult{};
  card.data.status = c.status;
  card.data.card_cycles = 1000;
  card.content.assign(1024, 0);
  // Content byte i is (i * 3) mod 256, so each position differs from the buffer's pattern.
  for (size_t i = 0; i < card.content.size(); i++) card.content[i] = (uint8_t)(i * 3);
  static uint8_t buffer[1024] __attribute__((aligned(4)));
  memset(buffer, 0xEE, sizeof buffer);
  // The first half holds 0 to 255 and the rest holds 0xEE. Writes must deliver exactly these 1024
  // bytes, and DMA reads must overwrite all of them.
  for (size_t i = 0; i < 512; i++) buffer[i] = (uint8_t)i;
  std::vector<uint8_t> fifo_bytes;
  bool line_seen = false;
  SimRunResult result = run([&] {
    host_on();
    SDMMC1->ICR = SDMMC_ICR_STATIC_MASK;
    SDMMC1->DTIMER = 1000;
    SDMMC1->DLEN = 1024;
    // A DBLOCKSIZE of 9 means 2^9 = 512-byte blocks, so the 1024-byte DLEN is two blocks. DTDIR
    // set means the card sends.
    SDMMC1->DCTRL = (9u << 4) | (c.read ? SDMMC_DCTRL_DTDIR : 0u);
    // The address 0x20100000 is not lent by the bus. The AddressNoMemoryAnswers case expects
    // IDMATE from it.
    SDMMC1->IDMABASER = c.lend_buffer ? mmio_dma_address(buffer, sizeof buffer) : 0x20100000u;
    SDMMC1->IDMACTRL = c.dma ? SDMMC_IDMA_IDMAEN : 0u;
    // Every possible end flag is unmasked, so whichever one ends the transfer must raise the
    // interrupt line.
    SDMMC1->MASK = SDMMC_STA_DATAEND | SDMMC_STA_DCRCFAIL | SDMMC_STA_DTIMEOUT | SDMMC_STA_IDMATE | SDMMC_STA_TXUNDERR;
    SDMMC1->ARG = 0;
    SDMMC1->CMD = 18u | SDMMC_CMD_WAITRESP_0 | SDMMC_CMD_CMDTRANS | SDMMC_CMD_CPSMEN;
    wait_for(SDMMC_STA_DATAEND | SDMMC_STA_DCRCFAIL | SDMMC_STA_DTIMEOUT | SDMMC_STA_IDMATE | SDMMC_STA_TXUNDERR);
    uint32_t sta = SDMMC1->STA;
    EXPECT_EQ(sta & (SDMMC_STA_DATAEND | SDMMC_STA_DCRCFAIL | SDMMC_STA_DTIMEOUT | SDMMC_STA_IDMATE |
                     SDMMC_STA_TXUNDERR), c.flag);
    // The NVIC pending check takes an exception number, and the first 16 are system exceptions, so
    // IRQ 78 is number 94.
    line_seen = sim_nvic_is_pending(16 + SDMMC1_IRQn);
    while (!c.dma && !(SDMMC1->STA & SDMMC_STA_RXFIFOE)) {
      uint32_t word = SDMMC1->FIFO;
      // FIFO words are unpacked low byte first.
      for (int i = 0; i < 4; i++) fifo_bytes.push_back((uint8_t)(word >> (8 * i)));
    }
    SDMMC1->ICR = SDMMC_ICR_STATIC_MASK;
  });
  EXPECT_EQ(result.status, SimRunStatusReturned) << result.message;
  EXPECT_TRUE(line_seen);
  if (c.flag == SDMMC_STA_DATAEND && c.read && c.dma) {
    EXPECT_EQ(memcmp(buffer, card.content.data(), 1024), 0);
  }
  if(c.flag == SDMMC_STA_DATAEND && c.read && !c.dma) {
      EXPECT_EQ(fifo_bytes, card.content);
  }
  if (c.flag == SDMMC_STA_DATAEND && !c.read) {
    ASSERT_EQ(card.written.size(), 1024u);
    EXPECT_EQ(memcmp(card.written.data(), buffer, 1024), 0);
  }
  card.written.clear();
  card.commands.clear();
}

// WriteWithoutDma ends in TXUNDERR because, with DMA off, the body never fills the FIFO.
INSTANTIATE_TEST_SUITE_P(
    Transfers, SdmmcData,
    testing::Values(DataCase{"DmaRead", true, true, true, SimSdDataOk, SDMMC_STA_DATAEND},
                    DataCase{"DmaWrite", false, true, true, SimSdDataOk, SDMMC_STA_DATAEND},
                    DataCase{"FifoRead", true, false, true, SimSdDataOk, SDMMC_STA_DATAEND},
                    DataCase{"WriteWithoutDma", false, false, true, SimSdDataOk, SDMMC_STA_TXUNDERR},
                    DataCase{"CrcError", true, true, true, SimSdDataCrcError, SDMMC_STA_DCRCFAIL},
                    DataCase{"CardSendsNothing", true, true, true, SimSdDataNoData, SDMMC_STA_DTIMEOUT},
                    DataCase{"AddressNoMemoryAnswers", true, true, false, SimSdDataOk, SDMMC_STA_IDMATE}),
    [](const testing::TestParamInfo<DataCase>& info) { return std::string(info.param.name); });

// Blocks at the bus's limit: 1024 bytes on 4 lines at 20 MHz take 2 x (1024 + 20)
// clocks, after the card's own time.
TEST(SdmmcModel, ReadTakesTheCardsTimeAndTheWireTime) {
  card.next = SimSdResponse{};
  card.next.kind = SimSdResponseShort;
  card.next.index = 18;
  card.next.data = true;
  card.data = SimSdDataResult{};
  card.data.card_cycles = 16000;  // 100 us
  card.content.assign(1024, 1);
  static uint8_t buffer[1024] __attribute__((aligned(4)));
  SimTime took = 0;
  run([&] {
    host_on();
    // Set large so that the card's 16000 cycles fall inside the data timeout and the read ends in
    // DATAEND.
    SDMMC1->DTIMER = 1000000;
    SDMMC1->DLEN = 1024;
    SDMMC1->DCTRL = (9u << 4) | SDMMC_DCTRL_DTDIR;
    SDMMC1->IDMABASER = mmio_dma_address(buffer, sizeof buffer);
    SDMMC1->IDMACTRL = SDMMC_IDMA_IDMAEN;
    SimTime start = sim_time_now();
    SDMMC1->CMD = 18u | SDMMC_CMD_WAITRESP_0 | SDMMC_CMD_CMDTRANS | SDMMC_CMD_CPSMEN;
    took = wait_for(SDMMC_STA_DATAEND, start);
  });
  // The command and short response take 104 clocks, or 832 cycles. The card takes 16000 cycles.
  // The two blocks take 2088 clocks, or 16704 cycles. That gives 33536 in all.
  SimTime expected = (48 + 8 + 48) * 8 + 16000 + 2 * (1024 + 20) * 8;
  EXPECT_GE(took, expected);
  EXPECT_LE(took, expected + 64);
}

}  // namespace
