// Card model: an SD memory card or an eMMC device on the SD/MMC bus (see
// sd_card.h). Commands are decoded by the card's state, data moves whole
// blocks between the host's buffer and the image file, and every answer
// carries the card's own time.

#include "sd_card.h"

#include <sim_power.h>

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Capacity limit of a 32-bit block count.
const uint64_t sd_card_max_size = (uint64_t)UINT32_MAX * SD_CARD_BLOCK_SIZE;
// Up to this size a card is standard capacity (byte addresses).
const uint64_t sd_card_standard_capacity_limit = 2ULL << 30;

// Status register bits (R1).
const uint32_t status_out_of_range = 1u << 31;
const uint32_t status_address_error = 1u << 30;
const uint32_t status_block_len_error = 1u << 29;
const uint32_t status_com_crc_error = 1u << 23;
const uint32_t status_illegal_command = 1u << 22;
const uint32_t status_card_ecc_failed = 1u << 21;
const uint32_t status_error = 1u << 19;
const uint32_t status_ready_for_data = 1u << 8;
const uint32_t status_switch_error = 1u << 7;
const uint32_t status_app_cmd = 1u << 5;
// the bits cleared once a response carried them
const uint32_t status_clear_on_read = 0xFDF80080u;

// OCR bits.
const uint32_t ocr_voltage_window = 0x00FF8000u; // 2.7..3.6 V
const uint32_t ocr_busy = 1u << 31; // power-up complete
const uint32_t ocr_capacity = 1u << 30; // SD: CCS; eMMC: sector mode (bits 30..29 = 10)

// Timing of the card's own work.
const uint64_t power_up_us = 5000; // from the first operating-condition command to ready
const uint64_t sd_read_access_us = 100; // first read block after the command
const uint64_t emmc_read_access_us = 60;
const uint64_t sd_block_program_us = 20; // per written block
const uint64_t emmc_block_program_us = 12;
const uint64_t sd_command_program_us = 250; // busy after the last block of a write
const uint64_t emmc_command_program_us = 150;
const uint64_t emmc_switch_us = 50; // busy after CMD6
// Clock ceiling for every state up to Ident in SdCardState's order, as chosen by clock_limit_hz.
const uint32_t ident_clock_limit_hz = 400000;

// The CSD (version 1) fields stating `blocks` exactly:
// (C_SIZE + 1) << (C_SIZE_MULT + 2) units of 2^READ_BL_LEN bytes. False
// when no combination does.
bool sd_card_csd1_fields(uint64_t blocks, uint32_t* c_size, uint32_t* c_size_mult, uint32_t* read_bl_len) {
    // Tries block lengths of 512, 1024 and 2048 bytes, then multipliers 4..512, and keeps the
    // first exact fit. Example: 2048 blocks give C_SIZE 511, C_SIZE_MULT 0 and READ_BL_LEN 9,
    // since 512 << 2 = 2048. An odd count such as 1001 fits no unit of 4 or more blocks, so the
    // function returns false.
    for(uint32_t bl_len = 9; bl_len <= 11; bl_len++) {
        uint64_t per_unit = 1ull << (bl_len - 9);
        if(blocks % per_unit != 0) continue;
        uint64_t units = blocks / per_unit;
        for(uint32_t mult = 0; mult < 8; mult++) {
            uint64_t group = 1ull << (mult + 2);
            if(units % group == 0 && units / group >= 1 && units / group <= 4096) {
                *c_size = (uint32_t)(units / group - 1);
                *c_size_mult = mult;
                *read_bl_len = bl_len;
                return true;
            }
        }
    }
    return false;
}

// The upper bound keeps the block count within uint32_t, which sd_card_open relies on when it
// narrows the count.
bool sd_card_size_valid(uint64_t size) {
    return size != 0 && size % SD_CARD_BLOCK_SIZE == 0 && size <= sd_card_max_size;
}

// Puts `value` (`width` bits) at bit `low` of a 128-bit register, bits 127..96 in out[0].
void put_bits(uint32_t out[4], unsigned low, unsigned width, uint64_t value) {
    // Bit n sits in out[3 - n / 32] at position n % 32: bit 127 is out[0] bit 31, and bit 8 is
    // out[3] bit 8. Zero bits are cleared as well, so a field can be rewritten, as csd does with
    // READ_BL_LEN.
    for(unsigned i = 0; i < width; i++) {
        unsigned bit = low + i;
        uint32_t& word = out[3 - bit / 32];
        if((value >> i) & 1u) {
            word |= 1u << (bit % 32);
        } else {
            word &= ~(1u << (bit % 32));
        }
    }
}

// CRC7 of the register's 15 leading bytes, placed with the end bit.
void put_crc7(uint32_t out[4]) {
    // Bytes 0..14 are read most significant first from out[0]. The taps 0x09 plus the shifted-out
    // top bit form the generator x^7 + x^3 + 1. The 7-bit result goes to bits 7..1 and the end bit
    // to bit 0.
    uint8_t crc = 0;
    for(int byte = 0; byte < 15; byte++) {
        uint8_t value = (uint8_t)(out[byte / 4] >> (24 - 8 * (byte % 4)));
        for(int bit = 7; bit >= 0; bit--) {
            uint8_t in = (uint8_t)(((value >> bit) & 1u) ^ ((crc >> 6) & 1u));
            crc = (uint8_t)((crc << 1) & 0x7F);
            if(in) crc ^= 0x09;
        }
    }
    put_bits(out, 0, 8, (uint64_t)((crc << 1) | 1u));
}

} // namespace

SdCardIdentity sd_card_default_identity(SdCardKind kind) {
    // The copy lengths include each string's terminating NUL.
    SdCardIdentity identity = {};
    identity.manufacturer_id = 0x1B;
    memcpy(identity.oem_id, "TV", 3);
    memcpy(identity.product_name, kind == SdCardKindEmmc ? "TVEMMC" : "TVSIM", kind == SdCardKindEmmc ? 7 : 6);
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
    // O_TRUNC drops an old image's contents, so after ftruncate every block reads as zero.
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

SdCard* sd_card_open(const std::string& image_path, std::string& error, SdCardKind kind) {
    // On success the descriptor passes to SdCard, whose destructor closes it; each error path
    // closes it here.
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
    uint64_t blocks = size / SD_CARD_BLOCK_SIZE;
    if(kind == SdCardKindSd && size > sd_card_standard_capacity_limit && blocks < 1024) {
        error = image_path + ": card image too small";
        close(fd);
        return nullptr;
    }
    // sd_card_size_valid has bounded blocks to uint32_t, so the cast keeps the count.
    return new SdCard(fd, image_path, (uint32_t)blocks, kind);
}

void sd_card_close(SdCard* card) {
    delete card;
}

// A null card counts as not responding.
bool sd_card_is_responding(const SdCard* card) {
    return card && !card->faults.absent && !card->dead;
}

//------------------------------------------------------------------ the card

SdCard::SdCard(int fd_, const std::string& path_, uint32_t blocks, SdCardKind kind_)
    : kind(kind_)
    , fd(fd_)
    , path(path_)
    , block_count(blocks)
    , high_capacity(true)
    , identity(sd_card_default_identity(kind_))
    , dead(false)
    , transfers(0)
    , blocks_read(0)
    , blocks_written(0)
    , write_commands(0)
    , commands(0) {
    // what the card's registers can state: SDHC counts 512 KiB units; a
    // standard-capacity card (C_SIZE + 1) << (C_SIZE_MULT + 2) blocks of 2^READ_BL_LEN
    // (a card of more than 2 GiB, or one whose size these fields cannot state, is
    // high capacity: SDHC counts 512 KiB units, the blocks past the last whole
    // one unused; an eMMC in sector mode states its sector count exactly)
    uint32_t c_size = 0, c_size_mult = 0, read_bl_len = 9;
    // Standard capacity needs both the 2 GiB limit and an exact CSD version 1 encoding; otherwise
    // high_capacity stays true.
    if((uint64_t)blocks * SD_CARD_BLOCK_SIZE <= sd_card_standard_capacity_limit &&
       sd_card_csd1_fields(blocks, &c_size, &c_size_mult, &read_bl_len)) {
        high_capacity = false;
    }
    // An SD high-capacity card rounds down to whole 1024-block units: 8,000,000 blocks become 7812
    // * 1024 = 7,999,488. An eMMC keeps its exact count.
    if(kind == SdCardKindSd && high_capacity) block_count = blocks / 1024 * 1024;
    memset(ext_csd_, 0, sizeof ext_csd_);
    if(kind == SdCardKindEmmc) {
        ext_csd_[192] = 8; // EXT_CSD_REV: 5.1
        ext_csd_[196] = 0x07; // DEVICE_TYPE: HS 26, HS 52, DDR 52
        // SEC_COUNT is little-endian, with byte 212 the lowest.
        ext_csd_[212] = (uint8_t)block_count; // SEC_COUNT
        ext_csd_[213] = (uint8_t)(block_count >> 8);
        ext_csd_[214] = (uint8_t)(block_count >> 16);
        ext_csd_[215] = (uint8_t)(block_count >> 24);
        ext_csd_[224] = 1; // HC_ERASE_GRP_SIZE: 512 KiB
        ext_csd_[221] = 1; // HC_WP_GRP_SIZE
        ext_csd_[248] = 1; // GENERIC_CMD6_TIME: 10 ms
        ext_csd_[504] = 1; // S_CMD_SET: standard MMC
    }
    power_up();
}

SdCard::~SdCard() {
    close(fd);
}

const char* SdCard::name() const {
    return kind == SdCardKindEmmc ? "eMMC" : "SD card";
}

void SdCard::power_up() {
    state = SdCardStateIdle;
    rca = 0;
    pending_errors_ = 0;
    app_command_ = false;
    ready_at_ = 0;
    op_cond_started_ = false;
    block_length_ = SD_CARD_BLOCK_SIZE;
    bus_width_ = 1;
    hs_timing_ = false;
    busy_until_ = 0;
    busy_return_ = SdCardStateTransfer;
    data_kind_ = DataNone;
    data_write_ = false;
    data_multiple_ = false;
    data_block_ = 0;
    data_register_length_ = 0;
    // BUS_WIDTH and HS_TIMING return to 0 together with bus_width_ 1 and hs_timing_ false, so
    // EXT_CSD reads agree. Identity, counters, faults and dead survive power_up.
    ext_csd_[183] = 0; // BUS_WIDTH
    ext_csd_[185] = 0; // HS_TIMING
}

void SdCard::cid(uint32_t out[4]) const {
    memset(out, 0, 4 * sizeof(uint32_t));
    const SdCardIdentity& id = identity;
    put_bits(out, 120, 8, id.manufacturer_id);
    // The layouts differ. SD has a two-character OEM ID and a five-character name; eMMC has a
    // one-byte OEM ID, a package field and a six-character name. The revision, serial and date sit
    // at different positions.
    if(kind == SdCardKindSd) {
        put_bits(out, 104, 16, ((uint32_t)(uint8_t)id.oem_id[0] << 8) | (uint8_t)id.oem_id[1]);
        for(int i = 0; i < 5; i++) put_bits(out, 96 - 8 * i, 8, (uint8_t)id.product_name[i]);
        put_bits(out, 56, 8, (uint32_t)((id.revision_major << 4) | (id.revision_minor & 0xF)));
        put_bits(out, 24, 32, id.serial_number);
        put_bits(out, 12, 8, (uint32_t)(id.manufacturing_year - 2000));
        put_bits(out, 8, 4, id.manufacturing_month);
    } else {
        put_bits(out, 112, 2, 1); // CBX: BGA (discrete embedded)
        put_bits(out, 104, 8, (uint8_t)id.oem_id[0]);
        for(int i = 0; i < 6; i++) put_bits(out, 96 - 8 * i, 8, (uint8_t)id.product_name[i]);
        put_bits(out, 48, 8, (uint32_t)((id.revision_major << 4) | (id.revision_minor & 0xF)));
        put_bits(out, 16, 32, id.serial_number);
        put_bits(out, 12, 4, id.manufacturing_month);
        put_bits(out, 8, 4, (uint32_t)((id.manufacturing_year - 2013) & 0xF));
    }
    put_crc7(out);
}

void SdCard::csd(uint32_t out[4]) const {
    memset(out, 0, 4 * sizeof(uint32_t));
    bool sd = kind == SdCardKindSd;
    // CSD_STRUCTURE is 0 or 1 for SD, by capacity, and 3 for eMMC.
    put_bits(out, 126, 2, sd ? (high_capacity ? 1u : 0u) : 3u); // CSD_STRUCTURE
    if(!sd) put_bits(out, 122, 4, 4); // SPEC_VERS: 4.x and later
    put_bits(out, 112, 8, sd ? 0x0E : 0x27); // TAAC: 1 ms / 0.5 ms units x scale
    put_bits(out, 104, 8, 0); // NSAC
    put_bits(out, 96, 8, 0x32); // TRAN_SPEED: 25 MHz (SD), 26 MHz (MMC)
    put_bits(out, 84, 12, sd ? 0x5B5 : 0x0F5); // CCC
    put_bits(out, 80, 4, 9); // READ_BL_LEN: 512
    put_bits(out, 26, 3, 2); // R2W_FACTOR
    put_bits(out, 22, 4, 9); // WRITE_BL_LEN: 512
    if(sd && high_capacity) {
        // Example: 7,999,488 blocks give C_SIZE 7811, that is 7812 units of 512 KiB.
        put_bits(out, 48, 22, block_count / 1024 - 1); // C_SIZE
    } else if(high_capacity) {
        put_bits(out, 62, 12, 0xFFF); // C_SIZE: the size is in the extended CSD
        put_bits(out, 47, 3, 7);
    } else {
        uint32_t c_size = 0, c_size_mult = 0, read_bl_len = 9;
        // The constructor cleared high_capacity only when this call succeeded for the same
        // block_count, so the result needs no check here.
        sd_card_csd1_fields(block_count, &c_size, &c_size_mult, &read_bl_len);
        put_bits(out, 80, 4, read_bl_len); // READ_BL_LEN
        put_bits(out, 62, 12, c_size); // C_SIZE
        put_bits(out, 47, 3, c_size_mult); // C_SIZE_MULT
    }
    put_crc7(out);
}

// The status a response carries: errors of the previous command, the state
// as the command found it, READY_FOR_DATA and APP_CMD.
uint32_t SdCard::status_for_response() {
    SdCardState shown = state;
    // Programming ends lazily: the first response after busy_until_ moves the state to
    // busy_return_.
    if(state == SdCardStateProgramming && sim_time_now() >= busy_until_) {
        state = busy_return_;
        shown = state;
    }
    // The state's number goes in from bit 9; Inactive shows as 0.
    uint32_t status = pending_errors_ | ((uint32_t)(shown == SdCardStateInactive ? 0 : shown) << 9);
    if(shown != SdCardStateProgramming && shown != SdCardStateReceiving) status |= status_ready_for_data;
    if(app_command_) status |= status_app_cmd;
    // Bits in status_clear_on_read are dropped once reported, so an error queued by no_response
    // appears in the next R1 only; pending bits outside that mask persist.
    pending_errors_ &= ~status_clear_on_read;
    return status;
}

uint32_t SdCard::clock_limit_hz() const {
    if(state <= SdCardStateIdent) return ident_clock_limit_hz;
    if(kind == SdCardKindSd) return 25000000;
    // An eMMC gets 52 MHz only after SWITCH sets HS_TIMING.
    return hs_timing_ ? 52000000 : 26000000;
}

// Above its mode's clock the card mis-samples: CRC errors, and above twice
// that it does not even see the commands.
bool SdCard::clock_garbles(const SimSdBusSettings& bus, bool* deaf) const {
    // Example: at the 400 kHz identification limit, a 600 kHz clock spoils CRCs, and anything
    // above 800 kHz leaves the card deaf.
    uint64_t limit = clock_limit_hz();
    *deaf = bus.clock_hz > 2 * limit;
    return bus.clock_hz > limit;
}

// The index echoes the command; extra_bits report errors of this very command alongside those
// still pending.
SimSdResponse SdCard::r1(uint8_t index, uint32_t extra_bits) {
    SimSdResponse response;
    response.kind = SimSdResponseShort;
    response.index = index;
    response.value[0] = status_for_response() | extra_bits;
    return response;
}

// An illegal command or bad argument: no answer now, the error in the next one.
SimSdResponse SdCard::no_response(uint32_t error_bits) {
    pending_errors_ |= error_bits;
    return SimSdResponse{};
}

bool SdCard::transfer_counts() {
    transfers++;
    // A negative setting disables the fault. With a setting of N, transfer N + 1 kills the card,
    // so 0 kills it at the first transfer. dead is never cleared by power_up.
    if(faults.dies_after_transfers >= 0 && transfers > (uint64_t)faults.dies_after_transfers) {
        dead = true;
        return false;
    }
    return true;
}

SimSdResponse SdCard::sd_command(uint8_t index, uint32_t argument, const SimSdBusSettings& bus) {
    // A dead or absent card, the Inactive state or a stopped clock gives no response at all, and
    // such a command is not counted in commands.
    if(!sd_card_is_responding(this) || state == SdCardStateInactive || bus.clock_hz == 0) return SimSdResponse{};
    commands++;
    bool deaf = false;
    bool garbled = clock_garbles(bus, &deaf);
    if(deaf) return SimSdResponse{};

    // APP_CMD applies only to the very next command, so it is cleared before dispatch; CMD55 sets
    // it again.
    bool app = app_command_;
    app_command_ = false;
    SimSdResponse response = kind == SdCardKindSd ? sd_command_sd(index, argument, app) : sd_command_emmc(index, argument);
    // A garbled clock still lets the command take effect but spoils the response CRC.
    if(garbled && response.kind != SimSdResponseNone) response.crc_valid = false;
    return response;
}

// Commands both command sets share (state transitions alike).
SimSdResponse SdCard::common_command(uint8_t index, uint32_t argument, bool* handled) {
    *handled = true;
    uint16_t addressed = (uint16_t)(argument >> 16);
    switch(index) {
    case 0: // GO_IDLE_STATE
        // power_up also clears op_cond_started_, so the next ACMD41 or CMD1 restarts the power-up
        // delay; CMD0 itself gets no answer.
        power_up();
        ready_at_ = 0;
        return SimSdResponse{};
    case 2: { // ALL_SEND_CID
        // Only a card that has finished power-up answers, and it moves to Ident.
        if(state != SdCardStateReady) return no_response(status_illegal_command);
        state = SdCardStateIdent;
        SimSdResponse response;
        response.kind = SimSdResponseLong;
        response.index = 63;
        cid(response.value);
        return response;
    }
    case 9: { // SEND_CSD
        if(state != SdCardStateStandby) return no_response(status_illegal_command);
        // A different RCA addresses another card, so the card stays silent and queues no error.
        if(addressed != rca) return SimSdResponse{};
        SimSdResponse response;
        response.kind = SimSdResponseLong;
        response.index = 63;
        csd(response.value);
        return response;
    }
    case 7: { // SELECT/DESELECT_CARD
        if(addressed != rca || rca == 0) {
            // another card (or none) selected: this one leaves, silently
            if(state == SdCardStateTransfer) state = SdCardStateStandby;
            return SimSdResponse{};
        }
        if(state != SdCardStateStandby) return no_response(status_illegal_command);
        // The response is built before the move to Transfer, so its status still shows Standby.
        SimSdResponse response = r1(index);
        state = SdCardStateTransfer;
        return response;
    }
    case 13: // SEND_STATUS
        // No answer before an address exists, or to another card's address.
        if(state < SdCardStateStandby || addressed != rca) return SimSdResponse{};
        return r1(index);
    case 12: { // STOP_TRANSMISSION
        if(state != SdCardStateSending && state != SdCardStateReceiving) return no_response(status_illegal_command);
        bool writing = state == SdCardStateReceiving;
        // The status shows Sending or Receiving, as the command found the card. After a write, the
        // card is busy for the program time: the host sees it as R1b busy cycles, and the state
        // stays Programming until status_for_response sees that time pass.
        SimSdResponse response = r1(index);
        data_kind_ = DataNone;
        if(writing) {
            uint64_t program_us = kind == SdCardKindSd ? sd_command_program_us : emmc_command_program_us;
            state = SdCardStateProgramming;
            busy_until_ = sim_time_now() + cycles_for_us(program_us);
            busy_return_ = SdCardStateTransfer;
            response.busy_cycles = cycles_for_us(program_us);
        } else {
            state = SdCardStateTransfer;
        }
        return response;
    }
    case 16: // SET_BLOCKLEN
        if(state != SdCardStateTransfer) return no_response(status_illegal_command);
        // Lengths 1..512 are accepted; any other length reports the error in this response and
        // keeps the old length.
        if(argument == 0 || argument > SD_CARD_BLOCK_SIZE) return r1(index, status_block_len_error);
        block_length_ = argument;
        return r1(index);
    case 17:
    case 18:
    case 24:
    case 25:
        if(state != SdCardStateTransfer) return no_response(status_illegal_command);
        // CMD24 and CMD25 write; CMD18 and CMD25 take several blocks.
        return start_data(index, argument, index >= 24, index == 18 || index == 25);
    default:
        *handled = false;
        return SimSdResponse{};
    }
}

SimSdResponse SdCard::start_data(uint8_t index, uint32_t argument, bool write, bool multiple) {
    uint64_t block = argument;
    // Example: on a standard-capacity card, address 1024 is block 2 and address 1000 gives
    // ADDRESS_ERROR; a high-capacity card takes block numbers directly.
    if(!high_capacity) {
        // byte address: whole blocks only
        if(argument % SD_CARD_BLOCK_SIZE != 0) return r1(index, status_address_error);
        block = argument / SD_CARD_BLOCK_SIZE;
    }
    // Errors here go into this response's status and leave the card in Transfer.
    if(block >= block_count) return r1(index, status_out_of_range);
    SimSdResponse response = r1(index);
    response.data = true;
    data_kind_ = DataBlocks;
    data_write_ = write;
    data_multiple_ = multiple;
    data_block_ = block;
    state = write ? SdCardStateReceiving : SdCardStateSending;
    // write_commands counts write commands started; write-error-after compares against it.
    if(write) write_commands++;
    return response;
}

SimSdResponse SdCard::sd_command_sd(uint8_t index, uint32_t argument, bool app) {
    if(app) {
        switch(index) {
        case 41: { // SD_SEND_OP_COND (R3)
            if(state != SdCardStateIdle && state != SdCardStateReady) return no_response(status_illegal_command);
            // The first ACMD41 starts the power-up delay of power_up_us; until that delay passes,
            // the busy bit stays clear.
            if(!op_cond_started_) {
                op_cond_started_ = true;
                ready_at_ = sim_time_now() + cycles_for_us(power_up_us);
            }
            uint32_t ocr = ocr_voltage_window;
            // a high-capacity card stays busy for a host that does not know it
            bool host_knows = !high_capacity || (argument & ocr_capacity);
            // Ready needs the delay to be over, the host's capacity bit for a high-capacity card,
            // and an overlap with the card's voltage window. Otherwise the state is unchanged and
            // the host must ask again.
            if(sim_time_now() >= ready_at_ && host_knows && (argument & ocr_voltage_window)) {
                ocr |= ocr_busy | (high_capacity ? ocr_capacity : 0);
                state = SdCardStateReady;
            }
            SimSdResponse response;
            response.kind = SimSdResponseShort;
            response.index = 63;
            response.value[0] = ocr;
            response.crc_valid = false; // R3 carries no valid CRC
            return response;
        }
        case 6: // SET_BUS_WIDTH
            if(state != SdCardStateTransfer) return no_response(status_illegal_command);
            if(argument == 0) {
                // Argument 0 selects 1 bit and 2 selects 4 bits; other values, and 4 bits under
                // the no_wide_bus fault, answer with the general error bit.
                bus_width_ = 1;
            } else if(argument == 2 && !faults.no_wide_bus) {
                bus_width_ = 4;
            } else {
                return r1(index, status_error);
            }
            // sd_command already cleared app_command_, so APP_CMD is added to the status by hand,
            // as for ACMD13 and ACMD51 below.
            return r1(index, status_app_cmd);
        case 13: // SD_STATUS
        case 51: { // SEND_SCR
            if(state != SdCardStateTransfer) return no_response(status_illegal_command);
            SimSdResponse response = r1(index, status_app_cmd);
            memset(data_register_, 0, sizeof data_register_);
            // The register is read once through sd_read_data as DataRegister: 64 bytes of SD
            // status, or 8 bytes of SCR.
            if(index == 13) {
                data_register_length_ = 64;
                data_register_[0] = (uint8_t)(bus_width_ == 4 ? 0x80 : 0x00); // DAT_BUS_WIDTH
                data_register_[8] = 4; // SPEED_CLASS: class 10
                data_register_[9] = 10; // PERFORMANCE_MOVE: 10 MB/s
                data_register_[10] = 0x90; // AU_SIZE: 4 MiB
                data_register_[11] = 0x00; // ERASE_SIZE
                data_register_[12] = 0x10;
                data_register_[13] = 0x05; // ERASE_TIMEOUT, ERASE_OFFSET
            } else {
                data_register_length_ = 8;
                data_register_[0] = 0x02; // SCR_STRUCTURE 0, SD_SPEC 2
                // Under no_wide_bus only the 1-bit width is listed, matching ACMD6's refusal of 4
                // bits.
                data_register_[1] = (uint8_t)(0x80 | (faults.no_wide_bus ? 0x01 : 0x05)); // SD_BUS_WIDTHS
                data_register_[2] = 0x80; // SD_SPEC3
            }
            response.data = true;
            data_kind_ = DataRegister;
            data_write_ = false;
            state = SdCardStateSending;
            return response;
        }
        default:
            // Any other index after CMD55 is handled as the plain command of that number.
            break; // the rest as plain commands
        }
    }

    bool handled = false;
    SimSdResponse response = common_command(index, argument, &handled);
    if(handled) return response;

    switch(index) {
    case 8: { // SEND_IF_COND (R7)
        if(state != SdCardStateIdle) return no_response(status_illegal_command);
        // The voltage nibble must be 1; the reply echoes it, with the check pattern, in the low 12
        // bits.
        if(((argument >> 8) & 0xF) != 0x1) return SimSdResponse{}; // voltage not supported
        SimSdResponse r7;
        r7.kind = SimSdResponseShort;
        r7.index = 8;
        r7.value[0] = argument & 0xFFF;
        return r7;
    }
    case 55: { // APP_CMD
        // Before an address exists every CMD55 is taken; afterwards only one carrying this card's
        // RCA.
        if(state >= SdCardStateStandby && (uint16_t)(argument >> 16) != rca) return SimSdResponse{};
        app_command_ = true;
        SimSdResponse r = r1(index, status_app_cmd);
        app_command_ = true;
        return r;
    }
    case 3: { // SEND_RELATIVE_ADDR (R6)
        if(state != SdCardStateIdent && state != SdCardStateStandby) return no_response(status_illegal_command);
        // The SD card picks its own RCA: first 0xAAAA, then one more on each repeat. A wrap to 0
        // becomes 1, since 0 stands for no address.
        rca = (uint16_t)(rca == 0 ? 0xAAAA : rca + 1);
        if(rca == 0) rca = 1;
        // The status is taken before the move to Standby.
        uint32_t status = status_for_response();
        state = SdCardStateStandby;
        SimSdResponse r6;
        r6.kind = SimSdResponseShort;
        r6.index = 3;
        // status bits 23, 22, 19 and 12..0 in the lower half
        r6.value[0] = ((uint32_t)rca << 16) | ((status >> 8) & 0xC000) | ((status >> 6) & 0x2000) | (status & 0x1FFF);
        return r6;
    }
    default:
        return no_response(status_illegal_command);
    }
}

// eMMC has no APP_CMD, so every index goes through common_command first.
SimSdResponse SdCard::sd_command_emmc(uint8_t index, uint32_t argument) {
    bool handled = false;
    SimSdResponse response = common_command(index, argument, &handled);
    if(handled) return response;

    switch(index) {
    case 1: { // SEND_OP_COND (R3)
        if(state != SdCardStateIdle && state != SdCardStateReady) return no_response(status_illegal_command);
        if(!op_cond_started_) {
            op_cond_started_ = true;
            ready_at_ = sim_time_now() + cycles_for_us(power_up_us);
        }
        uint32_t ocr = ocr_voltage_window | 0x80u; // and 1.70..1.95 V
        // Unlike ACMD41, this command checks no host capacity bit.
        if(sim_time_now() >= ready_at_ && (argument & ocr_voltage_window)) {
            ocr |= ocr_busy | (high_capacity ? ocr_capacity : 0);
            state = SdCardStateReady;
        }
        SimSdResponse r3;
        r3.kind = SimSdResponseShort;
        r3.index = 63;
        r3.value[0] = ocr;
        r3.crc_valid = false;
        return r3;
    }
    case 3: { // SET_RELATIVE_ADDR: the host assigns it; 0 is reserved
        if(state != SdCardStateIdent) return no_response(status_illegal_command);
        uint16_t assigned = (uint16_t)(argument >> 16);
        // A zero address is refused, and ILLEGAL_COMMAND shows in the next response.
        if(assigned == 0) return no_response(status_illegal_command);
        SimSdResponse r = r1(index);
        rca = assigned;
        state = SdCardStateStandby;
        return r;
    }
    case 8: { // SEND_EXT_CSD
        if(state != SdCardStateTransfer) return no_response(status_illegal_command);
        SimSdResponse r = r1(index);
        // EXT_CSD is copied at this point, so a later SWITCH shows only in a later CMD8.
        memcpy(data_register_, ext_csd_, sizeof ext_csd_);
        data_register_length_ = 512;
        r.data = true;
        data_kind_ = DataRegister;
        data_write_ = false;
        state = SdCardStateSending;
        return r;
    }
    case 6: { // SWITCH (R1b)
        if(state != SdCardStateTransfer) return no_response(status_illegal_command);
        // Example: argument 0x03B70100 is access 3 (write byte), byte 183 and value 1, which
        // selects a 4-bit bus.
        uint32_t access = (argument >> 24) & 3;
        uint32_t byte = (argument >> 16) & 0xFF;
        uint8_t value = (uint8_t)(argument >> 8);
        SimSdResponse r = r1(index);
        bool ok = access == 3;
        if(ok && byte == 183) {
            // 0, 1, 2: SDR 1/4/8 bits; 5, 6: DDR 4/8 bits, only with high-speed timing
            ok = value <= 2 || ((value == 5 || value == 6) && hs_timing_);
            if(ok) bus_width_ = (uint8_t)(value == 0 ? 1 : (value == 1 || value == 5) ? 4 : 8);
        } else if(ok && byte == 185) {
            ok = value <= 1;
            if(ok) hs_timing_ = value == 1;
        } else if(ok && byte == 187) {
            // Byte 187 accepts 0..15 and is only stored.
            ok = value <= 15;
        } else {
            // Other access modes and other bytes are refused.
            ok = false;
        }
        if(ok) ext_csd_[byte] = value;
        if(!ok) pending_errors_ |= status_switch_error;
        // Whether accepted or not, the card is busy for the switch time and then returns to
        // Transfer; a refusal shows as SWITCH_ERROR in the next response.
        state = SdCardStateProgramming;
        busy_until_ = sim_time_now() + cycles_for_us(emmc_switch_us);
        busy_return_ = SdCardStateTransfer;
        r.busy_cycles = cycles_for_us(emmc_switch_us);
        return r;
    }
    default:
        return no_response(status_illegal_command);
    }
}

SimSdDataResult SdCard::sd_read_data(uint8_t* data, uint32_t length, const SimSdBusSettings& bus) {
    SimSdDataResult result;
    if(!sd_card_is_responding(this) || data_kind_ == DataNone || data_write_) {
        result.status = SimSdDataNoData;
        return result;
    }
    bool deaf = false;
    // A bus width other than the card's own garbles data just as an over-fast clock does.
    bool garbled = clock_garbles(bus, &deaf) || bus.width != bus_width_;
    result.card_cycles = cycles_for_us(kind == SdCardKindSd ? sd_read_access_us : emmc_read_access_us);

    if(data_kind_ == DataRegister) {
        // A buffer shorter than the register gets its leading part and NoData. The register is
        // used up either way, and the card returns to Transfer.
        uint32_t n = length < data_register_length_ ? length : data_register_length_;
        memcpy(data, data_register_, n);
        data_kind_ = DataNone;
        state = SdCardStateTransfer;
        result.bytes = n;
        result.status = deaf ? SimSdDataNoData : garbled ? SimSdDataCrcError : n < length ? SimSdDataNoData : SimSdDataOk;
        return result;
    }

    // The transfer is counted, and may kill the card, before the deaf test.
    if(!transfer_counts() || deaf) {
        result.status = SimSdDataNoData;
        return result;
    }
    // Only whole blocks move: a 700-byte length moves one block, and a single-block command never
    // moves more than one.
    uint32_t count = length / SD_CARD_BLOCK_SIZE;
    if(!data_multiple_ && count > 1) count = 1;
    // blocks past the end are not sent; the error shows in the next response
    uint64_t available = block_count - data_block_;
    uint32_t moving = count <= available ? count : (uint32_t)available;
    size_t bytes = (size_t)moving * SD_CARD_BLOCK_SIZE;
    off_t offset = (off_t)data_block_ * SD_CARD_BLOCK_SIZE;
    size_t done = 0;
    while(done < bytes) {
        ssize_t n = pread(fd, data + done, bytes - done, offset + (off_t)done);
        if(n <= 0) break;
        done += (size_t)n;
    }
    result.bytes = (uint32_t)done;
    blocks_read += done / SD_CARD_BLOCK_SIZE;
    // A read-error block inside the moved range still delivers its data and counts in blocks_read,
    // but the read reports a CRC error.
    bool bad = faults.read_error_block >= 0 && (uint64_t)faults.read_error_block >= data_block_ &&
               (uint64_t)faults.read_error_block < data_block_ + moving;
    // A short pread queues CARD_ECC_FAILED.
    if(done < bytes) {
        pending_errors_ |= status_card_ecc_failed;
        result.status = SimSdDataCrcError;
    } else if(bad || garbled) {
        result.status = SimSdDataCrcError;
    } else if(moving < count) {
        pending_errors_ |= status_out_of_range;
        result.status = SimSdDataNoData;
    }
    data_block_ += moving;
    // A multi-block read stays in Sending and continues at data_block_ until CMD12.
    if(!data_multiple_) {
        data_kind_ = DataNone;
        state = SdCardStateTransfer;
    }
    return result;
}

SimSdDataResult SdCard::sd_write_data(const uint8_t* data, uint32_t length, const SimSdBusSettings& bus) {
    SimSdDataResult result;
    if(!sd_card_is_responding(this) || data_kind_ != DataBlocks || !data_write_) {
        result.status = SimSdDataNoData;
        return result;
    }
    bool deaf = false;
    bool garbled = clock_garbles(bus, &deaf) || bus.width != bus_width_;
    if(!transfer_counts() || deaf) {
        result.status = SimSdDataNoData;
        return result;
    }
    uint32_t count = length / SD_CARD_BLOCK_SIZE;
    if(!data_multiple_ && count > 1) count = 1;
    uint64_t available = block_count - data_block_;
    uint32_t moving = count <= available ? count : (uint32_t)available;
    bool bad = faults.write_error_block >= 0 && (uint64_t)faults.write_error_block >= data_block_ &&
               (uint64_t)faults.write_error_block < data_block_ + moving;
    // write_commands already includes the current command: with N = 2, the first two write
    // commands succeed and the third fails.
    bool refused = faults.write_error_after_writes >= 0 && write_commands > (uint64_t)faults.write_error_after_writes;
    uint64_t block_us = kind == SdCardKindSd ? sd_block_program_us : emmc_block_program_us;
    uint64_t command_us = kind == SdCardKindSd ? sd_command_program_us : emmc_command_program_us;

    // Nothing is counted in blocks_written; a multi-block write stays in Receiving, so the host
    // may resend.
    if(bad || refused || garbled) {
        // the CRC status token says the data arrived damaged: nothing is programmed
        result.status = SimSdDataCrcError;
        if(!data_multiple_) {
            data_kind_ = DataNone;
            state = SdCardStateTransfer;
        }
        return result;
    }

    // a power cut may stop the command before, or (torn) part way through, its blocks
    uint32_t reaching = sim_write_begin(SimWriteDeviceSdCard, moving);
    size_t bytes = (size_t)reaching * SD_CARD_BLOCK_SIZE;
    off_t offset = (off_t)data_block_ * SD_CARD_BLOCK_SIZE;
    size_t done = 0;
    while(done < bytes) {
        ssize_t n = pwrite(fd, data + done, bytes - done, offset + (off_t)done);
        if(n <= 0) break;
        done += (size_t)n;
    }
    blocks_written += done / SD_CARD_BLOCK_SIZE;
    sim_write_end();

    result.bytes = (uint32_t)done;
    // Program time is charged for every block moved, including those a power cut kept from the
    // image.
    result.card_cycles = cycles_for_us(block_us * moving);
    if(done < bytes) {
        pending_errors_ |= status_error;
        result.status = SimSdDataCrcError;
    } else if(moving < count) {
        pending_errors_ |= status_out_of_range;
        result.status = SimSdDataNoData;
    }
    data_block_ += moving;
    // For a multi-block write, the final program time comes after CMD12 through the Programming
    // state instead.
    if(!data_multiple_) {
        // programmed before the host sees the end of the data: busy on DAT0
        result.card_cycles += cycles_for_us(command_us);
        data_kind_ = DataNone;
        state = SdCardStateTransfer;
    }
    return result;
}

//------------------------------------------------------------------ options

bool sd_card_parse_fault(const std::string& text, SdCardFaults* faults, std::string& error) {
    // Accepted forms are absent, no-wide-bus, or NAME=VALUE for the four numeric faults.
    if(text == "absent") {
        faults->absent = true;
        return true;
    }
    if(text == "no-wide-bus") {
        faults->no_wide_bus = true;
        return true;
    }
    size_t equals = text.find('=');
    std::string name = text.substr(0, equals);
    int64_t* field = nullptr;
    if(name == "read-error") field = &faults->read_error_block;
    if(name == "write-error") field = &faults->write_error_block;
    if(name == "write-error-after") field = &faults->write_error_after_writes;
    if(name == "dies-after") field = &faults->dies_after_transfers;
    // A known name given without '=' is also reported as unknown.
    if(!field || equals == std::string::npos) {
        error = "unknown card fault '" + text +
                "' (absent, read-error=BLOCK, write-error=BLOCK, write-error-after=N, dies-after=N, no-wide-bus)";
        return false;
    }
    const char* digits = text.c_str() + equals + 1;
    char* end = nullptr;
    errno = 0;
    // Base 0 accepts decimal, 0x hex and leading-0 octal, so read-error=0x10 sets block 16. A
    // leading '-' is refused explicitly, because strtoull would otherwise take it. Values above
    // INT64_MAX are refused, so the signed field stays non-negative and the fault stays enabled.
    unsigned long long value = strtoull(digits, &end, 0);
    if(*digits == '\0' || *digits == '-' || *end != '\0' || errno != 0 || value > (unsigned long long)INT64_MAX) {
        error = "card fault '" + text + "': not a number";
        return false;
    }
    *field = (int64_t)value;
    return true;
}

// Only the exact lower-case words are accepted.
bool sd_card_parse_kind(const std::string& text, SdCardKind* kind, std::string& error) {
    if(text == "sd") {
        *kind = SdCardKindSd;
        return true;
    }
    if(text == "emmc") {
        *kind = SdCardKindEmmc;
        return true;
    }
    error = "unknown card kind '" + text + "' (sd, emmc)";
    return false;
}
