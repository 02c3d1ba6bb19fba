#pragma once

// Exit statuses of tarvelo-sim: one table for every command, so a script can
// tell how a run ended whichever command it ran. README.md lists them.

#include <sim_run.h>

enum SimExitStatus {
    SimExitOk = 0, // done: `update` updated and restarted, `run` reached its time limit, `sd` did its work
    SimExitFailed = 1, // the work failed: the update's error, a card operation refused, an unusable input file
    SimExitCrashed = 2, // the image stopped on a fatal error (crash report, halt)
    SimExitPowerCut = 3, // the power was cut as asked
    SimExitNoOutcome = 4, // no outcome: `update` within its time limit, or every thread waits for ever
    SimExitRestarted = 5, // `run`: the image reset the device
    SimExitSimulation = 6, // the simulation failed: bus error, unhandled exception, misuse of a model
    SimExitUsage = 64, // bad command line
};

// What a command waits for in its run: `run` lets the image run until the
// time limit, `update` watches for the update's outcome, a tool command (`sd`,
// tarvelo-pkg's checks) waits for its operator to finish.
enum SimCommandKind {
    SimCommandRun,
    SimCommandUpdate,
    SimCommandTool,
};

// How a run ended, for each kind of command: the one mapping from a run's end
// to the exit status and the words the command says it with. A restart with
// the crash report's fault word in the backup NVM is a crash (`crashed`
// below) whatever the command. A tool's run that ends any way but with its
// operator finished (checked before) did not do its work.
struct SimRunEnding {
    SimRunStatus status;
    SimExitStatus exit[3]; // by SimCommandKind
    const char* update_text; // what `update` says of it
};

static const SimRunEnding sim_run_endings[] = {
    // status                  run                update             tool
    {SimRunStatusHalted, {SimExitCrashed, SimExitCrashed, SimExitCrashed}, "the image crashed"},
    {SimRunStatusRestarted, {SimExitRestarted, SimExitOk, SimExitRestarted}, "updated and restarted"},
    {SimRunStatusTimeLimit, {SimExitOk, SimExitNoOutcome, SimExitNoOutcome}, "no outcome"},
    {SimRunStatusReturned, {SimExitSimulation, SimExitSimulation, SimExitSimulation}, "the simulation failed"},
    {SimRunStatusStalled, {SimExitNoOutcome, SimExitNoOutcome, SimExitNoOutcome}, "no outcome"},
    {SimRunStatusBusError, {SimExitSimulation, SimExitSimulation, SimExitSimulation}, "the simulation failed"},
    {SimRunStatusFault, {SimExitSimulation, SimExitSimulation, SimExitSimulation}, "the simulation failed"},
    {SimRunStatusPowerCut, {SimExitPowerCut, SimExitPowerCut, SimExitPowerCut}, "power cut"},
    {SimRunStatusStopped, {SimExitSimulation, SimExitFailed, SimExitSimulation}, "the update failed"},
};

// A restart that left a crash report behind.
static const SimRunEnding sim_run_ending_crashed = {
    SimRunStatusRestarted, {SimExitCrashed, SimExitCrashed, SimExitCrashed}, "the image crashed and restarted"};

// The row of a run's end; `crashed`: it restarted with a new fault word.
static inline const SimRunEnding& sim_run_ending(SimRunStatus status, bool crashed = false) {
    if(crashed && status == SimRunStatusRestarted) return sim_run_ending_crashed;
    for(const SimRunEnding& row : sim_run_endings) {
        if(row.status == status) return row;
    }
    return sim_run_endings[5]; // bus error: the simulation failed
}

static inline SimExitStatus sim_exit_status_of(SimCommandKind command, SimRunStatus status, bool crashed = false) {
    return sim_run_ending(status, crashed).exit[command];
}
