// tarvelo-sim: runs the Tarvelo image on the simulated board.
//
//   tarvelo-sim run [--time-limit SECONDS] [--pace FACTOR] [--boot-mode N]
//                   [--nvm-debug] [--debugger] [--card IMAGE]
//                   [--coproc DIR [--coproc-fault FAULT]... [--coproc-install-time S]]
//   tarvelo-sim sd create|ls|put|get|rm IMAGE ...   (see sim/sdtool)
//
// The debug UART log goes to standard output; one line saying how the run
// ended goes to standard error, and the exit status says it too.

#include <standins.h>

#include <kivo_hal_nvm.h>
#include <sim_run.h>

#include <coproc_standin.h>
#include <kivo_hal_sdmmc_standin.h>
#include <sd_tool_cli.h>

#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdio>
#include <memory>

#include <sys/stat.h>

namespace {

// Exit statuses, one per way a run can end.
enum ExitStatus {
    ExitTimeLimit = 0, // ran until the virtual-time limit
    ExitUsage = 1, // bad command line
    ExitHalted = 2, // fatal error, halted
    ExitRestarted = 3, // the image reset the device
    ExitStalled = 4, // every thread blocked for ever
    ExitFailed = 5, // the simulation itself failed: bus error, fault, entry returned
};

struct RunOptions {
    double time_limit_s = 3.0;
    double pace = 0.0;
    uint32_t boot_mode = 0;
    bool nvm_debug = false;
    bool debugger = false;
    std::string card; // SD card image in the slot; empty: no card
    std::string coproc; // co-processor's installed-image folder; empty: none on the board
    std::vector<std::string> coproc_faults; // KIND[=VALUE][@SESSIONS]
    double coproc_install_s = -1; // install time of both slots; <0: the model's own
};

int exit_status_of(SimRunStatus status) {
    switch(status) {
    case SimRunStatusTimeLimit:
        return ExitTimeLimit;
    case SimRunStatusHalted:
        return ExitHalted;
    case SimRunStatusRestarted:
        return ExitRestarted;
    case SimRunStatusStalled:
        return ExitStalled;
    default:
        return ExitFailed;
    }
}

int command_run(const RunOptions& options) {
    SdCard* card = nullptr;
    if(!options.card.empty()) {
        std::string error;
        card = sd_card_open(options.card, error);
        if(!card) {
            std::fprintf(stderr, "tarvelo-sim: %s\n", error.c_str());
            return ExitUsage;
        }
    }
    std::unique_ptr<CoprocBootloader> coproc;
    if(!options.coproc.empty()) {
        struct stat info;
        if(stat(options.coproc.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            std::fprintf(stderr, "tarvelo-sim: --coproc: %s is not a folder\n", options.coproc.c_str());
            sd_card_close(card);
            return ExitUsage;
        }
        CoprocConfig config;
        config.folder = options.coproc;
        if(options.coproc_install_s >= 0) config.nwp_install_s = config.m4_install_s = options.coproc_install_s;
        for(const std::string& text : options.coproc_faults) {
            CoprocFault fault;
            std::string error;
            if(!coproc_fault_parse(text, &fault, error)) {
                std::fprintf(stderr, "tarvelo-sim: --coproc-fault: %s\n", error.c_str());
                sd_card_close(card);
                return ExitUsage;
            }
            config.faults.push_back(fault);
        }
        coproc.reset(new CoprocBootloader(config, standin_coproc_send));
    }
    standin_coproc_attach(coproc.get());
    kivo_hal_sdmmc_standin_attach(card);

    standin_nvm_set_boot_mode(options.boot_mode);
    standin_nvm_set_flag(KivoHalNvmFlagDebug, options.nvm_debug);

    SimConfig config = standin_sim_config();
    config.time_limit = (SimTime)std::llround(options.time_limit_s * (double)SIM_CPU_HZ);
    config.pace_factor = options.pace;
    config.debugger_attached = options.debugger;
    // an image with nothing to do idles, as the device would, until the limit
    config.end_when_idle = false;

    SimRunResult result = sim_run(config, standin_image_entry);
    kivo_hal_sdmmc_standin_attach(nullptr);
    standin_coproc_attach(nullptr);
    coproc.reset();
    sd_card_close(card);

    std::fflush(stdout);
    std::fprintf(
        stderr,
        "tarvelo-sim: run ended: %s at %.6f s%s%s\n",
        sim_run_status_name(result.status),
        (double)result.time / (double)SIM_CPU_HZ,
        result.message.empty() ? "" : ": ",
        result.message.c_str());
    return exit_status_of(result.status);
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"Runs the Tarvelo updater image on the simulated board"};
    app.require_subcommand(1);

    RunOptions options;
    CLI::App* run = app.add_subcommand("run", "Boot the image and run it");
    run->add_option("--time-limit", options.time_limit_s, "Virtual seconds to run")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    run->add_option("--pace", options.pace, "Virtual seconds per wall second (0: as fast as possible)")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    run->add_option("--boot-mode", options.boot_mode, "Boot mode in the backup NVM (0 normal, 1 update)")
        ->check(CLI::Range(0, 255))
        ->capture_default_str();
    run->add_flag("--nvm-debug", options.nvm_debug, "Set the debug flag in the backup NVM");
    run->add_flag("--debugger", options.debugger, "Run as if a debugger were attached");
    run->add_option("--card", options.card, "SD card image in the card slot (see `sd create`)");
    run->add_option("--coproc", options.coproc,
                    "Folder of the co-processor's installed images (nwp.rps, m4.rps); puts its bootloader model on USART2");
    run->add_option("--coproc-fault", options.coproc_faults,
                    "Co-processor fault KIND[=VALUE][@SESSIONS], repeatable (see README)")
        ->needs("--coproc");
    run->add_option("--coproc-install-time", options.coproc_install_s, "Seconds the co-processor takes to install an image")
        ->check(CLI::NonNegativeNumber)
        ->needs("--coproc");

    int sd_status = 0;
    CLI::App* sd = sd_tool_add_cli(app, &sd_status);

    // command line errors are one line too
    app.failure_message([](const CLI::App*, const CLI::Error& error) {
        return std::string("tarvelo-sim: ") + error.what() + " (run with --help)\n";
    });

    try {
        app.parse(argc, argv);
    } catch(const CLI::ParseError& error) {
        int code = app.exit(error);
        return code == 0 ? 0 : ExitUsage;
    }

    if(sd->parsed()) return sd_status;
    return command_run(options);
}
