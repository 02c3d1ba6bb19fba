#pragma once

// The simulator's `sd` commands: make, list and fill an SD card image. Every
// operation is carried out by the booted image's own storage service, from a
// thread of the image, on "/ext/..." and "/bkp/..." paths.

#include <stdint.h>
#include <string>

typedef struct Storage Storage;

enum class SdToolCommand {
    Create, // new card: MBR, 256 MiB first partition, the rest second, exFAT on both
    Ls, // one line per entry of a folder (or the one file)
    Put, // copy a local file or folder so that PATH becomes the copy
    Get, // copy the file PATH to a local file
    Rm, // remove a file or an empty folder (a whole tree with recursive)
};

struct SdToolRequest {
    SdToolCommand command = SdToolCommand::Ls;
    std::string image; // card image file
    std::string path; // path on the card
    std::string local; // local file or folder (put, get)
    uint64_t size = 0; // card size in bytes (create)
    bool allow_bkp = false; // allow changes under /bkp (factory use)
    bool recursive = false; // rm: remove a folder with its contents; ls: list the whole tree
    bool crc = false; // ls -r: each file's CRC-32 too
    bool verbose = false; // show the image's log (stdout of the run)
};

// "512M", "2G", "64K", "1048576" (bytes) to a byte count.
bool sd_tool_parse_size(const std::string& text, uint64_t* size, std::string& error);

// Runs one command: boots the image with the card, carries the operation out
// and ends the run. Returns the exit status (0 on success); errors are one
// line on stderr.
int sd_tool_run(const SdToolRequest& request);

// The operation itself, on a thread of the running image. Returns the exit status.
int sd_tool_execute(Storage* storage, const SdToolRequest& request);
