// The SD/MMC host driver on the SDMMC1 model with the card model in the
// slot: bring-up of each kind of card (and of none), block transfers at the
// edges of the card, and the faults a transfer meets.

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include <kivo_hal_sdmmc.h>
#include <sim_sdmmc.h>

#include "storage_cards.h"
#include "storage_sim.h"

using namespace storage_test;

namespace {

const uint64_t MiB = 1ULL << 20;

class Sdmmc : public testing::Test {
protected:
    // Runs `body` with a blank card of `size` bytes of the given kind.
    ImageRun run_card(uint64_t size, SdCardKind kind, const std::function<void(Storage*)>& body, SdCardFaults faults = {}) {
        Card card;
        if(size != 0) {
            card.image = dir.file("card.img");
            std::string error;
            EXPECT_TRUE(sd_card_create_image(card.image, size, error)) << error;
        }
        card.faults = faults;
        SimBoardSetup board;
        board.card_kind = kind;
        ImageRun result = run_image(card, body, 600, board);
        EXPECT_TRUE(result.finished()) << result.message << "\n" << result.log;
        return result;
    }

    TempDir dir;
};

// A block of recognisable bytes.
std::vector<uint8_t> block_pattern(uint32_t block, uint32_t count) {
    std::vector<uint8_t> data((size_t)count * 512);
    for(size_t i = 0; i < data.size(); i++) data[i] = (uint8_t)(block * 7 + i * 13 + i / 512);
    return data;
}

struct BringUpCase {
    const char* name;
    uint64_t size; // 0: the slot is empty
    SdCardKind kind;
    bool no_wide_bus;
    bool up;
    KivoHalSdType type;
    KivoHalSdSpeed speed;
    uint32_t blocks;
    const char* product; // product name as the host reads it
    std::vector<const char*> log_lines; // in this order
};

class SdmmcBringUp : public Sdmmc, public testing::WithParamInterface<BringUpCase> {};

TEST_P(SdmmcBringUp, CardComesUpAsItIs) {
    const BringUpCase& c = GetParam();
    SdCardFaults faults;
    faults.no_wide_bus = c.no_wide_bus;
    ImageRun result = run_card(
        c.size, c.kind, [&c](Storage*) {
        EXPECT_EQ(kivo_hal_sd_alive(), c.up);
        if(!c.up) return;
        KivoHalSdInfo info;
        ASSERT_TRUE(kivo_hal_sdmmc_get_card_info(&info));
        EXPECT_EQ(info.type, c.type);
        EXPECT_EQ(info.speed, c.speed);
        EXPECT_EQ(info.logical_block_count, c.blocks);
        EXPECT_EQ(info.logical_block_size, 512u);
        EXPECT_EQ(info.manufacturer_id, 0x1B);
        EXPECT_STREQ(info.product_name, c.product);
        EXPECT_EQ(info.product_serial_number, 0x00C0FFEEu);
        EXPECT_EQ(info.manufacturing_year, 2026);
        EXPECT_EQ(info.manufacturing_month, 1);
        // the 4-bit bus, at a clock the card's mode allows
        SimSdBusSettings bus = sim_sdmmc_bus();
        EXPECT_EQ(bus.width, 4u);
        EXPECT_LE(bus.clock_hz, c.kind == SdCardKindSd ? 25000000u : 52000000u);
        EXPECT_EQ(sim_sdmmc_counters().data_errors, 0u);

        // a round trip of the last two blocks and the first
        std::vector<uint8_t> data = block_pattern(c.blocks - 2, 2);
        ASSERT_TRUE(kivo_hal_sdmmc_write_blocks(data.data(), c.blocks - 2, 2, 10000));
        std::vector<uint8_t> back(data.size());
        ASSERT_TRUE(kivo_hal_sdmmc_read_blocks(back.data(), c.blocks - 2, 2, 10000));
        EXPECT_EQ(back, data);
        std::vector<uint8_t> first = block_pattern(0, 1);
        ASSERT_TRUE(kivo_hal_sdmmc_write_blocks(first.data(), 0, 1, 10000));
        std::vector<uint8_t> first_back(512);
        ASSERT_TRUE(kivo_hal_sdmmc_read_blocks(first_back.data(), 0, 1, 10000));
        EXPECT_EQ(first_back, first);
    }, faults);
    size_t at = 0;
    for(const char* line : c.log_lines) {
        size_t found = result.log.find(line, at);
        EXPECT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << result.log;
        if(found != std::string::npos) at = found;
    }
    if(c.up) {
        EXPECT_EQ(result.log.find("SD card init failed"), std::string::npos) << result.log;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cards,
    SdmmcBringUp,
    testing::Values(
        BringUpCase{"SdStandardCapacity", 512 * MiB, SdCardKindSd, false, true, KivoHalSdTypeSC,
                    KivoHalSdSpeedNormal, 1048576, "TVSIM",
                    {"[KivoHalSDMMC]", "Init OK", "sdmmc_mmc_power_on failed with error 0x10000000",
                     "MMC init failed, trying SD card"}},
        BringUpCase{"SdHighCapacity", 3072 * MiB, SdCardKindSd, false, true, KivoHalSdTypeHCXC,
                    KivoHalSdSpeedHigh, 6291456, "TVSIM", {"MMC init failed, trying SD card"}},
        BringUpCase{"EmmcByteMode", 512 * MiB, SdCardKindEmmc, false, true, KivoHalSdTypeMMCLowCapacity,
                    KivoHalSdSpeedHigh, 1048576, "TVEMM", {"Init OK"}},
        BringUpCase{"EmmcSectorMode", 3072 * MiB, SdCardKindEmmc, false, true, KivoHalSdTypeMMCHighCapacity,
                    KivoHalSdSpeedHigh, 6291456, "TVEMM", {"Init OK"}},
        BringUpCase{"NoCard", 0, SdCardKindSd, false, false, KivoHalSdTypeSC, KivoHalSdSpeedNormal, 0, "",
                    {"sdmmc_mmc_power_on failed with error 0x10000000", "MMC init failed, trying SD card",
                     "sdmmc_power_on failed with error 0x00000004", "SD card init failed",
                     "Storage bsp init failed: 1"}},
        BringUpCase{"SdWithoutTheWideBus", 512 * MiB, SdCardKindSd, true, false, KivoHalSdTypeSC,
                    KivoHalSdSpeedNormal, 0, "",
                    {"MMC init failed, trying SD card", "sdmmc_wide_bus_enable failed with error 0x04000000",
                     "sdmmc_config_wide_bus_operation failed", "SD card init failed"}}),
    [](const testing::TestParamInfo<BringUpCase>& info) { return std::string(info.param.name); });

// A card whose identity fields are the host's to read: bring-up reports them
// and an eMMC is addressed by the address the host gave it.
TEST_F(Sdmmc, EmmcIsAddressedByTheHostsAddress) {
    run_card(512 * MiB, SdCardKindEmmc, [](Storage*) {
        SdCard* card = slot_card();
        ASSERT_TRUE(card);
        EXPECT_NE(card->rca, 0);
        EXPECT_EQ(card->state, SdCardStateTransfer);
        EXPECT_EQ(card->ext_csd()[185], 1); // high-speed timing selected
        EXPECT_EQ(card->ext_csd()[183], 5); // 4-bit DDR
    });
}

// Reads at the edge of the card, and the alignment of the caller's buffer.
TEST_F(Sdmmc, ReadsAtTheEdgeAndThroughTheBounceBuffer) {
    ImageRun result = run_card(64 * MiB, SdCardKindSd, [](Storage*) {
        SdCard* card = slot_card();
        ASSERT_TRUE(card);
        KivoHalSdInfo info;
        kivo_hal_sdmmc_get_card_info(&info);
        uint32_t last = info.logical_block_count;
        std::vector<uint8_t> buffer(8 * 512 + 4);

        // ending exactly at the last block: fine; one further: refused, card still alive
        EXPECT_TRUE(kivo_hal_sdmmc_read_blocks(buffer.data(), last - 8, 8, 10000));
        uint64_t transfers = card->transfers;
        EXPECT_FALSE(kivo_hal_sdmmc_read_blocks(buffer.data(), last - 7, 8, 10000));
        EXPECT_EQ(card->transfers, transfers);
        EXPECT_TRUE(kivo_hal_sd_alive());
        EXPECT_TRUE(kivo_hal_sdmmc_read_blocks(buffer.data(), 0, 0, 10000));

        // 8 blocks into a buffer at an address ending in 2: one block at a time
        std::vector<uint8_t> data = block_pattern(100, 8);
        ASSERT_TRUE(kivo_hal_sdmmc_write_blocks(data.data(), 100, 8, 10000));
        transfers = card->transfers;
        uint8_t* odd = buffer.data() + 2;
        ASSERT_TRUE(kivo_hal_sdmmc_read_blocks(odd, 100, 8, 10000));
        EXPECT_EQ(card->transfers - transfers, 8u);
        EXPECT_EQ(memcmp(odd, data.data(), data.size()), 0);
        // an odd write goes the same way
        std::vector<uint8_t> other = block_pattern(200, 3);
        memcpy(odd, other.data(), other.size());
        transfers = card->transfers;
        ASSERT_TRUE(kivo_hal_sdmmc_write_blocks(odd, 200, 3, 10000));
        EXPECT_EQ(card->transfers - transfers, 3u);
        std::vector<uint8_t> back(other.size());
        ASSERT_TRUE(kivo_hal_sdmmc_read_blocks(back.data(), 200, 3, 10000));
        EXPECT_EQ(back, other);
    });
    EXPECT_NE(result.log.find("Address out of range"), std::string::npos) << result.log;
}

// What a transfer meets when the card fails it, and what the host says.
struct TransferFault {
    const char* name;
    bool write;
    uint32_t count;
    size_t timeout_ms;
    void (*arm)(SdCard* card, uint32_t block); // sets the fault up for a transfer at `block`
    const char* message;
};

class SdmmcTransferFault : public Sdmmc, public testing::WithParamInterface<TransferFault> {};

TEST_P(SdmmcTransferFault, FailsAndTheCardIsNoLongerAlive) {
    const TransferFault& c = GetParam();
    ImageRun result = run_card(64 * MiB, SdCardKindSd, [&c](Storage*) {
        SdCard* card = slot_card();
        ASSERT_TRUE(card);
        ASSERT_TRUE(kivo_hal_sd_alive());
        std::vector<uint8_t> buffer = block_pattern(300, c.count);
        c.arm(card, 300);
        bool ok = c.write ? kivo_hal_sdmmc_write_blocks(buffer.data(), 300, c.count, c.timeout_ms)
                          : kivo_hal_sdmmc_read_blocks(buffer.data(), 300, c.count, c.timeout_ms);
        EXPECT_FALSE(ok);
        EXPECT_FALSE(kivo_hal_sd_alive());
    });
    EXPECT_NE(result.log.find(c.message), std::string::npos) << result.log;
}

INSTANTIATE_TEST_SUITE_P(
    Faults,
    SdmmcTransferFault,
    testing::Values(
        // a bad block in a multi-block read: the card is stopped, the CRC error reported
        TransferFault{"ReadCrcError", false, 4, 10000,
                      [](SdCard* card, uint32_t block) { card->faults.read_error_block = block + 2; },
                      "DMA operation error 0x00000002 for 4 blocks at 0x0000012c"},
        // a single block: the card is back in transfer state, so the stop goes unanswered too
        TransferFault{"SingleWriteCrcError", true, 1, 10000,
                      [](SdCard* card, uint32_t block) { card->faults.write_error_block = block; },
                      "DMA operation error 0x00000006 for 1 blocks at 0x0000012c"},
        // the card stops answering as the data starts: data time-out, stop unanswered
        TransferFault{"CardStopsMidTransfer", false, 16, 10000,
                      [](SdCard* card, uint32_t) { card->faults.dies_after_transfers = (int64_t)card->transfers; },
                      "DMA operation error 0x0000000c for 16 blocks at 0x0000012c"},
        // a caller's time-out shorter than the host's data time-out
        TransferFault{"CallerTimesOut", true, 2, 5,
                      [](SdCard* card, uint32_t) { card->faults.dies_after_transfers = (int64_t)card->transfers; },
                      "DMA operation timeout for 2 blocks at 0x0000012c"},
        // a card that stopped answering altogether: the command itself fails
        TransferFault{"DeadCard", false, 1, 10000, [](SdCard* card, uint32_t) { card->dead = true; },
                      "sdmmc_read_blocks_dma call failed for 1 blocks at 0x0000012c"}),
    [](const testing::TestParamInfo<TransferFault>& info) { return std::string(info.param.name); });

} // namespace
