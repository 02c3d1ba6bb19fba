// The front display service on the simulated board: the streams that reach
// the LED matrix model, the fade, the power line, battery readiness.

#include <gtest/gtest.h>

#include <display_standin.h>
#include <kivo_hal_gpio_standin.h>
#include <kivo.h>

#include "display_run.h"

using namespace display_test;

namespace {

// A front frame with every pixel set to the same 0xRRGGBB colour.
std::vector<uint8_t> solid(uint32_t rgb) {
    return front_frame([rgb](int, int) { return rgb; });
}

// The supply switch on the power line: it can pull the line low itself.
struct SupplySwitch {
    // The members are initialised in declaration order: the line, then the test's driver, then the
    // counter and the listener that updates it.
    SimPin* line = standin_gpio_net('B', 12, SimPull::Up);
    uint32_t driver = line->add_driver("supply switch (test)");
    uint32_t falls = 0; // falling edges of the line seen
    // Counts only transitions to low. The listener captures this, so the struct must not be copied
    // or moved.
    uint32_t listener = line->listen([this](bool level, SimTime) { falls += level ? 0 : 1; });
    // Stops driving and stops listening, so the line is released and the counter is no longer
    // touched after the test's scope ends.
    ~SupplySwitch() {
        line->drive(driver, SimDrive::None);
        line->unlisten(listener);
    }
    // Open-drain low pulls the line down against its pull-up. release() lets the pull-up bring it
    // high again.
    void pull_low() { line->drive(driver, SimDrive::OpenDrain, false); }
    void release() { line->drive(driver, SimDrive::None); }
};

TEST(FrontDisplay, ThreeDrawsDuringOneStreamAreFollowedByOneStreamOfTheThird) {
    RuntimeHarnessRun r = run([](Services& s) {
        LedMatrixModel& matrix = *s.board.matrix;
        wait_front_idle(s);
        uint64_t streams = matrix.streams();
        // Distinct colours, so the last frame streamed can be told apart from the earlier ones.
        std::vector<uint8_t> frames[4] = {solid(0xFF0000), solid(0x00FF00), solid(0x0000FF), solid(0x808080)};
        front_display_draw(s.front, frames[0].data()); // starts a stream
        uint64_t started = standin_front_display_streams();
        for(int i = 1; i < 4; i++) front_display_draw(s.front, frames[i].data());
        EXPECT_EQ(standin_front_display_streams(), started); // all three during the first stream
        EXPECT_EQ(matrix.streams(), streams); // which has not ended yet
        wait_front_idle(s);
        // Two streams end: the one the first draw started, and one more carrying only frames[3].
        // The second and third draws are replaced by the fourth.
        EXPECT_EQ(matrix.streams(), streams + 2);
        EXPECT_EQ(matrix.streamed(), frames[3]);
        EXPECT_EQ(matrix.picture()[0], 0x80);
    });
    EXPECT_EQ(r.status, SimRunStatusReturned) << r.message << r.log;
    EXPECT_NE(r.log.find("[FrontDisplaySrv] \x1b[0mFront Display Service started"), std::string::npos) << r.log;
}

TEST(FrontDisplay, ADrawWhileBlankedIsDroppedAndTheFadeReachesTheLeds) {
    RuntimeHarnessRun r = run([](Services& s) {
        LedMatrixModel& matrix = *s.board.matrix;
        std::vector<uint8_t> shown = solid(0xC8C8C8);
        std::vector<uint8_t> dropped = solid(0x0000FF);
        front_display_draw(s.front, shown.data());
        wait_front_idle(s);
        ASSERT_EQ(matrix.brightness(), 100);
        front_display_set_blanked(s.front, true);
        // 40 ms into the fade, the draw below arrives while the display is blanked.
        kivo_delay_ms(40); // into the fade
        front_display_draw(s.front, dropped.data());
        wait_front_idle(s);
        // faded out with no drawing needed; the frame kept is the first one
        EXPECT_EQ(matrix.brightness(), 0);
        // The dropped blue frame never replaces the frame already shown.
        EXPECT_EQ(matrix.streamed(), shown);
        for(uint8_t v : matrix.picture()) ASSERT_EQ(v, 0);
        front_display_set_blanked(s.front, false);
        wait_front_idle(s);
        EXPECT_EQ(matrix.brightness(), 100);
        EXPECT_EQ(matrix.streamed(), shown);
        // Unblanking shows the kept frame again without a new draw.
        EXPECT_EQ(matrix.picture()[0], 0xC8);
    });
    EXPECT_EQ(r.status, SimRunStatusReturned) << r.message << r.log;
}

// Each fade step is its own stream, so the brightness is sampled once at every new stream over 400
// ms.
TEST(FrontDisplay, AFadeFrom100TakesTwelveStepsOf8AndOneOf4) {
    RuntimeHarnessRun r = run([](Services& s) {
        LedMatrixModel& matrix = *s.board.matrix;
        std::vector<uint8_t> frame = solid(0xFFFFFF);
        front_display_draw(s.front, frame.data());
        wait_front_idle(s);
        std::vector<int> seen;
        uint64_t streams = matrix.streams();
        front_display_set_blanked(s.front, true);
        for(int ms = 0; ms < 400; ms++) {
            kivo_delay_ms(1);
            if(matrix.streams() != streams) {
                streams = matrix.streams();
                seen.push_back(matrix.brightness());
            }
        }
        // Twelve steps of 8 bring 100 down to 4, and the last step of 4 reaches 0.
        std::vector<int> expected = {92, 84, 76, 68, 60, 52, 44, 36, 28, 20, 12, 4, 0};
        EXPECT_EQ(seen, expected);
    });
    EXPECT_EQ(r.status, SimRunStatusReturned) << r.message << r.log;
}

TEST(FrontDisplay, UnblankingDuringTheFadeTurnsItRound) {
    RuntimeHarnessRun r = run([](Services& s) {
        LedMatrixModel& matrix = *s.board.matrix;
        std::vector<uint8_t> frame = solid(0xFFFFFF);
        front_display_draw(s.front, frame.data());
        wait_front_idle(s);
        std::vector<int> seen;
        uint64_t streams = matrix.streams();
        auto watch = [&](int ms) {
            for(int i = 0; i < ms; i++) {
                kivo_delay_ms(1);
                if(matrix.streams() != streams) {
                    streams = matrix.streams();
                    seen.push_back(matrix.brightness());
                }
            }
        };
        front_display_set_blanked(s.front, true);
        // 56 ms lets three or four steps of the fade down take place before unblanking.
        watch(56); // three or four steps down
        front_display_set_blanked(s.front, false);
        watch(300);
        ASSERT_GE(seen.size(), 6u);
        // down by 8 to a turning point above 0, then up by 8 to 100
        size_t turn = 0;
        while(turn + 1 < seen.size() && seen[turn + 1] < seen[turn]) turn++;
        // The turning point is the last entry of the strictly falling run at the start of seen.
        // The fade must have gone down at least twice and stopped between 0 and 100.
        EXPECT_GE(turn, 2u);
        EXPECT_GT(seen[turn], 0);
        EXPECT_LT(seen[turn], 100);
        for(size_t i = 1; i <= turn; i++) EXPECT_EQ(seen[i - 1] - seen[i], 8);
        for(size_t i = turn + 1; i < seen.size(); i++) {
            EXPECT_GT(seen[i], seen[i - 1]);
            EXPECT_LE(seen[i] - seen[i - 1], 8);
        }
        EXPECT_EQ(seen.back(), 100);
        EXPECT_EQ(matrix.picture()[0], 0xFF);
    });
    EXPECT_EQ(r.status, SimRunStatusReturned) << r.message << r.log;
}

TEST(FrontDisplay, BrightnessScalesWhatTheLedsShowAndAbove100ActsAs100) {
    RuntimeHarnessRun r = run([](Services& s) {
        LedMatrixModel& matrix = *s.board.matrix;
        std::vector<uint8_t> frame = solid(0xFF8010);
        front_display_draw(s.front, frame.data());
        const struct {
            uint8_t set;
            uint8_t red, green, blue;
        } cases[] = {{50, 128, 64, 8}, {0, 0, 0, 0}, {100, 255, 128, 16}, {250, 255, 128, 16}, {10, 26, 13, 2}};
        // Channels are scaled by brightness with rounding. For example, 0xFF8010 at 50 gives 127.5
        // → 128, 64, 8, and at 10 gives 26, 13, 2. A setting of 250 is treated as 100.
        for(const auto& c : cases) {
            front_display_set_brightness(s.front, FrontDisplayBrightness{c.set});
            wait_front_idle(s);
            // The matrix picture is in red, green, blue order, unlike the frame's blue-first
            // bytes.
            EXPECT_EQ(matrix.picture()[0], c.red) << (int)c.set;
            EXPECT_EQ(matrix.picture()[1], c.green) << (int)c.set;
            EXPECT_EQ(matrix.picture()[2], c.blue) << (int)c.set;
        }
    });
    EXPECT_EQ(r.status, SimRunStatusReturned) << r.message << r.log;
    EXPECT_NE(r.log.find("Brightness 250% taken as 100%"), std::string::npos);
}

TEST(FrontDisplay, AnOnWhileEnabledChangesNothing) {
    RuntimeHarnessRun r = run([](Services& s) {
        LedMatrixModel& matrix = *s.board.matrix;
        std::vector<uint8_t> frame = solid(0x40C040);
        front_display_draw(s.front, frame.data());
        wait_front_idle(s);
        SupplySwitch supply;
        uint64_t streams = standin_front_display_streams();
        // a glitch too short for the interrupt to see low: both edges read high
        supply.pull_low();
        supply.release();
        // 200 ms gives the service time to react if it saw the glitch.
        kivo_delay_ms(200);
        // The only falling edge is the test's own. A power reset by the service would add a second
        // one.
        EXPECT_EQ(supply.falls, 1u); // no power reset by the service
        EXPECT_EQ(standin_front_display_streams(), streams); // no restart, no stream
        EXPECT_TRUE(matrix.scanning());
        EXPECT_EQ(matrix.picture()[1], 0xC0);
    });
    EXPECT_EQ(r.status, SimRunStatusReturned) << r.message << r.log;
}

TEST(FrontDisplay, OffStopsTheMatrixAndOnRestartsItWithAPowerResetShowingTheLastFrame) {
    RuntimeHarnessRun r = run([](Services& s) {
        LedMatrixModel& matrix = *s.board.matrix;
        std::vector<uint8_t> first = solid(0x102030);
        std::vector<uint8_t> last = solid(0xF0E0D0);
        front_display_draw(s.front, first.data());
        wait_front_idle(s);
        SupplySwitch supply;
        // With the line held low, the matrix must stop scanning and go dark within 20 ms.
        supply.pull_low(); // the supply goes off
        kivo_delay_ms(20);
        EXPECT_FALSE(matrix.scanning());
        for(uint8_t v : matrix.picture()) ASSERT_EQ(v, 0);
        // A draw while the power is off is not streamed but becomes the frame shown after the
        // restart.
        front_display_draw(s.front, last.data()); // kept while off
        kivo_delay_ms(20);
        for(uint8_t v : matrix.picture()) ASSERT_EQ(v, 0);
        supply.release(); // back on
        kivo_delay_ms(300);
        wait_front_idle(s);
        // The test's own falling edge, plus one from the service's power reset after the line came
        // back.
        EXPECT_EQ(supply.falls, 2u); // the service's power reset pulled it low once
        EXPECT_TRUE(matrix.scanning());
        EXPECT_EQ(matrix.streamed(), last);
        EXPECT_EQ(matrix.picture()[0], 0xF0); // red
    });
    EXPECT_EQ(r.status, SimRunStatusReturned) << r.message << r.log;
}

TEST(FrontDisplay, WithoutABatteryDrawsOnlyKeepTheFrameUntilThePowerLineComesOn) {
    SimBoardSetup setup;
    // With the battery not ready, draws only keep the frame, as the checks below show.
    setup.battery_ready = false;
    RuntimeHarnessRun r = run(
        [](Services& s) {
            LedMatrixModel& matrix = *s.board.matrix;
            std::vector<uint8_t> frame = solid(0x3366FF);
            for(int i = 0; i < 3; i++) front_display_draw(s.front, frame.data());
            kivo_delay_ms(100);
            // Three draws and 100 ms produce no stream at all.
            EXPECT_EQ(standin_front_display_streams(), 0u);
            EXPECT_EQ(matrix.streams(), 0u);
            EXPECT_FALSE(matrix.scanning());
            // the supply switch restarts the line: Off, then On starts the matrix
            SupplySwitch supply;
            supply.pull_low();
            kivo_delay_ms(10);
            supply.release();
            kivo_delay_ms(300);
            wait_front_idle(s);
            EXPECT_TRUE(matrix.scanning());
            EXPECT_EQ(matrix.streamed(), frame);
            // Index 2 is blue in the picture's red, green, blue order.
            EXPECT_EQ(matrix.picture()[2], 0xFF);
        },
        setup);
    EXPECT_EQ(r.status, SimRunStatusReturned) << r.message << r.log;
}

// A draw with no service, or no frame: fatal checks, in a child process.
TEST(FrontDisplay, NullArgumentsAreFatal) {
    // Each case runs in a child process, and its output must show the crash marker with a failed
    // kivo_check.
    const struct {
        const char* name;
        void (*body)();
    } cases[] = {
        {"no service", [] {
             uint8_t frame[FRONT_DISPLAY_FRAME_SIZE] = {};
             front_display_draw(nullptr, frame);
         }},
        {"no frame", [] {
             // The services are started so the record is real and only the frame is null.
             start_services();
             front_display_draw((FrontDisplaySrv*)kivo_record_open(RECORD_FRONT_DISPLAY), nullptr);
         }},
    };
    for(const auto& c : cases) {
        std::string out = runtime_harness_output_of(c.body);
        EXPECT_NE(out.find(RUNTIME_HARNESS_CRASH "kivo_check failed"), std::string::npos) << c.name << "\n" << out;
    }
}

} // namespace
