#pragma once

// tarvelo-pkg anim: makes an ".anim" animation file from PNG frames.

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace pkg_anim {

struct Options {
    std::string out;
    std::vector<std::string> frames; // FILE.png or FILE.png@DURATION, in display order
    int fps = 10;
    int duration = 1; // display frames of a frame given without @DURATION
    std::string format = "rgb888"; // rgb888 or gray4
    std::vector<std::string> sections; // NAME=START-END, display frame indices
    std::string encoding = "auto"; // auto (run-length where smaller), raw or rle
};

// Adds the subcommand `anim` to the program; it fills `options`.
CLI::App* add_subcommand(CLI::App& app, Options& options);

// Writes the file; 0 when done, 1 with one line on stderr otherwise.
int run(const Options& options);

} // namespace pkg_anim
