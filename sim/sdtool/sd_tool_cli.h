#pragma once

// Command line of the `sd` commands (CLI11).

#include <CLI/CLI.hpp>

// Adds "sd" with its subcommands to the program; when one of them runs,
// *exit_status receives its exit status.
CLI::App* sd_tool_add_cli(CLI::App& program, int* exit_status);
