// The live terminal view: the half-block picture of both panels, and the
// terminal given back as it was at the end and when the run is interrupted.

#include <terminal_view.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string enter = "\x1b[?1049h\x1b[?25l";
const std::string leave = "\x1b[0m\x1b[?25h\x1b[?1049l";
const std::string block = "\xe2\x96\x80";

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for(size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) n++;
    return n;
}

// A pseudo terminal whose other end is read all the time (a picture is
// more than its buffer holds).
struct Pty {
    int master = -1;
    int slave = -1;
    std::mutex lock;
    std::condition_variable arrived;
    std::string received;
    std::atomic<bool> stop{false};
    std::thread reader;
    Pty() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(master, 0);
        grantpt(master);
        unlockpt(master);
        slave = open(ptsname(master), O_RDWR | O_NOCTTY);
        EXPECT_GE(slave, 0);
        // bytes as written: no line-end translation
        struct termios mode;
        tcgetattr(slave, &mode);
        cfmakeraw(&mode);
        tcsetattr(slave, TCSANOW, &mode);
        reader = std::thread([this] {
            char buf[65536];
            while(!stop) {
                struct pollfd p = {master, POLLIN, 0};
                if(poll(&p, 1, 10) <= 0) continue;
                ssize_t n = read(master, buf, sizeof buf);
                if(n <= 0) continue;
                std::lock_guard<std::mutex> guard(lock);
                received.append(buf, (size_t)n);
                arrived.notify_all();
            }
        });
    }
    ~Pty() {
        stop = true;
        reader.join();
        close(slave);
        close(master);
    }
    // What arrived since the last call, once it holds what `done` looks for
    // (a stuck view fails the test after 10 s instead of hanging it).
    std::string take(const std::function<bool(const std::string&)>& done) {
        std::unique_lock<std::mutex> guard(lock);
        arrived.wait_for(guard, std::chrono::seconds(10), [&] { return done(received); });
        std::string text;
        text.swap(received);
        return text;
    }
    std::string take(const std::string& until) {
        return take([&](const std::string& text) { return text.find(until) != std::string::npos; });
    }
};

} // namespace

// Front pixel (0, 0) red over (0, 1) blue, back pixel (0, 0) white over (0, 1)
// black: the first cell of the front shows red over blue, the first of the
// back white over black; one cell a pixel pair, colours given only where
// they change, the front doubled each way when asked.
TEST(SimTerminalView, ACellIsTwoPixelsOneAboveTheOther) {
    std::vector<uint8_t> front(SIM_VIEW_FRONT_WIDTH * SIM_VIEW_FRONT_HEIGHT * 3, 0);
    std::vector<uint8_t> back(SIM_VIEW_BACK_WIDTH * SIM_VIEW_BACK_HEIGHT, 0);
    front[0] = 255; // (0, 0) red
    front[SIM_VIEW_FRONT_WIDTH * 3 + 2] = 255; // (0, 1) blue
    back[0] = 255;
    const std::string red_over_blue = "\x1b[38;2;255;0;0m\x1b[48;2;0;0;255m" + block;
    const std::string red_over_red = "\x1b[38;2;255;0;0m\x1b[48;2;255;0;0m" + block;
    const std::string black = "\x1b[38;2;0;0;0m\x1b[48;2;0;0;0m" + block;
    struct Case {
        int scale;
        size_t front_cells;
        std::string first_cells; // the front's first row from its start
    } cases[] = {
        {1, 72 * 8, red_over_blue + black},
        // doubled: the top pixel fills the first row's first two cells
        {2, 144 * 16, red_over_red + block + black},
    };
    for(const Case& c : cases) {
        std::string text = SimTerminalView::render(front.data(), back.data(), 2500 * (SIM_CPU_HZ / 1000), c.scale);
        EXPECT_EQ(text.rfind("\x1b[H", 0), 0u) << "starts at the top left";
        EXPECT_NE(text.find("at 2.500 s"), std::string::npos);
        EXPECT_EQ(count(text, block), c.front_cells + 160 * 40) << c.scale;
        size_t first_row = text.find("\r\n") + 2;
        EXPECT_EQ(text.substr(first_row, c.first_cells.size()), c.first_cells) << c.scale;
        EXPECT_NE(text.find("\x1b[38;2;255;255;255m\x1b[48;2;0;0;0m" + block), std::string::npos);
    }
}

// The view runs on the alternate screen with the cursor hidden; at the end
// the last picture is drawn and the terminal is given back. Not a terminal:
// no view.
TEST(SimTerminalView, TheTerminalIsGivenBackAtTheEnd) {
    Pty pty;
    std::vector<uint8_t> front(SIM_VIEW_FRONT_WIDTH * SIM_VIEW_FRONT_HEIGHT * 3, 0);
    std::vector<uint8_t> back(SIM_VIEW_BACK_WIDTH * SIM_VIEW_BACK_HEIGHT, 0);
    {
        SimTerminalView view(pty.slave, 1e9);
        ASSERT_TRUE(view.begin());
        const size_t cells = 72u * 8 + 160 * 40; // the small terminal: front not doubled
        std::string start = pty.take([&](const std::string& text) { return count(text, block) >= cells; });
        EXPECT_EQ(start.rfind(enter, 0), 0u);
        EXPECT_EQ(count(start, block), cells);
        back[5] = 200;
        view.back(back.data(), 0);
        EXPECT_NE(pty.take("\x1b[38;2;200;200;200m").find("\x1b[38;2;200;200;200m"), std::string::npos);
        view.end();
        std::string end = pty.take(leave);
        EXPECT_EQ(end.substr(end.size() - leave.size()), leave);
    }
    int pipes[2];
    ASSERT_EQ(pipe(pipes), 0);
    SimTerminalView not_a_terminal(pipes[1]);
    EXPECT_FALSE(not_a_terminal.begin());
    close(pipes[0]);
    close(pipes[1]);
}

// Ctrl-C during the view: the terminal is given back, then the program ends
// by the signal as it would have without the view.
TEST(SimTerminalView, AnInterruptGivesTheTerminalBack) {
    Pty pty;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if(child == 0) {
        SimTerminalView view(pty.slave);
        if(!view.begin()) _exit(3);
        raise(SIGINT);
        _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    std::string text = pty.take(leave);
    EXPECT_EQ(text.rfind(enter, 0), 0u);
    ASSERT_GE(text.size(), leave.size());
    EXPECT_EQ(text.substr(text.size() - leave.size()), leave);
}
