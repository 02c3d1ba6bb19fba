// The OLED controller model alone, on its nets: what it does with bytes a
// driver should not send.

#include <gtest/gtest.h>

#include <sim_pin.h>
#include <ssd1320_model.h>

namespace {

struct Bench {
    SimPin cs{"CS", SimPull::Up, true};
    SimPin dc{"D/C", SimPull::None, false};
    SimPin vcc{"VCC_EN", SimPull::Up, true};
    SimPin fr{"FR"};
    uint32_t cs_driver = cs.add_driver("test");
    uint32_t dc_driver = dc.add_driver("test");
    Ssd1320Model oled{cs, dc, vcc, fr};

    void send(bool data, std::initializer_list<uint8_t> bytes) {
        cs.drive(cs_driver, SimDrive::PushPull, false);
        dc.drive(dc_driver, SimDrive::PushPull, data);
        for(uint8_t b : bytes) oled.exchange(b);
        cs.drive(cs_driver, SimDrive::PushPull, true);
    }
};

TEST(OledModel, UnknownCommandsAreOneWarningEachAndChangeNothing) {
    Bench b;
    testing::internal::CaptureStderr();
    b.send(false, {0x81, 0x40, 0x5A, 0x5A, 0xE3, 0xAF});
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "sim: SSD1320: unknown command 0x5A ignored\nsim: SSD1320: unknown command 0xE3 ignored\n");
    // the commands around them were executed
    EXPECT_EQ(b.oled.contrast(), 0x40);
    EXPECT_TRUE(b.oled.display_on());
}

TEST(OledModel, DataBeyondTheWindowWrapsWithinIt) {
    Bench b;
    // a window of 2 bytes x 2 rows at column 10, row 20, and 5 bytes of data
    b.send(false, {0x21, 10, 11, 0x22, 20, 21});
    b.send(true, {0x11, 0x22, 0x33, 0x44, 0x55});
    EXPECT_EQ(b.oled.memory_level(20, 20), 0x5); // the fifth byte wrapped to the start
    EXPECT_EQ(b.oled.memory_level(21, 20), 0x5);
    EXPECT_EQ(b.oled.memory_level(22, 20), 0x2);
    EXPECT_EQ(b.oled.memory_level(20, 21), 0x3);
    EXPECT_EQ(b.oled.memory_level(22, 21), 0x4);
    EXPECT_EQ(b.oled.memory_level(24, 20), 0x0); // nothing outside
    EXPECT_EQ(b.oled.memory_level(20, 22), 0x0);
    // a window past the memory's end or backwards is kept inside it
    b.send(false, {0x21, 200, 3, 0x22, 250, 0});
    b.send(true, {0x77});
    EXPECT_EQ(b.oled.data_bytes(), 6u);
}

TEST(OledModel, BytesWhileNotSelectedAreNotTaken) {
    Bench b;
    b.dc.drive(b.dc_driver, SimDrive::PushPull, false);
    b.oled.exchange(0xAF);
    EXPECT_FALSE(b.oled.display_on());
    EXPECT_EQ(b.oled.commands(), 0u);
}

} // namespace
