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

// How a run that the image ended on its own maps to the table.
static inline SimExitStatus sim_exit_status_of(SimRunStatus status) {
    switch(status) {
    case SimRunStatusTimeLimit:
        return SimExitOk;
    case SimRunStatusHalted:
        return SimExitCrashed;
    case SimRunStatusRestarted:
        return SimExitRestarted;
    case SimRunStatusStalled:
        return SimExitNoOutcome;
    case SimRunStatusPowerCut:
        return SimExitPowerCut;
    case SimRunStatusReturned:
    case SimRunStatusStopped:
    case SimRunStatusBusError:
    case SimRunStatusFault:
        break;
    }
    return SimExitSimulation;
}
