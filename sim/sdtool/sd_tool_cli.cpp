/*
 * Builds the `sd` subcommand tree with CLI11. Every subcommand binds its options into one shared
 * SdToolRequest. Its callback, which CLI11 runs after parsing, stores the command and writes
 * sd_tool_run's result to *exit_status. The request and the --size text are shared_ptr values
 * captured by the callbacks, so they outlive this function. Only create parses extra input, its
 * size text, before running.
 */
#include "sd_tool_cli.h"

#include <memory>

#include "sd_tool.h"

#include <exit_status.h>

CLI::App* sd_tool_add_cli(CLI::App& program, int* exit_status) {
    auto request = std::make_shared<SdToolRequest>();
    auto size_text = std::make_shared<std::string>();

    CLI::App* sd = program.add_subcommand("sd", "Make, list and fill an SD card image through the image's storage service");
    sd->require_subcommand(1);
    // Fallthrough passes options the subcommand does not know up to "sd", so -v also works after
    // the subcommand's arguments, as in `sd ls IMAGE PATH -v`.
    sd->fallthrough();
    sd->add_flag("-v,--verbose", request->verbose, "Show the image's log");

    // run(command) builds a callback with the command fixed in it. The request's command is set
    // only when that callback fires, so the default in SdToolRequest never picks the operation.
    auto run = [request, exit_status](SdToolCommand command) {
        return [request, exit_status, command] {
            request->command = command;
            *exit_status = sd_tool_run(*request);
        };
    };

    CLI::App* create = sd->add_subcommand("create", "New card: MBR, 256 MiB /bkp, the rest /ext, exFAT on both");
    create->add_option("IMAGE", request->image, "Card image file to create")->required();
    // Kept as text because of the unit suffix. In the callback "2G" becomes 2,147,483,648 bytes,
    // and a bad size ends with the usage status without booting the image.
    create->add_option("--size", *size_text, "Card size, such as 512M or 2G")->required();
    create->callback([request, size_text, exit_status, run] {
        std::string error;
        if(!sd_tool_parse_size(*size_text, &request->size, error)) {
            fprintf(stderr, "sd create: %s\n", error.c_str());
            *exit_status = SimExitUsage;
            return;
        }
        run(SdToolCommand::Create)();
    });

    CLI::App* ls = sd->add_subcommand("ls", "List a folder (or one file) of the card");
    ls->add_option("IMAGE", request->image, "Card image file")->required();
    ls->add_option("PATH", request->path, "Path on the card: /ext/... or /bkp/...")->required();
    ls->add_flag("-r,--recursive", request->recursive, "List the whole tree below a folder");
    // needs("-r") makes --crc without -r a parse error.
    ls->add_flag("--crc", request->crc, "With -r: each file's CRC-32 too")->needs("-r");
    ls->callback(run(SdToolCommand::Ls));

    CLI::App* put = sd->add_subcommand("put", "Copy a local file or folder so that PATH becomes the copy");
    put->add_option("IMAGE", request->image, "Card image file")->required();
    // put takes LOCAL then PATH and get takes PATH then LOCAL, so the source comes first in both.
    put->add_option("LOCAL", request->local, "Local file or folder")->required();
    put->add_option("PATH", request->path, "Path on the card: /ext/... or /bkp/...")->required();
    put->add_flag("--allow-bkp", request->allow_bkp, "Allow writing under /bkp (factory use)");
    put->callback(run(SdToolCommand::Put));

    CLI::App* get = sd->add_subcommand("get", "Copy the file PATH of the card to LOCAL");
    get->add_option("IMAGE", request->image, "Card image file")->required();
    get->add_option("PATH", request->path, "Path on the card: /ext/... or /bkp/...")->required();
    get->add_option("LOCAL", request->local, "Local file to write")->required();
    get->callback(run(SdToolCommand::Get));

    CLI::App* rm = sd->add_subcommand("rm", "Remove a file or an empty folder of the card");
    rm->add_option("IMAGE", request->image, "Card image file")->required();
    rm->add_option("PATH", request->path, "Path on the card: /ext/... or /bkp/...")->required();
    rm->add_flag("-r,--recursive", request->recursive, "Remove a folder with everything in it");
    rm->add_flag("--allow-bkp", request->allow_bkp, "Allow removing under /bkp (factory use)");
    rm->callback(run(SdToolCommand::Rm));

    return sd;
}
