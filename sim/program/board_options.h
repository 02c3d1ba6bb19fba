#pragma once

// What the simulated board is made of for one run of tarvelo-sim: the files a
// user has (card image, ...) and the scenario switches. `run` and `update`
// share these options.

#include <sim_board.h>

#include <CLI/CLI.hpp>

#include <memory>
#include <string>
#include <vector>

struct BoardOptions {
    double pace = 0.0; // virtual seconds per wall second; 0: as fast as possible
    uint32_t boot_mode = 0; // boot mode in the backup NVM
    bool nvm_debug = false; // debug flag in the backup NVM
    bool debugger = false; // run as if a debugger were attached
    std::string card; // SD card image in the slot; empty: no card
    std::vector<std::string> card_faults; // sd_card_parse_fault texts
    std::string card_kind = "sd"; // sd_card_parse_kind text: what the card is
    std::string flash; // file holding the 4 MiB internal flash; empty: erased, in memory
    uint32_t hw_target; // hardware target in the OTP identity record
    std::string coproc; // co-processor's installed-image folder; empty: kept in memory
    std::vector<std::string> coproc_faults; // KIND[=VALUE][@SESSIONS]
    double coproc_install_s = -1; // install time of both slots; <0: the model's own
    std::string frames; // folder for PNG pictures of both panels; empty: none
    int frames_scale = 1; // pixels a panel pixel, each way
    bool battery_not_ready = false; // the power service finds no battery ready
    bool view = false; // both displays drawn live in the terminal (standard error)
    BoardOptions();
};

void board_options_add(CLI::App* command, BoardOptions& options);

// Checks the scenario switches (usage errors: false with a one-line error).
bool board_options_check(const BoardOptions& options, std::string& error);
// Assembles the board the options describe (sim_board.h) and sets the backup
// NVM as they ask; on failure returns null with a one-line error and leaves
// nothing attached. The board lets its files go when it is destroyed.
// `listener` is told each picture a panel shows (the live view).
std::unique_ptr<SimBoard> board_options_assemble(
    const BoardOptions& options,
    std::string& error,
    std::function<void(const char*, const uint8_t*, SimTime)> listener = {});
