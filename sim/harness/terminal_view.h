#pragma once

// A live view of both panels in a terminal, for a person watching a run:
// each character cell is two pixels one above the other (an upper half
// block, its foreground the upper pixel, its background the lower one, in
// true colour). The front matrix (72 x 16 RGB) is drawn above the back OLED
// (160 x 80 grey), the front doubled each way when the terminal is large
// enough. The view runs on the terminal's alternate screen with the cursor
// hidden and gives the terminal back as it was when it ends, also when the
// run is interrupted (SIGINT, SIGTERM, SIGHUP).

#include <stdint.h>

#include <string>
#include <vector>

#include <sim_time.h>

#define SIM_VIEW_FRONT_WIDTH  72
#define SIM_VIEW_FRONT_HEIGHT 16
#define SIM_VIEW_BACK_WIDTH   160
#define SIM_VIEW_BACK_HEIGHT  80

class SimTerminalView {
public:
    // Draws on `fd` (a terminal), at most `max_fps` pictures a wall second;
    // the last picture is always drawn at end().
    explicit SimTerminalView(int fd, double max_fps = 30.0);
    ~SimTerminalView();

    // Switches to the alternate screen; false when `fd` is not a terminal.
    bool begin();
    // Draws the last picture, waits for no key, gives the terminal back.
    void end();

    // What a panel shows now (rows from the top), at virtual time `at`.
    void front(const uint8_t* rgb, SimTime at);
    void back(const uint8_t* grey, SimTime at);

    // The text of one picture: escape sequences and half blocks, rows ended
    // by "\r\n", starting at the top left of the screen. `front_scale` 1 or 2.
    static std::string render(const uint8_t* front_rgb, const uint8_t* back_grey, SimTime at, int front_scale);

private:
    void draw(bool force);

    int fd_;
    double min_interval_s_; // wall seconds between two pictures
    double last_draw_s_ = -1.0; // wall clock of the last picture
    bool active_ = false;
    bool dirty_ = false;
    SimTime at_ = 0;
    int front_scale_ = 1;
    std::vector<uint8_t> front_; // RGB
    std::vector<uint8_t> back_; // grey
};
