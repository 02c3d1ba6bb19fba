#pragma once

// Model of the front LED matrix (72 x 16 RGB) as a person sees it: the frame
// the LEDs show at the brightness it was streamed with. It takes finished
// frame streams (a frame in the graphics library's memory order, blue,
// green, red, and the brightness in percent the stream was encoded for) from
// the driver layer's side, shows them while the rows are scanned and the
// matrix supply is on, and is dark otherwise. Each channel shows as its value
// times the brightness / 100 (rounded; above 100 % acts as 100 %).
//
// The supply is the power line's net (high: on). The chips and row drivers
// behind the stream are not modelled here: the driver layer that streams to
// them is a stand-in until the LED driver lands.

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <vector>

#include <sim_pin.h>
#include <sim_time.h>

#include "sim_device.h"

#define MATRIX_WIDTH      72
#define MATRIX_HEIGHT     16
#define MATRIX_FRAME_SIZE (MATRIX_WIDTH * MATRIX_HEIGHT * 3)

class LedMatrixModel final : public SimDevice {
public:
    // Told of each change of what the LEDs show: 72 x 16 pixels, red, green,
    // blue, rows from the top, and its time.
    using PictureListener = std::function<void(const uint8_t* rgb, SimTime at)>;

    explicit LedMatrixModel(SimPin& supply);
    ~LedMatrixModel() override;

    const char* name() const override { return "LED matrix"; }

    // Power-on: dark (the listener is told), rows off, nothing streamed yet.
    void power_up();

    void set_picture_listener(PictureListener listener) { listener_ = std::move(listener); }

    // The rows are scanned (true) or all off.
    void set_scanning(bool scanning);
    // A whole frame stream has arrived (MATRIX_FRAME_SIZE bytes, blue, green, red).
    void stream(const uint8_t* frame, uint8_t brightness);

    // What the LEDs show now (red, green, blue).
    const std::vector<uint8_t>& picture() const { return picture_; }
    // The last streamed frame as it arrived (blue, green, red) and its brightness.
    const std::vector<uint8_t>& streamed() const { return streamed_; }
    uint8_t brightness() const { return brightness_; }
    bool scanning() const { return scanning_; }
    bool supply_on() const { return supply_.level(); }
    uint64_t streams() const { return streams_; } // since power-up

private:
    void update();

    SimPin& supply_; // power line net
    uint32_t supply_listener_; // our listener on it
    PictureListener listener_; // told of changes
    bool scanning_ = false; // rows on
    std::vector<uint8_t> streamed_; // last frame stream (blue, green, red)
    uint8_t brightness_ = 0; // its brightness, percent
    std::vector<uint8_t> picture_; // what the LEDs show (red, green, blue)
    bool picture_shown_ = false; // reported this run
    uint64_t streams_ = 0;
};
