// The board of hardware target 21 as its table describes it, and the
// assembler that builds it: what a run's configuration powers up, in which
// order, what a file that cannot be used leaves behind, and the identity
// record the factory provisions.

#include <sim_board.h>
#include <sim_flash.h>
#include <kivo_hal_sdmmc_standin.h>
#include <stm32u5xx.h>

#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// Each process gets its own path under the test temporary folder, so test binaries run in parallel
// don't share a flash or card file.
std::string temp_path(const char* name) {
    return std::string(testing::TempDir()) + "board-" + std::to_string(getpid()) + "-" + name;
}

TEST(Board, PartsArePoweredUpInTableOrderKernelFirst) {
    std::string error;
    // The reset hooks are listed in the order the board powers its parts up, which follows the
    // table with the kernel ahead of every model.
    std::unique_ptr<SimBoard> board = sim_board_assemble(SimBoardSetup{}, error);
    ASSERT_TRUE(board) << error;
    SimConfig config = board->config();
    std::vector<std::string> order;
    for(const SimResetHook& hook : config.reset_hooks) order.push_back(hook.name);
    EXPECT_EQ(
        order,
        (std::vector<std::string>{
            "kernel",
            "SRAM heap",
            "FLASH",
            "ICACHE",
            "GPIO",
            "SPI1",
            "USART1",
            "USART2",
            "USART3",
            "UART4",
            "UART5",
            "USART6 (log)",
            "SSD1320",
            "LED matrix"}));
    // The assembled configuration also carries the expected vector table address.
    EXPECT_EQ(config.vector_table_address, 0x20000000U);
}

TEST(Board, TheTableGivesEachModelItsAddressAndInterruptLine) {
    const SimBoardTable& table = sim_board_t21;
    const SimBoardPart* flash = nullptr;
    const SimBoardPart* usart2 = nullptr;
    // Parts are found by instance name; if a name appeared twice, the later entry would win.
    for(size_t i = 0; i < table.count; i++) {
        if(strcmp(table.parts[i].instance, "FLASH") == 0) flash = &table.parts[i];
        if(strcmp(table.parts[i].instance, "USART2") == 0) usart2 = &table.parts[i];
    }
    // Both must be found before either pointer is dereferenced below.
    ASSERT_TRUE(flash && usart2);
    EXPECT_EQ(flash->base, 0x40022000U);
    EXPECT_EQ(flash->irq, 6);
    EXPECT_EQ(usart2->irq, 62);
    EXPECT_EQ(usart2->unit, 1U);
}

TEST(Board, ACardThatCannotBeOpenedLeavesNothingAttached) {
    std::string flash = temp_path("flash.bin");
    // Any file left by an earlier run is removed, so the check below sees only what this assembly
    // wrote.
    unlink(flash.c_str());
    SimBoardSetup setup;
    setup.flash = flash;
    // This image is never created, so opening the card fails after the flash has been attached.
    setup.card = temp_path("missing.img");
    std::string error;
    std::unique_ptr<SimBoard> board = sim_board_assemble(setup, error);
    EXPECT_FALSE(board);
    // The single error text names the card file that could not be opened.
    EXPECT_NE(error.find("missing.img"), std::string::npos) << error;
    EXPECT_EQ(kivo_hal_sdmmc_standin_card(), nullptr);
    // the flash, attached before the card, was let go again: the array is in memory
    sim_flash_array()[0] = 0x00;
    FILE* file = fopen(flash.c_str(), "rb");
    ASSERT_TRUE(file);
    // The file still reads 0xFF, so the write to the array after the failure did not reach it.
    EXPECT_EQ(fgetc(file), 0xFF);
    fclose(file);
    // The array is shared with later tests, so its first byte is put back to 0xFF.
    sim_flash_array()[0] = 0xFF;
    unlink(flash.c_str());
}

TEST(Board, ACardIsInTheSlotWhileTheBoardLasts) {
    std::string image = temp_path("card.img");
    std::string error;
    // 1 << 20 bytes is 1048576; at 2048 blocks that is 512 bytes a block, as checked below.
    ASSERT_TRUE(sd_card_create_image(image, 1 << 20, error)) << error;
    SimBoardSetup setup;
    setup.card = image;
    // The fault setting must reach the attached card unchanged.
    setup.card_faults.read_error_block = 7;
    {
        std::unique_ptr<SimBoard> board = sim_board_assemble(setup, error);
        ASSERT_TRUE(board) << error;
        ASSERT_EQ(kivo_hal_sdmmc_standin_card(), board->card);
        EXPECT_EQ(board->card->block_count, 2048U);
        EXPECT_EQ(board->card->faults.read_error_block, 7);
    }
    EXPECT_EQ(kivo_hal_sdmmc_standin_card(), nullptr);
    unlink(image.c_str());
}

TEST(Board, TheIdentityRecordIsProvisionedOnlyWhenATargetIsNamed) {
    // Any record provisioned by an earlier test is cleared first, so the unnamed case starts from
    // 0xFF.
    sim_board_identity_clear();
    std::string error;
    {
        std::unique_ptr<SimBoard> board = sim_board_assemble(SimBoardSetup{}, error);
        ASSERT_TRUE(board) << error;
        // With no target named, the OTP area is left untouched.
        EXPECT_EQ(sim_flash_otp()[0], 0xFF);
    }
    SimBoardSetup setup;
    // Naming a target provisions the record, and the target number lands in byte 23.
    setup.hw_target = 44;
    std::unique_ptr<SimBoard> board = sim_board_assemble(setup, error);
    ASSERT_TRUE(board) << error;
    const uint8_t* otp = sim_flash_otp();
    // The record begins with fixed bytes; byte 26 remains 0xFF.
    EXPECT_EQ(otp[0], 0x13);
    EXPECT_EQ(otp[1], 0x37);
    EXPECT_EQ(otp[2], 0x01);
    EXPECT_EQ(otp[23], 44);
    EXPECT_EQ(otp[26], 0xFF);
    // The record is cleared again so it does not leak into later tests.
    sim_board_identity_clear();
}

} // namespace
