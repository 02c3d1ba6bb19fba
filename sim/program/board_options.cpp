/*
 * Binds the board options to a command line command, checks them, and turns them into an assembled
 * board. board_options_add ties each option to a field of one BoardOptions. board_options_check
 * parses the same texts into throwaway values, so usage errors appear before anything is built.
 * board_options_assemble parses them again into a SimBoardSetup, builds the board, and only then
 * writes the boot mode and debug flag to the backup NVM. Both of the last two share
 * board_coproc_config, so the co-processor rules are the same in each.
 */
#include "board_options.h"

#include <unistd.h>

#include <kivo_hal_nvm.h>
#include <standins.h>

// hw_target is the only field without an in-class default, so it starts at SIM_BOARD_HW_TARGET
// here, and that is the value --hw-target's help shows.
BoardOptions::BoardOptions() : hw_target(SIM_BOARD_HW_TARGET) {}

void board_options_add(CLI::App* command, BoardOptions& options) {
    // capture_default_str shows the field's value at registration time in the help, so the
    // defaults shown are those of a fresh BoardOptions.
    command->add_option("--pace", options.pace, "Virtual seconds per wall second (0: as fast as possible)")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    // The field is uint32_t, but the check keeps the value between 0 and 255.
    command->add_option("--boot-mode", options.boot_mode, "Boot mode in the backup NVM (0 normal, 1 update)")
        ->check(CLI::Range(0, 255))
        ->capture_default_str();
    command->add_flag("--nvm-debug", options.nvm_debug, "Set the debug flag in the backup NVM");
    command->add_flag("--debugger", options.debugger, "Run as if a debugger were attached");
    command->add_option("--card", options.card, "SD card image in the card slot (see `sd create`)");
    // Each --card-fault adds one text to the vector; the texts are only parsed later, by check and
    // again by assemble.
    command->add_option(
        "--card-fault",
        options.card_faults,
        "Card fault: absent, read-error=BLOCK, write-error=BLOCK, write-error-after=N, dies-after=N, no-wide-bus "
        "(repeatable)");
    command->add_option("--card-kind", options.card_kind, "What the card in the slot is: sd or emmc")
        ->capture_default_str();
    command->add_option("--flash", options.flash, "File holding the 4 MiB internal flash (raw; created erased if missing)");
    command->add_option("--hw-target", options.hw_target, "Hardware target in the OTP identity record")
        ->check(CLI::Range(0, 255))
        ->capture_default_str();
    command->add_option(
        "--coproc", options.coproc, "Folder of the co-processor's installed images (nwp.rps, m4.rps; made if missing)");
    command->add_option(
        "--coproc-fault", options.coproc_faults, "Co-processor fault KIND[=VALUE][@SESSIONS], repeatable (see README)");
    // No default is shown, because the field's -1 means "the model's own". The check accepts 0 but
    // rejects negatives, so a user cannot ask for -1 directly.
    command->add_option(
               "--coproc-install-time", options.coproc_install_s, "Seconds the co-processor takes to install an image")
        ->check(CLI::NonNegativeNumber);
    command->add_option("--frames",
                        options.frames,
                        "Folder for pictures of both panels as they change: back-T.png, front-T.png (T: microseconds)");
    command->add_option("--frames-scale", options.frames_scale, "Pixels a panel pixel in the pictures, each way (1..16)")
        ->check(CLI::Range(1, 16))
        ->capture_default_str();
    command->add_flag(
        "--battery-not-ready", options.battery_not_ready, "The power service finds no battery ready at start");
    command->add_flag("--view",
                      options.view,
                      "Draw both displays in the terminal (standard error) while the run goes; with --pace 1 at "
                      "real speed");
}

// Fills config from the options. On the first fault text that does not parse, it returns false
// with an error that starts with the option name; faults parsed before that one stay in
// config->faults.
static bool board_coproc_config(const BoardOptions& options, CoprocConfig* config, std::string& error) {
    config->folder = options.coproc;
    // The time is only overridden when it is zero or more. For example, --coproc-install-time 2.5
    // sets both slots to 2.5 s, while the default -1 leaves both as the config had them.
    if(options.coproc_install_s >= 0) config->nwp_install_s = config->m4_install_s = options.coproc_install_s;
    for(const std::string& text : options.coproc_faults) {
        CoprocFault fault;
        if(!coproc_fault_parse(text, &fault, error)) {
            error = "--coproc-fault: " + error;
            return false;
        }
        config->faults.push_back(fault);
    }
    return true;
}

// Checks are in order: fault syntax, card kind, and then the rules between options, so a bad fault
// text is reported before "--card-fault needs --card".
bool board_options_check(const BoardOptions& options, std::string& error) {
    SdCardFaults faults;
    for(const std::string& text : options.card_faults) {
        // This error is passed on without an option-name prefix, unlike the kind and co-processor
        // errors.
        if(!sd_card_parse_fault(text, &faults, error)) return false;
    }
    SdCardKind kind;
    if(!sd_card_parse_kind(options.card_kind, &kind, error)) {
        error = "--card-kind: " + error;
        return false;
    }
    if(options.card.empty() && !options.card_faults.empty()) {
        error = "--card-fault needs --card";
        return false;
    }
    // The view draws on standard error, so that is the stream that must be a terminal.
    if(options.view && !isatty(STDERR_FILENO)) {
        error = "--view needs a terminal on standard error";
        return false;
    }
    // frames_scale defaults to 1, so any other value without --frames is refused.
    if(options.frames.empty() && options.frames_scale != 1) {
        error = "--frames-scale needs --frames";
        return false;
    }
    // The config is discarded; it is built only to surface co-processor parse errors.
    CoprocConfig config;
    return board_coproc_config(options, &config, error);
}

std::unique_ptr<SimBoard> board_options_assemble(
    const BoardOptions& options,
    std::string& error,
    std::function<void(const char*, const uint8_t*, SimTime)> listener) {
    SimBoardSetup setup;
    setup.picture_listener = std::move(listener);
    for(const std::string& text : options.card_faults) {
        if(!sd_card_parse_fault(text, &setup.card_faults, error)) return nullptr;
    }
    if(!sd_card_parse_kind(options.card_kind, &setup.card_kind, error)) return nullptr;
    setup.card = options.card;
    setup.flash = options.flash;
    // The cast cannot change the value, because the check keeps hw_target between 0 and 255.
    setup.hw_target = (int)options.hw_target;
    setup.frames = options.frames;
    setup.frames_scale = options.frames_scale;
    setup.battery_ready = !options.battery_not_ready;
    // the board always carries its co-processor; --coproc only says where its images live
    setup.coproc = true;
    if(!board_coproc_config(options, &setup.coproc_config, error)) return nullptr;
    std::unique_ptr<SimBoard> board = sim_board_assemble(setup, error);
    if(!board) return nullptr;
    // These NVM writes are reached only after sim_board_assemble succeeds, so a failed assembly
    // returns before setting the boot mode or debug flag.
    standin_nvm_set_boot_mode(options.boot_mode);
    standin_nvm_set_flag(KivoHalNvmFlagDebug, options.nvm_debug);
    return board;
}
