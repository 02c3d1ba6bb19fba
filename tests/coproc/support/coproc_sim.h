#pragma once

// Runs the image with a card and the co-processor bootloader model on the
// board (USART2 and its reset lines), a test body on the operator thread.
// The model's installed images go to a folder of the test's own.

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include <coproc_bootloader.h>
#include <storage_sim.h>

namespace coproc_test {

struct CardFile {
    std::string path; // on the card, "/ext/..."
    std::vector<uint8_t> data;
};

struct CoprocRun {
    storage_test::ImageRun run;
    std::vector<uint8_t> nwp; // installed images after the run
    std::vector<uint8_t> m4;
    double seconds; // virtual time of the run
};

// The model's folder holds `installed_nwp` and `installed_m4` before the run
// (absent when empty).
CoprocRun run_with_coproc(
    const CoprocConfig& config,
    const std::vector<CardFile>& files,
    const std::function<void(Storage*)>& body,
    const std::vector<uint8_t>& installed_nwp = {},
    const std::vector<uint8_t>& installed_m4 = {});

// Lines of the log that carry `tag` ("[I][SlUpdater] ..."), without colours.
std::vector<std::string> log_lines(const std::string& log, const std::string& tag);
// The tick (ms) at the start of the first log line that contains `text`; -1 if none.
long tick_of(const std::string& log, const std::string& text);

} // namespace coproc_test
