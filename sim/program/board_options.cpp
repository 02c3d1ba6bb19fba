#include "board_options.h"

#include <kivo_hal_nvm.h>
#include <sim_flash.h>
#include <kivo_hal_sdmmc_standin.h>
#include <standins.h>

BoardOptions::BoardOptions() : hw_target(SIM_FLASH_DEFAULT_HW_TARGET) {}

void board_options_add(CLI::App* command, BoardOptions& options) {
    command->add_option("--pace", options.pace, "Virtual seconds per wall second (0: as fast as possible)")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    command->add_option("--boot-mode", options.boot_mode, "Boot mode in the backup NVM (0 normal, 1 update)")
        ->check(CLI::Range(0, 255))
        ->capture_default_str();
    command->add_flag("--nvm-debug", options.nvm_debug, "Set the debug flag in the backup NVM");
    command->add_flag("--debugger", options.debugger, "Run as if a debugger were attached");
    command->add_option("--card", options.card, "SD card image in the card slot (see `sd create`)");
    command->add_option(
        "--card-fault",
        options.card_faults,
        "Card fault: absent, read-error=BLOCK, write-error=BLOCK, write-error-after=N, dies-after=N (repeatable)");
    command->add_option("--flash", options.flash, "File holding the 4 MiB internal flash (raw; created erased if missing)");
    command->add_option("--hw-target", options.hw_target, "Hardware target in the OTP identity record")
        ->check(CLI::Range(0, 255))
        ->capture_default_str();
}

bool board_attach(const BoardOptions& options, Board& board, std::string& error) {
    SdCardFaults faults;
    for(const std::string& text : options.card_faults) {
        if(!sd_card_parse_fault(text, &faults, error)) return false;
    }
    if(!options.card.empty()) {
        board.card = sd_card_open(options.card, error);
        if(!board.card) return false;
        board.card->faults = faults;
    } else if(!options.card_faults.empty()) {
        error = "--card-fault needs --card";
        return false;
    }
    if(!options.flash.empty()) {
        if(!sim_flash_use_file(options.flash, error)) {
            sd_card_close(board.card);
            board.card = nullptr;
            return false;
        }
        board.flash_file = true;
    }
    sim_flash_set_hw_target((uint8_t)options.hw_target);
    kivo_hal_sdmmc_standin_attach(board.card);
    standin_nvm_set_boot_mode(options.boot_mode);
    standin_nvm_set_flag(KivoHalNvmFlagDebug, options.nvm_debug);
    return true;
}

void board_detach(Board& board) {
    kivo_hal_sdmmc_standin_attach(nullptr);
    sd_card_close(board.card);
    board.card = nullptr;
    // the file already holds every programmed byte; this only lets it go
    if(board.flash_file) sim_flash_use_memory();
    board.flash_file = false;
}
