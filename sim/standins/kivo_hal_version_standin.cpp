// STAND-IN for the device identity module until the board layer lands: the
// OTP blocks are read through the bus at their addresses, as the real module
// reads them, and the hardware target comes from OTP1 when that block holds
// a valid record, else from the build's version record.
// Stand-in. Removed by: board layer I (backup NVM, RTC, identity).

#include <kivo.h>
#include <kivo_hal_flash.h>
#include <kivo_hal_version.h>
#include <stm32u5xx.h>
#include <version/version.h>

#define TAG "KivoHalVersion"

// Bytes of each block's record, OTP1 to OTP4.
static const uint8_t version_standin_block_sizes[4] = {26, 10, 61, 128};

static KivoHalVersionState version_standin_state;

// Reads `size` bytes of an OTP block through the bus.
static void version_standin_read(KivoHalFlashOtpBlock block, uint8_t* out, size_t size) {
    size_t address = kivo_hal_flash_otp_get_block_address(block);
    for(size_t i = 0; i < size; i++) {
        out[i] = mmio_read8((uint32_t)(address + i));
    }
}

// Not blank over its size, magic 0x3713, and its own index.
static bool version_standin_block_is_valid(KivoHalFlashOtpBlock block) {
    uint8_t data[128];
    size_t size = version_standin_block_sizes[block - 1];
    version_standin_read(block, data, size);
    bool blank = true;
    for(size_t i = 0; i < size; i++) {
        blank = blank && data[i] == 0xFF;
    }
    uint16_t magic = (uint16_t)(data[0] | (data[1] << 8));
    return !blank && magic == KIVO_HAL_FLASH_OTP_MAGIC && data[2] == (uint8_t)block;
}

void kivo_hal_version_init(void) {
    version_standin_state.otp1_valid = version_standin_block_is_valid(KivoHalOtpBlockOtp1);
    version_standin_state.otp2_valid = version_standin_block_is_valid(KivoHalOtpBlockOtp2);
    version_standin_state.otp3_valid = version_standin_block_is_valid(KivoHalOtpBlockOtp3);
    version_standin_state.otp4_valid = version_standin_block_is_valid(KivoHalOtpBlockOtp4);
    kivo_log_print_format(
        KivoLogLevelInfo,
        TAG,
        "OTP1: %s, OTP2: %s, OTP3: %s, OTP4: %s",
        version_standin_state.otp1_valid ? "valid" : "empty",
        version_standin_state.otp2_valid ? "valid" : "empty",
        version_standin_state.otp3_valid ? "valid" : "empty",
        version_standin_state.otp4_valid ? "valid" : "empty");
}

uint8_t kivo_hal_version_get_hw_target(void) {
    // read afresh: bring-up does not call the init yet
    if(version_standin_block_is_valid(KivoHalOtpBlockOtp1)) {
        Otp1Data otp1;
        version_standin_read(KivoHalOtpBlockOtp1, (uint8_t*)&otp1, sizeof(otp1));
        return otp1.hw_target;
    }
    return version_get_target(version_get());
}

bool kivo_hal_version_check_target_match(void) {
    return kivo_hal_version_get_hw_target() == version_get_target(version_get());
}
