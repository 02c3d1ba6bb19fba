// tarvelo-sim: runs the Tarvelo image on the simulated board.
//
//   tarvelo-sim run [--time-limit SECONDS] [board options]
//   tarvelo-sim update --card IMAGE [board options] [--power-cut-at T | --power-cut-at-write N [--torn]]
//   tarvelo-sim sd create|ls|put|get|rm IMAGE ...   (see sim/sdtool)
//
// The debug UART log goes to standard output; one line saying how the run
// ended goes to standard error, and the exit status says it too (one table
// for every command: sim/harness/exit_status.h).

#include "application_hold.h"
#include "board_options.h"
#include "update_command.h"

#include <exit_status.h>
#include <sd_tool_cli.h>
#include <sim_run.h>
#include <standins.h>
#include <terminal_view.h>

#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdio>
#include <functional>
#include <unistd.h>

namespace {

struct RunOptions {
    BoardOptions board;
    double time_limit_s = 3.0;
};

void run_discard_log(const uint8_t*, size_t, void*) {}

int command_run(const RunOptions& options) {
    std::string error;
    if(!board_options_check(options.board, error)) {
        std::fprintf(stderr, "tarvelo-sim: %s\n", error.c_str());
        return SimExitUsage;
    }
    std::unique_ptr<SimTerminalView> view;
    std::function<void(const char*, const uint8_t*, SimTime)> listener;
    if(options.board.view) {
        view.reset(new SimTerminalView(STDERR_FILENO));
        SimTerminalView* shown = view.get();
        listener = [shown](const char* panel, const uint8_t* pixels, SimTime at) {
            if(panel[0] == 'f') shown->front(pixels, at);
            else shown->back(pixels, at);
        };
    }
    std::unique_ptr<SimBoard> board = board_options_assemble(options.board, error, listener);
    if(!board) {
        std::fprintf(stderr, "tarvelo-sim: %s\n", error.c_str());
        return SimExitFailed;
    }
    // the image is the updater: it updates from the card when it finds a package
    sim_application_hold_set(false);

    SimConfig config = board->config();
    config.time_limit = (SimTime)std::llround(options.time_limit_s * (double)SIM_CPU_HZ);
    config.pace_factor = options.board.pace;
    config.debugger_attached = options.board.debugger;
    // an image with nothing to do idles, as the device would, until the limit
    config.end_when_idle = false;

    // the live view owns the terminal: the log goes on only where it is not
    if(view && isatty(STDOUT_FILENO)) standin_debug_uart_set_sink(run_discard_log, nullptr);
    if(view) view->begin();
    SimRunResult result = sim_run(config, standin_image_entry);
    if(view) view->end();
    standin_debug_uart_set_sink(nullptr, nullptr);
    sim_application_hold_set(true);
    board.reset();

    std::fflush(stdout);
    std::fprintf(
        stderr,
        "tarvelo-sim: run ended: %s at %.6f s%s%s\n",
        sim_run_status_name(result.status),
        (double)result.time / (double)SIM_CPU_HZ,
        result.message.empty() ? "" : ": ",
        result.message.c_str());
    return sim_exit_status_of(SimCommandRun, result.status);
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
    board_options_add(run, options.board);

    int update_status = 0;
    CLI::App* update = update_command_add(app, &update_status);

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
        return code == 0 ? 0 : SimExitUsage;
    }

    if(sd->parsed()) return sd_status;
    if(update->parsed()) return update_status;
    return command_run(options);
}
