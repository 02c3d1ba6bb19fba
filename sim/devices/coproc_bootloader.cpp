// Model of the SiWx917 co-processor's ROM bootloader (see coproc_bootloader.h).

#include "coproc_bootloader.h"

#include <sim_power.h>

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace {

// Rate the UART returns to at every rising reset edge. set_lines sets both rate_ and
// previous_rate_ to it, so listen_rate hears it at any time until the next set_rate.
const uint32_t kBootRate = 115200;

// Pauses a ROM bootloader takes, in seconds.
const double kBootTime = 0.050; // reset to banner
const double kReplyTime = 0.001; // command to answer
const double kRateSwitchTime = 0.0001; // speed choice to the new speed
const double kLeaderTime = 0.001; // new speed to its 0x55
const double kPromptTime = 0.002; // success line to the next prompt
const double kVerdictTime = 0.100; // refusing an image
// Seconds used by slow-install when given without a value. coproc_fault_parse truncates it to
// whole seconds when storing it in the fault's integer value.
const double kDefaultSlowInstall = 60.0;

// Speed menu: choice character and rate.
struct SpeedChoice {
    char choice;
    uint32_t rate;
};
// The SpeedMenu branch of on_byte scans this table. A byte matching no choice is ignored, and the
// model stays in the speed menu.
const SpeedChoice kSpeeds[] = {
    {'0', 9600}, {'1', 38400}, {'2', 230400}, {'3', 460800}, {'4', 921600}, {'5', 115200},
};

const char kBanner[] = "\r\nSiWx917 ROM BootLoader\r\nEnter 'U' to continue on UART\r\n";
const char kMenu[] =
    "\r\nBootLoader Version 1.0.8\r\n"
    "B  Burn NWP Firmware\r\n"
    "4  Burn M4 Image\r\n"
    "b  Change UART Baud Rate\r\n"
    "Enter Next Command\r\n";
// The 115200 line comes last: whoever reads the menu waits for it.
const char kSpeedMenu[] =
    "\r\n0 9600\r\n1 38400\r\n2 230400\r\n3 460800\r\n4 921600\r\n5 115200\r\n";

// Accepts only 1 to 19 decimal digits, with no sign or spaces. Nineteen nines is below 2^64, so
// the accumulation cannot overflow.
bool parse_number(const std::string& text, uint64_t* value) {
    if(text.empty() || text.size() > 19) return false;
    uint64_t v = 0;
    for(char c : text) {
        if(c < '0' || c > '9') return false;
        v = v * 10 + (uint64_t)(c - '0');
    }
    *value = v;
    return true;
}

} // namespace

// Splits at the first '@' into the kind part and the session range, then at the first '=' into
// kind and value. For example, "drop=300@2-4" gives DropByte, value 300, sessions 2..4, and
// "slow-install@3-" gives SlowInstall, value 60, sessions 3..UINT32_MAX. *fault is written only on
// success.
bool coproc_fault_parse(const std::string& text, CoprocFault* fault, std::string& error) {
    CoprocFault f;
    std::string rest = text;
    size_t at = rest.find('@');
    if(at != std::string::npos) {
        std::string sessions = rest.substr(at + 1);
        rest = rest.substr(0, at);
        size_t dash = sessions.find('-');
        uint64_t first = 0, last = UINT32_MAX;
        bool ok;
        if(dash == std::string::npos) {
            ok = parse_number(sessions, &first);
            last = first;
        } else {
            // For "N-" the dash is the last character, so last keeps UINT32_MAX. An empty N fails
            // parse_number.
            ok = parse_number(sessions.substr(0, dash), &first) &&
                 (dash + 1 == sessions.size() || parse_number(sessions.substr(dash + 1), &last));
        }
        // Session 0 is refused because set_lines bumps sessions_ before any fault check, so the
        // first bootloader session is 1. The UINT32_MAX test catches values that fit in 64 bits
        // before they are narrowed.
        if(!ok || first == 0 || last < first || last > UINT32_MAX) {
            error = "bad session range in fault '" + text + "' (N, N-M or N-, from 1)";
            return false;
        }
        f.first_session = (uint32_t)first;
        f.last_session = (uint32_t)last;
    }
    std::string kind = rest, value;
    size_t eq = rest.find('=');
    if(eq != std::string::npos) {
        kind = rest.substr(0, eq);
        value = rest.substr(eq + 1);
    }
    struct Known {
        const char* name;
        CoprocFaultKind kind;
        int value; // 0: none, 1: required, 2: optional
    } known[] = {
        {"silent", CoprocFaultKind::Silent, 0},
        {"install-fail", CoprocFaultKind::InstallFail, 0},
        {"drop", CoprocFaultKind::DropByte, 1},
        {"damage", CoprocFaultKind::DamageByte, 1},
        {"slow-install", CoprocFaultKind::SlowInstall, 2},
        {"refuse-rate", CoprocFaultKind::RefuseRate, 1},
    };
    for(const Known& k : known) {
        if(kind != k.name) continue;
        f.kind = k.kind;
        if(eq == std::string::npos) {
            if(k.value == 1) {
                error = "fault '" + kind + "' needs a value (" + kind + "=N)";
                return false;
            }
            // Only SlowInstall gets a default. A valueless silent or install-fail keeps the
            // CoprocFault default of 0.
            if(k.kind == CoprocFaultKind::SlowInstall) f.value = (uint64_t)kDefaultSlowInstall;
        } else {
            if(k.value == 0) {
                error = "fault '" + kind + "' takes no value";
                return false;
            }
            if(!parse_number(value, &f.value)) {
                error = "bad value in fault '" + text + "'";
                return false;
            }
        }
        *fault = f;
        return true;
    }
    error = "unknown fault '" + kind + "' (silent, install-fail, drop=K, damage=K, slow-install[=S], refuse-rate=R)";
    return false;
}

// One delayed step owned by actions_. generation is the model's counter when it was scheduled.
// done lets after() prune it and lets the destructor skip cancelling events that already ran.
struct CoprocBootloader::Action {
    CoprocBootloader* model;
    uint32_t generation;
    std::function<void()> run;
    SimEventId event;
    bool done;
};

CoprocBootloader::CoprocBootloader(
    const CoprocConfig& config,
    SimSerialLink& link)
    : config_(config), link_(link), mode_(Mode::Off), reset_high_(true), boot_mode_high_(true),
      rate_(kBootRate), previous_rate_(kBootRate), rate_since_(0), generation_(0), image_is_nwp_(true),
      kermit_bytes_(0), kermit_timeout_event_(0), kermit_last_byte_(0), sessions_(0), installs_ok_(0),
      installs_failed_(0), install_kind_(sim_write_kind("co-processor install")) {
    // Everything the receiver emits goes out through send at the current rate_.
    receiver_.reset(new KermitReceiver([this](const uint8_t* data, size_t size) {
        send(data, size);
    }));
    // One byte above kMaxImage, the bound that kermit_finished checks file_size against.
    receiver_->set_store_limit(kMaxImage + 1);
    // InBlocks delivery makes receive get arrays of bytes with one arrival time each.
    link_.attach(SimSerialLink::Device, this, SimSerialDelivery::InBlocks);
}

// Cancels every queued callback into this object, the pending actions and the Kermit timeout, so
// none runs after destruction.
CoprocBootloader::~CoprocBootloader() {
    link_.detach(SimSerialLink::Device, this);
    for(auto& action : actions_) {
        if(!action->done) sim_event_cancel(action->event);
    }
    if(kermit_timeout_event_) sim_event_cancel(kermit_timeout_event_);
}

// Lines and time ------------------------------------------------------------------

void CoprocBootloader::set_lines(bool reset_high, bool boot_mode_high) {
    // The edge is computed before the new level is stored. A call with reset already high, for
    // example a boot-mode change alone, starts nothing.
    bool rising = reset_high && !reset_high_;
    reset_high_ = reset_high;
    boot_mode_high_ = boot_mode_high;
    if(!reset_high) {
        // held in reset: everything stops
        generation_++;
        mode_ = Mode::Off;
        if(kermit_timeout_event_) sim_event_cancel(kermit_timeout_event_);
        kermit_timeout_event_ = 0;
        return;
    }
    if(!rising) return;
    rate_ = previous_rate_ = kBootRate;
    rate_since_ = sim_time_now();
    if(boot_mode_high) {
        mode_ = Mode::Off; // the installed application runs; it does not talk here
        return;
    }
    // Counts only resets into the bootloader. It is counted before the Silent check, so silent can
    // target a given session.
    sessions_++;
    if(fault(CoprocFaultKind::Silent)) {
        mode_ = Mode::Silent;
        return;
    }
    mode_ = Mode::Booting;
    // Bytes arriving while Booting are ignored, so a 'U' sent before the banner is lost.
    after(kBootTime, [this] {
        say(kBanner);
        mode_ = Mode::WaitU;
    });
}

// Action pointers stay valid as event contexts because unique_ptr keeps them in place and only
// done ones are erased. The delay becomes cycles by truncation, so kReplyTime is SIM_CPU_HZ/1000
// cycles.
void CoprocBootloader::after(double seconds, std::function<void()> action) {
    // drop the actions that ran
    actions_.erase(
        std::remove_if(actions_.begin(), actions_.end(), [](const std::unique_ptr<Action>& a) { return a->done; }),
        actions_.end());
    Action* a = new Action{this, generation_, std::move(action), 0, false};
    actions_.emplace_back(a);
    a->event = sim_event_schedule(sim_time_now() + (SimTime)(seconds * (double)SIM_CPU_HZ), run_action, a);
}

// done is set even when the generation has lapsed, so stale actions are pruned too.
void CoprocBootloader::run_action(void* context) {
    Action* a = (Action*)context;
    a->done = true;
    if(a->generation == a->model->generation_) a->run();
}

void CoprocBootloader::say(const std::string& text) {
    send((const uint8_t*)text.data(), text.size());
}

void CoprocBootloader::send(const uint8_t* data, size_t size) {
    link_.send(SimSerialLink::Device, data, size, rate_);
}

void CoprocBootloader::set_rate(uint32_t rate) {
    previous_rate_ = rate_;
    rate_ = rate;
    rate_since_ = sim_time_now();
}

// A byte that arrived before the last switch is heard at the old rate. After set_rate(921600) at
// time t, a byte arriving at t-1 is still decoded at 115200.
uint32_t CoprocBootloader::listen_rate(SimTime at) const {
    return at >= rate_since_ ? rate_ : previous_rate_;
}

// The first matching entry wins and supplies the value.
bool CoprocBootloader::fault(CoprocFaultKind kind, uint64_t* value) const {
    for(const CoprocFault& f : config_.faults) {
        if(f.kind == kind && sessions_ >= f.first_session && sessions_ <= f.last_session) {
            if(value) *value = f.value;
            return true;
        }
    }
    return false;
}

// Dialogue ------------------------------------------------------------------------

void CoprocBootloader::receive(const uint8_t* data, const SimTime* arrival, size_t count) {
    for(size_t i = 0; i < count; i++) {
        on_byte(data[i], arrival[i]);
    }
    // The timeout is measured from the last byte of the block. It is re-armed only if the transfer
    // did not finish inside the block.
    if(mode_ == Mode::Kermit && count) kermit_arm_timeout(arrival[count - 1]);
}

void CoprocBootloader::on_byte(uint8_t byte, SimTime arrival) {
    (void)arrival;
    switch(mode_) {
    case Mode::Off:
    case Mode::Booting:
    case Mode::Silent:
    // Installing ignores input. Only install_done leads back to Menu.
    case Mode::Installing:
        return;
    case Mode::WaitU:
        // Any other byte is ignored, and the model keeps waiting in WaitU.
        if(byte == 'U') {
            mode_ = Mode::Menu;
            after(kReplyTime, [this] { say(kMenu); });
        }
        return;
    case Mode::Menu:
        if(byte == 'b') {
            mode_ = Mode::SpeedMenu;
            after(kReplyTime, [this] { say(kSpeedMenu); });
        } else if(byte == 'B' || byte == '4') {
            // Stored now and read when the delayed prompt prints, and again at install time.
            image_is_nwp_ = byte == 'B';
            mode_ = Mode::WaitImageNo;
            after(kReplyTime, [this] {
                say(image_is_nwp_ ? "\r\nEnter Wireless Image No(0-f)\r\n" : "\r\nEnter M4 Image No(1-f)\r\n");
            });
        }
        // anything else (leaders, line noise) is not a command
        return;
    case Mode::SpeedMenu: {
        const SpeedChoice* speed = nullptr;
        for(const SpeedChoice& s : kSpeeds) {
            if(s.choice == byte) speed = &s;
        }
        if(!speed) return;
        bool refused = false;
        // Every entry is checked, unlike fault(), which stops at the first of a kind. This lets
        // several refuse-rate faults for different rates coexist.
        for(const CoprocFault& f : config_.faults) {
            refused = refused || (f.kind == CoprocFaultKind::RefuseRate && f.value == speed->rate &&
                                  sessions_ >= f.first_session && sessions_ <= f.last_session);
        }
        if(refused) {
            mode_ = Mode::Menu; // keeps its speed, says nothing
            return;
        }
        // The mode changes at once, but the rate switches only after kRateSwitchTime. The model's
        // own "U" follows kLeaderTime later.
        mode_ = Mode::WaitLeader;
        uint32_t rate = speed->rate;
        after(kRateSwitchTime, [this, rate] {
            set_rate(rate);
            // its half of the 0x55 exchange: the host measures the new speed on it
            after(kLeaderTime, [this] { say("U"); });
        });
        return;
    }
    case Mode::WaitLeader:
        // Other bytes, such as garbled ones at a mismatched rate, are ignored, and the model stays
        // in WaitLeader.
        if(byte == 'U') {
            mode_ = Mode::Menu;
            after(kReplyTime, [this] {
                say("\r\nBaud Rate was updated successfully!\r\n");
                after(kPromptTime, [this] { say("\r\nEnter Next Command\r\n"); });
            });
        }
        return;
    case Mode::WaitImageNo: {
        // Only lowercase hex digits count. NWP accepts 0-f and M4 accepts 1-f, as the prompts say.
        // Any other byte returns to the menu with the invalid message.
        bool digit = (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'f');
        if(!digit || (!image_is_nwp_ && byte == '0')) {
            mode_ = Mode::Menu;
            after(kReplyTime, [this] { say("\r\nInvalid Image No\r\nEnter Next Command\r\n"); });
            return;
        }
        mode_ = Mode::Kermit;
        // Resetting here makes drop and damage offsets count from the first byte of this transfer.
        receiver_->reset();
        kermit_bytes_ = 0;
        after(kReplyTime, [this] {
            say(image_is_nwp_ ? "\r\nSend NWP firmware(*.rps) " : "\r\nSend MCU firmware(*.rps) ");
        });
        return;
    }
    case Mode::Kermit:
        on_kermit_byte(byte);
        return;
    }
}

void CoprocBootloader::on_kermit_byte(uint8_t byte) {
    // Offsets are 0-based: drop=0 loses the first byte.
    uint64_t offset = kermit_bytes_++;
    uint64_t at = 0;
    if(fault(CoprocFaultKind::DropByte, &at) && at == offset) return;
    // Damage flips the lowest bit of that byte.
    if(fault(CoprocFaultKind::DamageByte, &at) && at == offset) byte ^= 0x01;
    // a packet starts on the wire (data never holds a bare SOH): a write
    // operation towards the co-processor, where a power cut may stop it
    // before it arrives, or (torn) after its first bytes
    if(byte == 0x01 && sim_write_begin(SimWriteDeviceCoproc, 2) < 2) power_cut_bytes_ = 3;
    receiver_->feed(byte);
    // Set to 3 at the SOH, so the write operation ends once the SOH and the two bytes after it
    // have been fed.
    if(power_cut_bytes_ && --power_cut_bytes_ == 0) sim_write_end();
    // Checked after each byte. Later bytes of the same block reach on_byte in Installing mode and
    // are dropped.
    if(receiver_->finished()) kermit_finished();
}

void CoprocBootloader::kermit_arm_timeout(SimTime from) {
    if(kermit_timeout_event_) sim_event_cancel(kermit_timeout_event_);
    kermit_timeout_event_ = 0;
    if(mode_ != Mode::Kermit) return;
    // Uses the sender's announced timeout, or 5 seconds when it gives none.
    uint32_t seconds = receiver_->sender_timeout_s() ? receiver_->sender_timeout_s() : 5;
    kermit_last_byte_ = from;
    kermit_timeout_event_ = sim_event_schedule(
        from + sim_time_from_ms(1000ull * seconds),
        [](void* context) {
            CoprocBootloader* model = (CoprocBootloader*)context;
            model->kermit_timeout_event_ = 0;
            if(model->mode_ != Mode::Kermit) return;
            model->receiver_->timeout();
            if(model->receiver_->finished()) {
                model->kermit_finished();
            } else {
                model->kermit_arm_timeout(sim_time_now());
            }
        },
        this);
}

void CoprocBootloader::kermit_finished() {
    mode_ = Mode::Installing;
    if(kermit_timeout_event_) sim_event_cancel(kermit_timeout_event_);
    kermit_timeout_event_ = 0;
    // Needs both the Done state and a complete file. An empty or oversize file fails after
    // kVerdictTime without consulting the faults.
    bool received = receiver_->state() == KermitReceiver::State::Done && receiver_->file_complete();
    uint64_t size = receiver_->file_size();
    if(!received || size == 0 || size > kMaxImage) {
        after(kVerdictTime, [this] { install_done(false); });
        return;
    }
    double seconds = image_is_nwp_ ? config_.nwp_install_s : config_.m4_install_s;
    uint64_t slow = 0;
    // slow-install replaces the configured time. install-fail changes only the verdict, and the
    // full time still elapses.
    if(fault(CoprocFaultKind::SlowInstall, &slow)) seconds = (double)slow;
    bool ok = !fault(CoprocFaultKind::InstallFail);
    after(seconds, [this, ok] { install_done(ok); });
}

std::string CoprocBootloader::slot_path(const std::string& slot) const {
    return config_.folder + "/" + slot + ".rps";
}

void CoprocBootloader::install_done(bool ok) {
    const char* slot = image_is_nwp_ ? "nwp" : "m4";
    // committing the image is a write operation of its own: a power cut
    // before it (or during it: the slot is replaced as a whole or not at all)
    // leaves the old image in the slot
    uint32_t committing = ok ? sim_write_begin(install_kind_, 1) : 0;
    if(ok && committing == 0) {
        sim_write_end();
        return;
    }
    if(ok) {
        const std::vector<uint8_t>& image = receiver_->file();
        if(config_.folder.empty()) {
            memory_slots_[image_is_nwp_ ? 0 : 1] = image;
        } else {
            // the slot changes only as a whole
            std::string path = slot_path(slot), temporary = path + ".new";
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            out.write((const char*)image.data(), (std::streamsize)image.size());
            out.close();
            ok = out.good() && rename(temporary.c_str(), path.c_str()) == 0;
            if(!ok) {
                fprintf(stderr, "coproc: cannot store the installed image in %s\n", path.c_str());
                remove(temporary.c_str());
            }
        }
    }
    // Ends the write operation only if one was begun.
    if(committing) sim_write_end();
    if(ok) {
        installs_ok_++;
    } else {
        installs_failed_++;
    }
    mode_ = Mode::Menu;
    // The verdict goes out at once, without kReplyTime. Only the next prompt is delayed.
    say(ok ? "\r\nUpgradation Successful\r\n" : "\r\nUpgradation Failed\r\n");
    after(kPromptTime, [this] { say("\r\nEnter Next Command\r\n"); });
}

std::vector<uint8_t> CoprocBootloader::installed(const std::string& slot) const {
    // Without a folder, any slot name other than "nwp" reads the m4 slot. With a folder, a missing
    // file gives an empty vector.
    if(config_.folder.empty()) return memory_slots_[slot == "nwp" ? 0 : 1];
    std::ifstream in(slot_path(slot), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
