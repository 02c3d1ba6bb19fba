#pragma once

// The storage card in the slot: an SD memory card or an eMMC device over an
// image file of 512-byte blocks, speaking its command set on the SD/MMC bus
// (sim_sd_bus.h): the card state machine, R1 status with errors reported in
// the next response, R1b busy on DAT0, R2 (CID, CSD), R3 (OCR, no valid
// CRC), R6 (SD's published address) and R7 (interface condition); the SD
// status and SCR of an SD card, the extended CSD of an eMMC. An SD card of up
// to 2 GiB is a standard-capacity card (byte addresses); larger, a
// high-capacity one (block addresses). The same split holds for eMMC. An
// image whose size a standard-capacity card's CSD cannot state exactly makes
// a high-capacity card too (an SD card then counts 512 KiB units).
//
// Timing is the card's own: a power-up delay before the operating-condition
// command reports ready, an access time before read data, a programming time
// (busy on DAT0) after written blocks. A clock above what the card's mode
// allows (400 kHz while identifying; 25 MHz for an SD card in default
// speed; 26 MHz, or 52 MHz with high-speed timing, for eMMC) corrupts the CRC
// of what it sends, and above twice that the card hears nothing.
//
// Faults a scenario can switch on (--card-fault): no card, a bad block for
// reads or writes, write commands failing after a number of them, a card
// that stops answering after a number of transfers, an SCR without the
// 4-bit bus.

#include <stdbool.h>
#include <stdint.h>
#include <string>

#include <sim_device.h>
#include <sim_sd_bus.h>

#define SD_CARD_BLOCK_SIZE 512

// Which command set the card speaks.
enum SdCardKind {
    SdCardKindSd = 0, // SD memory card (SDSC up to 2 GiB, SDHC/SDXC above)
    SdCardKindEmmc = 1, // eMMC device (byte mode up to 2 GiB, sector mode above)
};

// Identification register fields. An SD card sends them in the SD layout;
// an eMMC in the MMC layout (one OEM byte, six name characters, the year
// counted from 2013).
struct SdCardIdentity {
    uint8_t manufacturer_id; // MID
    char oem_id[3]; // OID: 2 characters and a terminator (eMMC: the first is the OEM byte)
    char product_name[7]; // PNM: 5 characters (eMMC 6) and a terminator
    uint8_t revision_major; // PRV high nibble
    uint8_t revision_minor; // PRV low nibble
    uint32_t serial_number; // PSN
    uint8_t manufacturing_month; // MDT month, 1..12
    uint16_t manufacturing_year; // MDT year, 2000..2255 (eMMC 2013..2028)
};

// Faults; the defaults describe a healthy card in the slot.
struct SdCardFaults {
    bool absent = false; // the slot is empty: the card never answers
    int64_t read_error_block = -1; // a read touching this block fails (CRC error)
    int64_t write_error_block = -1; // a write touching this block fails (CRC error)
    int64_t dies_after_transfers = -1; // the card stops answering after this many transfers
    int64_t write_error_after_writes = -1; // write commands after this many fail (CRC error)
    bool no_wide_bus = false; // the SCR offers only the 1-bit bus
};

// Card states (CURRENT_STATE of the status register).
enum SdCardState : uint8_t {
    SdCardStateIdle = 0,
    SdCardStateReady = 1,
    SdCardStateIdent = 2,
    SdCardStateStandby = 3,
    SdCardStateTransfer = 4,
    SdCardStateSending = 5,
    SdCardStateReceiving = 6,
    SdCardStateProgramming = 7,
    SdCardStateDisconnect = 8,
    SdCardStateInactive = 15, // refused the voltage: ignores everything until power-off
};

class SdCard : public SimDevice, public SimSdBusCard {
public:
    // A card over an open image file (taken over) of block_count blocks.
    SdCard(int fd, const std::string& path, uint32_t block_count, SdCardKind kind);
    ~SdCard() override;
    SdCard(const SdCard&) = delete;
    SdCard& operator=(const SdCard&) = delete;

    const char* name() const override;

    // Power-on: back to the idle state, no address, the power-up delay from now.
    void power_up();

    // The bus.
    SimSdResponse sd_command(uint8_t index, uint32_t argument, const SimSdBusSettings& bus) override;
    SimSdDataResult sd_read_data(uint8_t* data, uint32_t length, const SimSdBusSettings& bus) override;
    SimSdDataResult
        sd_write_data(const uint8_t* data, uint32_t length, const SimSdBusSettings& bus) override;

    // What it is.
    SdCardKind kind;
    int fd; // image file
    std::string path; // image file name
    uint32_t block_count; // capacity in blocks as its registers state it
    bool high_capacity; // block addresses (SDHC/SDXC, sector-mode eMMC)
    SdCardIdentity identity;
    SdCardFaults faults;

    // Its state, for tests and the board's summary.
    SdCardState state;
    uint16_t rca; // relative card address (0: none yet)
    bool dead; // stopped answering (dies_after_transfers reached, or set by a test)
    uint64_t transfers; // data transfer commands served, counting failed ones
    uint64_t blocks_read; // blocks moved to the host
    uint64_t blocks_written; // blocks moved from the host
    uint64_t write_commands; // write commands served, counting failed ones
    uint64_t commands; // commands heard, any kind

    // The registers as sent (bits 127..96 first).
    void cid(uint32_t out[4]) const;
    void csd(uint32_t out[4]) const;
    const uint8_t* ext_csd() const { return ext_csd_; }

private:
    uint32_t status_for_response(); // R1 status, clearing the clear-on-read bits
    uint32_t clock_limit_hz() const;
    bool clock_garbles(const SimSdBusSettings& bus, bool* deaf) const;
    SimSdResponse r1(uint8_t index, uint32_t extra_bits = 0);
    SimSdResponse no_response(uint32_t error_bits);
    SimSdResponse sd_command_sd(uint8_t index, uint32_t argument, bool app);
    SimSdResponse sd_command_emmc(uint8_t index, uint32_t argument);
    SimSdResponse common_command(uint8_t index, uint32_t argument, bool* handled);
    SimSdResponse start_data(uint8_t index, uint32_t argument, bool write, bool multiple);
    bool transfer_counts(); // counts a data transfer; false: the card just died
    SimTime cycles_for_us(uint64_t us) const { return sim_time_from_us(us); }

    uint32_t pending_errors_; // status bits reported in the next response
    bool app_command_; // the previous command was CMD55
    SimTime ready_at_; // the operating-condition command reports ready from here
    bool op_cond_started_; // ACMD41 / CMD1 seen since power-up
    uint32_t block_length_; // CMD16 (SDSC, byte mode)
    uint8_t bus_width_; // card side: 1, 4 or 8
    bool hs_timing_; // eMMC: high-speed timing selected
    SimTime busy_until_; // programming (busy on DAT0) until this time
    SdCardState busy_return_; // state after the programming
    uint8_t ext_csd_[512]; // eMMC extended CSD

    // the data phase of the current command
    enum DataKind : uint8_t { DataNone, DataBlocks, DataRegister };
    DataKind data_kind_;
    bool data_write_;
    bool data_multiple_;
    uint64_t data_block_; // first block of a block transfer
    uint8_t data_register_[512]; // SD status, SCR or extended CSD
    uint32_t data_register_length_;
};

// Parses one fault of a scenario into faults: "absent", "read-error=BLOCK",
// "write-error=BLOCK", "write-error-after=N", "dies-after=N" or
// "no-wide-bus". On failure returns false and sets error.
bool sd_card_parse_fault(const std::string& text, SdCardFaults* faults, std::string& error);

// Parses a card kind: "sd" or "emmc". On failure returns false and sets error.
bool sd_card_parse_kind(const std::string& text, SdCardKind* kind, std::string& error);

// The identity a card gets unless the scenario sets another one.
SdCardIdentity sd_card_default_identity(SdCardKind kind = SdCardKindSd);

// Opens an image file as a card; its size must be a non-zero multiple of
// 512 bytes below 2 TiB. On failure returns null and sets error.
SdCard* sd_card_open(const std::string& image_path, std::string& error, SdCardKind kind = SdCardKindSd);

// Creates (or replaces) an empty image file of the given size in bytes.
bool sd_card_create_image(const std::string& image_path, uint64_t size, std::string& error);

void sd_card_close(SdCard* card);

// The card answers commands.
bool sd_card_is_responding(const SdCard* card);
