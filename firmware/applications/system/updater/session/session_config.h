/**
 * @file session_config.h
 * The session file: which parts of the package this run installs.
 */
#pragma once

#include <stdbool.h>

#include <storage/storage.h>

#define UPDATER_SESSION_CONFIG_PATH EXT_PATH(".update_session.json")

typedef struct {
    bool do_update_u5_firmware;
    bool do_update_917_firmware;
    bool do_update_917_radio_stack;
    bool do_update_resources;
} UpdaterSessionConfig;

/**
 * Reads the four switches (missing ones default to true and are written
 * back). False when the file could not be opened, read or rewritten; the
 * switches are set in every case.
 */
bool updater_session_config_load(UpdaterSessionConfig* config);

/** Removes the session file; true when it is gone. */
bool updater_session_config_delete(void);
