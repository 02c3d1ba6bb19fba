// The flash driver on the controller model: geometry, erase, bursts and the
// quad-word tail with read-back through the bus, the start-up option fix,
// and every timeout and error flag ending in its fatal text.

#include "runtime_harness.h"

#include <sim_board.h>
#include <standins.h>

#include <kivo_hal_flash.h>
#include <kivo_hal_version.h>
#include <sim_flash.h>
#include <sim_icache.h>
#include <stm32u5xx.h>

#include <gtest/gtest.h>

#include <string.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// What a body works on and leaves behind (bodies are plain functions).
struct DriverCase {
    uint8_t page;
    uint16_t length;
} driver_case;
uint8_t driver_data[8192 + 16];
uint8_t driver_readback[8192];
int16_t driver_numbers[4];
size_t driver_addresses[4];

void reset_model() {
    sim_flash_use_memory();
    sim_flash_set_faults({});
    sim_flash_set_timing(sim_flash_default_timing());
    sim_flash_set_size_register(4096);
    sim_flash_set_option_bytes(0x0FEFF8AA);
    sim_flash_otp_clear();
    sim_flash_clear_stats();
}

class FlashDriver : public testing::Test {
protected:
    void SetUp() override {
        reset_model();
    }
};

TEST_F(FlashDriver, GeometryFollowsTheSizeRegister) {
    const struct {
        uint16_t size_register;
        size_t end;
    } cases[] = {{4096, 0x08400000}, {0xFFFF, 0x08400000}, {0, 0x08400000}, {2048, 0x08200000}};
    for(const auto& c : cases) {
        SCOPED_TRACE(c.size_register);
        sim_flash_set_size_register(c.size_register);
        RuntimeHarnessRun run = runtime_harness_capture([] {
            driver_addresses[0] = kivo_hal_flash_get_base();
            driver_addresses[1] = kivo_hal_flash_get_page_size();
            driver_addresses[2] = kivo_hal_flash_get_free_end_address();
            driver_numbers[0] = kivo_hal_flash_get_page_number(kivo_hal_flash_get_free_end_address() - 1);
            driver_numbers[1] = kivo_hal_flash_get_page_number(kivo_hal_flash_get_free_end_address());
            driver_numbers[2] = kivo_hal_flash_get_page_number(0x07FFFFFF);
            driver_numbers[3] = kivo_hal_flash_get_page_number(0x08002000);
        });
        ASSERT_EQ(run.status, SimRunStatusReturned) << run.message;
        EXPECT_EQ(driver_addresses[0], 0x08000000U);
        EXPECT_EQ(driver_addresses[1], 8192U);
        EXPECT_EQ(driver_addresses[2], c.end);
        EXPECT_EQ(driver_numbers[0], (int16_t)((c.end - 0x08000000) / 8192 - 1));
        EXPECT_EQ(driver_numbers[1], -1);
        EXPECT_EQ(driver_numbers[2], -1);
        EXPECT_EQ(driver_numbers[3], 1);
    }
}

TEST_F(FlashDriver, OtpBlockAddresses) {
    RuntimeHarnessRun run = runtime_harness_capture([] {
        for(int i = 0; i < 4; i++) {
            driver_addresses[i] = kivo_hal_flash_otp_get_block_address((KivoHalFlashOtpBlock)(i + 1));
        }
    });
    ASSERT_EQ(run.status, SimRunStatusReturned) << run.message;
    EXPECT_EQ(driver_addresses[0], 0x0BFA0000U);
    EXPECT_EQ(driver_addresses[1], 0x0BFA0080U);
    EXPECT_EQ(driver_addresses[2], 0x0BFA0100U);
    EXPECT_EQ(driver_addresses[3], 0x0BFA0180U);
}

// Programs driver_case from driver_data and reads the page back through the bus.
void program_and_read_back() {
    kivo_hal_flash_program_page(driver_case.page, driver_data, driver_case.length);
    size_t start = kivo_hal_flash_get_base() + (size_t)driver_case.page * kivo_hal_flash_get_page_size();
    for(size_t i = 0; i < sizeof(driver_readback); i++) {
        driver_readback[i] = mmio_read8((uint32_t)(start + i));
    }
}

// Lengths through bursts and the quad-word tail: the bytes land, the rest of
// the page stays erased, and the operations are what the length asks for.
TEST_F(FlashDriver, ProgramsBurstsAndAQuadWordTail) {
    const DriverCase cases[] = {
        {0, 1}, {1, 16}, {2, 17}, {3, 128}, {4, 129}, {5, 255}, {255, 8192}, {7, 8191},
    };
    for(const DriverCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "page " << (int)c.page << " length " << c.length);
        reset_model();
        // the page held old data: it is erased first
        memset(sim_flash_array() + (size_t)c.page * 8192, 0x00, 8192);
        for(size_t i = 0; i < sizeof(driver_data); i++) driver_data[i] = (uint8_t)(i * 7 + c.length);
        driver_case = c;
        RuntimeHarnessRun run = runtime_harness_capture(program_and_read_back);
        ASSERT_EQ(run.status, SimRunStatusReturned) << run.message;

        EXPECT_EQ(memcmp(driver_readback, driver_data, c.length), 0);
        for(size_t i = c.length; i < 8192; i++) {
            ASSERT_EQ(driver_readback[i], 0xFF) << "offset " << i;
        }
        EXPECT_EQ(memcmp(sim_flash_array() + (size_t)c.page * 8192, driver_readback, 8192), 0);
        SimFlashStats stats = sim_flash_stats();
        EXPECT_EQ(stats.page_erases, 1U);
        EXPECT_EQ(stats.bursts, c.length / 128U);
        EXPECT_EQ(stats.quad_words, (c.length % 128U + 15U) / 16U);
        EXPECT_GE(sim_icache_invalidations(), 1U);
    }
}

// 129 bytes: one burst, then one quad word of 1 data byte and 15 bytes 0xFF.
TEST_F(FlashDriver, TailOf129BytesIsOneBurstAndOnePaddedQuadWord) {
    for(size_t i = 0; i < 129; i++) driver_data[i] = 0x00;
    driver_data[129] = 0x00; // beyond the length: must not be written
    driver_case = {9, 129};
    RuntimeHarnessRun run = runtime_harness_capture(program_and_read_back);
    ASSERT_EQ(run.status, SimRunStatusReturned) << run.message;
    SimFlashStats stats = sim_flash_stats();
    EXPECT_EQ(stats.bursts, 1U);
    EXPECT_EQ(stats.quad_words, 1U);
    const uint8_t* page = sim_flash_array() + 9 * 8192;
    EXPECT_EQ(page[128], 0x00);
    for(size_t i = 129; i < 144; i++) EXPECT_EQ(page[i], 0xFF) << i;
}

TEST_F(FlashDriver, EraseClearsOnlyItsPage) {
    memset(sim_flash_array(), 0x00, 4 * 8192);
    RuntimeHarnessRun run = runtime_harness_capture([] { kivo_hal_flash_erase(2); });
    ASSERT_EQ(run.status, SimRunStatusReturned) << run.message;
    const uint8_t* array = sim_flash_array();
    EXPECT_EQ(array[2 * 8192 - 1], 0x00);
    EXPECT_EQ(array[2 * 8192], 0xFF);
    EXPECT_EQ(array[3 * 8192 - 1], 0xFF);
    EXPECT_EQ(array[3 * 8192], 0x00);
}

// The instruction cache keeps lines of the flash read before a change. The
// image leaves the cache off; these cases switch it on to see where the
// driver invalidates it.
uint32_t cached_word_after;

void cache_on_and_read_page_3() {
    ICACHE->CR = ICACHE->CR | ICACHE_CR_EN;
    for(uint32_t i = 0; i < 8192; i += 16) (void)mmio_read32(0x08006000 + i);
}

// A page program invalidates the cache once its data is in: the read-back
// sees the new bytes.
TEST_F(FlashDriver, ProgramInvalidatesTheInstructionCache) {
    memset(sim_flash_array() + 3 * 8192, 0x00, 8192);
    for(size_t i = 0; i < 300; i++) driver_data[i] = (uint8_t)(i + 1);
    driver_case = {3, 300};
    RuntimeHarnessRun run = runtime_harness_capture([] {
        cache_on_and_read_page_3();
        program_and_read_back();
    });
    ASSERT_EQ(run.status, SimRunStatusReturned) << run.message;
    EXPECT_EQ(memcmp(driver_readback, driver_data, 300), 0);
    EXPECT_EQ(driver_readback[300], 0xFF);
}

// A page erase alone does not invalidate: a read after it still sees the
// old bytes while the cache is on. Harmless today (the image never switches
// the cache on, and erases only as the first step of a page program), but a
// reader of an erased page would need its own CACHEINV.
TEST_F(FlashDriver, EraseAloneLeavesOldLinesInTheInstructionCache) {
    memset(sim_flash_array() + 3 * 8192, 0x00, 8192);
    RuntimeHarnessRun run = runtime_harness_capture([] {
        cache_on_and_read_page_3();
        kivo_hal_flash_erase(3);
        cached_word_after = mmio_read32(0x08006000);
    });
    ASSERT_EQ(run.status, SimRunStatusReturned) << run.message;
    EXPECT_EQ(sim_flash_array()[3 * 8192], 0xFF);
    EXPECT_EQ(cached_word_after, 0x00000000U) << "the erase now invalidates the cache: update this case";
}

// With SWAP_BANK bank 2 answers at FLASH_BASE: the page at an address is
// erased and programmed there, whichever bank holds it, and the other bank's
// page of that number keeps its data.
TEST_F(FlashDriver, PagesFollowTheSwappedBanks) {
    const struct {
        uint16_t size_kib;
        uint8_t page;
        size_t physical; // where the page's bytes are in the array (bank 1, then bank 2)
    } cases[] = {
        {4096, 0, 0x200000},
        {4096, 255, 0x200000 + 255 * 8192},
        {2048, 0, 0x100000},
        {2048, 127, 0x100000 + 127 * 8192},
        {2048, 128, 0},
        {2048, 200, 72 * 8192},
    };
    for(const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size_kib << " KiB, page " << (int)c.page);
        reset_model();
        sim_flash_set_size_register(c.size_kib);
        sim_flash_set_option_bytes(0x0FEFF8AA | FLASH_OPTR_SWAP_BANK);
        size_t bank_size = (size_t)c.size_kib * 1024 / 2;
        size_t other = c.physical >= bank_size ? c.physical - bank_size : c.physical + bank_size;
        uint8_t* array = sim_flash_array();
        memset(array + c.physical, 0x00, 8192); // the page's old data
        memset(array + other, 0x33, 8192); // the other bank's page of that number
        for(size_t i = 0; i < 8192; i++) driver_data[i] = (uint8_t)(i * 3 + 1);
        driver_case = {c.page, 8192};
        RuntimeHarnessRun run = runtime_harness_capture(program_and_read_back);
        ASSERT_EQ(run.status, SimRunStatusReturned) << run.message;
        EXPECT_EQ(memcmp(driver_readback, driver_data, 8192), 0);
        EXPECT_EQ(memcmp(array + c.physical, driver_data, 8192), 0);
        EXPECT_EQ(array[other], 0x33);
        EXPECT_EQ(array[other + 8191], 0x33);
    }
    sim_flash_set_option_bytes(0x0FEFF8AA);
}

// On a 2 MiB device page 200 lies in bank 2 (page 72 there).
TEST_F(FlashDriver, PagesOfTheSecondBank) {
    sim_flash_set_size_register(2048);
    for(size_t i = 0; i < 300; i++) driver_data[i] = (uint8_t)i;
    driver_case = {200, 300};
    RuntimeHarnessRun run = runtime_harness_capture(program_and_read_back);
    ASSERT_EQ(run.status, SimRunStatusReturned) << run.message;
    EXPECT_EQ(memcmp(sim_flash_array() + 200 * 8192, driver_data, 300), 0);
    EXPECT_EQ(memcmp(driver_readback, driver_data, 300), 0);
}

TEST_F(FlashDriver, StartupFixClearsOptionBit28AndResets) {
    sim_flash_set_option_bytes(0x1FEFF8AA);
    RuntimeHarnessRun run = runtime_harness_capture([] {});
    EXPECT_EQ(run.status, SimRunStatusRestarted) << run.message;
    EXPECT_EQ(sim_flash_option_bytes(), 0x0FEFF8AAU);
    EXPECT_EQ(sim_flash_stats().option_programs, 1U);
    // after the reset the bit is clear: nothing more happens
    run = runtime_harness_capture([] {});
    EXPECT_EQ(run.status, SimRunStatusReturned) << run.message;
    EXPECT_EQ(sim_flash_stats().option_programs, 1U);
}

TEST_F(FlashDriver, TargetComesFromOtp1WhenValid) {
    static uint8_t target;
    static bool match;
    auto body = [] {
        target = kivo_hal_version_get_hw_target();
        match = kivo_hal_version_check_target_match();
    };
    // blank OTP: the build's target
    ASSERT_EQ(runtime_harness_capture(body).status, SimRunStatusReturned);
    EXPECT_EQ(target, 21);
    EXPECT_TRUE(match);
    sim_board_identity_provision(44);
    ASSERT_EQ(runtime_harness_capture(body).status, SimRunStatusReturned);
    EXPECT_EQ(target, 44);
    EXPECT_FALSE(match);
    // right magic, wrong index: not valid
    sim_flash_otp()[2] = 2;
    ASSERT_EQ(runtime_harness_capture(body).status, SimRunStatusReturned);
    EXPECT_EQ(target, 21);
}

// ------------------------------------------------------------ fatal endings

struct FatalCase {
    const char* name;
    SimFlashFaults faults;
    uint32_t option_bytes; // stored option bytes (bit 28 set: the start-up fix runs)
    uint16_t size_register;
    void (*body)(void);
    const char* report; // regular expression over the crash report
};

void PrintTo(const FatalCase& c, std::ostream* os) {
    *os << c.name;
}

void program_129() {
    static uint8_t data[129];
    kivo_hal_flash_program_page(3, data, sizeof(data));
}
void erase_3() {
    kivo_hal_flash_erase(3);
}

constexpr uint32_t kFixed = 0x0FEFF8AA; // option bit 28 clear
constexpr uint32_t kFactory = 0x1FEFF8AA; // option bit 28 set

#define TEST_CRASH "\\[CRASH\\]\\[Test\\] "
#define INIT_CRASH "\\[CRASH\\]\\[Init\\] "
#define CHECK_FAILED "kivo_check failed\r\n"

// Operation numbers in a page program of 129 bytes: 0 erase, 1 burst, 2 quad word.
const FatalCase fatal_cases[] = {
    {"EraseBusyBefore", {SimFlashFaultBusyStuck, 0, 0}, kFixed, 4096, erase_3, TEST_CRASH "BSY timeout: Erase pre-op\r\n"},
    {"EraseNeverEnds", {SimFlashFaultNeverFinish, 0, 0}, kFixed, 4096, erase_3, TEST_CRASH "erase timeout\r\n"},
    {"EraseOperationError", {SimFlashFaultError, 0, FLASH_NSSR_OPERR}, kFixed, 4096, erase_3, TEST_CRASH CHECK_FAILED},
    {"EraseWriteProtected", {SimFlashFaultError, 0, FLASH_NSSR_WRPERR}, kFixed, 4096, erase_3, TEST_CRASH CHECK_FAILED},
    {"EraseSequenceError", {SimFlashFaultError, 0, FLASH_NSSR_PGSERR}, kFixed, 4096, erase_3, TEST_CRASH CHECK_FAILED},
    {"BurstBusyBefore", {SimFlashFaultBusyStuck, 1, 0}, kFixed, 4096, program_129, TEST_CRASH "BSY timeout: Burst pre-op\r\n"},
    {"BurstWdwBefore", {SimFlashFaultWdwStuck, 1, 0}, kFixed, 4096, program_129, TEST_CRASH CHECK_FAILED},
    {"BurstNeverTaken", {SimFlashFaultNeverStart, 1, 0}, kFixed, 4096, program_129, TEST_CRASH "BSY/WDW timeout: Burst write\r\n"},
    {"BurstNeverEnds", {SimFlashFaultNeverFinish, 1, 0}, kFixed, 4096, program_129, TEST_CRASH "BSY clear timeout: Burst write\r\n"},
    {"BurstProgError", {SimFlashFaultError, 1, FLASH_NSSR_PROGERR}, kFixed, 4096, program_129, TEST_CRASH CHECK_FAILED},
    {"BurstAlignmentError", {SimFlashFaultError, 1, FLASH_NSSR_PGAERR}, kFixed, 4096, program_129, TEST_CRASH CHECK_FAILED},
    {"BurstSizeError", {SimFlashFaultError, 1, FLASH_NSSR_SIZERR}, kFixed, 4096, program_129, TEST_CRASH CHECK_FAILED},
    {"BurstSequenceError", {SimFlashFaultError, 1, FLASH_NSSR_PGSERR}, kFixed, 4096, program_129, TEST_CRASH CHECK_FAILED},
    {"BurstWriteProtected", {SimFlashFaultError, 1, FLASH_NSSR_WRPERR}, kFixed, 4096, program_129, TEST_CRASH CHECK_FAILED},
    {"BurstOperationError", {SimFlashFaultError, 1, FLASH_NSSR_OPERR}, kFixed, 4096, program_129, TEST_CRASH CHECK_FAILED},
    {"QuadWordBusyBefore", {SimFlashFaultBusyStuck, 2, 0}, kFixed, 4096, program_129, TEST_CRASH "BSY timeout: QW pre-write\r\n"},
    {"QuadWordWdwBefore", {SimFlashFaultWdwStuck, 2, 0}, kFixed, 4096, program_129, TEST_CRASH "WDW timeout: QW pre-write\r\n"},
    {"QuadWordNeverTaken", {SimFlashFaultNeverStart, 2, 0}, kFixed, 4096, program_129, TEST_CRASH "WDW timeout: QW write\r\n"},
    {"QuadWordNeverEnds", {SimFlashFaultNeverFinish, 2, 0}, kFixed, 4096, program_129, TEST_CRASH "BSY clear timeout: QW write\r\n"},
    {"QuadWordProgError", {SimFlashFaultError, 2, FLASH_NSSR_PROGERR}, kFixed, 4096, program_129, TEST_CRASH "error: QW write\r\n"},
    {"QuadWordAlignmentError", {SimFlashFaultError, 2, FLASH_NSSR_PGAERR}, kFixed, 4096, program_129, TEST_CRASH "error: QW write\r\n"},
    {"QuadWordSizeError", {SimFlashFaultError, 2, FLASH_NSSR_SIZERR}, kFixed, 4096, program_129, TEST_CRASH "error: QW write\r\n"},
    {"QuadWordSequenceError", {SimFlashFaultError, 2, FLASH_NSSR_PGSERR}, kFixed, 4096, program_129, TEST_CRASH "error: QW write\r\n"},
    {"QuadWordWriteProtected", {SimFlashFaultError, 2, FLASH_NSSR_WRPERR}, kFixed, 4096, program_129, TEST_CRASH "error: QW write\r\n"},
    {"QuadWordOperationError", {SimFlashFaultError, 2, FLASH_NSSR_OPERR}, kFixed, 4096, program_129, TEST_CRASH "error: QW write\r\n"},
    {"UnlockDoesNotUnlock", {SimFlashFaultLockStuck, 0, 0}, kFixed, 4096, erase_3, TEST_CRASH CHECK_FAILED},
    {"LockDoesNotLock", {SimFlashFaultLockIgnored, 0, 0}, kFixed, 4096, erase_3, TEST_CRASH CHECK_FAILED},
    {"UnlockWhenUnlocked", {}, kFixed, 4096, [] { kivo_hal_flash_unlock(); kivo_hal_flash_unlock(); }, TEST_CRASH CHECK_FAILED},
    {"OptionUnlockWhenLocked", {}, kFixed, 4096, kivo_hal_flash_ob_unlock, TEST_CRASH CHECK_FAILED},
    {"LengthZero", {}, kFixed, 4096, [] { static uint8_t d[1]; kivo_hal_flash_program_page(1, d, 0); }, TEST_CRASH CHECK_FAILED},
    {"Length8193", {}, kFixed, 4096, [] { static uint8_t d[8193]; kivo_hal_flash_program_page(1, d, 8193); }, TEST_CRASH CHECK_FAILED},
    {"NullData", {}, kFixed, 4096, [] { kivo_hal_flash_program_page(1, nullptr, 1); }, TEST_CRASH CHECK_FAILED},
    {"PageBeyondTheFlash", {}, kFixed, 1024, [] { kivo_hal_flash_erase(128); }, TEST_CRASH CHECK_FAILED},
    {"OtpBlockZero", {}, kFixed, 4096, [] { kivo_hal_flash_otp_get_block_address((KivoHalFlashOtpBlock)0); }, TEST_CRASH CHECK_FAILED},
    {"OtpBlockFive", {}, kFixed, 4096, [] { kivo_hal_flash_otp_get_block_address((KivoHalFlashOtpBlock)5); }, TEST_CRASH CHECK_FAILED},
    {"OptionFixBusyBefore", {SimFlashFaultBusyStuck, 0, 0}, kFactory, 4096, [] {}, INIT_CRASH "BSY timeout\r\n"},
    {"OptionFixNeverEnds", {SimFlashFaultNeverFinish, 0, 0}, kFactory, 4096, [] {}, INIT_CRASH "BSY timeout: programming option bytes\r\n"},
    {"OptionFixWriteError", {SimFlashFaultError, 0, FLASH_NSSR_OPTWERR}, kFactory, 4096, [] {}, INIT_CRASH CHECK_FAILED},
    {"OptionFixSequenceError", {SimFlashFaultError, 0, FLASH_NSSR_PGSERR}, kFactory, 4096, [] {}, INIT_CRASH CHECK_FAILED},
    {"OptionUnlockFails", {SimFlashFaultOptLockStuck, 0, 0}, kFactory, 4096, [] {}, INIT_CRASH CHECK_FAILED},
    {"OptionBitStaysSet", {SimFlashFaultOptionLost, 0, 0}, kFactory, 4096, [] {}, INIT_CRASH CHECK_FAILED},
};

class FlashFatal : public testing::TestWithParam<FatalCase> {};

TEST_P(FlashFatal, EndsInItsFatalText) {
    const FatalCase& c = GetParam();
    reset_model();
    sim_flash_set_faults(c.faults);
    sim_flash_set_option_bytes(c.option_bytes);
    sim_flash_set_size_register(c.size_register);
    EXPECT_EXIT(
        runtime_harness_run_and_exit(c.body),
        testing::ExitedWithCode(RuntimeHarnessExitRestarted),
        std::string(c.report) + "(.|\n)*run ended: restarted\n");
}

INSTANTIATE_TEST_SUITE_P(
    Flash,
    FlashFatal,
    testing::ValuesIn(fatal_cases),
    [](const testing::TestParamInfo<FatalCase>& info) { return std::string(info.param.name); });

} // namespace
