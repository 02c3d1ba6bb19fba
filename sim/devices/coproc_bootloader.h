#pragma once

// Model of the SiWx917 co-processor's ROM bootloader on its UART, as the
// updater meets it: after a reset with the boot-mode line low it prints a
// banner and waits for 'U'; then its menu (image types, link-speed change),
// the speed menu and the 0x55 exchange at the new speed, the image-slot
// question, a Kermit receiver for the image (kermit_receiver.h) and the
// install verdict. Installed images live in a folder, one file per slot
// ("nwp.rps" for the radio stack, "m4.rps" for the application), replaced
// byte for byte only after an install succeeded. Faults a scenario can
// switch on are listed with coproc_fault_parse. Every pause is an event in
// virtual time; the model never blocks.

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sim_serial_link.h>
#include <sim_time.h>

#include "kermit_receiver.h"
#include "sim_device.h"

enum class CoprocFaultKind {
    Silent, // prints nothing after the reset into its bootloader
    InstallFail, // the install ends with "Upgradation Failed"
    DropByte, // byte `value` of the Kermit transfer is lost on the way
    DamageByte, // byte `value` of the Kermit transfer arrives damaged
    SlowInstall, // the install takes `value` seconds (default 60)
    RefuseRate, // a speed choice of `value` bit/s is ignored
};

// A fault, active in the bootloader sessions (resets into the bootloader,
// counted from 1 since power-up) first_session..last_session.
struct CoprocFault {
    CoprocFaultKind kind;
    uint64_t value = 0;
    uint32_t first_session = 1;
    uint32_t last_session = UINT32_MAX;
};

// KIND[=VALUE][@SESSIONS]: silent, install-fail, drop=K, damage=K,
// slow-install[=SECONDS], refuse-rate=RATE; SESSIONS is N, N-M or N- (from N
// on). False with `error` set when the text is not one.
bool coproc_fault_parse(const std::string& text, CoprocFault* fault, std::string& error);

struct CoprocConfig {
    std::string folder; // installed images; empty: kept in memory only
    double nwp_install_s = 12.0; // time to install a radio stack image
    double m4_install_s = 6.0; // time to install an application image
    std::vector<CoprocFault> faults;
};

class CoprocBootloader final : public SimDevice, public SimSerialEnd {
public:
    // On the device end of `link` (its UART), until it is destroyed.
    CoprocBootloader(const CoprocConfig& config, SimSerialLink& link);
    ~CoprocBootloader() override;

    const char* name() const override {
        return "SiWx917 ROM bootloader";
    }

    // Levels of the reset line (active low) and the boot-mode line after a
    // change: reset rising with boot mode low starts the bootloader, with it
    // high the installed application.
    void set_lines(bool reset_high, bool boot_mode_high);

    // Bytes from the host, as the wire delivers them; `arrival` holds each
    // one's time. Bytes sent at another rate arrive already garbled.
    void receive(const uint8_t* data, const SimTime* arrival, size_t count) override;

    // The rate the model's UART listens at, at time `at`.
    uint32_t listen_rate(SimTime at) const override;

    // What happened, for tests and the simulator's summary.
    uint32_t sessions() const { return sessions_; }
    uint32_t installs_ok() const { return installs_ok_; }
    uint32_t installs_failed() const { return installs_failed_; }
    // The image installed in a slot ("nwp" or "m4"), as stored.
    std::vector<uint8_t> installed(const std::string& slot) const;

    static constexpr uint64_t kMaxImage = 4u << 20;

private:
    enum class Mode {
        Off, // held in reset, or running the application
        Booting, // before its banner
        Silent, // fault: says nothing, hears nothing
        WaitU, // banner printed
        Menu, // main menu
        SpeedMenu, // speed choices printed
        WaitLeader, // at the new speed, waiting for the host's 'U'
        WaitImageNo, // slot question asked
        Kermit, // receiving the image
        Installing, // verdict pending
    };

    void on_byte(uint8_t byte, SimTime arrival);
    void on_kermit_byte(uint8_t byte);
    void say(const std::string& text);
    void after(double seconds, std::function<void()> action);
    static void run_action(void* context);
    void kermit_arm_timeout(SimTime from);
    void kermit_finished();
    void install_done(bool ok);
    bool fault(CoprocFaultKind kind, uint64_t* value = nullptr) const;
    void set_rate(uint32_t rate);
    std::string slot_path(const std::string& slot) const;

    struct Action;

    CoprocConfig config_;
    SimSerialLink& link_; // its UART's wire to the host
    void send(const uint8_t* data, size_t size);
    Mode mode_;
    bool reset_high_; // line levels as last set
    bool boot_mode_high_;
    uint32_t rate_; // UART rate now
    uint32_t previous_rate_; // before the last change
    SimTime rate_since_; // time of the last change
    uint32_t generation_; // bumped at every reset: older pending actions lapse
    bool image_is_nwp_; // image type chosen in the menu
    uint64_t kermit_bytes_; // bytes of the transfer received so far
    uint32_t power_cut_bytes_ = 0; // a torn cut: bytes of the packet still let through
    SimEventId kermit_timeout_event_;
    SimTime kermit_last_byte_;
    std::unique_ptr<KermitReceiver> receiver_;
    std::vector<std::unique_ptr<Action>> actions_;
    uint32_t sessions_;
    uint32_t installs_ok_;
    uint32_t installs_failed_;
    std::vector<uint8_t> memory_slots_[2]; // without a folder
    uint32_t install_kind_; // write-operation kind of an install's commit (sim_power.h)
};
