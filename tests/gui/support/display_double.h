#pragma once

// A test double of the two display services: it publishes the records
// "front_display" and "back_display", implements their interfaces as the GUI
// calls them, and keeps what each panel would show: the front frame as RGB,
// the back frame packed to 4 bits a pixel as the OLED controller gets it.
// Frames can be written as PNG and compared with reference images.

#include <stdint.h>

#include <string>
#include <vector>

namespace display_double {

struct Panel {
    int width;
    int height;
    bool grey; // back: one grey level a pixel; front: RGB
    std::vector<uint8_t> pixels; // what the panel shows: RGB or grey, 8 bits a channel
    uint32_t frames; // frames received
};

// Starts keeping the pictures (call on an image thread, before the GUI starts).
void start(void);

// What each panel shows now (copied under the double's lock).
Panel front(void);
Panel back(void);

bool write_png(const std::string& path, const Panel& panel);
bool read_png(const std::string& path, Panel* panel);

// Compares the panel with tests/gui/ref/<name>.png; writes the panel to
// <build>/gui_shots/<name>.png (and over the reference when
// GUI_UPDATE_REFS=1). Returns "" on a match, else what differs.
std::string compare_with_reference(const std::string& name, const Panel& panel);

} // namespace display_double
