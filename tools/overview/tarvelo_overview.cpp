// tarvelo-overview FRAMES_DIR OUT.gif [--max-still S]: an animated overview
// of the frames of a run (overview.h). Exit status 0, or 1 with one line.

#include "overview.h"

#include <CLI/CLI.hpp>

#include <cstdio>

// Reads FRAMES_DIR, OUT and --max-still with CLI11 and hands them to overview_make. --max-still
// defaults to 1.0 and is held to 0.02–60 s. A parse error is printed with the program's name and a
// pointer to --help. A failed overview prints its one-line error on stderr and exits 1. Success
// prints the GIF's picture count, seconds played and virtual seconds spanned, then exits 0.
int main(int argc, char** argv) {
    CLI::App app{"Makes an animated GIF of the frames tarvelo-sim --frames wrote: both displays side by side"};
    std::string frames, out;
    double max_still_s = 1.0;
    app.add_option("FRAMES_DIR", frames, "Folder of front-T.png and back-T.png pictures")->required();
    app.add_option("OUT", out, "The GIF file to write")->required();
    app.add_option("--max-still", max_still_s, "Seconds a still stretch is shown at most")
        ->check(CLI::Range(0.02, 60.0))
        ->capture_default_str();
    app.failure_message([](const CLI::App*, const CLI::Error& error) {
        return std::string("tarvelo-overview: ") + error.what() + " (run with --help)\n";
    });
    CLI11_PARSE(app, argc, argv);
    OverviewResult result = overview_make(frames, out, max_still_s);
    if(!result.ok) {
        fprintf(stderr, "tarvelo-overview: %s\n", result.error.c_str());
        return 1;
    }
    printf("%s: %u pictures, %.1f s of %.1f virtual seconds\n", out.c_str(), result.pictures, result.shown_s,
           result.virtual_s);
    return 0;
}
