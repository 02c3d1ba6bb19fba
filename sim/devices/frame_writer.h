#pragma once

// Writes what the panels show as PNG pictures a person can look at (libpng):
// DIR/back-T.png (160 x 80, 8-bit grey) and DIR/front-T.png (72 x 16, RGB),
// T the virtual time in microseconds since power-up, 12 digits with leading
// zeros. Each pixel may be enlarged to scale x scale pixels.

#include <stdint.h>

#include <string>

#include <sim_time.h>

class SimFrameWriter {
public:
    // `dir` is made if missing (its parent must exist); false with a
    // one-line `error` when it cannot be used. `scale` is 1..16.
    static bool check(const std::string& dir, int scale, std::string& error);

    SimFrameWriter(std::string dir, int scale);

    // A picture: `channels` 1 (grey) or 3 (red, green, blue), rows from the top.
    void write(const char* panel, SimTime at, const uint8_t* pixels, int width, int height, int channels);

    // Files written, and whether a write failed (one line on stderr, once).
    uint64_t written() const { return written_; }
    bool failed() const { return failed_; }

    // The file name of a picture of `panel` at `at`.
    std::string path(const char* panel, SimTime at) const;

    // The last picture written of `panel` ("front" or "back"); empty: none.
    std::string last(const std::string& panel) const;

private:
    std::string dir_;
    int scale_;
    uint64_t written_ = 0;
    bool failed_ = false;
    std::string last_front_; // the last picture of each panel
    std::string last_back_;
};

// Writes a PNG picture (8 bits a channel, 1 or 3 channels); false on failure.
bool sim_png_write(const std::string& path, const uint8_t* pixels, int width, int height, int channels, int scale = 1);
