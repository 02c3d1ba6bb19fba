// Serial links: bytes reach the far end at their wire time, as sent where
// the rates match and garbled where they do not, and a 0x55 character gives
// an end that detects the rate the sender's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim_run.h"
#include "sim_serial_link.h"
#include "sim_time.h"

namespace {

// An end that records what reaches it and when it was called.
struct Recorder final : SimSerialEnd {
  uint32_t rate = 115200;
  bool detecting = false;
  std::vector<uint8_t> data;
  std::vector<SimTime> arrival;
  std::vector<SimTime> calls;  // virtual time of each receive call
  std::vector<std::pair<bool, uint32_t>> detections;

  void receive(const uint8_t* d, const SimTime* at, size_t count) override {
    calls.push_back(sim_time_now());
    data.insert(data.end(), d, d + count);
    arrival.insert(arrival.end(), at, at + count);
  }
  uint32_t listen_rate(SimTime) const override { return rate; }
  bool detecting_rate() const override { return detecting; }
  void rate_detected(bool ok, uint32_t sent) override {
    detecting = false;
    detections.push_back({ok, sent});
    if (ok) {
      rate = sent;
    }
  }
};

SimSerialLink* link_under_test;
void (*body_of_run)(SimSerialLink&);

// Runs `body` on the simulated CPU, then lets virtual time run 100 ms on.
void run(SimSerialLink& link, void (*body)(SimSerialLink&)) {
  link_under_test = &link;
  body_of_run = body;
  SimConfig config;
  SimRunResult r = sim_run(config, [] {
    link_under_test->reset();
    body_of_run(*link_under_test);
    SimTime until = sim_time_now() + sim_time_from_ms(100);
    while (sim_time_now() < until) {
      sim_time_poll_until(until);
    }
    sim_halt("done");
  });
  ASSERT_EQ(r.status, SimRunStatusHalted) << r.message;
}

const uint8_t kText[] = {'U', 'p', 0x00, 0xff, 0x55};

TEST(SerialLink, BytesArriveAtTheirWireTimeBackToBack) {
  SimSerialLink link("test");
  Recorder chip, device;
  link.attach(SimSerialLink::Chip, &chip, SimSerialDelivery::EachByte);
  link.attach(SimSerialLink::Device, &device, SimSerialDelivery::InBlocks);
  run(link, [](SimSerialLink& l) {
    SimTime first = l.send(SimSerialLink::Device, kText, 3, 115200);
    // a second send waits for the first to leave the transmitter
    SimTime second = l.send(SimSerialLink::Device, kText + 3, 2, 115200);
    EXPECT_EQ(second - first, 2 * SimSerialLink::byte_time(115200));
    SimSerialLink::Byte out[2] = {{'a', sim_time_from_us(500), 9600}, {'b', sim_time_from_ms(3), 9600}};
    l.put(SimSerialLink::Chip, out, 2);
  });
  SimTime one = SimSerialLink::byte_time(115200);
  EXPECT_EQ(one, 160000000ULL * 10 / 115200);
  // the UART end: one call per byte, at the byte's arrival
  ASSERT_EQ(chip.data, std::vector<uint8_t>(kText, kText + 5));
  for (size_t i = 0; i < 5; i++) {
    EXPECT_EQ(chip.arrival[i], (i + 1) * one);
    EXPECT_EQ(chip.calls[i], chip.arrival[i]);
  }
  // the device end listens at 115200: the 9600 bytes come garbled, in one
  // block at the last one's arrival
  ASSERT_EQ(device.data.size(), 2u);
  EXPECT_EQ(device.data[0], SimSerialLink::garble('a', 9600, 115200));
  EXPECT_NE(device.data[0], 'a');
  EXPECT_EQ(device.arrival, (std::vector<SimTime>{sim_time_from_us(500), sim_time_from_ms(3)}));
  EXPECT_EQ(device.calls, std::vector<SimTime>{sim_time_from_ms(3)});
}

struct RateCase {
  uint32_t sent;
  uint32_t listen;
  bool taken;  // the byte arrives as sent
};

class SerialRates : public testing::TestWithParam<RateCase> {};

TEST_P(SerialRates, WithinThreePercentTheByteIsTakenAsSent) {
  const RateCase& c = GetParam();
  static RateCase current;
  current = c;
  SimSerialLink link("test");
  Recorder chip;
  chip.rate = c.listen;
  link.attach(SimSerialLink::Chip, &chip, SimSerialDelivery::EachByte);
  run(link, [](SimSerialLink& l) { l.send(SimSerialLink::Device, kText, 5, current.sent); });
  ASSERT_EQ(chip.data.size(), 5u);
  size_t same = 0;
  for (size_t i = 0; i < 5; i++) {
    same += chip.data[i] == kText[i];
  }
  EXPECT_EQ(same, c.taken ? 5u : 0u);
}

const RateCase rate_cases[] = {
    {115200, 115200, true},  {115200, 118656, true},  {118656, 115200, true},
    {115200, 119000, false}, {115200, 230400, false}, {921600, 115200, false},
    {115200, 0, false},  // not listening
};
INSTANTIATE_TEST_SUITE_P(Cases, SerialRates, testing::ValuesIn(rate_cases));

TEST(SerialLink, A0x55GivesTheDetectingEndTheSendersRateAnythingElseFailsAndIsLost) {
  SimSerialLink link("test");
  Recorder chip;
  chip.rate = 9600;
  link.attach(SimSerialLink::Chip, &chip, SimSerialDelivery::EachByte);
  static Recorder* rec;
  rec = &chip;
  run(link, [](SimSerialLink& l) {
    rec->detecting = true;
    const uint8_t wrong[] = {'x'};
    SimTime t = l.send(SimSerialLink::Device, wrong, 1, 460800);
    while (sim_time_now() < t) {
      sim_time_poll_until(t);
    }
    rec->detecting = true;
    const uint8_t leader[] = {0x55, 'U'};
    l.send(SimSerialLink::Device, leader, 2, 460800);
  });
  EXPECT_EQ(chip.detections, (std::vector<std::pair<bool, uint32_t>>{{false, 460800}, {true, 460800}}));
  // 'x' is lost; the leader and what follows at the detected rate arrive as sent
  EXPECT_EQ(chip.data, (std::vector<uint8_t>{0x55, 'U'}));
}

TEST(SerialLink, AnOpenEndLosesWhatReachesItAndAPowerUpDropsBytesInFlight) {
  SimSerialLink link("test");
  Recorder chip;
  chip.rate = 300;
  link.attach(SimSerialLink::Chip, &chip, SimSerialDelivery::EachByte);
  // 300 bit/s: 33 ms a byte, so the run ends with two of the five in flight
  run(link, [](SimSerialLink& l) {
    l.send(SimSerialLink::Chip, kText, 5, 115200);  // nobody on the device end
    l.send(SimSerialLink::Device, kText, 5, 300);
  });
  EXPECT_EQ(chip.data, std::vector<uint8_t>(kText, kText + 3));
  // the next run starts with the wire empty and the transmitters idle
  run(link, [](SimSerialLink& l) { l.send(SimSerialLink::Device, kText + 4, 1, 300); });
  EXPECT_EQ(chip.data, (std::vector<uint8_t>{'U', 'p', 0x00, 0x55}));
  EXPECT_EQ(chip.arrival.back(), SimSerialLink::byte_time(300));
}

}  // namespace
