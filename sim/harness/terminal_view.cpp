// The live terminal view of both panels (see terminal_view.h).

#include "terminal_view.h"

#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

namespace {

// Alternate screen, cursor hidden, cursor home.
const char view_enter[] = "\x1b[?1049h\x1b[?25l\x1b[H";
// Colours reset, cursor shown, main screen back.
const char view_leave[] = "\x1b[0m\x1b[?25h\x1b[?1049l";

// The terminal of the running view, for the signal handler (one view at a time).
int view_fd = -1;
// Actions in place before begin, put back by end.
struct sigaction view_previous[3];
const int view_signals[3] = {SIGINT, SIGTERM, SIGHUP};

// Keeps writing after partial writes; an error or a zero-byte write drops the rest.
void view_write_all(int fd, const char* data, size_t size) {
    while(size > 0) {
        ssize_t n = write(fd, data, size);
        if(n <= 0) return;
        data += n;
        size -= (size_t)n;
    }
}

// Gives the terminal back, then ends the program as the signal would have.
void view_on_signal(int sig) {
    // Restoring the default action and raising the signal again ends the process with that
    // signal's usual outcome.
    if(view_fd >= 0) view_write_all(view_fd, view_leave, sizeof(view_leave) - 1);
    view_fd = -1;
    signal(sig, SIG_DFL);
    raise(sig);
}

// Monotonic, so changes to the wall clock do not upset the frame-rate limit.
double wall_seconds(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

// One character cell shows two RGB pixels: top as the foreground of the upper half block, bottom
// as its background.
struct Cell {
    uint8_t top[3];
    uint8_t bottom[3];
};

// One row of cells, colours set only where they change.
void render_row(std::string& out, const std::vector<Cell>& cells) {
    // The first cell always sets both colours. At row end the colours are reset and the rest of
    // the line erased, so a shorter row leaves no old cells.
    char code[64];
    bool first = true;
    Cell last = {};
    for(const Cell& c : cells) {
        if(first || memcmp(c.top, last.top, 3) != 0) {
            snprintf(code, sizeof code, "\x1b[38;2;%u;%u;%um", c.top[0], c.top[1], c.top[2]);
            out += code;
        }
        if(first || memcmp(c.bottom, last.bottom, 3) != 0) {
            snprintf(code, sizeof code, "\x1b[48;2;%u;%u;%um", c.bottom[0], c.bottom[1], c.bottom[2]);
            out += code;
        }
        out += "\xe2\x96\x80"; // upper half block
        last = c;
        first = false;
    }
    out += "\x1b[0m\x1b[K\r\n";
}

} // namespace

// A max_fps of zero or less means no limit. The front holds 3 bytes a pixel, the back one grey
// byte.
SimTerminalView::SimTerminalView(int fd, double max_fps)
    : fd_(fd),
      min_interval_s_(max_fps > 0 ? 1.0 / max_fps : 0.0),
      front_(SIM_VIEW_FRONT_WIDTH * SIM_VIEW_FRONT_HEIGHT * 3, 0),
      back_(SIM_VIEW_BACK_WIDTH * SIM_VIEW_BACK_HEIGHT, 0) {}

SimTerminalView::~SimTerminalView() {
    end();
}

// Fails when already active or when fd is not a terminal. The front is doubled only when the
// window reports at least 160 columns and 58 rows; if the size is unknown it stays single.
// Handlers go in before the alternate screen, so any signal from then on gives the terminal back.
bool SimTerminalView::begin() {
    if(active_ || !isatty(fd_)) return false;
    // the doubled front needs 144 columns and the whole picture 58 rows
    struct winsize size = {};
    front_scale_ = ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_col >= 160 && size.ws_row >= 58 ? 2 : 1;
    view_fd = fd_;
    struct sigaction action = {};
    action.sa_handler = view_on_signal;
    sigemptyset(&action.sa_mask);
    for(int i = 0; i < 3; i++) sigaction(view_signals[i], &action, &view_previous[i]);
    view_write_all(fd_, view_enter, sizeof(view_enter) - 1);
    active_ = true;
    dirty_ = true;
    draw(true);
    return true;
}

// Does nothing unless begin succeeded, so the destructor may follow an explicit end.
void SimTerminalView::end() {
    if(!active_) return;
    draw(true);
    view_write_all(fd_, view_leave, sizeof(view_leave) - 1);
    for(int i = 0; i < 3; i++) sigaction(view_signals[i], &view_previous[i], nullptr);
    view_fd = -1;
    active_ = false;
}

// Copies front_.size() bytes, so rgb must hold a whole frame. at_ is shared by both panels, so the
// title shows the time of the latest picture from either.
void SimTerminalView::front(const uint8_t* rgb, SimTime at) {
    memcpy(front_.data(), rgb, front_.size());
    at_ = at;
    dirty_ = true;
    draw(false);
}

void SimTerminalView::back(const uint8_t* grey, SimTime at) {
    memcpy(back_.data(), grey, back_.size());
    at_ = at;
    dirty_ = true;
    draw(false);
}

void SimTerminalView::draw(bool force) {
    if(!active_ || !dirty_) return;
    double now = wall_seconds();
    // A skipped draw keeps dirty_ set, so the picture goes out with a later call. With max_fps 20
    // the interval is 0.05 s, and a picture 0.03 s after the last draw waits.
    if(!force && last_draw_s_ >= 0 && now - last_draw_s_ < min_interval_s_) return;
    last_draw_s_ = now;
    dirty_ = false;
    std::string text = render(front_.data(), back_.data(), at_, front_scale_);
    view_write_all(fd_, text.data(), text.size());
}

std::string SimTerminalView::render(const uint8_t* front_rgb, const uint8_t* back_grey, SimTime at, int front_scale) {
    if(front_scale < 1) front_scale = 1;
    if(front_scale > 2) front_scale = 2;
    // Overwrites from the home position without clearing the screen; each line ends by erasing to
    // its end.
    std::string out = "\x1b[H";
    char title[96];
    snprintf(title, sizeof title, "\x1b[0mfront and back displays at %.3f s (virtual)\x1b[K\r\n",
             sim_time_to_seconds(at));
    out += title;

    std::vector<Cell> cells;
    // front: a pixel is front_scale cells wide and front_scale half-cells high
    int rows = SIM_VIEW_FRONT_HEIGHT * front_scale / 2;
    for(int row = 0; row < rows; row++) {
        cells.assign(SIM_VIEW_FRONT_WIDTH * front_scale, Cell{});
        for(int x = 0; x < SIM_VIEW_FRONT_WIDTH * front_scale; x++) {
            int px = x / front_scale;
            const uint8_t* top = &front_rgb[((row * 2) / front_scale * SIM_VIEW_FRONT_WIDTH + px) * 3];
            const uint8_t* bottom = &front_rgb[((row * 2 + 1) / front_scale * SIM_VIEW_FRONT_WIDTH + px) * 3];
            memcpy(cells[x].top, top, 3);
            memcpy(cells[x].bottom, bottom, 3);
        }
        render_row(out, cells);
    }
    out += "\x1b[K\r\n";
    // The back is never scaled; its grey byte is repeated as red, green and blue.
    for(int row = 0; row < SIM_VIEW_BACK_HEIGHT / 2; row++) {
        cells.assign(SIM_VIEW_BACK_WIDTH, Cell{});
        for(int x = 0; x < SIM_VIEW_BACK_WIDTH; x++) {
            uint8_t top = back_grey[(row * 2) * SIM_VIEW_BACK_WIDTH + x];
            uint8_t bottom = back_grey[(row * 2 + 1) * SIM_VIEW_BACK_WIDTH + x];
            cells[x] = Cell{{top, top, top}, {bottom, bottom, bottom}};
        }
        render_row(out, cells);
    }
    return out;
}
