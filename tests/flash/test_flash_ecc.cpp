// The flash array's faults as the chip shows them: a program or erase cut by
// a power failure leaves quad words with a bad ECC that raise ECCD and the
// NMI when read, kept beside the flash file; the instruction cache's old
// lines; OPERR with ERRIE; the banks swapped by SWAP_BANK.

#include <standins.h>

#include <sim_board.h>
#include <sim_bus.h>
#include <sim_flash.h>
#include <sim_icache.h>
#include <sim_nvic.h>
#include <sim_power.h>
#include <sim_run.h>
#include <sim_time.h>
#include <stm32u5xx.h>

#include <gtest/gtest.h>

#include <string.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kOptionBytes = 0x0FEFF8AA;

std::function<void()> ecc_body;

// What the NMI handler saw: how often it ran and ECCR each time (it clears
// ECCD, as a handler must).
struct NmiSeen {
    int count;
    uint32_t eccr[4];
} nmi_seen;

void nmi_handler() {
    if(nmi_seen.count < 4) nmi_seen.eccr[nmi_seen.count] = FLASH->ECCR;
    nmi_seen.count++;
    FLASH->ECCR = FLASH_ECCR_ECCD;
}

// A run on the board; with `nmi`, the board's vector table plus an NMI handler.
SimRunResult ecc_run(std::function<void()> body, bool nmi = true) {
    static SimHandler vectors[STANDIN_VECTORS_COUNT];
    ecc_body = std::move(body);
    nmi_seen = {};
    std::string error;
    std::unique_ptr<SimBoard> board = sim_board_assemble(SimBoardSetup{}, error);
    SimConfig config = board->config();
    if(nmi) {
        memcpy(vectors, standin_vectors_table(), sizeof vectors);
        vectors[SimExceptionNmi] = nmi_handler;
        config.vector_table = vectors;
    }
    config.time_limit = sim_time_from_ms(60000);
    return sim_run(config, [] {
        ecc_body();
        sim_run_end(SimRunStatusReturned, "done");
    });
}

void unlock() {
    FLASH->NSKEYR = FLASH_KEY1;
    FLASH->NSKEYR = FLASH_KEY2;
}

void wait_idle() {
    while(FLASH->NSSR & FLASH_NSSR_BSY) {
    }
}

// Quad word i of a burst or program holds bytes 0x10 * (i + 1) + byte index.
uint8_t pattern(uint32_t byte) {
    return (uint8_t)(0x10 * (byte / 16 + 1) + byte % 16);
}

void program(uint32_t address, uint32_t bytes) {
    unlock();
    FLASH->NSCR = FLASH_NSCR_PG | (bytes == FLASH_BURST_SIZE ? FLASH_NSCR_BWR : 0);
    for(uint32_t i = 0; i < bytes; i += 4) {
        uint32_t word = pattern(i) | pattern(i + 1) << 8 | pattern(i + 2) << 16 | (uint32_t)pattern(i + 3) << 24;
        mmio_write32(address + i, word);
    }
    wait_idle();
}

void erase_page(uint32_t bank, uint32_t page) {
    unlock();
    FLASH->NSCR = (bank ? FLASH_NSCR_BKER : 0) | (page << FLASH_NSCR_PNB_Pos) | FLASH_NSCR_PER;
    FLASH->NSCR = FLASH->NSCR | FLASH_NSCR_STRT;
    wait_idle();
}

class FlashEcc : public testing::Test {
  protected:
    void SetUp() override {
        sim_flash_use_memory();
        sim_flash_set_faults({});
        sim_flash_set_timing(sim_flash_default_timing());
        sim_flash_set_size_register(4096);
        sim_flash_set_option_bytes(kOptionBytes);
        sim_power_set_cut({});
    }
    void TearDown() override {
        sim_power_set_cut({});
        sim_flash_set_option_bytes(kOptionBytes);
    }
};

TEST(FlashEccRegisterMap, MatchesTheReferenceManual) {
    EXPECT_EQ(offsetof(FLASH_TypeDef, ECCR), 0x30U);
    EXPECT_EQ(FLASH_ECCR_ECCD, 1U << 31);
    EXPECT_EQ(FLASH_ECCR_ECCC, 1U << 30);
    EXPECT_EQ(FLASH_ECCR_ECCIE, 1U << 24);
    EXPECT_EQ(FLASH_ECCR_SYSF_ECC, 1U << 22);
    EXPECT_EQ(FLASH_ECCR_BK_ECC, 1U << 21);
    EXPECT_EQ(FLASH_ECCR_ADDR_ECC_Msk, 0x1FFFFFU);
    EXPECT_EQ(FLASH_OPTR_SWAP_BANK, 1U << 20);
    EXPECT_EQ(NonMaskableInt_IRQn, -14);
}

// A power cut in the middle of an operation: what each quad word holds after.
struct TornCase {
    const char* name;
    std::function<void()> body;
    uint32_t region; // first byte the operation covers
    uint32_t bytes; // bytes it covers
    std::vector<uint32_t> marks; // quad words left with a bad ECC
    std::vector<uint32_t> good; // quad words complete: programmed or erased
    std::vector<uint32_t> untouched; // quad words the operation never reached
};

TEST_F(FlashEcc, ACutOperationLeavesTheQuadWordsItWasChangingWithABadEcc) {
    // page 3 before the erase: data in quad words 0, 100, 300, 511 only
    auto fill_page_3 = [] {
        uint8_t* page = sim_flash_array() + 3 * 8192;
        for(uint32_t q : {0u, 100u, 300u, 511u}) memset(page + q * 16, 0x5A, 16);
    };
    const TornCase cases[] = {
        {"QuadWord", [] { program(0x08002000, 16); }, 0x08002000, 16, {0x08002000}, {}, {}},
        {"Burst",
         [] { program(0x08004080, 128); },
         0x08004080,
         128,
         {0x080040C0},
         {0x08004080, 0x08004090, 0x080040A0, 0x080040B0},
         {0x080040D0, 0x080040E0, 0x080040F0}},
        // an erase works on the whole page: past the half that made it, what
        // held data is left half erased; what was blank stays blank
        {"PageErase",
         [] { erase_page(0, 3); },
         0x08006000,
         8192,
         {0x08006000 + 300 * 16, 0x08006000 + 511 * 16},
         {0x08006000, 0x08006000 + 100 * 16, 0x08006000 + 255 * 16},
         {0x08006000 + 256 * 16, 0x08006000 + 510 * 16}},
    };
    for(const TornCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        fill_page_3();
        std::vector<uint8_t> before(sim_flash_array(), sim_flash_array() + SIM_FLASH_SIZE);
        sim_power_set_cut({0, 1, true});
        SimRunResult result = ecc_run(c.body);
        sim_power_set_cut({});
        ASSERT_EQ(result.status, SimRunStatusPowerCut) << result.message;
        EXPECT_EQ(sim_flash_ecc_errors(), c.marks);

        const uint8_t* array = sim_flash_array();
        bool erase = c.bytes == 8192;
        for(uint32_t q : c.good) {
            uint32_t at = q - 0x08000000;
            for(uint32_t i = 0; i < 16; i++) {
                uint8_t want = erase ? 0xFF : pattern(q - c.region + i);
                ASSERT_EQ(array[at + i], want) << std::hex << q << " byte " << i;
            }
        }
        for(uint32_t q : c.untouched) {
            uint32_t at = q - 0x08000000;
            EXPECT_EQ(memcmp(array + at, before.data() + at, 16), 0) << std::hex << q;
        }
        // a torn quad word holds neither what it held nor what was asked
        for(uint32_t q : c.marks) {
            uint32_t at = q - 0x08000000;
            std::vector<uint8_t> asked(16, 0xFF);
            if(!erase) {
                for(uint32_t i = 0; i < 16; i++) asked[i] = pattern(q - c.region + i);
            }
            EXPECT_NE(memcmp(array + at, before.data() + at, 16), 0) << std::hex << q;
            EXPECT_NE(memcmp(array + at, asked.data(), 16), 0) << std::hex << q;
        }
        // outside the operation nothing changed
        EXPECT_EQ(memcmp(array, before.data(), c.region - 0x08000000), 0);
        uint32_t end = c.region - 0x08000000 + c.bytes;
        EXPECT_EQ(memcmp(array + end, before.data() + end, SIM_FLASH_SIZE - end), 0);
    }
}

// Reading a marked quad word: ECCD with the first error's bank and offset,
// and the NMI once per read that meets one.
TEST_F(FlashEcc, ReadingABadQuadWordRaisesEccdWithItsAddressAndTheNmi) {
    struct Case {
        const char* name;
        uint16_t size_kib;
        std::vector<uint32_t> marks;
        std::vector<uint32_t> reads; // 32-bit reads, in order
        int nmis;
        uint32_t first_eccr; // what the handler saw first
        uint32_t eccr_after; // ECCR after the reads: the address stays
    };
    const Case cases[] = {
        {"GoodQuadWord", 4096, {0x08000100}, {0x08000110, 0x080000F0}, 0, 0, 0},
        {"Bank1", 4096, {0x08000100}, {0x08000108}, 1, FLASH_ECCR_ECCD | 0x100, 0x100},
        {"Bank2",
         4096,
         {0x08200230},
         {0x0820023C},
         1,
         FLASH_ECCR_ECCD | FLASH_ECCR_BK_ECC | 0x230,
         FLASH_ECCR_BK_ECC | 0x230},
        // on a 2 MiB device bank 2 starts at 1 MiB
        {"Bank2OfASmallerDevice",
         2048,
         {0x08100040},
         {0x08100040},
         1,
         FLASH_ECCR_ECCD | FLASH_ECCR_BK_ECC | 0x40,
         FLASH_ECCR_BK_ECC | 0x40},
        {"ByteRead", 4096, {0x08000100}, {}, 1, FLASH_ECCR_ECCD | 0x100, 0x100},
    };
    static const Case* current;
    static uint32_t eccr_after;
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        sim_flash_set_size_register(c.size_kib);
        for(uint32_t m : c.marks) sim_flash_ecc_mark(m);
        current = &c;
        SimRunResult result = ecc_run([] {
            if(current->reads.empty()) {
                (void)mmio_read8(current->marks[0] + 3);
            }
            for(uint32_t address : current->reads) (void)mmio_read32(address);
            eccr_after = FLASH->ECCR;
        });
        sim_flash_set_size_register(4096);
        ASSERT_EQ(result.status, SimRunStatusReturned) << result.message;
        EXPECT_EQ(nmi_seen.count, c.nmis);
        if(c.nmis > 0) {
            EXPECT_EQ(nmi_seen.eccr[0], c.first_eccr);
        }
        EXPECT_EQ(eccr_after, c.eccr_after);
    }
}

// The first error holds ECCR until ECCD is cleared; ECCIE is read-write,
// the address read-only.
TEST_F(FlashEcc, TheFirstErrorsAddressStaysUntilEccdIsCleared) {
    sim_flash_ecc_mark(0x08000100);
    sim_flash_ecc_mark(0x08000200);
    static uint32_t after_two, after_write, after_clear, after_third;
    SimRunResult result = ecc_run(
        [] {
            (void)mmio_read32(0x08000100);
            (void)mmio_read32(0x08000200);
            after_two = FLASH->ECCR;
            FLASH->ECCR = FLASH_ECCR_ECCIE | 0x1234; // the address is read-only
            after_write = FLASH->ECCR;
            FLASH->ECCR = FLASH_ECCR_ECCD;
            after_clear = FLASH->ECCR;
            (void)mmio_read32(0x08000200);
            after_third = FLASH->ECCR;
        },
        false);
    // no NMI handler here: the first read ends the run as a fault
    EXPECT_EQ(result.status, SimRunStatusFault);
    EXPECT_NE(result.message.find("NMI (exception 2) has no handler"), std::string::npos) << result.message;

    // with a handler that leaves ECCD set
    static SimHandler vectors[STANDIN_VECTORS_COUNT];
    memcpy(vectors, standin_vectors_table(), sizeof vectors);
    vectors[SimExceptionNmi] = [] { nmi_seen.count++; };
    std::string error;
    std::unique_ptr<SimBoard> board = sim_board_assemble(SimBoardSetup{}, error);
    SimConfig config = board->config();
    config.vector_table = vectors;
    nmi_seen = {};
    result = sim_run(config, [] {
        (void)mmio_read32(0x08000100);
        (void)mmio_read32(0x08000200);
        after_two = FLASH->ECCR;
        FLASH->ECCR = FLASH_ECCR_ECCIE | 0x1234;
        after_write = FLASH->ECCR;
        FLASH->ECCR = FLASH_ECCR_ECCD | FLASH_ECCR_ECCIE;
        after_clear = FLASH->ECCR;
        (void)mmio_read32(0x08000200);
        after_third = FLASH->ECCR;
        sim_run_end(SimRunStatusReturned, "done");
    });
    ASSERT_EQ(result.status, SimRunStatusReturned) << result.message;
    EXPECT_EQ(nmi_seen.count, 3);
    EXPECT_EQ(after_two, FLASH_ECCR_ECCD | 0x100);
    EXPECT_EQ(after_write, FLASH_ECCR_ECCD | FLASH_ECCR_ECCIE | 0x100);
    EXPECT_EQ(after_clear, FLASH_ECCR_ECCIE | 0x100);
    EXPECT_EQ(after_third, FLASH_ECCR_ECCD | FLASH_ECCR_ECCIE | 0x200);
}

// What makes a bad quad word good again, and what programming it does.
TEST_F(FlashEcc, EraseOrAnAllZeroProgramMakesABadQuadWordGood) {
    struct Case {
        const char* name;
        void (*body)();
        std::vector<uint32_t> marks_after;
        uint32_t nssr_errors;
    };
    const Case cases[] = {
        {"PageErase", [] { erase_page(0, 1); }, {0x08004000}, 0},
        {"ZeroProgram",
         [] {
             unlock();
             FLASH->NSCR = FLASH_NSCR_PG;
             for(int i = 0; i < 4; i++) mmio_write32(0x08002010 + 4 * i, 0);
             wait_idle();
         },
         {0x08004000},
         0},
        // its ECC bits were written: it is not erased, even if it reads 0xFF
        {"ProgramOverIt", [] { program(0x08002010, 16); }, {0x08002010, 0x08004000}, FLASH_NSSR_PROGERR},
    };
    static uint32_t nssr;
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        sim_flash_ecc_mark(0x08002010);
        sim_flash_ecc_mark(0x08004000);
        static void (*body)();
        body = c.body;
        SimRunResult result = ecc_run([] {
            body();
            nssr = FLASH->NSSR;
        });
        ASSERT_EQ(result.status, SimRunStatusReturned) << result.message;
        EXPECT_EQ(sim_flash_ecc_errors(), c.marks_after);
        EXPECT_EQ(nssr & FLASH_NSSR_ERRORS, c.nssr_errors);
        EXPECT_EQ(nmi_seen.count, 0);
    }
}

std::string temp_path(const char* name) {
    return testing::TempDir() + "flash_ecc_" + name + "_" + std::to_string(getpid());
}

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The marks outlive the process as the array does: FILE.ecc, gone once
// nothing is marked.
TEST_F(FlashEcc, MarksAreKeptBesideTheFlashFileForTheNextProcess) {
    std::string path = temp_path("file");
    std::string marks = path + ".ecc";
    unlink(path.c_str());
    unlink(marks.c_str());
    std::string error;
    ASSERT_TRUE(sim_flash_use_file(path, error)) << error;
    sim_power_set_cut({0, 2, true});
    SimRunResult result = ecc_run([] {
        program(0x08002000, 16);
        program(0x08202000, 16);
    });
    sim_power_set_cut({});
    ASSERT_EQ(result.status, SimRunStatusPowerCut) << result.message;
    EXPECT_EQ(
        read_text(marks),
        "# quad words of the flash with a bad ECC (a program or erase cut by a power failure)\n0x08202000\n");

    // the next process: the array and its marks from the files
    sim_flash_use_memory();
    EXPECT_TRUE(sim_flash_ecc_errors().empty());
    ASSERT_TRUE(sim_flash_use_file(path, error)) << error;
    EXPECT_EQ(sim_flash_ecc_errors(), std::vector<uint32_t>{0x08202000});
    result = ecc_run([] { (void)mmio_read32(0x08202000); });
    ASSERT_EQ(result.status, SimRunStatusReturned) << result.message;
    EXPECT_EQ(nmi_seen.count, 1);

    // the update's erase of the page clears it, and the file goes
    result = ecc_run([] { erase_page(1, 1); });
    ASSERT_EQ(result.status, SimRunStatusReturned) << result.message;
    EXPECT_TRUE(sim_flash_ecc_errors().empty());
    EXPECT_NE(access(marks.c_str(), F_OK), 0);
    sim_flash_use_memory();
    unlink(path.c_str());
}

// Marks left beside a flash file that is gone belong to no flash: a new
// file starts erased and without them.
TEST_F(FlashEcc, ANewFlashFileDropsMarksLeftBesideIt) {
    std::string path = temp_path("new");
    unlink(path.c_str());
    {
        std::ofstream out(path + ".ecc");
        out << "0x08000010\n";
    }
    std::string error;
    ASSERT_TRUE(sim_flash_use_file(path, error)) << error;
    EXPECT_TRUE(sim_flash_ecc_errors().empty());
    EXPECT_NE(access((path + ".ecc").c_str(), F_OK), 0);
    sim_flash_use_memory();
    unlink(path.c_str());
}

TEST_F(FlashEcc, ADamagedMarksFileIsRefusedWithItsLine) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"0x08000010\nrubbish\n", " line 2: not the address of a quad word"},
        {"0x08000018\n", " line 1: not the address of a quad word"},
        {"0x08400000\n", " line 1: not the address of a quad word"},
        {"0x07FFFFF0\n", " line 1: not the address of a quad word"},
        {"# a comment\n\n0x08000010 0x08000020\n", " line 3: not the address of a quad word"},
    };
    std::string path = temp_path("damaged");
    unlink(path.c_str());
    std::string error;
    ASSERT_TRUE(sim_flash_use_file(path, error)) << error; // the flash file exists
    sim_flash_use_memory();
    for(const auto& c : cases) {
        SCOPED_TRACE(c.text);
        {
            std::ofstream out(path + ".ecc");
            out << c.text;
        }
        EXPECT_FALSE(sim_flash_use_file(path, error));
        EXPECT_NE(error.find("flash ECC file " + path + ".ecc" + c.error), std::string::npos) << error;
    }
    unlink((path + ".ecc").c_str());
    unlink(path.c_str());
}

// ------------------------------------------------------------ instruction cache

// A line read while the cache is on keeps its old bytes after a program or
// erase until CACHEINV; with the cache off every read sees the flash.
TEST_F(FlashEcc, TheInstructionCacheKeepsOldLinesUntilInvalidated) {
    struct Case {
        const char* name;
        bool enabled;
        bool direct; // WAYSEL clear: direct mapped, as the board's start-up sets it
        bool erase; // else program
        bool invalidate; // CACHEINV after the change
        uint32_t seen; // what the read after the change gives
    };
    const Case cases[] = {
        {"OffProgram", false, false, false, false, 0x13121110},
        {"OnProgram", true, false, false, false, 0xFFFFFFFF},
        {"OnProgramInvalidated", true, false, false, true, 0x13121110},
        {"OnErase", true, false, true, false, 0x5A5A5A5A},
        {"OnEraseInvalidated", true, false, true, true, 0xFFFFFFFF},
        {"DirectMappedProgram", true, true, false, false, 0xFFFFFFFF},
        {"DirectMappedProgramInvalidated", true, true, false, true, 0x13121110},
    };
    static const Case* current;
    static uint32_t before, after, lines;
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        if(c.erase) memset(sim_flash_array() + 0x8000, 0x5A, 16);
        current = &c;
        SimRunResult result = ecc_run([] {
            if(current->direct) ICACHE->CR = ICACHE->CR & ~ICACHE_CR_WAYSEL;
            if(current->enabled) ICACHE->CR = ICACHE->CR | ICACHE_CR_EN;
            before = mmio_read32(0x08008000);
            if(current->erase) {
                erase_page(0, 4);
            } else {
                program(0x08008000, 16);
            }
            lines = sim_icache_lines_held();
            if(current->invalidate) ICACHE->CR = ICACHE->CR | ICACHE_CR_CACHEINV;
            after = mmio_read32(0x08008000);
        });
        ASSERT_EQ(result.status, SimRunStatusReturned) << result.message;
        EXPECT_EQ(before, c.erase ? 0x5A5A5A5Au : 0xFFFFFFFFu);
        EXPECT_EQ(after, c.seen);
        EXPECT_EQ(lines, c.enabled ? 1u : 0u);
    }
}

// Two-way: a third line of one set pushes out the one used longest ago.
TEST_F(FlashEcc, TheInstructionCacheReplacesTheLineUsedLongestAgo) {
    static uint32_t first, second, third;
    SimRunResult result = ecc_run([] {
        ICACHE->CR = ICACHE->CR | ICACHE_CR_EN; // WAYSEL is set at reset: two ways
        // 0x08000000, +4 KiB and +8 KiB share a set (256 sets of 16 bytes)
        (void)mmio_read32(0x08000000);
        (void)mmio_read32(0x08001000);
        (void)mmio_read32(0x08000000); // the +4 KiB line is now the older
        (void)mmio_read32(0x08002000);
        program(0x08000000, 16);
        program(0x08001000, 16);
        first = mmio_read32(0x08000000); // still cached: old
        second = mmio_read32(0x08001000); // pushed out: fetched anew
        third = sim_icache_lines_held();
    });
    ASSERT_EQ(result.status, SimRunStatusReturned) << result.message;
    EXPECT_EQ(first, 0xFFFFFFFFu);
    EXPECT_EQ(second, 0x13121110u);
    EXPECT_EQ(third, 2u);
}

// Direct mapped: lines 8 KiB apart share the one place, the later one stays.
TEST_F(FlashEcc, TheDirectMappedCacheKeepsOneLineAPlace) {
    static uint32_t first, second;
    SimRunResult result = ecc_run([] {
        ICACHE->CR = (ICACHE->CR & ~ICACHE_CR_WAYSEL) | ICACHE_CR_EN;
        (void)mmio_read32(0x08000000);
        (void)mmio_read32(0x08002000); // pushes the first out
        program(0x08000000, 16);
        program(0x08002000, 16);
        first = mmio_read32(0x08000000); // fetched anew
        second = mmio_read32(0x08002000); // pushed out by the read just before
    });
    ASSERT_EQ(result.status, SimRunStatusReturned) << result.message;
    EXPECT_EQ(first, 0x13121110u);
    EXPECT_EQ(second, 0x13121110u);
    EXPECT_EQ(sim_icache_lines_held(), 1u);
}

// A stale line hides a bad quad word; the fetch after invalidation meets it.
TEST_F(FlashEcc, AnEccErrorIsSeenWhenTheLineIsFetched) {
    static int after_cached, after_fetch;
    SimRunResult result = ecc_run([] {
        ICACHE->CR = ICACHE->CR | ICACHE_CR_EN;
        (void)mmio_read32(0x08000040);
        sim_flash_ecc_mark(0x08000040);
        (void)mmio_read32(0x08000044);
        after_cached = nmi_seen.count;
        ICACHE->CR = ICACHE->CR | ICACHE_CR_CACHEINV;
        (void)mmio_read32(0x08000044);
        after_fetch = nmi_seen.count;
    });
    ASSERT_EQ(result.status, SimRunStatusReturned) << result.message;
    EXPECT_EQ(after_cached, 0);
    EXPECT_EQ(after_fetch, 1);
}

// ------------------------------------------------------------ the flash's size

// Past the flash-size register's KiB the bus answers with an error: a
// BusFault, precise with its address for a read, imprecise for a write (it
// was buffered), and nothing written.
TEST_F(FlashEcc, AnAddressPastTheFlashSizeIsABusFault) {
    static SimHandler vectors[STANDIN_VECTORS_COUNT];
    static uint32_t cfsr, bfar, read;
    static int faults;
    memcpy(vectors, standin_vectors_table(), sizeof vectors);
    vectors[SimExceptionBusFault] = [] {
        faults++;
        cfsr = SCB->CFSR;
        bfar = SCB->BFAR;
        SCB->CFSR = cfsr;
    };
    const struct {
        bool write;
        uint32_t cfsr;
    } cases[] = {{false, SCB_CFSR_PRECISERR_Msk | SCB_CFSR_BFARVALID_Msk}, {true, SCB_CFSR_IMPRECISERR_Msk}};
    for(const auto& c : cases) {
        SCOPED_TRACE(c.write);
        SetUp();
        sim_flash_set_size_register(1024);
        faults = 0;
        cfsr = bfar = 0;
        read = 1;
        static bool write;
        write = c.write;
        std::string error;
        std::unique_ptr<SimBoard> board = sim_board_assemble(SimBoardSetup{}, error);
        SimConfig config = board->config();
        config.vector_table = vectors;
        SimRunResult result = sim_run(config, [] {
            SCB->SHCSR = SCB->SHCSR | SCB_SHCSR_BUSFAULTENA_Msk;
            if(write) {
                unlock();
                FLASH->NSCR = FLASH_NSCR_PG;
                mmio_write32(0x08100000, 0);
            } else {
                read = mmio_read32(0x08100010);
            }
            sim_run_end(SimRunStatusReturned, "done");
        });
        sim_flash_set_size_register(4096);
        ASSERT_EQ(result.status, SimRunStatusReturned) << result.message;
        EXPECT_EQ(faults, 1);
        EXPECT_EQ(cfsr, c.cfsr);
        if(!c.write) {
            EXPECT_EQ(bfar, 0x08100010u);
            EXPECT_EQ(read, 0u);
        }
        EXPECT_EQ(sim_flash_array()[0x100000], 0xFF);
    }
}

// ------------------------------------------------------------ OPERR, SWAP_BANK

// OPERR joins an error only while ERRIE is set, and raises the interrupt.
TEST_F(FlashEcc, OperrJoinsAnErrorOnlyWithErrie) {
    static bool errie;
    static uint32_t nssr, cleared;
    static bool line_pending;
    for(bool with : {false, true}) {
        SCOPED_TRACE(with);
        SetUp();
        errie = with;
        SimRunResult result = ecc_run([] {
            unlock();
            FLASH->NSCR = errie ? FLASH_NSCR_ERRIE : 0;
            mmio_write32(0x08000000, 1); // no PG: PGSERR
            nssr = FLASH->NSSR;
            __disable_irq();
            line_pending = sim_nvic_is_pending((uint32_t)SimExceptionIrq0 + (uint32_t)FLASH_IRQn);
            FLASH->NSSR = FLASH_NSSR_ERRORS;
            cleared = FLASH->NSSR;
            __enable_irq();
        });
        ASSERT_EQ(result.status, SimRunStatusReturned) << result.message;
        EXPECT_EQ(nssr & FLASH_NSSR_ERRORS, FLASH_NSSR_PGSERR | (with ? FLASH_NSSR_OPERR : 0));
        EXPECT_EQ(line_pending, with);
        EXPECT_EQ(cleared & FLASH_NSSR_ERRORS, 0u);
    }
}

// With SWAP_BANK bank 2 answers at 0x08000000; BKER still names the bank.
TEST_F(FlashEcc, BanksFollowSwapBank) {
    static uint32_t low, high;
    for(bool swapped : {false, true}) {
        SCOPED_TRACE(swapped);
        SetUp();
        sim_flash_set_option_bytes(kOptionBytes | (swapped ? FLASH_OPTR_SWAP_BANK : 0));
        memset(sim_flash_array(), 0x11, 16); // bank 1, page 0
        memset(sim_flash_array() + 0x200000, 0x22, 16); // bank 2, page 0
        SimRunResult result = ecc_run([] {
            low = mmio_read32(0x08000000);
            high = mmio_read32(0x08200000);
            program(0x08000010, 16);
            erase_page(1, 1); // bank 2's page 1, wherever it answers
        });
        ASSERT_EQ(result.status, SimRunStatusReturned) << result.message;
        EXPECT_EQ(low, swapped ? 0x22222222u : 0x11111111u);
        EXPECT_EQ(high, swapped ? 0x11111111u : 0x22222222u);
        uint32_t programmed = swapped ? 0x200010 : 0x10;
        EXPECT_EQ(sim_flash_array()[programmed], 0x10);
        EXPECT_EQ(sim_flash_array()[programmed ^ 0x200000], 0xFF);
    }
}

// An ECC error's bank is the bank itself, whichever address it answers at.
TEST_F(FlashEcc, AnEccErrorNamesThePhysicalBankWhenSwapped) {
    sim_flash_set_option_bytes(kOptionBytes | FLASH_OPTR_SWAP_BANK);
    sim_flash_ecc_mark(0x08200100); // bank 2, offset 0x100: answers at 0x08000100
    SimRunResult result = ecc_run([] { (void)mmio_read32(0x08000100); });
    ASSERT_EQ(result.status, SimRunStatusReturned) << result.message;
    EXPECT_EQ(nmi_seen.count, 1);
    EXPECT_EQ(nmi_seen.eccr[0], FLASH_ECCR_ECCD | FLASH_ECCR_BK_ECC | 0x100);
}

} // namespace
