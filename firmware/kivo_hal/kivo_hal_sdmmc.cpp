// SD/MMC host driver on SDMMC1: card bring-up (eMMC first, then SD), the
// card's identity and size, and 512-byte block transfers through the host's
// internal DMA, interrupt-driven and with time-outs.

#include "kivo_hal_sdmmc.h"

#include <string.h>

#include <kivo.h>
#include <kivo_hal_interrupt.h>
#include <stm32u5xx.h>
#include <stm32u5xx_ll_sdmmc.h>
#include <toolbox/timers.h>

#define TAG "KivoHalSDMMC"

// Every divider below is computed from this 160 MHz host clock. The bus clock is the kernel clock
// divided by twice the divider, or the kernel clock itself when the divider is 0.
#define SDMMC_KERNEL_CLOCK_HZ 160000000U // PLL1 P
#define SDMMC_IDENT_CLOCK_HZ 400000U
#define SDMMC_SD_DEFAULT_SPEED_HZ 25000000U // an SD card not switched to high speed
#define SDMMC_MMC_HS_CLOCK_HZ 52000000U
// Data-path timeout in bus clock cycles, loaded with each data configuration.
#define SDMMC_DATA_TIMEOUT_CLOCKS 5000000U
#define SDMMC_WAIT_MS 5000U // identification loops, SCR, SD status, extended CSD
// Bounds the power-up loops and the ready-for-data poll by a number of tries, not by time.
#define SDMMC_MAX_TRIES 0xFFFFU
#define SDMMC_BLOCK_SIZE 512U
#define SDMMC_MMC_RCA 2U // the address the host gives an eMMC
#define SDMMC_POWER_UP_MS 135U

// sdmmc_dma.state holds Enabled plus one direction/size bit. The interrupt reads it to decide
// whether the internal DMA must be stopped and whether a multi-block transfer needs a stop
// command.
#define SdMmcDmaStateEnabled 1U
#define SdMmcDmaStateRxMulti 2U
#define SdMmcDmaStateRxSingle 4U
#define SdMmcDmaStateTxMulti 8U
#define SdMmcDmaStateTxSingle 16U

// Bits the interrupt raises on the event flag, or on sdmmc_dma.event_flags when there is no flag,
// for sdmmc_transfer_dma to wait on.
#define SdMmcDmaEventComplete 1U
#define SdMmcDmaEventError 2U

// Data interrupts enabled per transfer. The overrun or underrun bit is added according to the
// direction.
#define SDMMC_DATA_IRQS (SDMMC_STA_DCRCFAIL | SDMMC_STA_DTIMEOUT | SDMMC_STA_DATAEND)

// Codes of this driver. They are ORed into sdmmc_dma.error and returned alongside the library's
// SDMMC_ERROR codes by the bring-up helpers.
typedef enum {
    KivoHalSdErrorNone = 0,
    KivoHalSdErrorDataCrcFail = 0x2,
    KivoHalSdErrorDataTimeout = 0x8,
    KivoHalSdErrorTxUnderrun = 0x10,
    KivoHalSdErrorRxOverrun = 0x20,
    KivoHalSdErrorLockUnlockFailed = 0x800,
    KivoHalSdErrorGeneralUnknownErr = 0x10000,
    KivoHalSdErrorInvalidVoltRange = 0x1000000,
    KivoHalSdErrorRequestNotApplicable = 0x4000000,
    KivoHalSdErrorUnsupportedFeature = 0x10000000,
    KivoHalSdErrorTimeout = 0x80000000,
} KivoHalSdError;

// Values of the card's current-state field, read from bits 9..12 of a status response.
typedef enum {
    SdCardStateReady = 1,
    SdCardStateIdentification = 2,
    SdCardStateStandby = 3,
    SdCardStateTransfer = 4,
    SdCardStateSending = 5,
    SdCardStateReceiving = 6,
    SdCardStateProgramming = 7,
    SdCardStateDisconnected = 8,
    SdCardStateError = 255,
} SdCardState;

// Card-specific data, SD field names.
typedef struct {
    uint8_t csd_structure;
    uint8_t taac;
    uint8_t nsac;
    uint8_t max_bus_clk_freq;
    uint16_t card_command_classes;
    uint8_t read_block_length;
    uint32_t device_size; // C_SIZE
    uint8_t device_size_mul; // C_SIZE_MULT
    uint8_t write_block_length;
} SdMmcCsd;

// The SD status fields, decoded from the 64-byte ACMD13 reply by sd_mmc_get_card_status.
typedef struct {
    uint8_t data_bus_width;
    uint8_t secured_mode;
    uint16_t card_type;
    uint32_t protected_area_size;
    uint8_t speed_class;
    uint8_t performance_move;
    uint8_t allocation_unit_size;
    uint16_t erase_size;
    uint8_t erase_timeout;
    uint8_t erase_offset;
    uint8_t uhs_speed_grade;
    uint8_t uhs_allocation_unit_size;
    uint8_t video_speed_class;
} CardStatus;

// The one card's record. It is reset by kivo_hal_sdmmc_init_card, filled during bring-up and read
// by the transfer path (type and block count) and by kivo_hal_sdmmc_get_card_info.
typedef struct {
    SdMmcCsd csd;
    CardStatus status;
    KivoHalSdInfo info;
    uint16_t card_rca;
    bool card_alive;
    // Raw 128-bit responses, most significant word first, as sdmmc_bits expects.
    uint32_t cid[4];
    uint32_t csd_raw[4];
    // The eMMC extended CSD: 512 bytes read through the FIFO. It is left unused for SD cards.
    uint8_t ext_csd_reg[512];
} SdMmc;

// Shared between the transfer path and the interrupt. The volatile members are the ones the
// interrupt writes and the waiting code polls.
typedef struct {
    uint8_t* rx_buffer;
    uint32_t rx_size;
    const uint8_t* tx_buffer;
    uint32_t tx_size;
    volatile uint32_t state;
    volatile uint32_t error;
    KivoEventFlag* event;
    volatile uint32_t event_flags;
} SdMmcDmaContext;

static SdMmc sdmmc1;
static SdMmcDmaContext sdmmc_dma;
// Aligned bounce block for caller buffers that are not 4-byte aligned. There is only one, and the
// interrupt slot also admits a single handler, so transfers cannot overlap.
static uint8_t sdmmc_bounce[SDMMC_BLOCK_SIZE] __attribute__((aligned(4)));

//------------------------------------------------------------------ helpers

static uint32_t sdmmc_bits(const uint32_t reg[4], unsigned low, unsigned width) {
    // Takes `width` bits from bit `low` of a 128-bit value whose word 0 holds bits 127..96. For
    // example, low 126 and width 2 reads bits 30..31 of reg[0].
    uint32_t value = 0;
    for(unsigned i = 0; i < width; i++) {
        unsigned bit = low + i;
        if((reg[3 - bit / 32] >> (bit % 32)) & 1U) value |= 1U << i;
    }
    return value;
}

static void sdmmc_delay_ms(uint32_t ms) {
    // The task sleeps only from thread context with the kernel running. Before the kernel starts,
    // in an interrupt, or with interrupts masked, it spins on the precise timer.
    if(kivo_kernel_is_running() && !kivo_kernel_is_irq_or_masked()) {
        kivo_delay_ms(ms);
    } else {
        PreciseTimer timer = precise_timer_create(ms * 1000U);
        while(!precise_timer_is_expired(&timer)) {
        }
    }
}

static void sdmmc_host_config(uint32_t power_save, uint32_t bus_wide, uint32_t divider) {
    // The fields are positional: clock edge, power save, bus width, hardware flow control,
    // divider.
    SDMMC_InitTypeDef init = {
        SDMMC_CLOCK_EDGE_RISING, power_save, bus_wide, SDMMC_HARDWARE_FLOW_CONTROL_ENABLE, divider};
    SDMMC_Init(SDMMC1, init);
}

// 1-bit bus at 400 kHz, host powered, 74 card clocks passed.
static void sdmmc_identification_clock(void) {
    // Divider 160 MHz / (2 × 400 kHz) = 200, which gives 400 kHz.
    sdmmc_host_config(SDMMC_CLOCK_POWER_SAVE_DISABLE, SDMMC_BUS_WIDE_1B, SDMMC_KERNEL_CLOCK_HZ / (2U * SDMMC_IDENT_CLOCK_HZ));
    SDMMC_PowerState_ON(SDMMC1);
    // 74 clocks at 400 kHz take 185 µs, and the +1 rounds the wait up to 186 µs.
    PreciseTimer timer = precise_timer_create(74U * 1000000U / SDMMC_IDENT_CLOCK_HZ + 1U);
    while(!precise_timer_is_expired(&timer)) {
    }
}

// High-capacity cards are addressed by block, the others by byte. sdmmc_transfer_dma converts with
// this.
static bool sdmmc_high_capacity(void) {
    return sdmmc1.info.type == KivoHalSdTypeHCXC || sdmmc1.info.type == KivoHalSdTypeMMCHighCapacity;
}

//------------------------------------------------------------------ card state

static uint32_t sdmmc_get_card_state(SdCardState* state) {
    // The card's RCA goes in the upper 16 bits of the argument, as in every addressed command
    // here.
    uint32_t error = SDMMC_CmdSendStatus(SDMMC1, (uint32_t)sdmmc1.card_rca << 16);
    if(error != SDMMC_ERROR_NONE) {
        kivo_log_print_format(KivoLogLevelError, TAG, "SDMMC_CmdSendStatus failed with error 0x%08x", (unsigned)error);
        kivo_log_print_format(KivoLogLevelError, TAG, "sdmmc_send_status failed with error 0x%08x", (unsigned)error);
        *state = SdCardStateError;
        return error;
    }
    *state = (SdCardState)((SDMMC_GetResponse(SDMMC1, SDMMC_RESP1) >> 9) & 0xFU);
    return SDMMC_ERROR_NONE;
}

// Polls the state until it reads Transfer. A failed status command ends the wait at once, and so
// does the timer once expired. The timer is checked only after a poll, so even a zero timeout gets
// one look.
static bool sdmmc_wait_for_transfer_state(uint32_t timeout_ms) {
    PreciseTimer timer = precise_timer_create(timeout_ms * 1000U);
    for(;;) {
        SdCardState state;
        if(sdmmc_get_card_state(&state) != SDMMC_ERROR_NONE) {
            kivo_log_print_format(KivoLogLevelError, TAG, "sdmmc_get_card_state failed");
            return false;
        }
        if(state == SdCardStateTransfer) return true;
        if(precise_timer_is_expired(&timer)) return false;
        // Sleeps 1 ms between polls in thread context; otherwise it polls back to back.
        if(kivo_kernel_is_running() && !kivo_kernel_is_irq_or_masked()) kivo_delay_ms(1);
    }
}

// Polls CMD13 until the card is ready for data; a switch error is reported.
static uint32_t sdmmc_poll_ready_for_data(void) {
    for(uint32_t count = 0; count < SDMMC_MAX_TRIES; count++) {
        uint32_t error = SDMMC_CmdSendStatus(SDMMC1, (uint32_t)sdmmc1.card_rca << 16);
        if(error != SDMMC_ERROR_NONE) return error;
        uint32_t status = SDMMC_GetResponse(SDMMC1, SDMMC_RESP1);
        // Bit 7 of the response is tested first, so a reported switch error wins over a set ready
        // bit (bit 8).
        if(status & (1U << 7)) return KivoHalSdErrorGeneralUnknownErr;
        if(status & (1U << 8)) return SDMMC_ERROR_NONE;
    }
    // Up to 0xFFFF status commands with no delay between them.
    return KivoHalSdErrorTimeout;
}

//------------------------------------------------------------------ FIFO reads

// Reads `length` bytes of a register through the FIFO after its command.
static uint32_t sdmmc_read_fifo(uint8_t* out, uint32_t length, bool log_scr) {
    PreciseTimer timer = precise_timer_create(SDMMC_WAIT_MS * 1000U);
    uint32_t got = 0;
    for(;;) {
        uint32_t sta = SDMMC1->STA;
        // The error flags are checked before the FIFO is drained, so a failed transfer returns its
        // first error even if data had arrived.
        if(sta & (SDMMC_STA_DTIMEOUT | SDMMC_STA_DCRCFAIL | SDMMC_STA_RXOVERR)) {
            if(log_scr) {
                kivo_log_print_format(
                    KivoLogLevelError,
                    TAG,
                    (sta & SDMMC_STA_DTIMEOUT) ? "SDTIMEOUT" : (sta & SDMMC_STA_DCRCFAIL) ? "SDCRCFAIL" : "SDRXOVERR");
            }
            __SDMMC_CLEAR_FLAG(SDMMC1, SDMMC_STATIC_FLAGS);
            if(sta & SDMMC_STA_DTIMEOUT) return SDMMC_ERROR_DATA_TIMEOUT;
            if(sta & SDMMC_STA_DCRCFAIL) return SDMMC_ERROR_DATA_CRC_FAIL;
            return SDMMC_ERROR_RX_OVERRUN;
        }
        while(got < length && !(SDMMC1->STA & SDMMC_STA_RXFIFOE)) {
            uint32_t word = SDMMC_ReadFIFO(SDMMC1);
            // FIFO words are unpacked least significant byte first: the word 0x44332211 yields 11
            // 22 33 44. The `got < length` test stops mid-word at the exact length.
            for(int i = 0; i < 4 && got < length; i++) out[got++] = (uint8_t)(word >> (8 * i));
        }
        // Ends only when every byte is in and the host has signalled DATAEND. Having all the bytes
        // alone does not end the loop.
        if(got >= length && (sta & SDMMC_STA_DATAEND)) break;
        if(precise_timer_is_expired(&timer)) {
            if(log_scr) kivo_log_print_format(KivoLogLevelError, TAG, "SDMMC_ReadFIFO failed with timeout");
            __SDMMC_CLEAR_FLAG(SDMMC1, SDMMC_STATIC_FLAGS);
            return SDMMC_ERROR_TIMEOUT;
        }
    }
    // Success clears only the data flags, while an error or timeout clears all static flags.
    __SDMMC_CLEAR_FLAG(SDMMC1, SDMMC_STATIC_DATA_FLAGS);
    return SDMMC_ERROR_NONE;
}

static void sdmmc_config_read(uint32_t length, uint32_t block_size) {
    // The internal DMA is turned off, so the register reply arrives in the FIFO for
    // sdmmc_read_fifo.
    SDMMC1->IDMACTRL = 0;
    // The data path is set up but not started here. The caller sends the read command next and
    // then drains the FIFO.
    SDMMC_DataInitTypeDef data = {
        SDMMC_DATA_TIMEOUT_CLOCKS, length, block_size, SDMMC_TRANSFER_DIR_TO_SDMMC, SDMMC_TRANSFER_MODE_BLOCK,
        SDMMC_DPSM_DISABLE};
    SDMMC_ConfigData(SDMMC1, &data);
}

//------------------------------------------------------------------ parsing

static void sdmmc_parse_csd(void) {
    const uint32_t* raw = sdmmc1.csd_raw;
    SdMmcCsd* csd = &sdmmc1.csd;
    csd->csd_structure = (uint8_t)sdmmc_bits(raw, 126, 2);
    csd->taac = (uint8_t)sdmmc_bits(raw, 112, 8);
    csd->nsac = (uint8_t)sdmmc_bits(raw, 104, 8);
    csd->max_bus_clk_freq = (uint8_t)sdmmc_bits(raw, 96, 8);
    csd->card_command_classes = (uint16_t)sdmmc_bits(raw, 84, 12);
    csd->read_block_length = (uint8_t)sdmmc_bits(raw, 80, 4);
    csd->write_block_length = (uint8_t)sdmmc_bits(raw, 22, 4);
    KivoHalSdInfo* info = &sdmmc1.info;
    switch(info->type) {
    case KivoHalSdTypeSC:
    case KivoHalSdTypeMMCLowCapacity:
        // Standard-capacity layout: C_SIZE at bits 62..73 and C_SIZE_MULT at bits 47..49.
        csd->device_size = sdmmc_bits(raw, 62, 12);
        csd->device_size_mul = (uint8_t)sdmmc_bits(raw, 47, 3);
        // The block count is (C_SIZE+1) × 2^(MULT+2) units of 2^READ_BL_LEN bytes, rescaled to
        // 512-byte blocks. For example, C_SIZE 4095, MULT 7 and READ_BL_LEN 10 give 4096 × 512 × 2
        // = 4194304 blocks.
        info->logical_block_count = ((csd->device_size + 1U) << (csd->device_size_mul + 2U)) *
                                    ((1U << csd->read_block_length) / SDMMC_BLOCK_SIZE);
        break;
    case KivoHalSdTypeHCXC:
        csd->device_size = sdmmc_bits(raw, 48, 22);
        // Each C_SIZE step is 1024 blocks of 512 bytes. C_SIZE 15159 gives 15523840 blocks.
        info->logical_block_count = (csd->device_size + 1U) * 1024U;
        break;
    case KivoHalSdTypeMMCHighCapacity:
        csd->device_size = sdmmc_bits(raw, 62, 12);
        // High-capacity eMMC size comes from extended CSD bytes 212..215 as a little-endian count
        // of 512-byte sectors. The extended CSD must therefore be read before this parse.
        info->logical_block_count = (uint32_t)sdmmc1.ext_csd_reg[212] | ((uint32_t)sdmmc1.ext_csd_reg[213] << 8) |
                                    ((uint32_t)sdmmc1.ext_csd_reg[214] << 16) |
                                    ((uint32_t)sdmmc1.ext_csd_reg[215] << 24);
        break;
    default:
        // Reached only if bring-up parses before a power-on helper has set the type.
        kivo_crash("Unknown SD/MMC type");
    }
    // Every card is reported with 512-byte logical blocks, whatever block length the CSD gives.
    info->logical_block_size = SDMMC_BLOCK_SIZE;
}

// The identity of the CID: SD layout, or for eMMC its own layout mapped
// onto the same fields.
static void sdmmc_parse_info(void) {
    const uint32_t* cid = sdmmc1.cid;
    KivoHalSdInfo* info = &sdmmc1.info;
    info->manufacturer_id = (uint8_t)sdmmc_bits(cid, 120, 8);
    // SD layout: a two-character OEM id, five name characters, revision nibbles at bits 56..63,
    // serial number at bits 24..55, and the year as an offset from 2000 at bits 12..19.
    if(info->type == KivoHalSdTypeSC || info->type == KivoHalSdTypeHCXC) {
        info->oem_id[0] = (char)sdmmc_bits(cid, 112, 8);
        info->oem_id[1] = (char)sdmmc_bits(cid, 104, 8);
        for(int i = 0; i < 5; i++) info->product_name[i] = (char)sdmmc_bits(cid, 96 - 8 * i, 8);
        uint32_t revision = sdmmc_bits(cid, 56, 8);
        info->product_revision_major = (uint8_t)(revision >> 4);
        info->product_revision_minor = (uint8_t)(revision & 0xF);
        info->product_serial_number = sdmmc_bits(cid, 24, 32);
        info->manufacturing_year = (uint16_t)(2000U + sdmmc_bits(cid, 12, 8));
        info->manufacturing_month = (uint8_t)sdmmc_bits(cid, 8, 4);
    } else {
        // eMMC layout: a one-byte OEM id and the first five name characters. The revision, serial
        // number and date sit 8 bits lower than in the SD layout, and the year is a 4-bit offset
        // from 2013.
        info->oem_id[0] = (char)sdmmc_bits(cid, 104, 8);
        info->oem_id[1] = '\0';
        for(int i = 0; i < 5; i++) info->product_name[i] = (char)sdmmc_bits(cid, 96 - 8 * i, 8);
        uint32_t revision = sdmmc_bits(cid, 48, 8);
        info->product_revision_major = (uint8_t)(revision >> 4);
        info->product_revision_minor = (uint8_t)(revision & 0xF);
        info->product_serial_number = sdmmc_bits(cid, 16, 32);
        info->manufacturing_month = (uint8_t)sdmmc_bits(cid, 12, 4);
        info->manufacturing_year = (uint16_t)(2013U + sdmmc_bits(cid, 8, 4));
    }
    // Both strings are terminated here for either layout.
    info->oem_id[2] = '\0';
    info->product_name[5] = '\0';
}

//------------------------------------------------------------------ eMMC

static uint32_t sdmmc_mmc_power_on(void) {
    uint32_t error = SDMMC_CmdGoIdleState(SDMMC1);
    if(error != SDMMC_ERROR_NONE) return error;
    uint32_t response = 0;
    uint32_t count = 0;
    do {
        // The loop repeats until bit 31 of the response is set, showing power-up done. After
        // 0xFFFF tries it gives up with InvalidVoltRange, and a command failure maps to
        // UnsupportedFeature.
        if(count++ == SDMMC_MAX_TRIES) return KivoHalSdErrorInvalidVoltRange;
        if(SDMMC_CmdOpCondition(SDMMC1, 0xC0FF8000U) != SDMMC_ERROR_NONE) return KivoHalSdErrorUnsupportedFeature;
        response = SDMMC_GetResponse(SDMMC1, SDMMC_RESP1);
    } while((response >> 31) == 0U);
    // A top byte of 0xC0 (bit 31 and bit 30 set) selects the high-capacity type, which uses block
    // addressing and takes its size from the extended CSD.
    if((response & 0xFF000000U) == 0xC0000000U) {
        kivo_log_print_format(KivoLogLevelDebug, TAG, "Found high capacity MMC");
        sdmmc1.info.type = KivoHalSdTypeMMCHighCapacity;
    } else {
        kivo_log_print_format(KivoLogLevelDebug, TAG, "Found low capacity MMC");
        sdmmc1.info.type = KivoHalSdTypeMMCLowCapacity;
    }
    return SDMMC_ERROR_NONE;
}

static uint32_t sdmmc_mmc_read_ext_csd(void) {
    __SDMMC_CLEAR_FLAG(SDMMC1, SDMMC_STATIC_FLAGS);
    sdmmc_config_read(512U, SDMMC_DATABLOCK_SIZE_512B);
    uint32_t error = SDMMC_CmdSendEXTCSD(SDMMC1, 0);
    if(error != SDMMC_ERROR_NONE) return error;
    // The whole 512-byte register is read, without SCR-style error logging.
    return sdmmc_read_fifo(sdmmc1.ext_csd_reg, sizeof sdmmc1.ext_csd_reg, false);
}

static uint32_t sdmmc_mmc_init_card(void) {
    if(SDMMC_GetPowerState(SDMMC1) == 0U) return KivoHalSdErrorRequestNotApplicable;
    uint32_t error = SDMMC_CmdSendCID(SDMMC1);
    if(error != SDMMC_ERROR_NONE) return error;
    // CID words come from RESP1..RESP4, most significant first.
    for(uint32_t i = 0; i < 4; i++) sdmmc1.cid[i] = SDMMC_GetResponse(SDMMC1, SDMMC_RESP1 + 4U * i);
    // the host gives an eMMC its address (0 would leave it unselectable)
    error = SDMMC_CmdSetRelAddMmc(SDMMC1, SDMMC_MMC_RCA);
    if(error != SDMMC_ERROR_NONE) return error;
    sdmmc1.card_rca = SDMMC_MMC_RCA;
    error = SDMMC_CmdSendCSD(SDMMC1, (uint32_t)sdmmc1.card_rca << 16);
    if(error != SDMMC_ERROR_NONE) return error;
    for(uint32_t i = 0; i < 4; i++) sdmmc1.csd_raw[i] = SDMMC_GetResponse(SDMMC1, SDMMC_RESP1 + 4U * i);
    error = SDMMC_CmdSelDesel(SDMMC1, (uint32_t)sdmmc1.card_rca << 16);
    if(error != SDMMC_ERROR_NONE) return error;
    error = SDMMC_CmdSendStatus(SDMMC1, (uint32_t)sdmmc1.card_rca << 16);
    if(error != SDMMC_ERROR_NONE) return error;
    // The extended CSD is read before sdmmc_parse_csd because the high-capacity block count comes
    // from it.
    error = sdmmc_mmc_read_ext_csd();
    if(error != SDMMC_ERROR_NONE) return error;
    sdmmc_parse_csd();
    sdmmc_parse_info();
    return SDMMC_CmdSendStatus(SDMMC1, (uint32_t)sdmmc1.card_rca << 16);
}

static uint32_t sdmmc_mmc_wide_bus_mode(void) {
    // power class of 52 MHz at 3.6 V for a 4-bit bus: the low nibble
    uint8_t wanted = (uint8_t)(sdmmc1.ext_csd_reg[202] & 0x0FU);
    // Byte 187 holds the card's current power class. A switch is sent only when it differs from
    // the wanted class, and the register is then re-read so that the later speed choice sees the
    // card's current values.
    if(wanted != sdmmc1.ext_csd_reg[187]) {
        // The switch argument writes one byte: bits 16..23 give the index and bits 8..15 the
        // value. 0x03BB0000 with `wanted` in bits 8..15 writes byte 187 (0xBB).
        uint32_t error = SDMMC_CmdSwitch(SDMMC1, 0x03BB0000U | ((uint32_t)wanted << 8));
        if(error == SDMMC_ERROR_NONE) error = sdmmc_poll_ready_for_data();
        if(error == SDMMC_ERROR_NONE) error = sdmmc_mmc_read_ext_csd();
        if(error != SDMMC_ERROR_NONE) return error;
    }
    // Writes 1 to byte 183 (0xB7). Once the card is ready again, the host moves to a 4-bit bus.
    uint32_t error = SDMMC_CmdSwitch(SDMMC1, 0x03B70100U);
    if(error != SDMMC_ERROR_NONE) return error;
    error = sdmmc_poll_ready_for_data();
    if(error != SDMMC_ERROR_NONE) return error;
    uint32_t clkcr = SDMMC1->CLKCR;
    // Only the bus width changes. Power save and the 400 kHz divider are carried over from CLKCR.
    sdmmc_host_config(clkcr & SDMMC_CLKCR_PWRSAV, SDMMC_BUS_WIDE_4B, clkcr & SDMMC_CLKCR_CLKDIV);
    return SDMMC_ERROR_NONE;
}

static uint32_t sdmmc_mmc_config_speed_bus_mode(void) {
    uint8_t device_type = sdmmc1.ext_csd_reg[196];
    // A 4-bit bus is required for the DDR path below.
    bool wide = (SDMMC1->CLKCR & SDMMC_CLKCR_WIDBUS) != 0U;
    bool high_speed = (device_type & 0x02U) != 0U;
    bool ddr = false;
    if(wide && (device_type & 0x04U)) {
        high_speed = true;
        ddr = true;
    }
    if(high_speed) {
        // Writes 1 to byte 185 (0xB9) before the host clock is raised.
        uint32_t error = SDMMC_CmdSwitch(SDMMC1, 0x03B90100U);
        if(error == SDMMC_ERROR_NONE) error = sdmmc_poll_ready_for_data();
        if(error != SDMMC_ERROR_NONE) return error;
        // 160 MHz / 104 MHz + 1 = 2, so the bus runs at 160 / (2 × 2) = 40 MHz.
        uint32_t divider = SDMMC_KERNEL_CLOCK_HZ > SDMMC_MMC_HS_CLOCK_HZ ? SDMMC_KERNEL_CLOCK_HZ / 104000000U + 1U : 0U;
        uint32_t clkcr = SDMMC1->CLKCR;
        sdmmc_host_config(clkcr & SDMMC_CLKCR_PWRSAV, clkcr & SDMMC_CLKCR_WIDBUS, divider);
        SDMMC1->CLKCR = SDMMC1->CLKCR | SDMMC_CLKCR_BUSSPEED;
        // DDR is entered only with a non-zero divider: byte 183 is set to 5, and then the host's
        // DDR bit.
        if(ddr && divider != 0U) {
            error = SDMMC_CmdSwitch(SDMMC1, 0x03B70500U);
            if(error == SDMMC_ERROR_NONE) error = sdmmc_poll_ready_for_data();
            if(error != SDMMC_ERROR_NONE) return error;
            SDMMC1->CLKCR = SDMMC1->CLKCR | SDMMC_CLKCR_DDR;
        }
    }
    // Ends bring-up by waiting up to 5 s for the card to reach the transfer state.
    return sdmmc_wait_for_transfer_state(SDMMC_WAIT_MS) ? SDMMC_ERROR_NONE : KivoHalSdErrorTimeout;
}

static bool sdmmc_init_mmc(void) {
    sdmmc_identification_clock();
    uint32_t error = sdmmc_mmc_power_on();
    if(error != SDMMC_ERROR_NONE) {
        kivo_log_print_format(KivoLogLevelError, TAG, "sdmmc_mmc_power_on failed with error 0x%08x", (unsigned)error);
        return false;
    }
    error = sdmmc_mmc_init_card();
    if(error != SDMMC_ERROR_NONE) {
        kivo_log_print_format(KivoLogLevelError, TAG, "sdmmc_mmc_init_card failed with error 0x%08x", (unsigned)error);
        kivo_log_print_format(KivoLogLevelError, TAG, "sdmmc_init_mmc failed");
        return false;
    }
    error = SDMMC_CmdBlockLength(SDMMC1, SDMMC_BLOCK_SIZE);
    if(error != SDMMC_ERROR_NONE) {
        kivo_log_print_format(KivoLogLevelError, TAG, "SDMMC_CmdBlockLength failed with error 0x%08x", (unsigned)error);
        return false;
    }
    if(sdmmc_mmc_wide_bus_mode() != SDMMC_ERROR_NONE) {
        kivo_log_print_format(KivoLogLevelError, TAG, "sdmmc_mmc_wide_bus_mode failed");
        return false;
    }
    if(sdmmc_mmc_config_speed_bus_mode() != SDMMC_ERROR_NONE) {
        kivo_log_print_format(KivoLogLevelError, TAG, "sdmmc_mmc_config_speed_bus_mode failed");
        return false;
    }
    // Every eMMC that gets here is reported as version 2 with high speed, whatever mode was chosen
    // above.
    sdmmc1.info.version = KivoHalSdVersion2;
    sdmmc1.info.speed = KivoHalSdSpeedHigh;
    return true;
}

//------------------------------------------------------------------ SD

static uint32_t sdmmc_power_on(void) {
    uint32_t error = SDMMC_CmdGoIdleState(SDMMC1);
    if(error != SDMMC_ERROR_NONE) return error;
    // A CMD8 failure marks a version-1 card. CMD0 is sent again so that the card is back in the
    // idle state for ACMD41.
    error = SDMMC_CmdOperCond(SDMMC1);
    if(error != SDMMC_ERROR_NONE) {
        kivo_log_print_format(KivoLogLevelDebug, TAG, "No response to CMD8, assume SD card v1.x");
        sdmmc1.info.version = KivoHalSdVersion1;
        error = SDMMC_CmdGoIdleState(SDMMC1);
        if(error != SDMMC_ERROR_NONE) return error;
    } else {
        kivo_log_print_format(KivoLogLevelDebug, TAG, "Response to CMD8, assume SD card v2.x");
        sdmmc1.info.version = KivoHalSdVersion2;
        // A version-2 card gets an application command here and another before each ACMD41 in the
        // loop.
        if(SDMMC_CmdAppCommand(SDMMC1, 0) != SDMMC_ERROR_NONE) return KivoHalSdErrorUnsupportedFeature;
    }
    uint32_t response = 0;
    uint32_t count = 0;
    do {
        // ACMD41 repeats until bit 31 of the response is set, for at most 0xFFFF tries. The
        // capacity type is then read from the same final response.
        if(count++ == SDMMC_MAX_TRIES) return KivoHalSdErrorInvalidVoltRange;
        error = SDMMC_CmdAppCommand(SDMMC1, 0);
        if(error != SDMMC_ERROR_NONE) return error;
        error = SDMMC_CmdAppOperCommand(SDMMC1, 0xC1100000U);
        if(error != SDMMC_ERROR_NONE) return KivoHalSdErrorUnsupportedFeature;
        response = SDMMC_GetResponse(SDMMC1, SDMMC_RESP1);
    } while((response >> 31) == 0U);
    sdmmc1.info.type = (response & SDMMC_HIGH_CAPACITY) ? KivoHalSdTypeHCXC : KivoHalSdTypeSC;
    return SDMMC_ERROR_NONE;
}

static uint32_t sdmmc_init_card(void) {
    if(SDMMC_GetPowerState(SDMMC1) == 0U) return KivoHalSdErrorRequestNotApplicable;
    uint32_t error = SDMMC_CmdSendCID(SDMMC1);
    if(error != SDMMC_ERROR_NONE) return error;
    for(uint32_t i = 0; i < 4; i++) sdmmc1.cid[i] = SDMMC_GetResponse(SDMMC1, SDMMC_RESP1 + 4U * i);
    PreciseTimer timer = precise_timer_create(SDMMC_WAIT_MS * 1000U);
    uint16_t rca = 0;
    // The card publishes its own address, and zero is not usable. CMD3 repeats for up to 5 s until
    // the card returns a non-zero one.
    while(rca == 0U) {
        if(precise_timer_is_expired(&timer)) return KivoHalSdErrorTimeout;
        error = SDMMC_CmdSetRelAdd(SDMMC1, &rca);
        if(error != SDMMC_ERROR_NONE) return error;
    }
    sdmmc1.card_rca = rca;
    error = SDMMC_CmdSendCSD(SDMMC1, (uint32_t)rca << 16);
    if(error != SDMMC_ERROR_NONE) return error;
    for(uint32_t i = 0; i < 4; i++) sdmmc1.csd_raw[i] = SDMMC_GetResponse(SDMMC1, SDMMC_RESP1 + 4U * i);
    // SD cards have no extended CSD, so the CSD parse can run straight after CMD9.
    sdmmc_parse_csd();
    sdmmc_parse_info();
    return SDMMC_CmdSelDesel(SDMMC1, (uint32_t)rca << 16);
}

static uint32_t sd_mmc_get_card_status(void) {
    // Bit 25 of the last R1 response (here from the select command) reports a locked card, which
    // ends the status read.
    if(SDMMC_GetResponse(SDMMC1, SDMMC_RESP1) & (1U << 25)) return KivoHalSdErrorLockUnlockFailed;
    // The SD status reply is 64 bytes, so the block length is set to 64 for it. It goes back to
    // 512 only when the whole read succeeds.
    uint32_t error = SDMMC_CmdBlockLength(SDMMC1, 64U);
    if(error != SDMMC_ERROR_NONE) return error;
    __SDMMC_CLEAR_FLAG(SDMMC1, SDMMC_STATIC_FLAGS);
    error = SDMMC_CmdAppCommand(SDMMC1, (uint32_t)sdmmc1.card_rca << 16);
    if(error != SDMMC_ERROR_NONE) {
        kivo_log_print_format(KivoLogLevelError, TAG, "SDMMC_CmdAppCommand failed with error 0x%08x", (unsigned)error);
        return error;
    }
    sdmmc_config_read(64U, SDMMC_DATABLOCK_SIZE_64B);
    error = SDMMC_CmdStatusRegister(SDMMC1);
    if(error != SDMMC_ERROR_NONE) {
        kivo_log_print_format(KivoLogLevelError, TAG, "SDMMC_CmdStatusRegister failed with error 0x%08x", (unsigned)error);
        return error;
    }
    uint8_t raw[64];
    error = sdmmc_read_fifo(raw, sizeof raw, false);
    if(error != SDMMC_ERROR_NONE) return error;
    CardStatus* status = &sdmmc1.status;
    // The reply's fields are big-endian across bytes. For example, raw[0] = 0x80 gives
    // data_bus_width 2 and secured_mode 0.
    status->data_bus_width = (uint8_t)(raw[0] >> 6);
    status->secured_mode = (uint8_t)((raw[0] >> 5) & 1U);
    status->card_type = (uint16_t)((raw[2] << 8) | raw[3]);
    status->protected_area_size = ((uint32_t)raw[4] << 24) | ((uint32_t)raw[5] << 16) | ((uint32_t)raw[6] << 8) | raw[7];
    status->speed_class = raw[8];
    status->performance_move = raw[9];
    status->allocation_unit_size = (uint8_t)(raw[10] >> 4);
    status->erase_size = (uint16_t)((raw[11] << 8) | raw[12]);
    status->erase_timeout = (uint8_t)(raw[13] >> 2);
    status->erase_offset = (uint8_t)(raw[13] & 3U);
    status->uhs_speed_grade = (uint8_t)(raw[14] >> 4);
    status->uhs_allocation_unit_size = (uint8_t)(raw[14] & 0xFU);
    status->video_speed_class = raw[15];
    return SDMMC_CmdBlockLength(SDMMC1, SDMMC_BLOCK_SIZE);
}

static uint32_t sdmmc_find_scr(uint8_t scr[8]) {
    // The SCR is 8 bytes. The block length is left at 8, and sdmmc_wide_bus_enable sets 512 again
    // after the bus switch.
    uint32_t error = SDMMC_CmdBlockLength(SDMMC1, 8U);
    if(error != SDMMC_ERROR_NONE) return error;
    error = SDMMC_CmdAppCommand(SDMMC1, (uint32_t)sdmmc1.card_rca << 16);
    if(error != SDMMC_ERROR_NONE) {
        kivo_log_print_format(KivoLogLevelError, TAG, "SDMMC_CmdAppCommand failed with error 0x%08x", (unsigned)error);
        return error;
    }
    __SDMMC_CLEAR_FLAG(SDMMC1, SDMMC_STATIC_FLAGS);
    sdmmc_config_read(8U, SDMMC_DATABLOCK_SIZE_8B);
    error = SDMMC_CmdSendSCR(SDMMC1);
    if(error != SDMMC_ERROR_NONE) {
        kivo_log_print_format(KivoLogLevelError, TAG, "SDMMC_CmdSendSCR failed with error 0x%08x", (unsigned)error);
        return error;
    }
    return sdmmc_read_fifo(scr, 8U, true);
}

static uint32_t sdmmc_wide_bus_enable(void) {
    if(SDMMC_GetResponse(SDMMC1, SDMMC_RESP1) & (1U << 25)) {
        kivo_log_print_format(KivoLogLevelError, TAG, "SD Card unlock failed");
        return KivoHalSdErrorLockUnlockFailed;
    }
    uint8_t scr[8];
    uint32_t error = sdmmc_find_scr(scr);
    if(error != SDMMC_ERROR_NONE) {
        kivo_log_print_format(KivoLogLevelError, TAG, "sdmmc_find_scr failed with error 0x%08x", (unsigned)error);
        return error;
    }
    // Without the 4-bit capability bit in SCR byte 1, the function returns an error, and with it
    // the whole SD bring-up fails.
    if((scr[1] & 0x04U) == 0U) return KivoHalSdErrorRequestNotApplicable;
    error = SDMMC_CmdAppCommand(SDMMC1, (uint32_t)sdmmc1.card_rca << 16);
    if(error != SDMMC_ERROR_NONE) {
        kivo_log_print_format(KivoLogLevelError, TAG, "SDMMC_CmdAppCommand failed with error 0x%08x", (unsigned)error);
        return error;
    }
    // An argument of 2 selects the 4-bit bus on the card, before the host is switched to match.
    error = SDMMC_CmdBusWidth(SDMMC1, 2U);
    if(error != SDMMC_ERROR_NONE) {
        kivo_log_print_format(KivoLogLevelError, TAG, "SDMMC_CmdBusWidth failed with error 0x%08x", (unsigned)error);
        return error;
    }
    // The card stays in default speed (no switch command is sent): its clock
    // is at most 25 MHz, the divider rounded up so that it never exceeds it.
    uint32_t limit = SDMMC_SD_DEFAULT_SPEED_HZ;
    // Rounded-up division: (160 + 50 − 1) MHz / 50 MHz = 4, so the bus clock is 160 / 8 = 20 MHz,
    // under the 25 MHz limit.
    uint32_t divider = SDMMC_KERNEL_CLOCK_HZ <= limit ? 0U : (SDMMC_KERNEL_CLOCK_HZ + 2U * limit - 1U) / (2U * limit);
    sdmmc_host_config(SDMMC_CLOCK_POWER_SAVE_ENABLE, SDMMC_BUS_WIDE_4B, divider);
    return SDMMC_CmdBlockLength(SDMMC1, SDMMC_BLOCK_SIZE);
}

static bool sdmmc_init_sd(void) {
    sdmmc_identification_clock();
    uint32_t error = sdmmc_power_on();
    if(error != SDMMC_ERROR_NONE) {
        kivo_log_print_format(KivoLogLevelError, TAG, "sdmmc_power_on failed with error 0x%08x", (unsigned)error);
        return false;
    }
    error = sdmmc_init_card();
    if(error != SDMMC_ERROR_NONE) {
        kivo_log_print_format(KivoLogLevelError, TAG, "sdmmc_init_card failed with error 0x%08x", (unsigned)error);
        return false;
    }
    error = SDMMC_CmdBlockLength(SDMMC1, SDMMC_BLOCK_SIZE);
    if(error != SDMMC_ERROR_NONE) {
        kivo_log_print_format(KivoLogLevelError, TAG, "SDMMC_CmdBlockLength failed with error 0x%08x", (unsigned)error);
        return false;
    }
    error = sd_mmc_get_card_status();
    if(error != SDMMC_ERROR_NONE) {
        kivo_log_print_format(KivoLogLevelError, TAG, "sdmmc_send_status_command failed with error 0x%08x", (unsigned)error);
        kivo_log_print_format(KivoLogLevelError, TAG, "sd_mmc_get_card_status failed");
        return false;
    }
    if(sdmmc1.info.type == KivoHalSdTypeHCXC) {
        // A non-zero UHS speed grade or UHS allocation unit classifies the card as ultra high
        // speed. The class is only recorded; the clock stays at the default-speed setting.
        bool uhs = sdmmc1.status.uhs_speed_grade != 0U || sdmmc1.status.uhs_allocation_unit_size != 0U;
        sdmmc1.info.speed = uhs ? KivoHalSdSpeedUltraHigh : KivoHalSdSpeedHigh;
    } else {
        sdmmc1.info.speed = KivoHalSdSpeedNormal;
    }
    error = sdmmc_wide_bus_enable();
    if(error != SDMMC_ERROR_NONE) {
        kivo_log_print_format(KivoLogLevelError, TAG, "sdmmc_wide_bus_enable failed with error 0x%08x", (unsigned)error);
        kivo_log_print_format(KivoLogLevelError, TAG, "sdmmc_config_wide_bus_operation failed");
        return false;
    }
    if(!sdmmc_wait_for_transfer_state(SDMMC_WAIT_MS)) {
        kivo_log_print_format(KivoLogLevelError, TAG, "sdmmc_wait_for_transfer_state failed");
        return false;
    }
    return true;
}

//------------------------------------------------------------------ public

void kivo_hal_sdmmc_init(bool have_rtos) {
    // Without a kernel, the interrupt signals through the polled event_flags word. sdmmc_transfer
    // later allocates the flag if the kernel has started by then.
    sdmmc_dma.event = have_rtos ? kivo_event_flag_alloc() : NULL;
    sdmmc_dma.event_flags = 0;
    sdmmc1.card_alive = false;
    kivo_log_print_format(KivoLogLevelInfo, TAG, "Init OK");
}

bool kivo_hal_sdmmc_init_card(void) {
    sdmmc1.card_alive = false;
    // The info record and the RCA are cleared both before the eMMC attempt and again before the SD
    // attempt, so nothing from a failed eMMC bring-up reaches the SD card's record.
    memset(&sdmmc1.info, 0, sizeof(sdmmc1.info));
    sdmmc1.card_rca = 0;
    // pins, kernel clock and bus clock of the host belong to the board's
    // pin and clock modules; the card needs its power-up time
    sdmmc_delay_ms(SDMMC_POWER_UP_MS);
    // eMMC is tried first. Its failure only leads to the SD path, and false is returned only when
    // both fail.
    if(!sdmmc_init_mmc()) {
        kivo_log_print_format(KivoLogLevelError, TAG, "MMC init failed, trying SD card");
        memset(&sdmmc1.info, 0, sizeof(sdmmc1.info));
        sdmmc1.card_rca = 0;
        if(!sdmmc_init_sd()) {
            kivo_log_print_format(KivoLogLevelError, TAG, "SD card init failed");
            return false;
        }
    }
    sdmmc1.card_alive = true;
    return true;
}

bool kivo_hal_sd_alive(void) {
    return sdmmc1.card_alive;
}

bool kivo_hal_sdmmc_get_card_info(KivoHalSdInfo* info) {
    // A null `info` is a fatal check; otherwise the call copies the current record and returns
    // true. Before any bring-up that record is the zeroed one.
    kivo_check(info);
    *info = sdmmc1.info;
    return true;
}

//------------------------------------------------------------------ transfers

static void sdmmc_irq_handler(void* context) {
    (void)context;
    uint32_t sta = SDMMC1->STA;
    // End of data: the interrupts are masked and the data path stopped first. With DMA in use, the
    // data length, control and DMA registers are cleared so the next transfer configures from
    // scratch.
    if(sta & SDMMC_STA_DATAEND) {
        __SDMMC_CLEAR_FLAG(SDMMC1, SDMMC_STA_DATAEND);
        __SDMMC_DISABLE_IT(SDMMC1, SDMMC_DATA_IRQS | SDMMC_STA_TXUNDERR | SDMMC_STA_RXOVERR);
        SDMMC1->DCTRL = SDMMC1->DCTRL & ~SDMMC_DCTRL_DTEN;
        if(sdmmc_dma.state & SdMmcDmaStateEnabled) {
            SDMMC1->DLEN = 0;
            SDMMC1->DCTRL = 0;
            SDMMC1->IDMACTRL = 0;
        }
        bool raise_error = false;
        // A multi-block transfer needs a stop command from the interrupt. If that command fails,
        // the transfer ends with Error instead of Complete.
        if(sdmmc_dma.state & (SdMmcDmaStateRxMulti | SdMmcDmaStateTxMulti)) {
            uint32_t error = SDMMC_CmdStopTransfer(SDMMC1);
            if(error != SDMMC_ERROR_NONE) {
                sdmmc_dma.error = sdmmc_dma.error | (error);
                raise_error = true;
            }
        }
        __SDMMC_CLEAR_FLAG(SDMMC1, SDMMC_STATIC_DATA_FLAGS);
        sdmmc_dma.state = 0;
        uint32_t event = raise_error ? SdMmcDmaEventError : SdMmcDmaEventComplete;
        // With a kernel flag the waiting thread is woken. Otherwise the bit is ORed into
        // event_flags, which the busy-wait in kivo_hal_sdmmc_event_wait reads.
        if(sdmmc_dma.event) {
            kivo_event_flag_set(sdmmc_dma.event, event);
        } else {
            sdmmc_dma.event_flags = sdmmc_dma.event_flags | (event);
        }
        return;
    }
    // Error path: the causes are ORed into sdmmc_dma.error, then the data path and FIFO are reset.
    // A stop command is sent for single-block transfers too, and its result is added to the error.
    uint32_t errors = sta & (SDMMC_STA_DCRCFAIL | SDMMC_STA_DTIMEOUT | SDMMC_STA_RXOVERR | SDMMC_STA_TXUNDERR);
    if(errors != 0U) {
        if(sta & SDMMC_STA_DCRCFAIL) sdmmc_dma.error = sdmmc_dma.error | (KivoHalSdErrorDataCrcFail);
        if(sta & SDMMC_STA_DTIMEOUT) sdmmc_dma.error = sdmmc_dma.error | (KivoHalSdErrorDataTimeout);
        if(sta & SDMMC_STA_RXOVERR) sdmmc_dma.error = sdmmc_dma.error | (KivoHalSdErrorRxOverrun);
        if(sta & SDMMC_STA_TXUNDERR) sdmmc_dma.error = sdmmc_dma.error | (KivoHalSdErrorTxUnderrun);
        __SDMMC_CLEAR_FLAG(SDMMC1, SDMMC_STATIC_DATA_FLAGS);
        __SDMMC_DISABLE_IT(SDMMC1, SDMMC_DATA_IRQS | SDMMC_STA_TXUNDERR | SDMMC_STA_RXOVERR);
        SDMMC1->DCTRL = (SDMMC1->DCTRL & ~SDMMC_DCTRL_DTEN) | SDMMC_DCTRL_FIFORST;
        sdmmc_dma.error = sdmmc_dma.error | (SDMMC_CmdStopTransfer(SDMMC1));
        __SDMMC_CLEAR_FLAG(SDMMC1, SDMMC_STA_DABORT);
        // The waiter is signalled only while a DMA transfer is marked active, and state is cleared
        // so the completion path cannot signal this transfer again.
        if((sdmmc_dma.state & SdMmcDmaStateEnabled) && sdmmc_dma.error != 0U) {
            SDMMC1->IDMACTRL = 0;
            sdmmc_dma.state = 0;
            if(sdmmc_dma.event) {
                kivo_event_flag_set(sdmmc_dma.event, SdMmcDmaEventError);
            } else {
                sdmmc_dma.event_flags = sdmmc_dma.event_flags | (SdMmcDmaEventError);
            }
        }
    }
}

// Waits for any of `mask`; the bits found, or KivoFlagErrorTimeout.
static uint32_t kivo_hal_sdmmc_event_wait(uint32_t mask, uint32_t timeout_ms) {
    if(sdmmc_dma.event) {
        // With a kernel flag, the flag service does the waiting, and its error or timeout value
        // comes back as it is. The caller treats any KivoFlagError bit as a failure.
        return kivo_event_flag_wait(sdmmc_dma.event, mask, KivoFlagWaitAny, timeout_ms);
    }
    PreciseTimer timer = precise_timer_create(timeout_ms * 1000U);
    for(;;) {
        uint32_t found = sdmmc_dma.event_flags & mask;
        if(found != 0U) {
            // Only the bits found are consumed, so a bit outside `mask` stays for a later wait.
            sdmmc_dma.event_flags = sdmmc_dma.event_flags & ~found;
            return found;
        }
        if(precise_timer_is_expired(&timer)) return KivoFlagErrorTimeout;
    }
}

// One DMA transfer of `count` blocks at the card's block `address`.
static bool sdmmc_transfer_dma(bool write, uint8_t* buffer, uint32_t address, uint32_t count, size_t timeout_ms) {
    // The internal DMA needs a 4-byte-aligned buffer. sdmmc_transfer routes other buffers through
    // the bounce block before they get here.
    kivo_check(((uintptr_t)buffer & 3U) == 0U,
               write ? "sdmmc_write_blocks_dma: data pointer is not aligned" : "sdmmc_read_blocks_dma: data pointer is not aligned");
    // Stale bits from an earlier transfer are cleared first, so they cannot be taken as this
    // transfer's completion.
    if(sdmmc_dma.event) kivo_event_flag_clear(sdmmc_dma.event, SdMmcDmaEventComplete | SdMmcDmaEventError);
    sdmmc_dma.event_flags = 0;
    sdmmc_dma.error = 0;
    uint32_t length = count * SDMMC_BLOCK_SIZE;
    SDMMC_DataInitTypeDef data = {
        SDMMC_DATA_TIMEOUT_CLOCKS, length, SDMMC_DATABLOCK_SIZE_512B,
        write ? SDMMC_TRANSFER_DIR_TO_CARD : SDMMC_TRANSFER_DIR_TO_SDMMC, SDMMC_TRANSFER_MODE_BLOCK, SDMMC_DPSM_DISABLE};
    SDMMC_ConfigData(SDMMC1, &data);
    // Data length and DMA base are set before the read or write command, because the command
    // starts the data path.
    SDMMC1->IDMABASER = mmio_dma_address(buffer, length);
    SDMMC1->IDMACTRL = SDMMC_IDMA_IDMAEN;
    // Byte addressing for standard-capacity cards: block 10 becomes card address 5120.
    // High-capacity cards take the block number as it is.
    uint32_t card_address = sdmmc_high_capacity() ? address : address * SDMMC_BLOCK_SIZE;
    uint32_t error;
    if(write) {
        sdmmc_dma.tx_buffer = buffer;
        sdmmc_dma.tx_size = length;
        // State is set before the command is sent, so an interrupt arriving right after it finds
        // the direction and multi-block bits it needs.
        sdmmc_dma.state = SdMmcDmaStateEnabled | (count > 1 ? SdMmcDmaStateTxMulti : SdMmcDmaStateTxSingle);
        error = count > 1 ? SDMMC_CmdWriteMultiBlock(SDMMC1, card_address) : SDMMC_CmdWriteSingleBlock(SDMMC1, card_address);
    } else {
        sdmmc_dma.rx_buffer = buffer;
        sdmmc_dma.rx_size = length;
        sdmmc_dma.state = SdMmcDmaStateEnabled | (count > 1 ? SdMmcDmaStateRxMulti : SdMmcDmaStateRxSingle);
        error = count > 1 ? SDMMC_CmdReadMultiBlock(SDMMC1, card_address) : SDMMC_CmdReadSingleBlock(SDMMC1, card_address);
    }
    if(error != SDMMC_ERROR_NONE) {
        if(write) {
            kivo_log_print_format(KivoLogLevelError, TAG, "sdmmc_write_blocks_dma failed with error 0x%08x", (unsigned)error);
            kivo_log_print_format(KivoLogLevelError, TAG, "sdmmc_write_blocks_dma call failed for %lu blocks at 0x%08lx",
                                  (unsigned long)count, (unsigned long)address);
        } else {
            kivo_log_print_format(KivoLogLevelError, TAG, "SDMMC_CmdRead%sBlock failed with error 0x%08x",
                                  count > 1 ? "Multi" : "Single", (unsigned)error);
            kivo_log_print_format(KivoLogLevelError, TAG, "sdmmc_read_blocks_dma call failed for %lu blocks at 0x%08lx",
                                  (unsigned long)count, (unsigned long)address);
        }
        sdmmc_dma.state = 0;
        SDMMC1->IDMACTRL = 0;
        return false;
    }
    // Data interrupts are enabled only once the command has been accepted. The extra bit matches
    // the direction: underrun for writes, overrun for reads.
    __SDMMC_ENABLE_IT(SDMMC1, SDMMC_DATA_IRQS | (write ? SDMMC_STA_TXUNDERR : SDMMC_STA_RXOVERR));

    uint32_t event = kivo_hal_sdmmc_event_wait(SdMmcDmaEventComplete | SdMmcDmaEventError, (uint32_t)timeout_ms);
    if(event & KivoFlagError) {
        kivo_log_print_format(KivoLogLevelError, TAG, "DMA operation timeout for %lu blocks at 0x%08lx",
                              (unsigned long)count, (unsigned long)address);
        return false;
    }
    if(event & SdMmcDmaEventError) {
        kivo_log_print_format(KivoLogLevelError, TAG, "DMA operation error 0x%08x for %lu blocks at 0x%08lx",
                              (unsigned)sdmmc_dma.error, (unsigned long)count, (unsigned long)address);
        return false;
    }
    // The transfer-state wait reuses the caller's timeout. If it fails, it is only logged and the
    // transfer is still reported as done.
    if(!sdmmc_wait_for_transfer_state((uint32_t)timeout_ms)) {
        kivo_log_print_format(KivoLogLevelError, TAG, "sdmmc_wait_for_transfer_state failed after DMA for %lu blocks at 0x%08lx",
                              (unsigned long)count, (unsigned long)address);
    }
    return true;
}

static bool sdmmc_transfer(bool write, uint8_t* buffer, uint32_t address, uint32_t count, size_t timeout_ms) {
    // A zero count succeeds without touching the host.
    if(count == 0U) return true;
    // The sum is widened to 64 bits so it cannot wrap: address 0xFFFFFFFF with count 2 would
    // otherwise wrap to 1 in 32 bits and pass.
    if((uint64_t)address + count > sdmmc1.info.logical_block_count) {
        kivo_log_print_format(KivoLogLevelError, TAG, "Address out of range");
        return false;
    }
    // the transfer waits on the kernel's event flag once the kernel runs
    if(sdmmc_dma.event == NULL && kivo_kernel_is_running() && !kivo_kernel_is_irq_or_masked()) {
        sdmmc_dma.event = kivo_event_flag_alloc();
    }
    // Data interrupts are masked and old flags cleared before the handler is installed, so it
    // cannot fire on leftovers from an earlier transfer.
    __SDMMC_DISABLE_IT(SDMMC1, SDMMC_DATA_IRQS | SDMMC_STA_TXUNDERR | SDMMC_STA_RXOVERR);
    __SDMMC_CLEAR_FLAG(SDMMC1, SDMMC_STATIC_FLAGS);
    // Installing over an installed handler is a fatal check. The handler is removed on every path
    // at the end, so each call starts with the slot free.
    kivo_hal_interrupt_set_isr(KivoHalInterruptIdSdMmc1, sdmmc_irq_handler, NULL);

    bool ok = true;
    while(ok && count > 0U) {
        if(((uintptr_t)buffer & 3U) == 0U) {
            // An aligned buffer goes out as one DMA transfer of all the blocks.
            ok = sdmmc_transfer_dma(write, buffer, address, count, timeout_ms);
            count = 0;
        } else {
            // Unaligned buffers go one block at a time through the bounce block. For example, 3
            // blocks at an odd address become 3 single-block commands, with each block copied in
            // before a write or out after a read.
            if(write) memcpy(sdmmc_bounce, buffer, SDMMC_BLOCK_SIZE);
            ok = sdmmc_transfer_dma(write, sdmmc_bounce, address, 1U, timeout_ms);
            if(ok && !write) memcpy(buffer, sdmmc_bounce, SDMMC_BLOCK_SIZE);
            buffer += SDMMC_BLOCK_SIZE;
            address++;
            count--;
        }
    }
    // After a failure the host's data interrupts, flags and DMA are reset, and the card is marked
    // not alive, which kivo_hal_sd_alive then reports.
    if(!ok) {
        __SDMMC_DISABLE_IT(SDMMC1, SDMMC_DATA_IRQS | SDMMC_STA_TXUNDERR | SDMMC_STA_RXOVERR);
        __SDMMC_CLEAR_FLAG(SDMMC1, SDMMC_STATIC_FLAGS);
        SDMMC1->IDMACTRL = 0;
        sdmmc_dma.state = 0;
        sdmmc1.card_alive = false;
    }
    kivo_hal_interrupt_set_isr(KivoHalInterruptIdSdMmc1, NULL, NULL);
    return ok;
}

bool kivo_hal_sdmmc_read_blocks(uint8_t* buffer, uint32_t address, uint32_t count, size_t timeout_ms) {
    return sdmmc_transfer(false, buffer, address, count, timeout_ms);
}

bool kivo_hal_sdmmc_write_blocks(const uint8_t* buffer, uint32_t address, uint32_t count, size_t timeout_ms) {
    // The cast only lets both directions share one path. On the write path the buffer is only
    // read, by the bounce copy or by the DMA.
    return sdmmc_transfer(true, (uint8_t*)buffer, address, count, timeout_ms);
}
