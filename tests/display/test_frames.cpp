// Pictures of both panels (`--frames`): a run that draws known patterns (a
// gradient on the back, colour bars on the front) writes PNG files named by
// the virtual time, whose pixels are what was drawn after the grey scale
// table, the contrast and the brightness.

#include <gtest/gtest.h>

#include <dirent.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include <kivo.h>

#include "display_run.h"

using namespace display_test;

namespace {

// Sixteen bands of 10 pixels, lighter to the right on the top half and to
// the left on the bottom half.
uint8_t gradient(int x, int y) {
    // Bands 0 to 15 across the 160 columns. Multiplying by 17 makes the high nibble equal the
    // band, since 17b >> 4 = b for b < 16. So x = 25 gives 34 in the top half and 221 in the
    // bottom half.
    int band = x / 10;
    return (uint8_t)((y < 40 ? band : 15 - band) * 17);
}

// White, yellow, cyan, green, magenta, red, blue, black, 9 columns each;
// the bottom half at half the value.
uint32_t bars(int x, int y) {
    // Packed as 0xRRGGBB. x / 9 picks one of the 8 colours across the 72 columns.
    static const uint32_t colours[8] = {0xFFFFFF, 0xFFFF00, 0x00FFFF, 0x00FF00, 0xFF00FF, 0xFF0000, 0x0000FF, 0x000000};
    uint32_t c = colours[x / 9];
    // The shift halves every channel, and the mask clears the bit each channel receives from the
    // one above it. For example, 0xFFFF00 becomes 0x7F7F00.
    return y < 8 ? c : (c >> 1) & 0x7F7F7F;
}

// Returns the names starting with "<panel>-", sorted; an empty list when the folder cannot be
// opened.
std::vector<std::string> pictures(const std::string& dir, const std::string& panel) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if(d == nullptr) return names;
    while(dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if(name.rfind(panel + "-", 0) == 0) names.push_back(name);
    }
    closedir(d);
    // The names carry a 12-digit time, so this sort puts the pictures in time order and front() is
    // the earliest.
    std::sort(names.begin(), names.end());
    return names;
}

void empty_folder(const std::string& dir) {
    mkdir(DISPLAY_OUT_DIR, 0755);
    // The folder is removed through the shell, with its name in single quotes. The output parent
    // is made first so the later copies into it have somewhere to go.
    std::string command = "rm -rf '" + dir + "'";
    ASSERT_EQ(system(command.c_str()), 0);
}

TEST(Frames, PicturesOfKnownPatternsAreWhatThePanelsShow) {
    std::string dir = std::string(DISPLAY_OUT_DIR) + "/frames";
    empty_folder(dir);
    SimBoardSetup setup;
    setup.frames = dir;
    // setup.frames points the board's picture writer at dir for this run.
    RuntimeHarnessRun r = run(
        [](Services& s) {
            std::vector<uint8_t> back = back_frame(gradient);
            std::vector<uint8_t> front = front_frame(bars);
            back_display_draw(s.back, back.data());
            front_display_draw(s.front, front.data());
            // Three refreshes let the pending back frame reach the panel on a frame signal before
            // any pictures are checked.
            wait_refreshes(s, 3);
            wait_front_idle(s);
            front_display_set_brightness(s.front, FrontDisplayBrightness{40});
            wait_front_idle(s);
        },
        setup);
    ASSERT_EQ(r.status, SimRunStatusReturned) << r.message << r.log;

    std::vector<std::string> backs = pictures(dir, "back");
    std::vector<std::string> fronts = pictures(dir, "front");
    // At least two back pictures: the dark one at start and the gradient.
    ASSERT_GE(backs.size(), 2u); // dark at start, then the gradient
    // At least three front pictures, so the last two can be taken as the bars at 100 % and then at
    // 40 %.
    ASSERT_GE(fronts.size(), 3u); // dark, the bars, the bars at 40 %
    std::regex name("(back|front)-[0-9]{12}\\.png");
    for(const std::string& n : backs) EXPECT_TRUE(std::regex_match(n, name)) << n;
    for(const std::string& n : fronts) EXPECT_TRUE(std::regex_match(n, name)) << n;

    // the first picture of each panel is dark
    Picture first;
    ASSERT_TRUE(read_png(dir + "/" + backs.front(), &first));
    EXPECT_EQ(std::count(first.pixels.begin(), first.pixels.end(), 0), 160 * 80);
    ASSERT_TRUE(read_png(dir + "/" + fronts.front(), &first));
    EXPECT_EQ(std::count(first.pixels.begin(), first.pixels.end(), 0), 72 * 16 * 3);

    // the gradient: grey scale table, contrast 25
    Picture back;
    ASSERT_TRUE(read_png(dir + "/" + backs.back(), &back));
    ASSERT_EQ(back.width, 160);
    ASSERT_EQ(back.height, 80);
    ASSERT_EQ(back.channels, 1);
    for(int y = 0; y < 80; y++) {
        for(int x = 0; x < 160; x++) {
            // The drawn value's high nibble is the level reaching the panel, at the start-up
            // contrast of 25.
            ASSERT_EQ(back.pixels[(size_t)y * 160 + (size_t)x], oled_emits((uint8_t)(gradient(x, y) >> 4), 25))
                << x << ", " << y;
        }
    }
    EXPECT_EQ(compare_with_reference("back_gradient", dir + "/" + backs.back()), "");

    // the bars at 100 %, then at 40 %
    for(const auto& [file, brightness, ref] : {std::make_tuple(fronts[fronts.size() - 2], 100, "front_bars"),
                                                std::make_tuple(fronts.back(), 40, "front_bars_40")}) {
        // The second-last front picture is expected at 100 % brightness and the last at 40 %.
        Picture front;
        ASSERT_TRUE(read_png(dir + "/" + file, &front));
        ASSERT_EQ(front.width, 72);
        ASSERT_EQ(front.height, 16);
        ASSERT_EQ(front.channels, 3);
        for(int y = 0; y < 16; y++) {
            for(int x = 0; x < 72; x++) {
                uint32_t c = bars(x, y);
                for(int k = 0; k < 3; k++) {
                    // k = 0, 1 and 2 select red, green and blue, the PNG's channel order, even
                    // though front_frame stores blue first.
                    unsigned v = (c >> (16 - 8 * k)) & 0xFF;
                    // Rounded to the nearest value: 255 at 40 % is (10200 + 50) / 100 = 102.
                    ASSERT_EQ(front.pixels[((size_t)y * 72 + (size_t)x) * 3 + (size_t)k], (v * (unsigned)brightness + 50) / 100)
                        << file << " " << x << ", " << y;
                }
            }
        }
        EXPECT_EQ(compare_with_reference(ref, dir + "/" + file), "");
    }
}

struct Command {
    std::string err;
    int status;
};

Command run_sim(const std::string& args) {
    // The redirection order sends stderr into the pipe and discards stdout, so err holds only the
    // error text.
    std::string command = std::string(TARVELO_SIM_PROGRAM) + " " + args + " 2>&1 >/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    Command c{"", -1};
    char buffer[512];
    while(fgets(buffer, sizeof buffer, pipe)) c.err += buffer;
    int status = pclose(pipe);
    // A status of -1 stands for any end other than a normal exit.
    c.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return c;
}

TEST(Frames, TheSimulatorWritesEnlargedPicturesOfABootedBoard) {
    std::string dir = std::string(DISPLAY_OUT_DIR) + "/frames_run";
    empty_folder(dir);
    // A scale of 4 should enlarge both panels four times.
    Command c = run_sim("run --time-limit 1 --frames " + dir + " --frames-scale 4");
    EXPECT_EQ(c.status, 0) << c.err;
    std::vector<std::string> backs = pictures(dir, "back");
    std::vector<std::string> fronts = pictures(dir, "front");
    ASSERT_FALSE(backs.empty());
    ASSERT_FALSE(fronts.empty());
    Picture p;
    ASSERT_TRUE(read_png(dir + "/" + backs.front(), &p));
    // 160 × 80 at scale 4.
    EXPECT_EQ(p.width, 640);
    EXPECT_EQ(p.height, 320);
    ASSERT_TRUE(read_png(dir + "/" + fronts.front(), &p));
    // 72 × 16 at scale 4.
    EXPECT_EQ(p.width, 288);
    EXPECT_EQ(p.height, 64);
}

TEST(Frames, BadOptionsAreOneLineAndAStatus) {
    const struct {
        const char* args;
        int status;
        const char* says;
    } cases[] = {
        {"run --time-limit 1 --frames /proc/no/such/folder", 1, "--frames: cannot make /proc/no/such/folder"},
        {"run --time-limit 1 --frames /dev/null", 1, "--frames: /dev/null is not a folder"},
        {"run --time-limit 1 --frames /tmp --frames-scale 0", 64, "--frames-scale"},
        {"run --time-limit 1 --frames /tmp --frames-scale 17", 64, "--frames-scale"},
        {"run --time-limit 1 --frames-scale 2", 64, "--frames-scale needs --frames"},
    };
    // Each bad option must exit with the listed status and say the listed text on exactly one line
    // of stderr.
    for(const auto& c : cases) {
        Command got = run_sim(c.args);
        EXPECT_EQ(got.status, c.status) << c.args << "\n" << got.err;
        EXPECT_NE(got.err.find(c.says), std::string::npos) << c.args << "\n" << got.err;
        EXPECT_EQ(std::count(got.err.begin(), got.err.end(), '\n'), 1) << c.args << "\n" << got.err;
    }
}

} // namespace
