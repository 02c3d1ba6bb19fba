// The card model on its bus, command by command: identification of an SD
// card and of an eMMC, what a faithful card refuses (an eMMC address of 0, a
// byte address off a block, a command in the wrong state, a clock above its
// mode's), R3 without a valid CRC and errors reported in the next response.
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <string>

#include "sd_card.h"
#include "sim_run.h"
#include "sim_time.h"

namespace {

// Bus settings for the helpers: identification at 400 kHz on one data line, data_bus at 20 MHz on
// four lines, which is under the 25 MHz a default-speed card accepts in the clock test.
const SimSdBusSettings ident_bus = {400000, 1, false};
const SimSdBusSettings data_bus = {20000000, 4, false};

// The lambda handed to sim_run captures nothing, so the test body reaches it through this global,
// and each call of run replaces it.
std::function<void()> body;

// Runs fn as the simulated program and ends the run as Returned once fn returns. Every test here
// ignores the result and checks through EXPECTs inside fn.
SimRunResult run(std::function<void()> fn) {
  body = std::move(fn);
  SimConfig config;
  return sim_run(config, [] {
    body();
    sim_run_end(SimRunStatusReturned, "done");
  });
}

// Each case gets a fresh card image: the constructor creates and opens it, and the destructor
// closes it and deletes the file. Failures go through EXPECT only, so construction carries on and
// card may stay null.
struct CardFile {
  std::string path;
  SdCard* card = nullptr;
  CardFile(uint64_t size, SdCardKind kind) {
    // mkstemp rewrites the X's in place, so the template must be a writable array. The descriptor
    // is closed at once because only the unique name is used.
    char name[] = "/tmp/tarvelo-card-XXXXXX";
    int fd = mkstemp(name);
    close(fd);
    path = name;
    std::string error;
    EXPECT_TRUE(sd_card_create_image(path, size, error)) << error;
    card = sd_card_open(path, error, kind);
    EXPECT_TRUE(card) << error;
  }
  ~CardFile() {
    sd_card_close(card);
    unlink(path.c_str());
  }
};

// Reads the card state from bits 12..9 of an R1 status. For example, 0x00000900 gives (0x900 >> 9)
// & 0xF = 4.
uint32_t state_of(const SimSdResponse& r1) { return (r1.value[0] >> 9) & 0xF; }

// Repeats the operating-condition command until the card is ready.
uint32_t power_up(SdCard* card) {
  // At most 100 tries with 1 ms of virtual time between them, so the card gets about 100 ms to
  // power up. An SD card needs CMD55 before each ACMD41.
  for (int i = 0; i < 100; i++) {
    SimSdResponse response;
    if (card->kind == SdCardKindSd) {
      card->sd_command(55, 0, ident_bus);
      response = card->sd_command(41, 0xC1100000u, ident_bus);
    } else {
      response = card->sd_command(1, 0xC0FF8000u, ident_bus);
    }
    EXPECT_EQ(response.kind, SimSdResponseShort);
    EXPECT_FALSE(response.crc_valid);  // R3
    if (response.value[0] & (1u << 31)) return response.value[0];
    sim_time_poll_until(sim_time_now() + sim_time_from_us(1000));
  }
  ADD_FAILURE() << "never ready";
  return 0;
}

// Identification up to the transfer state; returns the card's address.
uint16_t select(SdCard* card) {
  card->sd_command(0, 0, ident_bus);
  if (card->kind == SdCardKindSd) card->sd_command(8, 0x1AA, ident_bus);
  power_up(card);
  EXPECT_EQ(card->sd_command(2, 0, ident_bus).kind, SimSdResponseLong);
  // An eMMC takes the address the host gives it with CMD3, here 2. An SD card publishes its own
  // address in the upper half of its CMD3 response.
  uint16_t rca = 2;
  if (card->kind == SdCardKindSd) {
    rca = (uint16_t)(card->sd_command(3, 0, ident_bus).value[0] >> 16);
  } else {
    EXPECT_EQ(card->sd_command(3, 2u << 16, ident_bus).kind, SimSdResponseShort);
  }
  // CMD7 with the address in the upper half selects the card, already at data-bus speed, and must
  // leave it in the transfer state.
  EXPECT_EQ(card->sd_command(7, (uint32_t)rca << 16, data_bus).kind, SimSdResponseShort);
  EXPECT_EQ(card->state, SdCardStateTransfer);
  return rca;
}

// The 64 MiB images report only the ready bit in the top byte (0x80). The 3 GiB ones also set bit
// 30 (0xC0), for SD and eMMC alike.
TEST(SdCardModel, OcrTellsTheCapacityMode) {
  struct Case {
    uint64_t size;
    SdCardKind kind;
    uint32_t top;  // OCR bits 31..24
  };
  const Case cases[] = {{64ull << 20, SdCardKindSd, 0x80},
                        {3ull << 30, SdCardKindSd, 0xC0},
                        {64ull << 20, SdCardKindEmmc, 0x80},
                        {3ull << 30, SdCardKindEmmc, 0xC0}};
  for (const Case& c : cases) {
    CardFile file(c.size, c.kind);
    run([&] {
      file.card->sd_command(0, 0, ident_bus);
      if (c.kind == SdCardKindSd) file.card->sd_command(8, 0x1AA, ident_bus);
      EXPECT_EQ(power_up(file.card) >> 24, c.top) << c.size << " kind " << c.kind;
    });
  }
}

TEST(SdCardModel, AnEmmcRefusesAddressZeroAndSaysSoNextTime) {
  CardFile file(64ull << 20, SdCardKindEmmc);
  run([&] {
    SdCard* card = file.card;
    card->sd_command(0, 0, ident_bus);
    power_up(card);
    card->sd_command(2, 0, ident_bus);
    // CMD3 with address 0 gets no response and leaves the eMMC in identification. The error shows
    // up in the response to the next accepted command.
    EXPECT_EQ(card->sd_command(3, 0, ident_bus).kind, SimSdResponseNone);
    EXPECT_EQ(card->state, SdCardStateIdent);
    SimSdResponse r1 = card->sd_command(3, 5u << 16, ident_bus);
    ASSERT_EQ(r1.kind, SimSdResponseShort);
    EXPECT_NE(r1.value[0] & (1u << 22), 0u);  // ILLEGAL_COMMAND of the refused one
    EXPECT_EQ(card->rca, 5);
    // reported once
    EXPECT_EQ(card->sd_command(13, 5u << 16, ident_bus).value[0] & (1u << 22), 0u);
  });
}

TEST(SdCardModel, DataCommandsFollowTheCardsAddressing) {
  struct Case {
    const char* name;
    uint64_t size;
    uint32_t argument;
    bool data;
    uint32_t error;  // status bit in the response
  };
  // CMD17's argument is a byte address on the 64 MiB card and a block number on the 3 GiB one. 3 *
  // 512 + 4 = 1540 is not a multiple of 512, so it sets bit 30. 64 << 20 is the first byte past 64
  // MiB, and 6 << 20 blocks of 512 bytes is exactly 3 GiB; both set bit 31.
  const Case cases[] = {
      {"standard capacity: byte address of block 3", 64ull << 20, 3 * 512, true, 0},
      {"standard capacity: off a block", 64ull << 20, 3 * 512 + 4, false, 1u << 30},
      {"standard capacity: past the end", 64ull << 20, 64u << 20, false, 1u << 31},
      {"high capacity: block number", 3ull << 30, 3, true, 0},
      {"high capacity: past the end", 3ull << 30, 6u << 20, false, 1u << 31},
  };
  for (const Case& c : cases) {
    CardFile file(c.size, SdCardKindSd);
    run([&] {
      select(file.card);
      SimSdResponse response = file.card->sd_command(17, c.argument, data_bus);
      EXPECT_EQ(response.data, c.data) << c.name;
      EXPECT_EQ(response.value[0] & 0xC0000000u, c.error) << c.name;
    });
  }
}

TEST(SdCardModel, AClockAboveTheModeCorruptsOrGoesUnheard) {
  struct Case {
    uint64_t clock_hz;
    SimSdResponseKind kind;
    bool crc_valid;
    SimSdDataStatus data;
  };
  // an SD card in default speed allows 25 MHz
  const Case cases[] = {{20000000, SimSdResponseShort, true, SimSdDataOk},
                        {25000000, SimSdResponseShort, true, SimSdDataOk},
                        {26666666, SimSdResponseShort, false, SimSdDataCrcError},
                        {80000000, SimSdResponseNone, true, SimSdDataNoData}};
  // Up to 25 MHz the command and data pass. Just above that, the response comes with a bad CRC and
  // the read fails its CRC. At 80 MHz the card hears nothing, so there is no response and no data.
  for (const Case& c : cases) {
    CardFile file(64ull << 20, SdCardKindSd);
    run([&] {
      uint16_t rca = select(file.card);
      // CMD55 then CMD6 with argument 2 switches the card to four data lines, matching the width
      // used for the read.
      file.card->sd_command(55, (uint32_t)rca << 16, data_bus);
      file.card->sd_command(6, 2, data_bus);  // 4-bit bus
      SimSdBusSettings bus = {c.clock_hz, 4, false};
      SimSdResponse response = file.card->sd_command(17, 0, bus);
      EXPECT_EQ(response.kind, c.kind) << c.clock_hz;
      EXPECT_EQ(response.crc_valid, c.crc_valid) << c.clock_hz;
      uint8_t block[512];
      EXPECT_EQ(file.card->sd_read_data(block, 512, bus).status, c.data) << c.clock_hz;
    });
  }
}

TEST(SdCardModel, AWriteKeepsTheCardBusyForItsProgrammingTime) {
  CardFile file(64ull << 20, SdCardKindSd);
  run([&] {
    SdCard* card = file.card;
    uint16_t rca = select(card);
    card->sd_command(55, (uint32_t)rca << 16, data_bus);
    card->sd_command(6, 2, data_bus);
    ASSERT_TRUE(card->sd_command(25, 0, data_bus).data);
    uint8_t blocks[4 * 512] = {1, 2, 3};
    SimSdDataResult result = card->sd_write_data(blocks, sizeof blocks, data_bus);
    EXPECT_EQ(result.status, SimSdDataOk);
    EXPECT_EQ(card->state, SdCardStateReceiving);
    // CMD12 ends the four-block write. Its busy time is the programming time, during which CMD13
    // reports the programming state. Only after virtual time moves past it does the card report
    // transfer and ready for data.
    SimSdResponse stop = card->sd_command(12, 0, data_bus);
    EXPECT_GT(stop.busy_cycles, 0u);  // R1b
    EXPECT_EQ(state_of(card->sd_command(13, (uint32_t)rca << 16, data_bus)), (uint32_t)SdCardStateProgramming);
    sim_time_poll_until(sim_time_now() + stop.busy_cycles);
    SimSdResponse status = card->sd_command(13, (uint32_t)rca << 16, data_bus);
    EXPECT_EQ(state_of(status), (uint32_t)SdCardStateTransfer);
    EXPECT_NE(status.value[0] & (1u << 8), 0u);  // READY_FOR_DATA
    EXPECT_EQ(card->blocks_written, 4u);
  });
}

}  // namespace
