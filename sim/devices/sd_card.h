#pragma once

// SD card model: the card's storage as an image file of 512-byte blocks, the
// identity fields of its identification register (CID), and the faults a
// scenario can switch on (no card, a bad block for reads or writes, a card
// that stops answering after a number of transfers).

#include <stdbool.h>
#include <stdint.h>
#include <string>

#define SD_CARD_BLOCK_SIZE 512

// Identification register fields, SD layout.
struct SdCardIdentity {
    uint8_t manufacturer_id; // MID
    char oem_id[3]; // OID: 2 characters and a terminator
    char product_name[6]; // PNM: 5 characters and a terminator
    uint8_t revision_major; // PRV high nibble
    uint8_t revision_minor; // PRV low nibble
    uint32_t serial_number; // PSN
    uint8_t manufacturing_month; // MDT month, 1..12
    uint16_t manufacturing_year; // MDT year, 2000..2255
};

// Faults; the defaults describe a healthy card in the slot.
struct SdCardFaults {
    bool absent = false; // the slot is empty: the card never answers
    int64_t read_error_block = -1; // a read touching this block fails (CRC error)
    int64_t write_error_block = -1; // a write touching this block fails (CRC error)
    int64_t dies_after_transfers = -1; // the card stops answering after this many transfers
    int64_t write_error_after_writes = -1; // write commands after this many fail (CRC error)
};

// Outcome of one transfer, as the host sees it.
enum SdCardResult {
    SdCardResultOk = 0,
    SdCardResultNoResponse = 1, // absent or dead card: the host times out
    SdCardResultCrcError = 2, // data CRC failure
    SdCardResultOutOfRange = 3, // beyond the last block
    SdCardResultIoError = 4, // the image file could not be read or written
};

struct SdCard {
    int fd; // image file
    std::string path; // image file name
    uint32_t block_count; // card capacity in blocks
    SdCardIdentity identity;
    SdCardFaults faults;
    bool dead; // stopped answering (dies_after_transfers reached)
    uint64_t transfers; // transfers served, counting failed ones
    uint64_t blocks_read; // blocks moved to the host
    uint64_t blocks_written; // blocks moved from the host
    uint64_t write_commands; // write commands served, counting failed ones
};

// Parses one fault of a scenario into faults: "absent", "read-error=BLOCK",
// "write-error=BLOCK", "write-error-after=N" or "dies-after=N". On failure
// returns false and sets error.
bool sd_card_parse_fault(const std::string& text, SdCardFaults* faults, std::string& error);

// The identity a card gets unless the scenario sets another one.
SdCardIdentity sd_card_default_identity(void);

// Opens an image file as a card; its size must be a non-zero multiple of
// 512 bytes below 2 TiB. On failure returns null and sets error.
SdCard* sd_card_open(const std::string& image_path, std::string& error);

// Creates (or replaces) an empty image file of the given size in bytes.
bool sd_card_create_image(const std::string& image_path, uint64_t size, std::string& error);

void sd_card_close(SdCard* card);

// The card answers identification commands.
bool sd_card_is_responding(const SdCard* card);

SdCardResult sd_card_read(SdCard* card, uint32_t block, uint32_t count, uint8_t* data);
SdCardResult sd_card_write(SdCard* card, uint32_t block, uint32_t count, const uint8_t* data);
