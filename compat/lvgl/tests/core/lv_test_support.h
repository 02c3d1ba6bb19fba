// Test support for the graphics library: a started library with a counted
// clock, displays that render into host buffers, and PNG screenshots
// compared with reference images.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lvgl.h"

namespace lvtest {

// Virtual milliseconds seen by lv_tick_get().
extern uint32_t now_ms;

// A display in direct mode with one full-frame buffer, as the device uses.
struct Display {
    lv_display_t* disp = nullptr;
    std::vector<uint8_t> buf;
    int flushes = 0;
    lv_area_t last_area{};
    int32_t w = 0;
    int32_t h = 0;
    lv_color_format_t cf = LV_COLOR_FORMAT_UNKNOWN;
};

// Create a display of w x h in `cf` (RGB888 or L8) with a capturing flush callback.
Display* make_display(int32_t w, int32_t h, lv_color_format_t cf);
void destroy_display(Display* d);
// Run layout and redraw now.
void render(Display* d);
// Advance virtual time by `ms` in 1 ms steps, running the timer handler.
void advance(uint32_t ms);

// Write the display's frame as an 8-bit RGB or grey PNG.
bool write_png(const std::string& path, const Display* d);
// Read a PNG into 8-bit RGB or grey pixels.
bool read_png(const std::string& path, std::vector<uint8_t>& px, int32_t& w, int32_t& h, bool& grey);
// Folder of the reference images, relative to the source tree.
extern std::string reference_folder;
// Compare the frame with <reference_folder>/<name>.png (by default
// compat/lvgl/tests/core/ref); writes the frame to
// <build>/lvgl_shots/<name>.png for inspection (and to the reference when
// LVGL_UPDATE_REFS=1 is set). Returns "" on a match, else a description.
std::string compare_with_reference(const std::string& name, const Display* d);

} // namespace lvtest
