// The flash controller model at register level: the register map against
// the reference manual, locks and keys, the programming rules and their
// error flags, erase by bank and page, timing, option bytes, and the flash
// file that keeps the array.

#include <standins.h>

#include <sim_board.h>
#include <sim_bus.h>
#include <sim_flash.h>
#include <sim_run.h>
#include <sim_time.h>
#include <stm32u5xx.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stddef.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <vector>

namespace {

// A run whose entry is `body`, on a board with the peripheral models mapped.
std::function<void()> model_body;

// The body is parked in the file-level std::function because the entry lambda captures nothing;
// each call replaces it, so runs cannot overlap. A body that returns reaches sim_run_end with
// SimRunStatusReturned, so any other status (BusError, Fault, Restarted) means the run ended
// inside the body.
SimRunResult model_run(std::function<void()> body) {
    model_body = std::move(body);
    std::string error;
    std::unique_ptr<SimBoard> board = sim_board_assemble(SimBoardSetup{}, error);
    SimConfig config = board->config();
    config.time_limit = sim_time_from_ms(60000);
    return sim_run(config, [] {
        model_body();
        sim_run_end(SimRunStatusReturned, "done");
    });
}

// KEY1 then KEY2 to NSKEYR clears LOCK; a wrong second key ends the run as a bus error (see
// AWrongKeyIsABusError).
void unlock() {
    FLASH->NSKEYR = FLASH_KEY1;
    FLASH->NSKEYR = FLASH_KEY2;
}

// Has no timeout of its own; only the run's 60 s time limit bounds it.
void wait_idle() {
    while(FLASH->NSSR & FLASH_NSSR_BSY) {
    }
}

// Programs one quad word of words a..d at `address` (PG already set).
void write_quad(uint32_t address, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    mmio_write32(address, a);
    mmio_write32(address + 4, b);
    mmio_write32(address + 8, c);
    mmio_write32(address + 12, d);
}

// Tests that loop over cases call SetUp() again per case, because gtest calls it only once per
// test; it resets the array, faults, timing, size register, OTP and counters shared by every run.
class FlashModel : public testing::Test {
protected:
    void SetUp() override {
        sim_flash_use_memory();
        sim_flash_set_faults({});
        sim_flash_set_timing(sim_flash_default_timing());
        sim_flash_set_size_register(4096);
        sim_flash_otp_clear();
        sim_flash_clear_stats();
    }
};

// A wrong constant shared by the driver and the model would go unseen: these
// are the reference manual's values.
TEST(FlashRegisterMap, MatchesTheReferenceManual) {
    EXPECT_EQ(FLASH_R_BASE, 0x40022000UL);
    EXPECT_EQ(offsetof(FLASH_TypeDef, NSKEYR), 0x08U);
    EXPECT_EQ(offsetof(FLASH_TypeDef, OPTKEYR), 0x10U);
    EXPECT_EQ(offsetof(FLASH_TypeDef, NSSR), 0x20U);
    EXPECT_EQ(offsetof(FLASH_TypeDef, NSCR), 0x28U);
    EXPECT_EQ(offsetof(FLASH_TypeDef, OPTR), 0x40U);
    EXPECT_EQ(FLASH_KEY1, 0x45670123U);
    EXPECT_EQ(FLASH_KEY2, 0xCDEF89ABU);
    EXPECT_EQ(FLASH_OPTKEY1, 0x08192A3BU);
    EXPECT_EQ(FLASH_OPTKEY2, 0x4C5D6E7FU);
    EXPECT_EQ(FLASH_NSSR_BSY, 1U << 16);
    EXPECT_EQ(FLASH_NSSR_WDW, 1U << 17);
    EXPECT_EQ(FLASH_NSSR_PGSERR, 1U << 7);
    EXPECT_EQ(FLASH_NSSR_OPTWERR, 1U << 13);
    EXPECT_EQ(FLASH_NSCR_PNB_Msk, 0xFFU << 3);
    EXPECT_EQ(FLASH_NSCR_BKER, 1U << 11);
    EXPECT_EQ(FLASH_NSCR_BWR, 1U << 14);
    EXPECT_EQ(FLASH_NSCR_STRT, 1U << 16);
    EXPECT_EQ(FLASH_NSCR_OPTSTRT, 1U << 17);
    EXPECT_EQ(FLASH_NSCR_OBL_LAUNCH, 1U << 27);
    EXPECT_EQ(FLASH_NSCR_OPTLOCK, 1U << 30);
    EXPECT_EQ(FLASH_NSCR_LOCK, 1U << 31);
    EXPECT_EQ(FLASHSIZE_BASE, 0x0BFA07A0UL);
    EXPECT_EQ(FLASH_OTP_BASE, 0x0BFA0000UL);
    EXPECT_EQ(ICACHE_BASE, 0x40030400UL);
}

TEST_F(FlashModel, LocksUntilTheKeySequence) {
    uint32_t at_reset = 0, after_locked_write = 0, unlocked = 0, relocked = 0;
    SimRunResult result = model_run([&] {
        at_reset = FLASH->NSCR;
        FLASH->NSCR = FLASH_NSCR_PG; // ignored while locked
        after_locked_write = FLASH->NSCR;
        unlock();
        unlocked = FLASH->NSCR;
        // Setting LOCK needs no key; the expected values show it restores the reset state LOCK |
        // OPTLOCK.
        FLASH->NSCR = FLASH->NSCR | FLASH_NSCR_LOCK;
        relocked = FLASH->NSCR;
    });
    ASSERT_EQ(result.status, SimRunStatusReturned) << result.message;
    EXPECT_EQ(at_reset, FLASH_NSCR_LOCK | FLASH_NSCR_OPTLOCK);
    EXPECT_EQ(after_locked_write, FLASH_NSCR_LOCK | FLASH_NSCR_OPTLOCK);
    EXPECT_EQ(unlocked, FLASH_NSCR_OPTLOCK);
    EXPECT_EQ(relocked, FLASH_NSCR_LOCK | FLASH_NSCR_OPTLOCK);
}

TEST_F(FlashModel, AWrongKeyIsABusError) {
    SimRunResult result = model_run([] {
        FLASH->NSKEYR = FLASH_KEY1;
        // The model refuses the sequence at once and ends the run with a bus error whose message
        // names the bad key.
        FLASH->NSKEYR = 0x12345678;
    });
    EXPECT_EQ(result.status, SimRunStatusBusError);
    EXPECT_NE(result.message.find("wrong flash key 0x12345678"), std::string::npos) << result.message;
}

// Each misuse of programming leaves its flag and writes nothing.
struct ProgramMisuse {
    const char* name;
    // No unlock() is needed in a case: the test loop unlocks before calling it.
    std::function<void()> body; // runs with the controller unlocked
    // The single NSSR error bit this case must leave set; all others must stay clear.
    uint32_t flag;
};

TEST_F(FlashModel, ProgrammingMisuseRaisesItsFlag) {
    const ProgramMisuse cases[] = {
        {"NoPg", [] { write_quad(0x08000000, 1, 2, 3, 4); }, FLASH_NSSR_PGSERR},
        {"Locked",
         [] {
             FLASH->NSCR = FLASH_NSCR_PG;
             FLASH->NSCR = FLASH->NSCR | FLASH_NSCR_LOCK;
             write_quad(0x08000000, 1, 2, 3, 4);
         },
         FLASH_NSSR_PGSERR},
        {"ByteWrite",
         [] {
             FLASH->NSCR = FLASH_NSCR_PG;
             // A byte write while programming gives SIZERR; only 32-bit writes fill a quad word.
             mmio_write8(0x08000000, 0x12);
         },
         FLASH_NSSR_SIZERR},
        {"MisalignedQuadWord",
         [] {
             FLASH->NSCR = FLASH_NSCR_PG;
             write_quad(0x08000008, 1, 2, 3, 4);
         },
         FLASH_NSSR_PGAERR},
        {"MisalignedBurst",
         [] {
             // A burst must start on a 128-byte boundary (8 quad words, as
             // BurstTakesEightQuadWords uses 0x08000080); 0x10 is not one.
             FLASH->NSCR = FLASH_NSCR_PG | FLASH_NSCR_BWR;
             mmio_write32(0x08000010, 1);
         },
         FLASH_NSSR_PGAERR},
        {"NotConsecutive",
         [] {
             FLASH->NSCR = FLASH_NSCR_PG;
             mmio_write32(0x08000000, 1);
             // Offset +8 skips +4, so the writes are not consecutive.
             mmio_write32(0x08000008, 2);
         },
         FLASH_NSSR_PGAERR},
        {"NotErased",
         [] {
             FLASH->NSCR = FLASH_NSCR_PG;
             write_quad(0x08000100, 1, 2, 3, 4);
         },
         FLASH_NSSR_PROGERR},
        {"EraseAndProgramTogether",
         [] {
             // PG and PER together, then STRT: the model refuses the mixed request with PGSERR and
             // erases nothing.
             FLASH->NSCR = FLASH_NSCR_PG | FLASH_NSCR_PER;
             FLASH->NSCR = FLASH->NSCR | FLASH_NSCR_STRT;
         },
         FLASH_NSSR_PGSERR},
    };
    for(const ProgramMisuse& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // Leaves the quad word at 0x08000100 not erased, so the NotErased case hits PROGERR; no
        // other case may touch it.
        sim_flash_array()[0x100] = 0x00; // one programmed byte
        uint32_t status = 0, left = 0;
        SimRunResult result = model_run([&] {
            unlock();
            c.body();
            wait_idle();
            status = FLASH->NSSR;
            // Writing back exactly what was read clears every flag set, since the flags are
            // write-1-to-clear.
            FLASH->NSSR = status; // write 1 to clear
            left = FLASH->NSSR & FLASH_NSSR_ERRORS;
        });
        ASSERT_EQ(result.status, SimRunStatusReturned) << result.message;
        EXPECT_EQ(status & FLASH_NSSR_ERRORS, c.flag);
        EXPECT_EQ(left, 0U) << "flags are write-1-to-clear";
        // Byte 0 still erased and the quad-word counter at zero show that the failed operation
        // wrote nothing.
        EXPECT_EQ(sim_flash_array()[0], 0xFF);
        EXPECT_EQ(sim_flash_array()[0x100], 0x00);
        EXPECT_EQ(sim_flash_stats().quad_words, 0U);
    }
}

// With PG set, WDW holds after one write because the controller is waiting for the rest of the
// quad word; the fourth write switches it to BSY. EOPIE is set so that EOP appears at the end.
TEST_F(FlashModel, QuadWordWaitsForDataThenIsBusyForItsTime) {
    uint32_t after_one = 0, after_four = 0, after_wait = 0;
    SimTime start = 0, end = 0;
    SimRunResult result = model_run([&] {
        unlock();
        FLASH->NSCR = FLASH_NSCR_PG | FLASH_NSCR_EOPIE;
        mmio_write32(0x08000010, 0x11111111);
        after_one = FLASH->NSSR;
        mmio_write32(0x08000014, 0x22222222);
        mmio_write32(0x08000018, 0x33333333);
        // Taken just before the fourth write, so the measured span covers the whole busy time.
        start = sim_time_now();
        mmio_write32(0x0800001C, 0x44444444);
        after_four = FLASH->NSSR;
        wait_idle();
        end = sim_time_now();
        after_wait = FLASH->NSSR;
    });
    ASSERT_EQ(result.status, SimRunStatusReturned) << result.message;
    EXPECT_EQ(after_one & (FLASH_NSSR_WDW | FLASH_NSSR_BSY), FLASH_NSSR_WDW);
    EXPECT_EQ(after_four & (FLASH_NSSR_WDW | FLASH_NSSR_BSY), FLASH_NSSR_BSY);
    EXPECT_EQ(after_wait & (FLASH_NSSR_WDW | FLASH_NSSR_BSY | FLASH_NSSR_EOP), FLASH_NSSR_EOP);
    // the busy wait went straight to the end: a handful of polls, not thousands
    SimTime expected = sim_time_from_us(sim_flash_default_timing().quad_word_us);
    EXPECT_GE(end - start, expected);
    // The upper bound allows four polls of slack, so a busy wait that advanced time one poll at a
    // time would fail here.
    EXPECT_LE(end - start, expected + 4 * 64);
    // Little-endian: 0x11111111 fills bytes 0x10 to 0x13, and so on; bytes 0x0F and 0x20 prove the
    // neighbours stay erased.
    const uint8_t want[16] = {0x11, 0x11, 0x11, 0x11, 0x22, 0x22, 0x22, 0x22,
                              0x33, 0x33, 0x33, 0x33, 0x44, 0x44, 0x44, 0x44};
    EXPECT_EQ(memcmp(sim_flash_array() + 0x10, want, 16), 0);
    EXPECT_EQ(sim_flash_array()[0x0F], 0xFF);
    EXPECT_EQ(sim_flash_array()[0x20], 0xFF);
}

// Without EOPIE a successful program leaves NSSR reading zero, with no EOP and no error bit.
TEST_F(FlashModel, EndOfOperationOnlyWithItsInterruptEnabled) {
    uint32_t status = 0;
    SimRunResult result = model_run([&] {
        unlock();
        FLASH->NSCR = FLASH_NSCR_PG;
        write_quad(0x08000000, 0, 0, 0, 0);
        wait_idle();
        status = FLASH->NSSR;
    });
    ASSERT_EQ(result.status, SimRunStatusReturned) << result.message;
    EXPECT_EQ(status, 0U);
    EXPECT_EQ(sim_flash_stats().quad_words, 1U);
}

// 32 words at 0x08000080 make 128 bytes, eight quad words, counted as one burst.
TEST_F(FlashModel, BurstTakesEightQuadWords) {
    uint32_t mid = 0;
    SimRunResult result = model_run([&] {
        unlock();
        FLASH->NSCR = FLASH_NSCR_PG | FLASH_NSCR_BWR;
        for(uint32_t i = 0; i < 32; i++) {
            mmio_write32(0x08000080 + 4 * i, i);
            // After 17 of the 32 words the burst still waits for data, so BSY has not started.
            if(i == 16) mid = FLASH->NSSR;
        }
        wait_idle();
    });
    ASSERT_EQ(result.status, SimRunStatusReturned) << result.message;
    EXPECT_EQ(mid & (FLASH_NSSR_WDW | FLASH_NSSR_BSY), FLASH_NSSR_WDW);
    EXPECT_EQ(sim_flash_stats().bursts, 1U);
    // Word 31 stores 31 in its lowest byte, at 0x80 + 124.
    EXPECT_EQ(sim_flash_array()[0x80 + 4 * 31], 31);
    EXPECT_EQ(sim_flash_array()[0x7F], 0xFF);
    EXPECT_EQ(sim_flash_array()[0x100], 0xFF);
}

// Page erase by bank and page number; banks split the device's size.
TEST_F(FlashModel, ErasesOnePageOfTheSelectedBank) {
    struct Case {
        uint16_t size_kib;
        bool bank2;
        uint32_t pnb;
        uint32_t offset; // of the page in the array
    };
    const Case cases[] = {
        {4096, false, 0, 0},
        {4096, false, 255, 255 * 8192},
        {4096, true, 0, 2 * 1024 * 1024},
        {4096, true, 255, 4 * 1024 * 1024 - 8192},
        {2048, true, 72, 1024 * 1024 + 72 * 8192},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        SetUp();
        sim_flash_set_size_register(c.size_kib);
        uint8_t* array = sim_flash_array();
        // Filling with 0x00 makes the erased page the only 0xFF bytes; first and last byte and
        // each existing neighbour are then checked.
        memset(array, 0x00, SIM_FLASH_SIZE);
        SimRunResult result = model_run([&] {
            unlock();
            FLASH->NSCR = (c.bank2 ? FLASH_NSCR_BKER : 0) | (c.pnb << FLASH_NSCR_PNB_Pos) | FLASH_NSCR_PER;
            FLASH->NSCR = FLASH->NSCR | FLASH_NSCR_STRT;
            wait_idle();
        });
        ASSERT_EQ(result.status, SimRunStatusReturned) << result.message;
        EXPECT_EQ(array[c.offset], 0xFF);
        EXPECT_EQ(array[c.offset + 8191], 0xFF);
        if(c.offset > 0) {
            EXPECT_EQ(array[c.offset - 1], 0x00);
        }
        if(c.offset + 8192 < SIM_FLASH_SIZE) {
            EXPECT_EQ(array[c.offset + 8192], 0x00);
        }
        EXPECT_EQ(sim_flash_stats().page_erases, 1U);
    }
}

TEST_F(FlashModel, OptionBytesAreStoredAndReloadedWithAReset) {
    // Clearing PA15_PUPEN must turn this into 0x0FEFF8AA, the value checked after OPTSTRT and
    // after the reset.
    sim_flash_set_option_bytes(0x1FEFF8AA);
    uint32_t locked_write = 0, programmed = 0;
    SimRunResult result = model_run([&] {
        FLASH->OPTR = 0; // ignored while OPTLOCK is set
        locked_write = FLASH->OPTR;
        unlock();
        // The option keys are written after the main unlock; OPTR takes writes only once OPTLOCK
        // is cleared.
        FLASH->OPTKEYR = FLASH_OPTKEY1;
        FLASH->OPTKEYR = FLASH_OPTKEY2;
        FLASH->OPTR = FLASH->OPTR & ~FLASH_OPTR_PA15_PUPEN;
        FLASH->NSCR = FLASH->NSCR | FLASH_NSCR_OPTSTRT;
        wait_idle();
        programmed = sim_flash_option_bytes();
        // OBL_LAUNCH reloads the option bytes through a reset, so the run ends as Restarted
        // instead of returning.
        FLASH->NSCR = FLASH->NSCR | FLASH_NSCR_OBL_LAUNCH;
    });
    EXPECT_EQ(result.status, SimRunStatusRestarted) << result.message;
    EXPECT_EQ(locked_write, 0x1FEFF8AAU);
    EXPECT_EQ(programmed, 0x0FEFF8AAU);
    uint32_t after_reset = 0;
    // A fresh run reads OPTR from the stored option bytes, proving that the value survived the
    // reset.
    model_run([&] { after_reset = FLASH->OPTR; });
    EXPECT_EQ(after_reset, 0x0FEFF8AAU);
}

// A device of 1 MiB has no flash behind its first megabyte: the bus answers
// with an error, and the board's vector table has no fault handler yet.
TEST_F(FlashModel, AnAddressPastTheFlashSizeFaults) {
    // With 1024 KiB the last valid word is at 1 MiB - 4, which reads erased; the next word is past
    // the flash.
    sim_flash_set_size_register(1024);
    uint32_t last = 0;
    SimRunResult result = model_run([&] {
        last = mmio_read32(FLASH_BASE + 1024 * 1024 - 4);
        (void)mmio_read32(FLASH_BASE + 1024 * 1024);
    });
    sim_flash_set_size_register(4096);
    EXPECT_EQ(last, 0xFFFFFFFFU);
    EXPECT_EQ(result.status, SimRunStatusFault);
    // BUSFAULTENA is left clear here, so the bus error is reported as a HardFault, and the board's
    // table has no handler for it.
    EXPECT_NE(result.message.find("HardFault (exception 3) has no handler"), std::string::npos) << result.message;
}

TEST_F(FlashModel, SizeRegisterAndOtpReadThroughTheBus) {
    // Provisioning 44 is what the read at OTP offset 23 must return; the size 4096 comes from
    // SetUp.
    sim_board_identity_provision(44);
    uint16_t size = 0;
    uint8_t magic_lo = 0, target = 0;
    SimRunResult result = model_run([&] {
        size = mmio_read16(FLASHSIZE_BASE);
        magic_lo = mmio_read8(FLASH_OTP_BASE);
        target = mmio_read8(FLASH_OTP_BASE + 23);
    });
    ASSERT_EQ(result.status, SimRunStatusReturned) << result.message;
    EXPECT_EQ(size, 4096);
    EXPECT_EQ(magic_lo, 0x13);
    EXPECT_EQ(target, 44);
}

TEST_F(FlashModel, TheSizeRegisterIsReadOnly) {
    // Any write to the flash-size register ends the run as a bus error naming that register.
    SimRunResult result = model_run([] { mmio_write16(FLASHSIZE_BASE, 1); });
    EXPECT_EQ(result.status, SimRunStatusBusError);
    EXPECT_NE(result.message.find("flash-size register"), std::string::npos);
}

std::string temp_path(const char* name) {
    // The process id keeps paths apart when test binaries run at the same time.
    return testing::TempDir() + "flash_model_" + name + "_" + std::to_string(getpid());
}

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses keep the first iterator from being parsed as a function declaration.
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A missing file starts erased; programmed bytes are in the file even when
// the process dies right after programming them.
TEST_F(FlashModel, FlashFileKeepsWhatWasProgrammedWhateverEndsTheProcess) {
    std::string path = temp_path("file");
    unlink(path.c_str());
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child programs one quad word into the file-backed array, then aborts with no clean
    // shutdown; if the file cannot be opened it exits with 10, which the parent reports.
    if(child == 0) {
        std::string error;
        if(!sim_flash_use_file(path, error)) _exit(10);
        model_run([] {
            unlock();
            FLASH->NSCR = FLASH_NSCR_PG;
            write_quad(0x08001000, 0xA5A5A5A5, 0, 0x5A5A5A5A, 0x01020304);
            wait_idle();
        });
        abort(); // no clean shutdown
    }
    int status = 0;
    waitpid(child, &status, 0);
    // Only a signal death proves the abort was reached; an exit status means the child failed
    // earlier.
    ASSERT_TRUE(WIFSIGNALED(status)) << "child exited with " << WEXITSTATUS(status);
    std::vector<uint8_t> data = read_file(path);
    ASSERT_EQ(data.size(), SIM_FLASH_SIZE);
    EXPECT_EQ(data[0x1000], 0xA5);
    EXPECT_EQ(data[0x1004], 0x00);
    // 0x01020304 is stored little-endian, so its low byte 0x04 lands at offset 0x100C.
    EXPECT_EQ(data[0x100C], 0x04);
    EXPECT_EQ(data[0x0FFF], 0xFF);
    EXPECT_EQ(data[0x1010], 0xFF);
    size_t erased = 0;
    for(uint8_t b : data) erased += b == 0xFF;
    // Exactly the 16 programmed bytes differ from erased: the file starts erased and nothing else
    // was written.
    EXPECT_EQ(erased, SIM_FLASH_SIZE - 16);
    unlink(path.c_str());
}

// A file whose size is not the full array size (4194304 bytes in the message) is refused, and its
// actual length is reported.
TEST_F(FlashModel, FlashFileOfAnotherSizeIsRefused) {
    std::string path = temp_path("short");
    {
        std::ofstream out(path, std::ios::binary);
        out << "short";
    }
    std::string error;
    EXPECT_FALSE(sim_flash_use_file(path, error));
    EXPECT_NE(error.find("is 5 bytes, not 4194304"), std::string::npos) << error;
    unlink(path.c_str());
}

} // namespace
