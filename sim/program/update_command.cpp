/*
 * Adds the `update` command and runs it: it boots the image with the board options, watches the
 * debug UART to tell how the update went, and then reports. update_command_add binds the options
 * to a shared UpdateOptions; its callback runs update_run during parsing and stores the exit
 * status. During the run, update_uart_sink copies the log to standard output and splits it into
 * lines. update_watch_line uses those lines to record stages and to schedule a stop after the
 * worker's error stage, all in the shared update_watch. After sim_run, the board's frames and heap
 * figures are read before the board is destroyed, the power cut, hold and sink are reset, and the
 * reports and final line are written.
 */
#include "update_command.h"

#include "application_hold.h"
#include "board_options.h"

#include <exit_status.h>
#include <sim_power.h>
#include <sim_run.h>
#include <standins.h>
#include <terminal_view.h>

#include <portable.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// After the worker's error line the failure screen's texts still reach the
// log; then the rig stops watching (virtual ms).
const uint64_t update_failure_grace_ms = 1000;

// For the power-cut fields, 0 means no cut; the command line checks reject 0, so only the default
// gives it.
struct UpdateOptions {
    BoardOptions board;
    double time_limit_s = 1800.0; // virtual seconds to wait for an outcome
    uint64_t power_cut_at_us = 0; // 0: none
    uint64_t power_cut_at_write = 0; // 0: none
    bool torn = false;
    bool count_writes = false;
    bool stats = false;
};

// What the rig has seen on the debug UART.
struct UpdateWatch {
    std::string line; // the line being received
    bool failed = false; // the worker's error line came
    bool show_progress = false; // standard error is a terminal
    bool quiet = false; // the log is not written (the live view is on the same terminal)
    bool progress_shown = false; // a progress line is on the terminal
    // Consecutive lines for the same stage add only one entry, which keeps the time of the first
    // line.
    std::vector<std::pair<int, SimTime>> stages; // each stage the worker entered, and when
};

// The UART sink is installed with a null context, so it reaches this state as a global; update_run
// resets it at the start of each run.
UpdateWatch update_watch;

// The stop message becomes the result's message, which appears in brackets in the final "update
// ended" line.
void update_failure_seen(void*) {
    sim_run_stop("the update worker reported an error");
}

// One complete log line (colour codes and all).
void update_watch_line(const std::string& line) {
    // the worker's progress line for its error stage
    if(!update_watch.failed && line.find("[UpdExecWorker] ") != std::string::npos &&
       line.find("Stage 13, progress") != std::string::npos) {
        // The flag makes only the first error line schedule a stop. For example, an error line at
        // virtual 12.0 s stops the run at 13.0 s.
        update_watch.failed = true;
        sim_event_schedule(
            sim_time_now() + sim_time_from_ms(update_failure_grace_ms), update_failure_seen, nullptr);
    }
    // the worker entering a stage: "Stage N, progress P"
    size_t worker = line.find("[UpdExecWorker] ");
    if(worker != std::string::npos) {
        size_t at = line.find("Stage ", worker);
        // Skips the 6 characters of "Stage " and reads the number after them. "Stage 7, progress
        // 40" gives 7; a line with no "Stage " gives -1, and non-digits give 0, and both are then
        // ignored.
        int stage = at == std::string::npos ? -1 : atoi(line.c_str() + at + 6);
        // A stage entered again after a different one is recorded again, so the same stage number
        // can appear more than once.
        if(stage > 0 && (update_watch.stages.empty() || update_watch.stages.back().first != stage))
            update_watch.stages.push_back({stage, sim_time_now()});
    }
    // the worker entering a stage, shown on the terminal
    if(update_watch.show_progress && worker != std::string::npos) {
        size_t text = line.find("Stage ", worker);
        if(text != std::string::npos) {
            std::string shown = line.substr(text);
            while(!shown.empty() && (shown.back() == '\r' || shown.back() == '\n')) shown.pop_back();
            // "\r\033[K" goes back to the start of the line and clears it, so each stage
            // overwrites the last. The text shown is capped at 70 characters.
            fprintf(stderr, "\r\033[K%.70s", shown.c_str());
            update_watch.progress_shown = true;
        }
    }
}

// A partial line is kept in update_watch.line between calls. Text after the last newline when the
// run ends is never passed to update_watch_line.
void update_uart_sink(const uint8_t* data, size_t size, void* context) {
    (void)context;
    // the live view owns the terminal
    if(!update_watch.quiet) fwrite(data, 1, size, stdout);
    for(size_t i = 0; i < size; i++) {
        if(data[i] == '\n') {
            update_watch_line(update_watch.line);
            update_watch.line.clear();
        } else {
            update_watch.line.push_back((char)data[i]);
        }
    }
}

int update_run(const UpdateOptions& options) {
    std::string error;
    if(!board_options_check(options.board, error)) {
        fprintf(stderr, "tarvelo-sim: %s\n", error.c_str());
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
        fprintf(stderr, "tarvelo-sim: %s\n", error.c_str());
        return SimExitFailed;
    }

    update_watch = UpdateWatch{};
    // Progress is drawn only when there is no live view, standard error is a terminal, and the log
    // goes somewhere else; otherwise it would mix with the log or the view.
    update_watch.show_progress = !view && isatty(STDERR_FILENO) && !isatty(STDOUT_FILENO);
    // As in the run command, the live view owns the terminal: the log is written only when
    // standard output is not a terminal.
    update_watch.quiet = view && isatty(STDOUT_FILENO);
    if(view) view->begin();
    standin_debug_uart_set_sink(update_uart_sink, nullptr);
    sim_application_hold_set(false);
    SimPowerCut cut;
    cut.at_time = sim_time_from_us(options.power_cut_at_us);
    cut.at_write = options.power_cut_at_write;
    cut.torn = options.torn;
    sim_power_set_cut(cut);
    // This word is compared with the one after the run, to tell a crash that restarted from other
    // endings.
    uint32_t fault_before = standin_nvm_get_fault_data();

    SimConfig config = board->config();
    // With the default of 1800 s, the limit is 1800 × SIM_CPU_HZ ticks, rounded to the nearest
    // integer.
    config.time_limit = (SimTime)std::llround(options.time_limit_s * (double)SIM_CPU_HZ);
    config.pace_factor = options.board.pace;
    config.debugger_attached = options.board.debugger;
    config.end_when_idle = false;

    // Wall time is measured only around sim_run; it is used for the speed ratio in the stats and
    // for the final line.
    auto wall_start = std::chrono::steady_clock::now();
    SimRunResult result = sim_run(config, standin_image_entry);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();

    if(view) view->end();
    uint32_t fault_after = standin_nvm_get_fault_data();
    // where the last picture of each panel is
    std::string last_front = board->frames ? board->frames->last("front") : std::string();
    std::string last_back = board->frames ? board->frames->last("back") : std::string();
    uint64_t pictures = board->frames ? board->frames->written() : 0;
    size_t heap_total = xPortGetTotalHeapSize();
    // The peak is the total heap minus the smallest free amount ever seen. For example, 100000
    // total and at least 30000 always free gives 70000.
    size_t heap_peak = heap_total - xPortGetMinimumEverFreeHeapSize();
    // Resets the power cut, hold and sink that were set for this run before the board is
    // destroyed.
    sim_power_set_cut(SimPowerCut{});
    sim_application_hold_set(true);
    standin_debug_uart_set_sink(nullptr, nullptr);
    board.reset();
    fflush(stdout);

    // Clears the progress line so the report starts on a clean line.
    if(update_watch.progress_shown) fprintf(stderr, "\r\033[K");
    if(options.count_writes) {
        for(SimWriteKind kind = 0; kind < sim_write_kind_count(); kind++) {
            fprintf(stderr, "write operations: %s %llu\n", sim_write_kind_name(kind),
                    (unsigned long long)sim_write_count(kind));
        }
        fprintf(stderr, "write operations: %llu\n", (unsigned long long)sim_write_count_total());
    }
    if(options.stats) {
        // each stage's share of the run's virtual time, from the worker's log lines
        for(size_t i = 0; i < update_watch.stages.size(); i++) {
            SimTime from = update_watch.stages[i].second;
            // Each stage lasts until the next one starts, and the last one until the run ends;
            // time before the first stage is not counted. For example, stages at 2 s and 5 s with
            // an end at 10 s give 3 s (30 %) and 5 s (50 %).
            SimTime to = i + 1 < update_watch.stages.size() ? update_watch.stages[i + 1].second : result.time;
            fprintf(stderr, "stage %2d: %9.3f s virtual, %5.1f %%\n", update_watch.stages[i].first,
                    sim_time_to_seconds(to - from), result.time ? 100.0 * (double)(to - from) / (double)result.time : 0.0);
        }
        fprintf(stderr, "heap: at most %zu of %zu bytes in use\n", heap_peak, heap_total);
        // The guard avoids dividing by a wall time of zero.
        if(wall > 0) fprintf(stderr, "speed: %.0f times real time\n", sim_time_to_seconds(result.time) / wall);
    }
    if(!options.board.frames.empty()) {
        fprintf(stderr, "frames: %llu pictures in %s\n", (unsigned long long)pictures, options.board.frames.c_str());
        fprintf(stderr, "last front frame: %s\n", last_front.empty() ? "(none)" : last_front.c_str());
        fprintf(stderr, "last back frame: %s\n", last_back.empty() ? "(none)" : last_back.c_str());
    }
    // a crash that restarts leaves its fault word in the backup NVM
    const SimRunEnding& ending = sim_run_ending(result.status, fault_after != fault_before && fault_after != 0);
    fprintf(stderr, "tarvelo-sim: update ended: %s (%s); virtual %.3f s, wall %.3f s\n", ending.update_text,
            result.message.c_str(), sim_time_to_seconds(result.time), wall);
    // The ending carries one exit status for each command; this takes the one for `update`.
    return ending.exit[SimCommandUpdate];
}

} // namespace

CLI::App* update_command_add(CLI::App& program, int* exit_status) {
    // The options are in a shared pointer because CLI11 writes into its fields during parsing and
    // the callback reads them after this function has returned.
    auto options = std::make_shared<UpdateOptions>();
    CLI::App* update = program.add_subcommand("update", "Boot the image and run the update the card holds");
    board_options_add(update, options->board);
    // --card was added by board_options_add; this command makes it required.
    update->get_option("--card")->required();
    update->add_option("--time-limit", options->time_limit_s, "Virtual seconds to wait for an outcome")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    CLI::Option* at = update->add_option(
        "--power-cut-at", options->power_cut_at_us, "Cut the power at this virtual time (us since power-up)");
    // PositiveNumber rejects 0, so 0 stays the "no cut" value.
    at->check(CLI::PositiveNumber);
    CLI::Option* at_write = update->add_option(
        "--power-cut-at-write", options->power_cut_at_write, "Cut the power just before the N-th write operation");
    at_write->check(CLI::PositiveNumber);
    // Only one kind of cut per run: a time or a write count, not both.
    at->excludes(at_write);
    update->add_flag("--torn", options->torn, "With --power-cut-at-write: that operation completes only in part")
        ->needs(at_write);
    update->add_flag("--count-writes", options->count_writes, "Report the write operations of the run, by device");
    update->add_flag("--stats", options->stats, "Report each stage's share of the time and the heap's high-water mark");
    // CLI11 runs this during app.parse when `update` is chosen; main then returns *exit_status.
    update->callback([options, exit_status] { *exit_status = update_run(*options); });
    return update;
}
