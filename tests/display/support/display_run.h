#pragma once

// Runs the display services on the simulated board: the power service's
// stand-in, the back and the front display services started as the image's
// service table starts them, then a test body on the "Test" thread with the
// services' records and the board's models.

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include <back_display/back_display.h>
#include <front_display/front_display.h>
#include <runtime_harness.h>
#include <sim_board.h>

namespace display_test {

struct Services {
    BackDisplaySrv* back;
    FrontDisplaySrv* front;
    SimBoard& board;
};

// Starts the three services (on an image thread).
void start_services(void);

// The body's checks run inside the run; the result says how the run ended.
RuntimeHarnessRun run(const std::function<void(Services&)>& body, const SimBoardSetup& setup = {});

// Waits (virtual time) until the panel has started `count` more refreshes.
void wait_refreshes(Services& s, uint64_t count);
// Waits until the front matrix has no stream in flight and nothing is due.
void wait_front_idle(Services& s);

// An 8-bit grey frame for the back (160 x 80) and a blue-green-red frame for
// the front (72 x 16), from a function of the pixel.
std::vector<uint8_t> back_frame(const std::function<uint8_t(int x, int y)>& grey);
std::vector<uint8_t> front_frame(const std::function<uint32_t(int x, int y)>& rgb);

// What a level emits at a contrast, with the initialisation table's grey
// scale (luminance relative to full drive, sRGB-encoded).
uint8_t oled_emits(uint8_t level, uint8_t contrast);

// A PNG picture read back (8 bits a channel).
struct Picture {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<uint8_t> pixels;
};
bool read_png(const std::string& path, Picture* picture);
// "" when the picture matches ref/<name>.png; else what differs. The picture
// is copied to <build>/tests/display/out/<name>.png (and over the reference
// when DISPLAY_UPDATE_REFS=1).
std::string compare_with_reference(const std::string& name, const std::string& path);

} // namespace display_test
