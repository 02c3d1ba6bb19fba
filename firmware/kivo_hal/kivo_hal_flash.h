#pragma once

// Internal flash: geometry, page erase, page programming (128-byte bursts and
// a quad-word tail), the one start-up fix of the option bytes, and the
// addresses of the one-time-programmable blocks.
//
// Every timeout and every error flag of the flash controller is a fatal
// check: erase and program have no error result.

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// One-time-programmable blocks holding the factory identity records.
typedef enum {
    KivoHalOtpBlockOtp1 = 1, // 0x0BFA0000
    KivoHalOtpBlockOtp2 = 2, // 0x0BFA0080
    KivoHalOtpBlockOtp3 = 3, // 0x0BFA0100
    KivoHalOtpBlockOtp4 = 4, // 0x0BFA0180
} KivoHalFlashOtpBlock;

// Start-up fix of the option bytes: clears option bit 28 when it is set.
// Called once from board bring-up.
void kivo_hal_flash_init(void);

// First address of the flash (0x08000000).
size_t kivo_hal_flash_get_base(void);

// Size of an erase page in bytes (8192).
size_t kivo_hal_flash_get_page_size(void);

// First address past the end of the flash: base + flash size.
size_t kivo_hal_flash_get_free_end_address(void);

// Page number of an address, counted from the base through both banks, or -1
// when the address is below the base or at or beyond the end of the flash.
int16_t kivo_hal_flash_get_page_number(size_t address);

// Erases one page (interrupts masked while it runs).
void kivo_hal_flash_erase(uint8_t page);

// Erases the page, then writes `length` (1..8192) bytes from its start; the
// rest of the page stays erased.
void kivo_hal_flash_program_page(uint8_t page, const uint8_t* data, uint16_t length);

// Flash controller lock: unlock requires it locked, lock checks it stuck.
void kivo_hal_flash_unlock(void);
void kivo_hal_flash_lock(void);

// Option-byte lock: requires the controller unlocked and the options locked.
void kivo_hal_flash_ob_unlock(void);

// Address of an OTP block; any other value is a fatal check.
size_t kivo_hal_flash_otp_get_block_address(KivoHalFlashOtpBlock block);

#ifdef __cplusplus
}
#endif
