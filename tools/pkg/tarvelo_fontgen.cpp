// The build's font generator: `tarvelo-pkg font` alone. tarvelo-pkg links the
// image, and the image holds the baked fonts this makes, so the build runs
// this small program instead; both share font_command.cpp.
#include "font_command.h"

int main(int argc, char** argv) {
    CLI::App app{"Makes the image's fonts (the font subcommand of tarvelo-pkg)"};
    app.require_subcommand(1);
    FontCommandOptions options;
    font_command_add(app, options);
    CLI11_PARSE(app, argc, argv);
    return font_command_run(options, "tarvelo-fontgen");
}
