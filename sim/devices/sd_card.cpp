// SD card model. The card is a row of 512-byte blocks kept in an image file;
// transfers move whole blocks. Faults decide, per transfer, whether the card
// answers and whether the data arrives intact.

#include "sd_card.h"

#include <sim_power.h>

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

// Capacity limit of a 32-bit block count.
static const uint64_t sd_card_max_size = (uint64_t)UINT32_MAX * SD_CARD_BLOCK_SIZE;

// Whole blocks, at least one, and a block count that fits 32 bits.
static bool sd_card_size_valid(uint64_t size) {
    return size != 0 && size % SD_CARD_BLOCK_SIZE == 0 && size <= sd_card_max_size;
}

SdCardIdentity sd_card_default_identity(void) {
    SdCardIdentity identity = {};
    identity.manufacturer_id = 0x1B;
    memcpy(identity.oem_id, "TV", 3);
    memcpy(identity.product_name, "TVSIM", 6);
    identity.revision_major = 1;
    identity.revision_minor = 0;
    identity.serial_number = 0x00C0FFEE;
    identity.manufacturing_month = 1;
    identity.manufacturing_year = 2026;
    return identity;
}

bool sd_card_create_image(const std::string& image_path, uint64_t size, std::string& error) {
    if(!sd_card_size_valid(size)) {
        error = "card size must be a non-zero multiple of 512 bytes below 2 TiB";
        return false;
    }
    int fd = open(image_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if(fd < 0) {
        error = image_path + ": " + strerror(errno);
        return false;
    }
    // sparse: the blocks read as zero until written
    bool ok = ftruncate(fd, (off_t)size) == 0;
    if(!ok) error = image_path + ": " + strerror(errno);
    close(fd);
    return ok;
}

SdCard* sd_card_open(const std::string& image_path, std::string& error) {
    int fd = open(image_path.c_str(), O_RDWR);
    if(fd < 0) {
        error = image_path + ": " + strerror(errno);
        return nullptr;
    }
    struct stat info;
    if(fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = image_path + ": not a regular file";
        close(fd);
        return nullptr;
    }
    uint64_t size = (uint64_t)info.st_size;
    if(!sd_card_size_valid(size)) {
        error = image_path + ": card image size must be a non-zero multiple of 512 bytes below 2 TiB";
        close(fd);
        return nullptr;
    }

    SdCard* card = new SdCard();
    card->fd = fd;
    card->path = image_path;
    card->block_count = (uint32_t)(size / SD_CARD_BLOCK_SIZE);
    card->identity = sd_card_default_identity();
    card->dead = false;
    card->transfers = 0;
    card->blocks_read = 0;
    card->blocks_written = 0;
    card->write_commands = 0;
    return card;
}

void sd_card_close(SdCard* card) {
    if(!card) return;
    close(card->fd);
    delete card;
}

bool sd_card_is_responding(const SdCard* card) {
    return card && !card->faults.absent && !card->dead;
}

// Counts a transfer and decides whether the card still answers it.
static SdCardResult sd_card_begin(SdCard* card, uint32_t block, uint32_t count) {
    if(!sd_card_is_responding(card)) return SdCardResultNoResponse;
    card->transfers++;
    if(card->faults.dies_after_transfers >= 0 &&
       card->transfers > (uint64_t)card->faults.dies_after_transfers) {
        card->dead = true;
        return SdCardResultNoResponse;
    }
    if((uint64_t)block + count > card->block_count) return SdCardResultOutOfRange;
    return SdCardResultOk;
}

static bool sd_card_touches(int64_t bad_block, uint32_t block, uint32_t count) {
    return bad_block >= 0 && (uint64_t)bad_block >= block && (uint64_t)bad_block < (uint64_t)block + count;
}

// Moves count whole blocks between the image and data, in either direction.
static SdCardResult sd_card_transfer(SdCard* card, uint32_t block, uint32_t count, uint8_t* data, bool write) {
    size_t length = (size_t)count * SD_CARD_BLOCK_SIZE;
    off_t offset = (off_t)block * SD_CARD_BLOCK_SIZE;
    size_t done = 0;
    while(done < length) {
        ssize_t n = write ? pwrite(card->fd, data + done, length - done, offset + (off_t)done) :
                            pread(card->fd, data + done, length - done, offset + (off_t)done);
        if(n <= 0) return SdCardResultIoError;
        done += (size_t)n;
    }
    return SdCardResultOk;
}

SdCardResult sd_card_read(SdCard* card, uint32_t block, uint32_t count, uint8_t* data) {
    SdCardResult result = sd_card_begin(card, block, count);
    if(result != SdCardResultOk) return result;
    if(sd_card_touches(card->faults.read_error_block, block, count)) return SdCardResultCrcError;

    result = sd_card_transfer(card, block, count, data, false);
    if(result == SdCardResultOk) card->blocks_read += count;
    return result;
}

SdCardResult sd_card_write(SdCard* card, uint32_t block, uint32_t count, const uint8_t* data) {
    SdCardResult result = sd_card_begin(card, block, count);
    if(result != SdCardResultOk) return result;
    if(sd_card_touches(card->faults.write_error_block, block, count)) return SdCardResultCrcError;
    card->write_commands++;
    if(card->faults.write_error_after_writes >= 0 &&
       card->write_commands > (uint64_t)card->faults.write_error_after_writes)
        return SdCardResultCrcError;

    // a power cut may stop the command before, or (torn) part way through, its blocks
    uint32_t reaching = sim_write_begin(SimWriteDeviceSdCard, count);
    result = sd_card_transfer(card, block, reaching, (uint8_t*)data, true);
    if(result == SdCardResultOk) card->blocks_written += reaching;
    sim_write_end();
    return result;
}

bool sd_card_parse_fault(const std::string& text, SdCardFaults* faults, std::string& error) {
    if(text == "absent") {
        faults->absent = true;
        return true;
    }
    size_t equals = text.find('=');
    std::string name = text.substr(0, equals);
    int64_t* field = nullptr;
    if(name == "read-error") field = &faults->read_error_block;
    if(name == "write-error") field = &faults->write_error_block;
    if(name == "write-error-after") field = &faults->write_error_after_writes;
    if(name == "dies-after") field = &faults->dies_after_transfers;
    if(!field || equals == std::string::npos) {
        error = "unknown card fault '" + text +
                "' (absent, read-error=BLOCK, write-error=BLOCK, write-error-after=N, dies-after=N)";
        return false;
    }
    const char* digits = text.c_str() + equals + 1;
    char* end = nullptr;
    errno = 0;
    unsigned long long value = strtoull(digits, &end, 0);
    if(*digits == '\0' || *digits == '-' || *end != '\0' || errno != 0 || value > (unsigned long long)INT64_MAX) {
        error = "card fault '" + text + "': not a number";
        return false;
    }
    *field = (int64_t)value;
    return true;
}
