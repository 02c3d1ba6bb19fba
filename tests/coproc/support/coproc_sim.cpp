/*
 * Runs the firmware image with a fresh card and the co-processor bootloader model, whose installed
 * images live in a folder inside a temporary folder. That folder is seeded with any given images
 * before the run. The requested files are written to the card from within the run, just before the
 * test body, and afterwards both images are read back. The log helpers pick out lines by tag with
 * colour codes removed, and find the tick at the start of a matching line.
 */
#include "coproc_sim.h"

#include "pty_peer.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

namespace coproc_test {

CoprocRun run_with_coproc(
    const CoprocConfig& config,
    const std::vector<CardFile>& files,
    const std::function<void(Storage*)>& body,
    const std::vector<uint8_t>& installed_nwp,
    const std::vector<uint8_t>& installed_m4) {
    // The folder, and with it the card and slot files, is removed when this function returns,
    // after the images have been read back.
    TempFolder folder;
    std::string card = folder.file("card.img");
    storage_test::card_from_image(card);
    std::string slots = folder.file("coproc");
    mkdir(slots.c_str(), 0755);
    if(!installed_nwp.empty()) write_file(slots + "/nwp.rps", installed_nwp);
    if(!installed_m4.empty()) write_file(slots + "/m4.rps", installed_m4);

    SimBoardSetup board;
    board.coproc = true;
    board.coproc_config = config;
    // The slot folder always overrides whatever folder the caller's configuration named.
    board.coproc_config.folder = slots;

    CoprocRun result;
    result.run = storage_test::run_image(
        {card},
        [&](Storage* storage) {
            // Files are put on the card inside the run, before the body, so the body already finds
            // them there.
            for(const CardFile& file : files) {
                EXPECT_TRUE(storage_test::put_file(
                    storage, file.path.c_str(), std::string(file.data.begin(), file.data.end())))
                    << file.path;
            }
            body(storage);
        },
        600,
        board);
    // read_file returns empty when the model left no image in the folder.
    result.nwp = read_file(slots + "/nwp.rps");
    result.m4 = read_file(slots + "/m4.rps");
    result.seconds = 0;
    return result;
}

static std::string strip_colours(const std::string& line) {
    std::string out;
    for(size_t i = 0; i < line.size(); i++) {
        // Everything from ESC through the next 'm' is skipped, so "\033[32m" vanishes; if no 'm'
        // follows, the rest of the line is dropped.
        if(line[i] == '\033') {
            while(i < line.size() && line[i] != 'm') i++;
            continue;
        }
        out += line[i];
    }
    return out;
}

std::vector<std::string> log_lines(const std::string& log, const std::string& tag) {
    std::vector<std::string> lines;
    std::istringstream in(log);
    std::string line;
    while(std::getline(in, line)) {
        // A trailing CR from the serial log's line endings would otherwise end up in every
        // returned line.
        if(!line.empty() && line.back() == '\r') line.pop_back();
        line = strip_colours(line);
        size_t at = line.find("][" + tag + "] ");
        // The offset skips "][", the tag and "] ": for "[I][SlUpdater] go" with tag "SlUpdater"
        // that is 2 + 9 + 2 = 13 past `at`, leaving "go".
        if(at != std::string::npos) lines.push_back(line.substr(at + tag.size() + 4));
    }
    return lines;
}

long tick_of(const std::string& log, const std::string& text) {
    std::istringstream in(log);
    std::string line;
    while(std::getline(in, line)) {
        // std::stol reads the leading number of the line, skipping leading whitespace, and throws
        // if the line does not start with one.
        if(line.find(text) != std::string::npos) return std::stol(line);
    }
    return -1;
}

} // namespace coproc_test
