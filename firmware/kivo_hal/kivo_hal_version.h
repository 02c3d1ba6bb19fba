#pragma once

// Device identity: the factory records in the one-time-programmable blocks
// of the internal flash, and the hardware target that an update must match.

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KIVO_HAL_FLASH_OTP_MAGIC 0x3713U

// Start of every OTP block.
typedef struct __attribute__((packed)) {
    uint16_t magic; // KIVO_HAL_FLASH_OTP_MAGIC
    uint8_t index; // the block's own number, 1..4
    uint8_t version; // not checked
} KivoHalFlashOtpHeader;

// OTP1: the hardware identity.
typedef struct __attribute__((packed)) {
    KivoHalFlashOtpHeader header;
    uint32_t hw_timestamp;
    uint8_t u5_usb_mac[6];
    char hw_model[8];
    uint8_t hw_version;
    uint8_t hw_target; // hardware target number
    uint8_t hw_body;
    uint8_t hw_connect;
} Otp1Data;

#ifdef __cplusplus
static_assert(sizeof(KivoHalFlashOtpHeader) == 4, "OTP header layout");
static_assert(sizeof(Otp1Data) == 26, "OTP1 layout");
#endif

// Which OTP blocks hold a valid record; read once at start.
typedef struct {
    bool otp1_valid;
    bool otp2_valid;
    bool otp3_valid;
    bool otp4_valid;
} KivoHalVersionState;

// Reads the OTP blocks once and logs which are valid.
void kivo_hal_version_init(void);

// OTP1's hardware target when OTP1 is valid, else the build's target.
uint8_t kivo_hal_version_get_hw_target(void);

// The device's hardware target equals the build's.
bool kivo_hal_version_check_target_match(void);

#ifdef __cplusplus
}
#endif
