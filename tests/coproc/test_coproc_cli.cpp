// tarvelo-sim's co-processor options: a bad folder or fault is one line on
// stderr and exit status 1; good ones run.

#include "pty_peer.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/wait.h>

#include <string>

namespace {

struct Outcome {
    int status;
    std::string err;
};

Outcome run_sim(const std::string& args) {
    TempFolder folder;
    std::string command = std::string(TARVELO_SIM_PROGRAM) + " run --time-limit 0.2 " + args + " 2>" +
                          folder.file("err") + " >/dev/null";
    int raw = system(command.c_str());
    std::vector<uint8_t> err = read_file(folder.file("err"));
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, std::string(err.begin(), err.end())};
}

TEST(CoprocCli, OptionsAreCheckedInOneLine) {
    TempFolder slots;
    struct Case {
        std::string args;
        int status;
        const char* says;
    } cases[] = {
        {"--coproc " + slots.path(), 0, "run ended: time limit"},
        {"--coproc " + slots.path() + " --coproc-fault install-fail@1 --coproc-fault drop=10 --coproc-install-time 2", 0,
         "run ended: time limit"},
        {"--coproc /no/such/folder", 1, "is not a folder"},
        {"--coproc " + slots.path() + " --coproc-fault melt", 64, "unknown fault 'melt'"},
        {"--coproc " + slots.path() + " --coproc-fault drop", 64, "needs a value"},
        // the board always carries its co-processor; without a folder its images stay in memory
        {"--coproc-fault silent", 0, "run ended: time limit"},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.args);
        Outcome o = run_sim(c.args);
        EXPECT_EQ(o.status, c.status);
        EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    }
}

} // namespace
