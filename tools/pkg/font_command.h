#pragma once

// The "font" subcommand: a bitmap font (BDF) to a ".font" file or a baked
// font's C++ source. Shared by tarvelo-pkg and the build's font generator.

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

struct FontCommandOptions {
    std::string out; // .font (binary) or .cpp (compiled-in source)
    std::vector<std::string> bdf; // sources, first wins
    std::string ranges; // code points, "0x20-0x7E,0xA0"
    int line_height = 0;
    int base_line = 0;
    int size = 0; // nominal pixel size; 0: line height less base line
    std::string name; // symbol of the compiled-in font
    bool report = false; // list the glyphs not taken from the first source
};

// Adds "font" to `app`; returns the subcommand (parsed() tells it ran).
CLI::App* font_command_add(CLI::App& app, FontCommandOptions& options);

// Runs it: 0 done, 1 an input that cannot be used (one line on stderr).
int font_command_run(const FontCommandOptions& options, const char* program);
