#pragma once

// `tarvelo-sim update`: boots the image with the board's files and runs the
// update the card holds until its outcome is known, judged as a test rig on
// the bench would: from the reset request, the debug UART and the backup NVM.

#include <CLI/CLI.hpp>

// Adds the command; after parsing, *exit_status holds its exit status.
CLI::App* update_command_add(CLI::App& program, int* exit_status);
