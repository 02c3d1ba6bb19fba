// The co-processor bootloader session on the simulated board against the
// bootloader model: the dialogue, the link speeds, the install wait and its
// watchdog, progress, and what each fault of the model does to a session.

#include "coproc_sim.h"
#include "pty_peer.h"

#include <sl_updater/sl_updater.h>

#include <coproc_standin.h>
#include <kivo.h>
#include <kivo_hal_power_standin.h>
#include <kivo_hal_serial.h>
#include <sim_serial_link.h>
#include <standins.h>

#include <core/memmgr_heap.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <list>

namespace {

using namespace coproc_test;
using ::testing::HasSubstr;
using ::testing::Not;

const char* const kNwpPath = "/ext/radio.rps";
const char* const kM4Path = "/ext/app.rps";

void log_progress(SlUpdaterProgressPhase phase, uint8_t percent, void*) {
    kivo_log_print_format(KivoLogLevelInfo, "Test", "progress %d %d", (int)phase, (int)percent);
}

// One session per argument set, statuses logged as "status N".
struct Session {
    const char* path;
    bool stack;
    uint8_t install_timeout;
    uint8_t throttle;
};

void run_sessions(const std::vector<Session>& sessions) {
    SlUpdater* updater = sl_updater_alloc();
    sl_updater_set_progress_callback(updater, log_progress, nullptr);
    for(const Session& s : sessions) {
        SlUpdaterStatus status = sl_updater_run(updater, s.path, s.stack, s.install_timeout, s.throttle);
        kivo_log_print_format(KivoLogLevelInfo, "Test", "status %d", (int)status);
    }
    sl_updater_free(updater);
}

std::vector<int> statuses(const std::string& log) {
    std::vector<int> out;
    for(const std::string& line : log_lines(log, "Test")) {
        if(line.rfind("status ", 0) == 0) out.push_back(std::stoi(line.substr(7)));
    }
    return out;
}

// (phase, percent) in order
std::vector<std::pair<int, int>> progress(const std::string& log) {
    std::vector<std::pair<int, int>> out;
    for(const std::string& line : log_lines(log, "Test")) {
        int phase, percent;
        if(sscanf(line.c_str(), "progress %d %d", &phase, &percent) == 2) out.push_back({phase, percent});
    }
    return out;
}

CoprocConfig fast_installs() {
    CoprocConfig config;
    config.nwp_install_s = 1.0;
    config.m4_install_s = 0.5;
    return config;
}

TEST(SlUpdater, InstallsBothImagesByteForByte) {
    std::vector<uint8_t> nwp = random_bytes(40000, 1), m4 = random_bytes(23456, 2);
    CoprocRun r = run_with_coproc(
        fast_installs(), {{kNwpPath, nwp}, {kM4Path, m4}}, [](Storage*) {
            run_sessions({{kNwpPath, true, 30, 0}, {kM4Path, false, 15, 1}});
        });
    ASSERT_TRUE(r.run.finished()) << r.run.message << r.run.log;
    EXPECT_EQ(statuses(r.run.log), std::vector<int>({SlUpdaterStatusOk, SlUpdaterStatusOk}));
    EXPECT_TRUE(r.nwp == nwp);
    EXPECT_TRUE(r.m4 == m4);

    std::vector<std::string> lines = log_lines(r.run.log, "SlUpdater");
    std::vector<std::string> expected = {
        "Starting",
        "Leader sent: U",
        "UART Baud Rate change request sent: b",
        "UART Baud Rate speed request sent: 4",
        "Reference baud set 919540",
        "Baud rate auto set 919540",
        "New Leader sent: U",
        "BL baud rate set to 921600",
        "Image type set to: B",
        "Image slot set to: 0",
        "Kermit init",
        "Kermit upload complete",
        "Install success",
        "Stopping event loop, state: 10",
        "UART Baud Rate speed request sent: 3",
        "BL baud rate set to 460800",
        "Image type set to: 4",
        "Image slot set to: 1",
        "Install success",
        "Stopped",
    };
    // in this order (other lines between)
    size_t at = 0;
    for(const std::string& e : expected) {
        while(at < lines.size() && lines[at] != e) at++;
        EXPECT_LT(at, lines.size()) << "missing or out of order: " << e << "\n" << r.run.log;
    }
    // uploading climbs to the end of the file, then the install phase starts at 0
    std::vector<std::pair<int, int>> p = progress(r.run.log);
    ASSERT_FALSE(p.empty());
    EXPECT_EQ(p.front().first, SlUpdaterProgressPhaseUploading);
    int last_upload = -1;
    for(auto& [phase, percent] : p) {
        if(phase == SlUpdaterProgressPhaseUploading) {
            EXPECT_GE(percent, last_upload);
            last_upload = percent;
        } else {
            break;
        }
    }
    EXPECT_EQ(last_upload, 99);
}

TEST(SlUpdater, TheThirdRowRunsAt230400) {
    std::vector<uint8_t> m4 = random_bytes(5000, 3);
    CoprocRun r = run_with_coproc(fast_installs(), {{kM4Path, m4}}, [](Storage*) {
        run_sessions({{kM4Path, false, 15, 2}});
    });
    ASSERT_TRUE(r.run.finished()) << r.run.message;
    EXPECT_EQ(statuses(r.run.log), std::vector<int>({SlUpdaterStatusOk}));
    EXPECT_THAT(r.run.log, HasSubstr("UART Baud Rate speed request sent: 2"));
    EXPECT_THAT(r.run.log, HasSubstr("Baud rate auto set 230547"));
    EXPECT_THAT(r.run.log, HasSubstr("BL baud rate set to 230400"));
    EXPECT_TRUE(r.m4 == m4);
}

TEST(SlUpdater, AMissingImageNeverTouchesTheCoprocessor) {
    CoprocRun r = run_with_coproc(fast_installs(), {}, [](Storage*) { run_sessions({{kNwpPath, true, 30, 0}}); });
    ASSERT_TRUE(r.run.finished()) << r.run.message;
    EXPECT_EQ(statuses(r.run.log), std::vector<int>({SlUpdaterStatusFileNotFound}));
    EXPECT_THAT(r.run.log, HasSubstr("Failed to open firmware file"));
    EXPECT_THAT(r.run.log, Not(HasSubstr("Leader sent")));
}

TEST(SlUpdater, SilenceAfterResetEndsTheSessionAfterThreeSeconds) {
    CoprocConfig config = fast_installs();
    config.faults.push_back({CoprocFaultKind::Silent});
    std::vector<uint8_t> image = random_bytes(100, 4);
    CoprocRun r = run_with_coproc(config, {{kNwpPath, image}}, [](Storage*) {
        kivo_log_print_format(KivoLogLevelInfo, "Test", "session start");
        run_sessions({{kNwpPath, true, 30, 0}});
    });
    ASSERT_TRUE(r.run.finished()) << r.run.message;
    EXPECT_EQ(statuses(r.run.log), std::vector<int>({SlUpdaterStatusFailure}));
    long start = tick_of(r.run.log, "session start");
    long expired = tick_of(r.run.log, "Watchdog expired");
    ASSERT_GE(expired, 0) << r.run.log;
    // the reset pulse (170 ms) and then 3 s of silence
    EXPECT_NEAR(expired - start, 170 + 3000, 5);
    EXPECT_TRUE(r.nwp.empty());
}

// The install wait tolerates 3 s plus the install timeout of silence, with
// progress climbing towards 100; a little longer is too long.
TEST(SlUpdater, InstallWaitToleratesThreeSecondsPlusTheTimeout) {
    struct Case {
        double install_s;
        int status;
    } cases[] = {
        {3 + 5 - 0.3, SlUpdaterStatusOk},
        {3 + 5 + 0.3, SlUpdaterStatusFailure},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.install_s);
        CoprocConfig config;
        config.m4_install_s = c.install_s;
        std::vector<uint8_t> image = random_bytes(3000, 5);
        CoprocRun r = run_with_coproc(config, {{kM4Path, image}}, [](Storage*) {
            run_sessions({{kM4Path, false, 5, 0}});
        });
        ASSERT_TRUE(r.run.finished()) << r.run.message;
        EXPECT_EQ(statuses(r.run.log), std::vector<int>({c.status}));
        EXPECT_THAT(r.run.log, HasSubstr("Setting install timeout to 5 seconds"));
        int highest = -1;
        for(auto& [phase, percent] : progress(r.run.log)) {
            if(phase == SlUpdaterProgressPhaseAwaitingInstall) {
                EXPECT_GE(percent, highest);
                highest = percent;
            }
        }
        if(c.status == SlUpdaterStatusOk) {
            EXPECT_GE(highest, 90);
            EXPECT_TRUE(r.m4 == image);
        } else {
            EXPECT_GE(highest, 98);
            EXPECT_THAT(r.run.log, HasSubstr("Watchdog expired"));
            EXPECT_TRUE(r.m4.empty());
        }
    }
}

// A scripted bootloader: texts at fixed times after the reset into the
// bootloader; what it hears is written down with the time.
struct Script {
    struct Line {
        uint32_t at_ms;
        const char* text;
    };
    std::vector<Line> lines;
    SimTime reset_at = 0;
    std::string heard;
    std::vector<SimTime> heard_at;
} script;

void script_send(void* context) {
    const Script::Line* line = (const Script::Line*)context;
    standin_serial_link(KivoHalSerialIdUsart2)
        ->send(SimSerialLink::Device, (const uint8_t*)line->text, strlen(line->text), 115200);
}

void script_lines(bool reset_high, bool boot_mode_high, void*) {
    if(!reset_high || boot_mode_high || script.reset_at) return;
    script.reset_at = sim_time_now();
    for(const Script::Line& line : script.lines) {
        sim_event_schedule(script.reset_at + sim_time_from_ms(line.at_ms), script_send, (void*)&line);
    }
}

void script_receive(const uint8_t* data, const SimTime* arrival, size_t count) {
    for(size_t i = 0; i < count; i++) {
        script.heard += (char)data[i];
        script.heard_at.push_back(arrival[i]);
    }
}

// The script's UART on the device end of USART2's link, in place of the model.
struct ScriptEnd final : SimSerialEnd {
    void (*on_receive)(const uint8_t* data, const SimTime* arrival, size_t count);
    explicit ScriptEnd(void (*receive)(const uint8_t*, const SimTime*, size_t)) : on_receive(receive) {
    }
    void receive(const uint8_t* data, const SimTime* arrival, size_t count) override {
        on_receive(data, arrival, count);
    }
    uint32_t listen_rate(SimTime) const override {
        return 115200;
    }
    void attach() {
        standin_serial_link(KivoHalSerialIdUsart2)->attach(SimSerialLink::Device, this, SimSerialDelivery::InBlocks);
    }
};

ScriptEnd script_device(script_receive);

// Milliseconds after the reset at which the script heard `byte` first; -1: never.
long heard_ms(char byte) {
    size_t at = script.heard.find(byte);
    if(at == std::string::npos) return -1;
    return (long)((script.heard_at[at] - script.reset_at) / sim_time_from_ms(1));
}

TEST(SlUpdater, PromptsAreMatchedAcrossArrivalsAndEarlierTextIsDropped) {
    script = Script();
    script.lines = {
        // text before the prompt, the prompt itself split in two arrivals
        // (after the reset pulse's 150 ms, when the session listens)
        {200, "ROM 1.0\r\nChange UART Baud Rate\r\nEnt"},
        {250, "er 'U' now"},
        // the menu line again: this one counts
        {300, "b  Change UART "},
        {320, "Baud Rate\r\n"},
    };
    CoprocRun r = run_with_coproc(fast_installs(), {{kNwpPath, {1, 2, 3}}}, [](Storage*) {
        // the script replaces the model on the wire and on the reset lines
        script_device.attach();
        standin_power_set_917_reset_hook(script_lines, nullptr);
        run_sessions({{kNwpPath, true, 30, 0}});
        kivo_log_print_format(
            KivoLogLevelInfo, "Test", "heard U %ld b %ld", heard_ms('U'), heard_ms('b'));
    });
    ASSERT_TRUE(r.run.finished()) << r.run.message;
    long u_ms = -2, b_ms = -2;
    for(const std::string& line : log_lines(r.run.log, "Test")) {
        sscanf(line.c_str(), "heard U %ld b %ld", &u_ms, &b_ms);
    }
    // 'U' once the second half of its prompt arrived (10 bytes at 115200)
    EXPECT_GE(u_ms, 250);
    EXPECT_LE(u_ms, 252);
    // 'b' only for the menu line that came after the prompt
    EXPECT_GE(b_ms, 320);
    EXPECT_LE(b_ms, 323);
    EXPECT_EQ(statuses(r.run.log), std::vector<int>({SlUpdaterStatusFailure}));
    EXPECT_THAT(r.run.log, HasSubstr("Watchdog expired"));
}

// A scripted Kermit receiver for the script: answers each packet it hears
// (after the "Send ... firmware" prompt went out) 2 ms later; its answer to
// the break packet carries the install verdict in the same transmission.
struct KermitScript {
    bool armed = false;
    bool in_packet = false;
    std::vector<uint8_t> packet;
    std::list<std::string> answers; // kept until sent
    std::atomic<bool> hog_request{false}; // the break packet was heard
} kermit_script;

std::string kermit_answer(uint8_t seq, const std::string& data) {
    std::string p = {'\x01', (char)(data.size() + 3 + 32), (char)(seq + 32), 'Y'};
    p += data;
    uint32_t s = 0;
    for(size_t i = 1; i < p.size(); i++) s += (uint8_t)p[i];
    p += (char)(((s + ((s >> 6) & 3)) & 63) + 32);
    p += '\r';
    return p;
}

void kermit_script_send(void* context) {
    const std::string* text = (const std::string*)context;
    standin_serial_link(KivoHalSerialIdUsart2)
        ->send(SimSerialLink::Device, (const uint8_t*)text->data(), text->size(), 115200);
}

void kermit_script_receive(const uint8_t* data, const SimTime* arrival, size_t count) {
    script_receive(data, arrival, count);
    if(!kermit_script.armed) return;
    for(size_t i = 0; i < count; i++) {
        uint8_t c = data[i];
        if(c == 0x01) {
            kermit_script.in_packet = true;
            kermit_script.packet.clear();
        }
        if(!kermit_script.in_packet) continue;
        kermit_script.packet.push_back(c);
        if(c != 0x0D) continue;
        kermit_script.in_packet = false;
        const std::vector<uint8_t>& p = kermit_script.packet;
        if(p.size() < 6) continue;
        uint8_t seq = (uint8_t)(p[2] - 32);
        char type = (char)p[3];
        std::string answer;
        if(type == 'S') {
            answer = kermit_answer(seq, std::string{'~', '"', ' ', '@', '-', '#', 'N', '1', ' ', '"', ' ', '~', '~'});
        } else if(type == 'B') {
            answer = kermit_answer(seq, "") + "\r\nUpgradation Successful\r\n";
            kermit_script.hog_request = true;
        } else {
            answer = kermit_answer(seq, "");
        }
        kermit_script.answers.push_back(answer);
        sim_event_schedule(sim_time_now() + sim_time_from_ms(2), kermit_script_send, &kermit_script.answers.back());
    }
}

void kermit_script_lines(void* context) {
    const Script::Line* line = (const Script::Line*)context;
    if(strncmp(line->text, "Send NWP", 8) == 0) kermit_script.armed = true;
    script_send(context);
}

void kermit_script_reset(bool reset_high, bool boot_mode_high, void*) {
    if(!reset_high || boot_mode_high || script.reset_at) return;
    script.reset_at = sim_time_now();
    for(const Script::Line& line : script.lines) {
        sim_event_schedule(script.reset_at + sim_time_from_ms(line.at_ms), kermit_script_lines, (void*)&line);
    }
}

ScriptEnd kermit_script_device(kermit_script_receive);

// The answer to the last packet and the verdict reach the session in one
// arrival (a busier thread held the session's loop meanwhile): the verdict
// after the answer is kept for the prompt matcher, not fed to the finished
// sender and lost.
TEST(SlUpdater, AVerdictInTheArrivalOfTheLastAnswerCounts) {
    script = Script();
    script.lines = {
        {200, "Enter 'U'"},
        {300, "Change UART Baud Rate\r\n"},
        {400, "5 115200\r\n"},
        {450, "U"},
        {500, "Baud Rate was updated successfully!"},
        {600, "Enter Next Command"},
        {700, "Enter Wireless Image No(0-f)"},
        {800, "Send NWP firmware(*.rps) "},
    };
    kermit_script.armed = false;
    kermit_script.in_packet = false;
    kermit_script.answers.clear();
    kermit_script.hog_request = false;
    CoprocRun r = run_with_coproc(fast_installs(), {{kNwpPath, {1, 2, 3}}}, [](Storage*) {
        kermit_script_device.attach();
        standin_power_set_917_reset_hook(kermit_script_reset, nullptr);
        static std::atomic<bool> done;
        done = false;
        // a thread above the session's: once the break packet was heard it
        // keeps the CPU for 20 ms, so the last answer and the verdict wait together
        KivoThread* hog = storage_test::start_thread("Hog", "test", KivoThreadPriorityHigh, [] {
            while(!done) {
                if(kermit_script.hog_request.exchange(false)) {
                    uint32_t start = kivo_get_tick();
                    while(kivo_get_tick() - start < 20) {
                    }
                    kivo_log_print_format(KivoLogLevelInfo, "Test", "hogged");
                } else {
                    kivo_delay_ms(1);
                }
            }
        });
        run_sessions({{kNwpPath, true, 30, 0}});
        done = true;
        storage_test::join_thread(hog);
    });
    ASSERT_TRUE(r.run.finished()) << r.run.message;
    EXPECT_THAT(r.run.log, HasSubstr("hogged"));
    EXPECT_THAT(r.run.log, HasSubstr("Kermit upload complete"));
    EXPECT_THAT(r.run.log, HasSubstr("Install success"));
    EXPECT_THAT(r.run.log, Not(HasSubstr("Watchdog expired")));
    EXPECT_EQ(statuses(r.run.log), std::vector<int>({SlUpdaterStatusOk}));
}

// Runs one session against the script instead of the model.
CoprocRun run_script(const std::function<void()>& body) {
    return run_with_coproc(fast_installs(), {{kNwpPath, {1, 2, 3}}}, [&](Storage*) {
        script_device.attach();
        standin_power_set_917_reset_hook(script_lines, nullptr);
        body();
    });
}

// The speed change: the menu, then the new rate's leader only at 5 s, found
// by the rate detection that held the session's loop meanwhile (longer than
// the 3 s watchdog). The dialogue goes on from there; the watchdog counts
// from the end of the detection.
TEST(SlUpdater, TheWatchdogCountsFromTheEndOfTheRateDetection) {
    script = Script();
    script.lines = {
        {200, "Enter 'U'"},
        {300, "b  Change UART Baud Rate\r\n"},
        {400, "5 115200\r\n"},
        {5000, "U"},
        {5100, "Baud Rate was updated successfully!"},
        {5200, "Enter Next Command"},
    };
    CoprocRun r = run_script([] {
        kivo_log_print_format(KivoLogLevelInfo, "Test", "session start");
        run_sessions({{kNwpPath, true, 30, 0}});
        // the last byte it heard, and when (what was sent at 921600 reached it garbled)
        long last_ms = script.heard.empty() ?
                           -1 :
                           (long)((script.heard_at.back() - script.reset_at) / sim_time_from_ms(1));
        kivo_log_print_format(
            KivoLogLevelInfo, "Test", "last heard %c at %ld", script.heard.empty() ? '-' : script.heard.back(), last_ms);
    });
    ASSERT_TRUE(r.run.finished()) << r.run.message;
    EXPECT_THAT(r.run.log, HasSubstr("Baud rate auto set 11"));
    EXPECT_THAT(r.run.log, HasSubstr("Image type set to: B"));
    EXPECT_THAT(r.run.log, HasSubstr("last heard B at 52"));
    // then silence: the watchdog, 3 s after the last arrival
    long start = tick_of(r.run.log, "session start");
    long expired = tick_of(r.run.log, "Watchdog expired");
    ASSERT_GE(expired, 0) << r.run.log;
    EXPECT_NEAR(expired - start, 5200 + 3000, 200) << r.run.log;
    EXPECT_EQ(statuses(r.run.log), std::vector<int>({SlUpdaterStatusFailure}));
}

// Text that never holds the awaited prompt (a bootloader garbling at a rate
// the session does not listen at): only a tail is kept, and the state's
// deadline ends the session although arrivals keep the watchdog quiet.
TEST(SlUpdater, EndlessTextEndsAtTheStatesDeadlineInBoundedMemory) {
    static const std::string junk(100, '\x9a');
    script = Script();
    for(uint32_t at = 200; at < 12000; at += 20) script.lines.push_back({at, junk.c_str()});
    static KivoThreadId session_thread;
    static std::atomic<bool> session_done;
    session_thread = nullptr;
    session_done = false;
    CoprocRun r = run_script([] {
        kivo_log_print_format(KivoLogLevelInfo, "Test", "session start");
        KivoThread* thread = storage_test::start_thread("Session", "test", KivoThreadPriorityNormal, [] {
            memmgr_heap_enable_thread_trace(kivo_thread_get_current_id());
            session_thread = kivo_thread_get_current_id();
            run_sessions({{kNwpPath, true, 30, 0}});
            session_done = true;
        });
        // what the session's thread holds, sampled every 50 ms
        size_t first = 0, highest = 0;
        while(!session_done) {
            kivo_delay_ms(50);
            if(!session_thread || session_done) continue;
            size_t held = memmgr_heap_get_thread_memory(session_thread);
            if(!first) first = held;
            if(held > highest) highest = held;
        }
        storage_test::join_thread(thread);
        kivo_log_print_format(KivoLogLevelInfo, "Test", "held first %zu highest %zu", first, highest);
    });
    ASSERT_TRUE(r.run.finished()) << r.run.message;
    EXPECT_EQ(statuses(r.run.log), std::vector<int>({SlUpdaterStatusFailure}));
    long start = tick_of(r.run.log, "session start");
    long ended = tick_of(r.run.log, "State 0 took longer than 5000 ms");
    ASSERT_GE(ended, 0) << r.run.log;
    EXPECT_GE(ended - start, 5000);
    EXPECT_LE(ended - start, 5120);
    EXPECT_THAT(r.run.log, Not(HasSubstr("Watchdog expired")));
    size_t first = 0, highest = 0;
    for(const std::string& line : log_lines(r.run.log, "Test")) {
        sscanf(line.c_str(), "held first %zu highest %zu", &first, &highest);
    }
    ASSERT_GT(first, 0u) << r.run.log;
    // 25 kB of text arrived meanwhile; the session kept about 256 bytes of it
    EXPECT_LT(highest - first, 2048u) << first << " " << highest;
}

// Each fault of the model ends the session it hits; with the fault on the
// first session only, the second (one row slower) installs the image. An
// image is replaced only by a successful install.
TEST(SlUpdater, FaultsEndTheSessionTheyHitAndOnlyThatOne) {
    struct Case {
        const char* fault;
        const char* log; // what the failing session says
        std::vector<int> statuses;
    } cases[] = {
        {"silent@1", "Watchdog expired", {SlUpdaterStatusFailure, SlUpdaterStatusOk}},
        {"install-fail@1", "Install failed", {SlUpdaterStatusFailure, SlUpdaterStatusOk}},
        {"drop=3000@1", "NAK received", {SlUpdaterStatusFailure, SlUpdaterStatusOk}},
        {"damage=20@1", "NAK received", {SlUpdaterStatusFailure, SlUpdaterStatusOk}},
        {"slow-install@1", "Watchdog expired", {SlUpdaterStatusFailure, SlUpdaterStatusOk}},
        {"refuse-rate=921600", "Watchdog expired", {SlUpdaterStatusFailure, SlUpdaterStatusOk}},
        {"install-fail", "Install failed", {SlUpdaterStatusFailure, SlUpdaterStatusFailure}},
        {"damage=0@2-", "Watchdog expired", {SlUpdaterStatusOk, SlUpdaterStatusFailure}},
    };
    std::vector<uint8_t> old_image = random_bytes(777, 6), image = random_bytes(12000, 7);
    for(const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        CoprocConfig config = fast_installs();
        CoprocFault fault;
        std::string error;
        ASSERT_TRUE(coproc_fault_parse(c.fault, &fault, error)) << error;
        config.faults.push_back(fault);
        CoprocRun r = run_with_coproc(
            config,
            {{kNwpPath, image}},
            [](Storage*) { run_sessions({{kNwpPath, true, 30, 0}, {kNwpPath, true, 30, 1}}); },
            old_image);
        ASSERT_TRUE(r.run.finished()) << r.run.message;
        EXPECT_EQ(statuses(r.run.log), c.statuses) << r.run.log;
        EXPECT_THAT(r.run.log, HasSubstr(c.log));
        bool installed = c.statuses[0] == SlUpdaterStatusOk || c.statuses[1] == SlUpdaterStatusOk;
        EXPECT_TRUE(r.nwp == (installed ? image : old_image));
    }
}

TEST(CoprocFault, TextsParseOrSayWhy) {
    struct Case {
        const char* text;
        bool ok;
        CoprocFaultKind kind;
        uint64_t value;
        uint32_t first, last;
    } cases[] = {
        {"silent", true, CoprocFaultKind::Silent, 0, 1, UINT32_MAX},
        {"install-fail@2", true, CoprocFaultKind::InstallFail, 0, 2, 2},
        {"drop=17@1-3", true, CoprocFaultKind::DropByte, 17, 1, 3},
        {"damage=5@4-", true, CoprocFaultKind::DamageByte, 5, 4, UINT32_MAX},
        {"slow-install", true, CoprocFaultKind::SlowInstall, 60, 1, UINT32_MAX},
        {"slow-install=90", true, CoprocFaultKind::SlowInstall, 90, 1, UINT32_MAX},
        {"refuse-rate=460800", true, CoprocFaultKind::RefuseRate, 460800, 1, UINT32_MAX},
        {"drop", false},
        {"silent=3", false},
        {"damage=x", false},
        {"install-fail@0", false},
        {"install-fail@3-2", false},
        {"melt", false},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CoprocFault fault;
        std::string error;
        EXPECT_EQ(coproc_fault_parse(c.text, &fault, error), c.ok);
        if(!c.ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(fault.kind, c.kind);
        EXPECT_EQ(fault.value, c.value);
        EXPECT_EQ(fault.first_session, c.first);
        EXPECT_EQ(fault.last_session, c.last);
    }
}

} // namespace
