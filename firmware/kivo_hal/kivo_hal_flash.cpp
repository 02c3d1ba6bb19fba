// Internal flash driver: page erase and page programming on the STM32U5
// flash controller (non-secure registers), with every wait bounded by the
// precise timer and every timeout or error flag a fatal check.

#include "kivo_hal_flash.h"

#include <string.h>

#include <core/check.h>
#include <core/critical.h>
#include <stm32u5xx.h>
#include <toolbox/timers.h>

// The size register counts KiB. Both 0 and 0xFFFF fall back to 4096 KiB, which with 8 KiB pages
// gives 512 pages, 256 per bank.
#define FLASH_SIZE_DEFAULT_KIB 4096U // when the size register reads 0 or 0xFFFF
#define FLASH_SIZE_UNSET 0xFFFFU

#define FLASH_TIMEOUT_US 1000000U // 1 s: every wait but the erase
#define FLASH_ERASE_TIMEOUT_US 3000000U // 3 s: a page erase

#define FLASH_OPTR_BIT28 (1U << 28)

// Indexed by the block value minus KivoHalOtpBlockOtp1, so Otp1..Otp4 map to entries 0..3. The
// entries are 128 bytes apart.
static const size_t kivo_hal_flash_otp_addresses[] = {
    0x0BFA0000U, // KivoHalOtpBlockOtp1
    0x0BFA0080U, // KivoHalOtpBlockOtp2
    0x0BFA0100U, // KivoHalOtpBlockOtp3
    0x0BFA0180U, // KivoHalOtpBlockOtp4
};

//----------------------------------------------------------------- geometry

static uint16_t kivo_hal_flash_size_register(void) {
    // The 16-bit register at FLASHSIZE_BASE holds the flash size in KiB. Every geometry helper
    // below derives its result from this one reading.
    return mmio_read16(FLASHSIZE_BASE);
}

static uint32_t kivo_hal_flash_size_kib(void) {
    uint16_t kib = kivo_hal_flash_size_register();
    if(kib == FLASH_SIZE_UNSET || kib == 0) return FLASH_SIZE_DEFAULT_KIB;
    return kib;
}

// Size in KiB divided by the 8 KiB page: a 2048 KiB part has 256 pages.
static uint32_t kivo_hal_flash_total_pages(void) {
    return kivo_hal_flash_size_kib() / 8U;
}

// Half of the total, with the flash split into two equal banks: 2048 KiB gives 128 pages per bank.
static uint32_t kivo_hal_flash_pages_per_bank(void) {
    return kivo_hal_flash_size_kib() / 16U;
}

// The page must exist, unless the size register is blank.
static void kivo_hal_flash_check_page(uint8_t page) {
    // Only the 0xFFFF reading skips the check. A register reading 0 is still checked, against the
    // 4096 KiB default.
    if(kivo_hal_flash_size_register() == FLASH_SIZE_UNSET) return;
    kivo_check(page < kivo_hal_flash_total_pages());
}

size_t kivo_hal_flash_get_base(void) {
    return FLASH_BASE;
}

size_t kivo_hal_flash_get_page_size(void) {
    return FLASH_PAGE_SIZE;
}

size_t kivo_hal_flash_get_free_end_address(void) {
    // With the size register at 2048, this is FLASH_BASE + 0x200000.
    return FLASH_BASE + (size_t)kivo_hal_flash_size_kib() * 1024U;
}

int16_t kivo_hal_flash_get_page_number(size_t address) {
    // Pages are counted across both banks by address: FLASH_BASE + 0x4100 is 16640 bytes in, which
    // gives page 2.
    if(address < FLASH_BASE || address >= kivo_hal_flash_get_free_end_address()) return -1;
    return (int16_t)((address - FLASH_BASE) / FLASH_PAGE_SIZE);
}

size_t kivo_hal_flash_otp_get_block_address(KivoHalFlashOtpBlock block) {
    // Values outside 1..4 stop the system before the table is indexed.
    kivo_check(block >= KivoHalOtpBlockOtp1 && block <= KivoHalOtpBlockOtp4);
    return kivo_hal_flash_otp_addresses[block - KivoHalOtpBlockOtp1];
}

//----------------------------------------------------------------- waits

static bool kivo_hal_flash_is_idle(void* context) {
    (void)context;
    return !(FLASH->NSSR & FLASH_NSSR_BSY);
}

// Ends the burst's first wait once the controller has gone busy or has emptied the write buffer
// (WDW clear), whichever it shows first.
static bool kivo_hal_flash_is_busy_or_data_taken(void* context) {
    (void)context;
    uint32_t status = FLASH->NSSR;
    return (status & FLASH_NSSR_BSY) || !(status & FLASH_NSSR_WDW);
}

// WDW set means words written so far wait in the write buffer for the rest of their quad word or
// burst.
static bool kivo_hal_flash_is_data_taken(void* context) {
    (void)context;
    return !(FLASH->NSSR & FLASH_NSSR_WDW);
}

// Polls `condition` for up to `timeout_us`; a timeout stops the system.
static void kivo_hal_flash_wait(PreciseTimerCondition condition, uint32_t timeout_us, const char* message) {
    // The timer bounds the polling. A condition that never turns true is a fatal check carrying
    // `message`, so callers never see a timeout result.
    PreciseTimer timer = precise_timer_create(timeout_us);
    kivo_check(precise_timer_wait_for(&timer, condition, NULL), message);
}

static void kivo_hal_flash_clear_errors(void) {
    // The error flags clear by writing 1s. Writing only the error mask leaves BSY, WDW and EOP as
    // they are.
    FLASH->NSSR = FLASH_NSSR_ERRORS;
}

static void kivo_hal_flash_clear_eop(void) {
    if(FLASH->NSSR & FLASH_NSSR_EOP) FLASH->NSSR = FLASH_NSSR_EOP;
}

//----------------------------------------------------------------- locks

void kivo_hal_flash_unlock(void) {
    // Requires the controller locked, so an unlock must follow a lock. A second unlock without one
    // in between is a fatal check.
    kivo_check(FLASH->NSCR & FLASH_NSCR_LOCK);
    // The two keys must be written in this order to release NSCR.LOCK.
    FLASH->NSKEYR = FLASH_KEY1;
    FLASH->NSKEYR = FLASH_KEY2;
    kivo_check(!(FLASH->NSCR & FLASH_NSCR_LOCK));
}

void kivo_hal_flash_lock(void) {
    FLASH->NSCR |= FLASH_NSCR_LOCK;
    kivo_check(FLASH->NSCR & FLASH_NSCR_LOCK);
}

void kivo_hal_flash_ob_unlock(void) {
    // The option keys are accepted only with the controller already unlocked, so callers run
    // kivo_hal_flash_unlock first.
    kivo_check(!(FLASH->NSCR & FLASH_NSCR_LOCK));
    kivo_check(FLASH->NSCR & FLASH_NSCR_OPTLOCK);
    FLASH->OPTKEYR = FLASH_OPTKEY1;
    FLASH->OPTKEYR = FLASH_OPTKEY2;
    kivo_check(!(FLASH->NSCR & FLASH_NSCR_OPTLOCK));
}

//----------------------------------------------------------------- start-up

void kivo_hal_flash_init(void) {
    // When bit 28 is already clear there is nothing to do, and ordinary start-ups never touch the
    // option bytes.
    if(!(FLASH->OPTR & FLASH_OPTR_BIT28)) return;

    // Interrupts stay masked from the idle wait through the option commit, so nothing else drives
    // the controller meanwhile.
    KIVO_CRITICAL_ENTER();
    kivo_hal_flash_wait(kivo_hal_flash_is_idle, FLASH_TIMEOUT_US, "BSY timeout");
    kivo_hal_flash_unlock();
    kivo_hal_flash_ob_unlock();
    // The new value is only staged in OPTR. OPTSTRT on the next line commits it.
    FLASH->OPTR &= ~FLASH_OPTR_BIT28;
    FLASH->NSCR |= FLASH_NSCR_OPTSTRT;
    kivo_hal_flash_wait(kivo_hal_flash_is_idle, FLASH_TIMEOUT_US, "BSY timeout: programming option bytes");
    // OPTWERR or PGSERR after the commit means the option write was refused.
    kivo_check(!(FLASH->NSSR & (FLASH_NSSR_OPTWERR | FLASH_NSSR_PGSERR)));
    // the chip reloads its option bytes and resets here
    FLASH->NSCR |= FLASH_NSCR_OBL_LAUNCH;
    kivo_hal_flash_lock();
    KIVO_CRITICAL_EXIT();

    kivo_check(!(FLASH->OPTR & FLASH_OPTR_BIT28));
}

//----------------------------------------------------------------- erase

void kivo_hal_flash_erase(uint8_t page) {
    // The page is checked before any register is touched, so an out-of-range page leaves the
    // controller locked.
    kivo_hal_flash_check_page(page);

    KIVO_CRITICAL_ENTER();
    kivo_hal_flash_unlock();
    kivo_hal_flash_wait(kivo_hal_flash_is_idle, FLASH_TIMEOUT_US, "BSY timeout: Erase pre-op");

    // pages count from FLASH_BASE; BKER names the bank itself, which
    // SWAP_BANK puts at the other half of the addresses
    uint32_t pages_per_bank = kivo_hal_flash_pages_per_bank();
    // PNB and BKER still hold the previous erase's values. They are cleared so that the new page
    // number is not ORed into old bits.
    FLASH->NSCR &= ~(FLASH_NSCR_PNB_Msk | FLASH_NSCR_BKER);
    uint32_t page_in_bank = page;
    // Example with 128 pages per bank: page 130 lies in the second half and becomes page 2 of its
    // bank. BKER is set unless SWAP_BANK is set, in which case the second half of the addresses
    // belongs to the other bank.
    bool second_half = page >= pages_per_bank;
    if(second_half) page_in_bank = page - pages_per_bank;
    bool swapped = (FLASH->OPTR & FLASH_OPTR_SWAP_BANK) != 0;
    if(second_half != swapped) FLASH->NSCR |= FLASH_NSCR_BKER;
    FLASH->NSCR |= (page_in_bank << FLASH_NSCR_PNB_Pos) & FLASH_NSCR_PNB_Msk;
    // PER selects page erase for the PNB/BKER page, and STRT then starts it. The separate writes
    // keep that order.
    FLASH->NSCR |= FLASH_NSCR_PER;
    FLASH->NSCR |= FLASH_NSCR_STRT;

    // An erase gets 3 s, against 1 s for every other wait.
    kivo_hal_flash_wait(kivo_hal_flash_is_idle, FLASH_ERASE_TIMEOUT_US, "erase timeout");
    kivo_check(!(FLASH->NSSR & (FLASH_NSSR_OPERR | FLASH_NSSR_WRPERR | FLASH_NSSR_PGSERR)));

    // PER is dropped so that the controller is not left in page-erase mode for the next
    // programming sequence.
    FLASH->NSCR &= ~FLASH_NSCR_PER;
    kivo_hal_flash_lock();
    KIVO_CRITICAL_EXIT();
}

//----------------------------------------------------------------- program

// Writes `words` 32-bit words of `data` (any alignment) from `address` on.
static void kivo_hal_flash_write_words(size_t address, const uint8_t* data, size_t words) {
    // memcpy lifts each word from `data` at any alignment. Each store is one 32-bit write into the
    // flash address space, which feeds the controller's write buffer.
    for(size_t i = 0; i < words; i++) {
        uint32_t word;
        memcpy(&word, data + i * 4U, sizeof(word));
        mmio_write32((uint32_t)(address + i * 4U), word);
    }
}

// One 128-byte burst at `address`.
static void kivo_hal_flash_program_burst(size_t address, const uint8_t* data) {
    kivo_hal_flash_wait(kivo_hal_flash_is_idle, FLASH_TIMEOUT_US, "BSY timeout: Burst pre-op");
    // A set WDW here would mean words from an earlier sequence still sit in the buffer, and they
    // would merge into this burst.
    kivo_check(!(FLASH->NSSR & FLASH_NSSR_WDW));
    kivo_hal_flash_clear_errors();
    // BWR with PG makes the controller take a whole burst: 128 bytes, 32 words, written back to
    // back.
    FLASH->NSCR |= FLASH_NSCR_BWR | FLASH_NSCR_PG;

    kivo_hal_flash_write_words(address, data, FLASH_BURST_SIZE / 4U);

    kivo_hal_flash_wait(kivo_hal_flash_is_busy_or_data_taken, FLASH_TIMEOUT_US, "BSY/WDW timeout: Burst write");
    kivo_hal_flash_wait(kivo_hal_flash_is_idle, FLASH_TIMEOUT_US, "BSY clear timeout: Burst write");
    // EOP is cleared so the next operation starts without it.
    kivo_hal_flash_clear_eop();
    kivo_check(!(FLASH->NSSR & FLASH_NSSR_ERRORS));
    // BWR and PG are dropped so that the next operation (a quad word or an erase) starts from a
    // clean control register.
    FLASH->NSCR &= ~(FLASH_NSCR_BWR | FLASH_NSCR_PG);
}

// One quad word at `address` from up to 16 bytes of `data`, padded with 0xFF.
static void kivo_hal_flash_program_quad_word_remainder(size_t address, const uint8_t* data, size_t remaining) {
    uint8_t quad_word[FLASH_QUAD_WORD_SIZE];
    // The pad is the erased value, so a short tail leaves the bytes past `length` as they were
    // after the erase.
    memset(quad_word, 0xFF, sizeof(quad_word));
    // Copies at most 16 bytes. With 8 bytes remaining, the quad word holds 8 data bytes followed
    // by 8 bytes of 0xFF.
    memcpy(quad_word, data, remaining < sizeof(quad_word) ? remaining : sizeof(quad_word));

    kivo_hal_flash_wait(kivo_hal_flash_is_idle, FLASH_TIMEOUT_US, "BSY timeout: QW pre-write");
    // Words left in the write buffer are allowed to drain before the new quad word starts, instead
    // of merging into it.
    if(FLASH->NSSR & FLASH_NSSR_WDW) {
        kivo_hal_flash_clear_errors();
        kivo_hal_flash_wait(kivo_hal_flash_is_data_taken, FLASH_TIMEOUT_US, "WDW timeout: QW pre-write");
    }
    kivo_hal_flash_clear_errors();
    FLASH->NSCR |= FLASH_NSCR_PG;

    kivo_hal_flash_write_words(address, quad_word, FLASH_QUAD_WORD_SIZE / 4U);

    // The quad word is done once the buffer has been taken (WDW clear) and the controller is no
    // longer busy.
    kivo_hal_flash_wait(kivo_hal_flash_is_data_taken, FLASH_TIMEOUT_US, "WDW timeout: QW write");
    kivo_hal_flash_wait(kivo_hal_flash_is_idle, FLASH_TIMEOUT_US, "BSY clear timeout: QW write");
    kivo_hal_flash_clear_eop();
    kivo_check(!(FLASH->NSSR & FLASH_NSSR_ERRORS), "error: QW write");
    FLASH->NSCR &= ~FLASH_NSCR_PG;
}

void kivo_hal_flash_program_page(uint8_t page, const uint8_t* data, uint16_t length) {
    kivo_hal_flash_check_page(page);
    kivo_check(data);
    // `length` must be 1..FLASH_PAGE_SIZE, so a write never runs past its page.
    kivo_check(length >= 1 && length <= FLASH_PAGE_SIZE);

    // The erase enters and leaves its own critical section and lock. It therefore runs before this
    // function's own unlock, which would otherwise find the controller already unlocked and stop.
    kivo_hal_flash_erase(page);

    KIVO_CRITICAL_ENTER();
    kivo_hal_flash_unlock();
    // Pages count from FLASH_BASE, so page 3 starts 24576 bytes in.
    size_t page_start = FLASH_BASE + (size_t)page * FLASH_PAGE_SIZE;

    // the fast path: whole bursts
    size_t done = 0;
    // Example: length 200 gives one 128-byte burst. The tail of 72 bytes goes out as quad words at
    // offsets 128, 144, 160, 176 and 192. The last holds 8 data bytes, and `done` ends at 208.
    size_t bursts = length / FLASH_BURST_SIZE;
    for(size_t i = 0; i < bursts; i++) {
        kivo_hal_flash_program_burst(page_start + done, data + done);
        done += FLASH_BURST_SIZE;
    }

    // the tail, a quad word at a time
    while(done < length) {
        // The last quad word may reach past `length`, up to the next 16-byte boundary of the page.
        kivo_hal_flash_program_quad_word_remainder(page_start + done, data + done, length - done);
        done += FLASH_QUAD_WORD_SIZE;
    }

    FLASH->NSCR &= ~(FLASH_NSCR_BWR | FLASH_NSCR_PG);
    kivo_hal_flash_lock();
    // The instruction cache may still hold the page's old contents. Invalidating it makes code
    // fetched from the new page read what was just written.
    ICACHE->CR |= ICACHE_CR_CACHEINV;
    KIVO_CRITICAL_EXIT();
}
