// Pins of the board: the level resolved from push-pull and open-drain
// drivers and the pull resistor, listeners told of changes only, a short
// reported once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim_pin.h"

namespace {

// `level` counts only for a driving mode: for OpenDrain, true means released, and for None the
// level is ignored.
struct DriverState {
  SimDrive mode;
  bool level;
};

// `initial` is the level the pin starts at, and it is what a floating pin keeps.
struct PinCase {
  const char* name;
  SimPull pull;
  bool initial;
  std::vector<DriverState> drivers;
  bool expected;
};

const PinCase pin_cases[] = {
    {"nobody drives, pull-up", SimPull::Up, false, {{SimDrive::None, false}, {SimDrive::None, false}}, true},
    {"nobody drives, pull-down", SimPull::Down, true, {{SimDrive::None, false}}, false},
    {"nobody drives, no pull: floats at its last level", SimPull::None, true, {{SimDrive::None, false}}, true},
    {"push-pull high beats the pull-down", SimPull::Down, false, {{SimDrive::PushPull, true}}, true},
    {"push-pull low beats the pull-up", SimPull::Up, true, {{SimDrive::PushPull, false}}, false},
    {"open drain released: the pull-up wins", SimPull::Up, false,
     {{SimDrive::OpenDrain, true}, {SimDrive::OpenDrain, true}}, true},
    {"one open drain low holds the bus low", SimPull::Up, true,
     {{SimDrive::OpenDrain, true}, {SimDrive::OpenDrain, false}}, false},
    {"open drain released without a pull floats", SimPull::None, false, {{SimDrive::OpenDrain, true}}, false},
    {"input drivers leave a push-pull output alone", SimPull::Down, false,
     {{SimDrive::None, false}, {SimDrive::PushPull, true}}, true},
};

class PinLevel : public testing::TestWithParam<PinCase> {};

TEST_P(PinLevel, ResolvesAsTheCircuitWould) {
  const PinCase& c = GetParam();
  // The pin starts at the case's initial level. With pull None and nothing driving, that level is
  // what the "floats" cases read back.
  SimPin pin("PB7", c.pull, c.initial);
  std::vector<uint32_t> ids;
  // All drivers are registered before any of them drives, and the ids returned by add_driver are
  // the handles drive() expects.
  for (size_t i = 0; i < c.drivers.size(); i++) {
    ids.push_back(pin.add_driver("driver " + std::to_string(i)));
  }
  for (size_t i = 0; i < c.drivers.size(); i++) {
    pin.drive(ids[i], c.drivers[i].mode, c.drivers[i].level);
  }
  // The same pull is applied again after driving, and then the resolved level is read.
  pin.set_pull(c.pull);
  EXPECT_EQ(pin.level(), c.expected);
}

// Test names may hold only letters, digits and underscores, so every other character becomes '_':
// "nobody drives, pull-up" becomes "nobody_drives__pull_up".
INSTANTIATE_TEST_SUITE_P(Cases, PinLevel, testing::ValuesIn(pin_cases),
                         [](const testing::TestParamInfo<PinCase>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p; p++) {
                             name += isalnum((unsigned char)*p) ? *p : '_';
                           }
                           return name;
                         });

// Four drive calls produce only two changes of the resolved level (H to L, then L to H), and the
// listener hears exactly those.
TEST(Pin, ListenersHearEachChangeOnce) {
  SimPin scl("I2C1_SCL", SimPull::Up, true);
  uint32_t chip = scl.add_driver("I2C1");
  uint32_t charger = scl.add_driver("BQ25798");
  std::string heard;
  scl.listen([&](bool level, SimTime) { heard += level ? 'H' : 'L'; });
  scl.drive(chip, SimDrive::OpenDrain, false);     // L
  scl.drive(charger, SimDrive::OpenDrain, false);  // still L: nothing heard
  scl.drive(chip, SimDrive::OpenDrain, true);      // the charger stretches the clock: still L
  scl.drive(charger, SimDrive::OpenDrain, true);   // H
  EXPECT_EQ(heard, "LH");
}

// The conflict appears three times, but only the first is logged, naming the high driver and then
// the low one; a pin driven both ways reads low.
TEST(Pin, AShortIsReportedOnceAndReadsLow) {
  SimPin pin("PA3", SimPull::None);
  uint32_t a = pin.add_driver("GPIOA");
  uint32_t b = pin.add_driver("amplifier");
  testing::internal::CaptureStderr();
  pin.drive(a, SimDrive::PushPull, true);
  pin.drive(b, SimDrive::PushPull, false);
  pin.drive(b, SimDrive::PushPull, true);
  pin.drive(b, SimDrive::PushPull, false);
  std::string logged = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(pin.level());
  EXPECT_EQ(logged, "sim: pin PA3: GPIOA drives high and amplifier drives low\n");
}

// The push-pull low is heard once. reset(true) releases the driver, and the pull-up brings the
// level back high without calling the listener.
TEST(Pin, ResetReleasesEveryDriverQuietly) {
  SimPin pin("PC13", SimPull::Up, true);
  uint32_t d = pin.add_driver("GPIOC");
  int heard = 0;
  pin.listen([&](bool, SimTime) { heard++; });
  pin.drive(d, SimDrive::PushPull, false);
  pin.reset(true);
  EXPECT_TRUE(pin.level());
  EXPECT_EQ(heard, 1);
  pin.set_pull(SimPull::Up);  // nobody drives: the pull-up keeps it high, no change
  EXPECT_EQ(heard, 1);
}

}  // namespace
