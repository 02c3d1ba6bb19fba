// tarvelo-sim run boots the image and prints the start-up lines in the log
// format, byte for byte the same on every run; without a card the updater
// finds no package and shows its error.

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>

namespace {

struct DemoRun {
    std::string output;
    int status;
};

DemoRun demo_run(void) {
    DemoRun run;
    FILE* pipe = popen(TARVELO_SIM_PROGRAM " run --time-limit 3 2>/dev/null", "r");
    EXPECT_NE(pipe, nullptr);
    char buffer[4096];
    size_t size;
    while((size = fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
        run.output.append(buffer, size);
    }
    int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(Demo, BootsTheImageTheSameWayEveryTime) {
    DemoRun first = demo_run();
    DemoRun second = demo_run();

    // the image idles after start-up until the time limit ends the run
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.output, second.output);

    const char* info = "[0-9]+ \x1b\\[0;32m\\[I\\]";
    const char* error = "[0-9]+ \x1b\\[0;31m\\[E\\]";
    const std::string warn = "[0-9]+ \x1b\\[0;33m\\[W\\]";
    std::regex expected(
        std::string("^") + info + "\\[KivoHalSDMMC\\] \x1b\\[0mInit OK\r\n" +
        info + "\\[Tarvelo\\] \x1b\\[0m\r\n" +
        "\tFirmware version:\tr[0-9]+ \\(RAM\\)\r\n"
        "\tBuild date:\t\t[0-9]{4}-[0-9]{2}-[0-9]{2}\r\n"
        "\tGit Commit:\t\t[0-9a-f]{8} \\(0\\)( \\(dirty\\))?\r\n"
        "\tGit Branch:\t\t[^\r\n]+\r\n" +
        info + "\\[Tarvelo\\] \x1b\\[0mBoot mode 0\r\n" +
        info + "\\[SvcStartup\\] \x1b\\[0mStarting 6 services\r\n" +
        info + "\\[SvcStartup\\] \x1b\\[0mRunning 1 startup hooks\r\n" +
        info + "\\[Tarvelo\\] \x1b\\[0mStartup complete\r\n" +
        // the updater starts its worker once both displays are up
        info + "\\[FrontDisplaySrv\\] \x1b\\[0mFront Display Service started\r\n" +
        // no card in the slot: silence to the eMMC probe, then to the SD one
        // (after the card's 135 ms power-up time)
        error + "\\[KivoHalSDMMC\\] \x1b\\[0msdmmc_mmc_power_on failed with error 0x10000000\r\n" +
        error + "\\[KivoHalSDMMC\\] \x1b\\[0mMMC init failed, trying SD card\r\n" +
        error + "\\[KivoHalSDMMC\\] \x1b\\[0msdmmc_power_on failed with error 0x00000004\r\n" +
        error + "\\[KivoHalSDMMC\\] \x1b\\[0mSD card init failed\r\n" +
        error + "\\[Storage\\] \x1b\\[0mStorage bsp init failed: 1\r\n" +
        // the theme's larger fonts are not on a card yet
        "(" + warn + "[^\r\n]*\r\n)*" +
        // the updater finds no package
        info + "\\[UpdExecWorker\\] \x1b\\[0mStage 1, progress 0\r\n" +
        info + "\\[UpdExecWorker\\] \x1b\\[0mStage 1, progress 0\r\n" +
        error + "\\[Updater\\] \x1b\\[0mPtr open failed: /ext/.sys_update.txt, Err: filesystem not ready\r\n" +
        info + "\\[UpdExecWorker\\] \x1b\\[0mStage 13, progress 0\r\n" +
        error + "\\[Updater\\] \x1b\\[0mUpdate failed, 1%: Manifest pointer error\n#\\[1-15\\]\r\n$");
    EXPECT_TRUE(std::regex_search(first.output, expected)) << first.output;
}

} // namespace
