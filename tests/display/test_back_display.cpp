// The back display service on the simulated board: what reaches the OLED
// controller model's memory and settings, and when (only on the panel's
// frame signal).

#include <gtest/gtest.h>

#include <ssd1320/ssd1320.h>

#include "display_run.h"

using namespace display_test;

namespace {

// The memory byte at column byte `column`, row `row`, as the model holds it.
uint8_t memory_byte(Services& s, int column, int row) {
    return (uint8_t)(s.board.oled->memory_level(2 * column, row) | (s.board.oled->memory_level(2 * column + 1, row) << 4));
}

bool memory_holds(Services& s, const std::vector<uint8_t>& frame) {
    for(int y = 0; y < 80; y++) {
        for(int x = 0; x < 160; x++) {
            if(s.board.oled->memory_level(x, y) != frame[(size_t)y * 160 + (size_t)x] >> 4) return false;
        }
    }
    return true;
}

TEST(BackDisplay, StartsThePanelWithContrast25AndTheTablesGreyScale) {
    RuntimeHarnessRun r = run([](Services& s) {
        Ssd1320Model& oled = *s.board.oled;
        EXPECT_EQ(oled.contrast(), 25); // not the table's 0x27
        EXPECT_TRUE(oled.display_on());
        EXPECT_TRUE(oled.supply_on());
        EXPECT_EQ(oled.grey_pulse(1), 0x00);
        EXPECT_EQ(oled.grey_pulse(8), 0x15);
        EXPECT_EQ(oled.grey_pulse(15), 0x3F);
        // the memory was cleared: 200 transfers of 32 zero bytes
        EXPECT_EQ(oled.data_bytes(), 6400u);
        // nothing is drawn before the first frame
        wait_refreshes(s, 3);
        EXPECT_EQ(oled.data_bytes(), 6400u);
        for(uint8_t v : oled.picture()) ASSERT_EQ(v, 0);
    });
    EXPECT_EQ(r.status, SimRunStatusReturned) << r.message << r.log;
}

TEST(BackDisplay, PacksTwoPixelsAByteLeftOneInTheLowNibble) {
    RuntimeHarnessRun r = run([](Services& s) {
        // 0x00 at x = 0 and 0xFF at x = 1: the byte 0xF0; then 0x3C / 0xA5
        std::vector<uint8_t> frame = back_frame([](int x, int) -> uint8_t {
            static const uint8_t row[4] = {0x00, 0xFF, 0x3C, 0xA5};
            return x < 4 ? row[x] : 0x80;
        });
        back_display_draw(s.back, frame.data());
        wait_refreshes(s, 2);
        EXPECT_EQ(memory_byte(s, 0, 0), 0xF0);
        EXPECT_EQ(memory_byte(s, 1, 0), 0xA3);
        EXPECT_EQ(memory_byte(s, 2, 0), 0x88);
        EXPECT_EQ(memory_byte(s, 0, 79), 0xF0);
        EXPECT_TRUE(memory_holds(s, frame));
    });
    EXPECT_EQ(r.status, SimRunStatusReturned) << r.message << r.log;
}

TEST(BackDisplay, OnlyTheSecondOfTwoDrawsBetweenTwoPulsesReachesThePanel) {
    RuntimeHarnessRun r = run([](Services& s) {
        Ssd1320Model& oled = *s.board.oled;
        std::vector<uint8_t> first = back_frame([](int x, int) { return (uint8_t)(x < 80 ? 0xFF : 0x00); });
        std::vector<uint8_t> second = back_frame([](int, int y) { return (uint8_t)(y * 3); });
        wait_refreshes(s, 1); // just after a pulse
        uint64_t pulse = oled.refreshes();
        uint64_t bytes = oled.data_bytes();
        uint64_t windows = oled.windows();
        back_display_draw(s.back, first.data());
        back_display_draw(s.back, second.data());
        ASSERT_EQ(oled.refreshes(), pulse); // both between the same two pulses
        EXPECT_EQ(oled.data_bytes(), bytes); // nothing before the next pulse
        wait_refreshes(s, 3);
        // one frame was written, the second
        EXPECT_EQ(oled.data_bytes() - bytes, 6400u);
        EXPECT_EQ(oled.windows() - windows, 2u);
        EXPECT_TRUE(memory_holds(s, second));
    });
    EXPECT_EQ(r.status, SimRunStatusReturned) << r.message << r.log;
}

TEST(BackDisplay, APulseWithoutANewFrameSendsNothing) {
    RuntimeHarnessRun r = run([](Services& s) {
        Ssd1320Model& oled = *s.board.oled;
        std::vector<uint8_t> frame = back_frame([](int x, int y) { return (uint8_t)((x ^ y) & 0xF0); });
        back_display_draw(s.back, frame.data());
        wait_refreshes(s, 2);
        uint64_t bytes = oled.data_bytes();
        uint64_t commands = oled.commands();
        wait_refreshes(s, 10);
        EXPECT_EQ(oled.data_bytes(), bytes);
        EXPECT_EQ(oled.commands(), commands);
        EXPECT_TRUE(memory_holds(s, frame));
    });
    EXPECT_EQ(r.status, SimRunStatusReturned) << r.message << r.log;
}

TEST(BackDisplay, ContrastReachesThePanelAndItsPicture) {
    RuntimeHarnessRun r = run([](Services& s) {
        Ssd1320Model& oled = *s.board.oled;
        std::vector<uint8_t> white = back_frame([](int, int) { return (uint8_t)0xFF; });
        back_display_draw(s.back, white.data());
        wait_refreshes(s, 2);
        EXPECT_EQ(oled.picture()[0], oled_emits(15, 25));
        back_display_set_contrast(s.back, BackDisplayContrast{200});
        wait_refreshes(s, 2);
        EXPECT_EQ(oled.contrast(), 200);
        EXPECT_EQ(oled.picture()[0], oled_emits(15, 200));
        EXPECT_GT(oled.picture()[0], oled_emits(15, 25));
        // the whole range is the controller's: 0 and 255
        back_display_set_contrast(s.back, BackDisplayContrast{0});
        wait_refreshes(s, 2);
        EXPECT_EQ(oled.picture()[0], 0);
        back_display_set_contrast(s.back, BackDisplayContrast{255});
        wait_refreshes(s, 2);
        EXPECT_EQ(oled.picture()[0], 255);
    });
    EXPECT_EQ(r.status, SimRunStatusReturned) << r.message << r.log;
}

TEST(BackDisplay, SleepsWhileAnyHolderSleepsAndWakesWithTheLast) {
    RuntimeHarnessRun r = run([](Services& s) {
        Ssd1320Model& oled = *s.board.oled;
        std::vector<uint8_t> white = back_frame([](int, int) { return (uint8_t)0xFF; });
        back_display_draw(s.back, white.data());
        wait_refreshes(s, 2);
        ASSERT_GT(oled.picture()[0], 0);
        // step: sleep (true) or wake (false); the panel on after it?
        const struct {
            bool sleep;
            bool on_after;
        } steps[] = {{true, false}, {true, false}, {false, false}, {false, true}, {false, true}, {true, false}, {false, true}};
        for(const auto& step : steps) {
            back_display_sleep_mode(s.back, step.sleep);
            wait_refreshes(s, 2);
            EXPECT_EQ(oled.display_on(), step.on_after);
            EXPECT_EQ(oled.picture()[0] != 0, step.on_after); // asleep: dark
        }
        // memory kept through sleep
        EXPECT_TRUE(memory_holds(s, white));
    });
    EXPECT_EQ(r.status, SimRunStatusReturned) << r.message << r.log;
    // the wake without a holder is said once
    EXPECT_NE(r.log.find("Wake without a sleep holder"), std::string::npos);
}

// A draw with no service, or no frame: fatal checks, in a child process.
TEST(BackDisplay, NullArgumentsAreFatal) {
    std::string out = runtime_harness_output_of([] {
        uint8_t frame[160 * 80] = {};
        back_display_draw(nullptr, frame);
    });
    EXPECT_NE(out.find(RUNTIME_HARNESS_CRASH "kivo_check failed"), std::string::npos) << out;
}

// The initialisation table's encoding: a length above 15 or a missing end
// stop the system.
TEST(BackDisplay, BadInitialisationTablesAreFatal) {
    const struct {
        const char* name;
        void (*body)();
    } cases[] = {
        {"length 16", [] {
             static const uint8_t table[] = {16, 0xAE, 0xFF};
             ssd1320_run_table(table, sizeof table);
         }},
        {"no end", [] {
             static const uint8_t table[] = {0, 0xAE, 1, 0x81, 0x20};
             ssd1320_run_table(table, sizeof table);
         }},
        {"cut short", [] {
             static const uint8_t table[] = {3, 0xD8, 0xD5};
             ssd1320_run_table(table, sizeof table);
         }},
    };
    for(const auto& c : cases) {
        std::string out = runtime_harness_output_of(c.body);
        EXPECT_NE(out.find(RUNTIME_HARNESS_CRASH "kivo_check failed"), std::string::npos) << c.name << "\n" << out;
    }
}

} // namespace
