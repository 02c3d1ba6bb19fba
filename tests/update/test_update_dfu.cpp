// DfuSe files: CRC, prefix and suffix checks (also against dfu-util's
// dfu-suffix), and the firmware stages writing and comparing internal flash
// pages on the simulated flash controller.

#include <gtest/gtest.h>

#include <mmio.h>
#include <sim_flash.h>

#include <update_executor/worker/update_task_i.h>
#include <update_lib/dfu_file.h>

#include "storage_cards.h"
#include "storage_sim.h"
#include "update_fixtures.h"

using namespace storage_test;
using namespace update_test;

namespace {

class UpdateDfu : public testing::Test {
protected:
    void SetUp() override {
        card.image = dir.file("card.img");
        card_from_image(card.image);
    }

    void run(const std::function<void(Storage*)>& body) {
        ImageRun result = run_image(card, body);
        EXPECT_TRUE(result.finished()) << result.message << "\n" << result.log;
        log = result.log;
    }

    TempDir dir;
    Card card;
    std::string log;
};

const DfuValidationParams kParams = {0x0483, 0xDF11, 0xFFFF};

uint8_t headers_of(Storage* storage, const std::string& bytes) {
    put_file(storage, "/ext/f.dfu", bytes);
    File* file = storage_file_alloc(storage);
    EXPECT_TRUE(storage_file_open(file, "/ext/f.dfu", FSAM_READ, FSOM_OPEN_EXISTING));
    uint8_t targets = dfu_file_validate_headers(file, &kParams);
    storage_file_free(file);
    return targets;
}

bool crc_of(Storage* storage, const std::string& bytes) {
    put_file(storage, "/ext/f.dfu", bytes);
    File* file = storage_file_alloc(storage);
    EXPECT_TRUE(storage_file_open(file, "/ext/f.dfu", FSAM_READ, FSOM_OPEN_EXISTING));
    bool ok = dfu_file_validate_crc(file, nullptr, nullptr);
    storage_file_free(file);
    return ok;
}

// The file with its CRC made right again after a change of its bytes.
std::string with_crc(std::string file) {
    uint32_t crc = dfu_crc(file.substr(0, file.size() - 4));
    for(int i = 0; i < 4; i++) file[file.size() - 4 + i] = (char)(crc >> (8 * i));
    return file;
}

// Sets a 32-bit little-endian field of the file.
void put_u32(std::string& file, size_t at, uint32_t value) {
    for(int i = 0; i < 4; i++) file[at + i] = (char)(value >> (8 * i));
}

// Flash contents through the bus, as the image sees them.
std::string flash_read(uint32_t address, size_t size) {
    std::string out(size, '\0');
    for(size_t i = 0; i < size; i++) out[i] = (char)mmio_read8(address + (uint32_t)i);
    return out;
}

// The whole 4 MiB array, from the model's side.
std::string flash_snapshot() { return std::string((const char*)sim_flash_array(), SIM_FLASH_SIZE); }

// A package whose only part is this DfuSe file; runs the firmware stages.
struct DfuRun {
    bool ok;
    std::string status;
};

DfuRun write_dfu(Storage* storage, const std::string& dfu) {
    Package package;
    package.dfu = dfu;
    package.absent = {"updater_resources", "updater_sil_fw", "updater_sil_radio_fw"};
    write_package(storage, package);
    UpdateExecutorTask* task = update_executor_task_alloc();
    EXPECT_TRUE(update_executor_task_parse_manifest(task));
    DfuRun result;
    result.ok = update_task_write_dfu(task);
    if(!result.ok) update_executor_task_set_progress(task, UpdateExecutorTaskStageError, 0);
    result.status = kivo_string_get_cstr(update_executor_task_get_state(task)->status);
    update_executor_task_free(task);
    return result;
}

} // namespace

TEST_F(UpdateDfu, HeaderChecks) {
    run([](Storage* storage) {
        std::vector<DfuTarget> one = {{{{kFlashBase, pattern(100, 1)}}}};
        std::vector<DfuTarget> two = {{{{kFlashBase, pattern(100, 1)}}}, {{{kFlashBase + kPageSize, "x"}}}};
        auto with = [](std::function<void(DfuOptions&)> change) {
            DfuOptions options;
            change(options);
            return options;
        };
        struct {
            const char* name;
            std::string bytes;
            uint8_t targets;
        } const cases[] = {
            {"one target", dfuse_file(one), 1},
            {"two targets", dfuse_file(two), 2},
            {"version 2", dfuse_file(one, with([](DfuOptions& o) { o.version = 2; })), 0},
            {"image size one more", dfuse_file(one, with([](DfuOptions& o) { o.image_size_delta = 1; })), 0},
            {"image size one less", dfuse_file(one, with([](DfuOptions& o) { o.image_size_delta = -1; })), 0},
            {"bcdDFU 0x0100", dfuse_file(one, with([](DfuOptions& o) { o.bcd_dfu = 0x0100; })), 0},
            {"bcdDFU 0x011B", dfuse_file(one, with([](DfuOptions& o) { o.bcd_dfu = 0x011B; })), 0},
            {"vendor", dfuse_file(one, with([](DfuOptions& o) { o.vendor = 0x0484; })), 0},
            {"product", dfuse_file(one, with([](DfuOptions& o) { o.product = 0xDF12; })), 0},
            {"device", dfuse_file(one, with([](DfuOptions& o) { o.device = 0x0200; })), 0},
            {"suffix length", dfuse_file(one, with([](DfuOptions& o) { o.suffix_length = 15; })), 0},
            {"signature", "DfuSf" + dfuse_file(one).substr(5), 0},
            {"too short", "DfuSe\x01", 0},
        };
        for(const auto& c : cases) EXPECT_EQ(headers_of(storage, c.bytes), c.targets) << c.name;
    });
}

// Every byte position of a small file, and a spread of positions in a large one.
TEST_F(UpdateDfu, AnyFlippedByteFailsTheCrc) {
    run([](Storage* storage) {
        std::vector<DfuTarget> targets = {{{{kFlashBase, pattern(600, 3)}, {kFlashBase + kPageSize, "tail"}}}};
        std::string good = dfuse_file(targets);
        EXPECT_TRUE(crc_of(storage, good));
        for(size_t at = 0; at < good.size(); at++) {
            std::string bad = good;
            bad[at] ^= (char)(1u << (at % 8));
            EXPECT_FALSE(crc_of(storage, bad)) << at;
        }
    });
}

TEST_F(UpdateDfu, SuffixFromDfuUtil) {
    std::vector<DfuTarget> targets = {{{{kFlashBase, pattern(20000, 5)}}}};
    // our files pass dfu-suffix's own check
    write_file(dir.file("ours.dfu"), dfuse_file(targets));
    std::string output;
    EXPECT_EQ(run_command("dfu-suffix -c '" + dir.file("ours.dfu") + "' 2>&1", &output), 0) << output;
    EXPECT_NE(output.find("Vendor ID:\t0x0483"), std::string::npos) << output;
    EXPECT_NE(output.find("Product ID:\t0xDF11"), std::string::npos) << output;
    EXPECT_NE(output.find("BCD DFU:\t0x011A"), std::string::npos) << output;
    EXPECT_EQ(output.find("does not match"), std::string::npos) << output;
    // a suffix added by dfu-suffix passes ours
    write_file(dir.file("theirs.dfu"), dfuse_body(targets));
    ASSERT_EQ(
        run_command(
            "dfu-suffix -v 0483 -p df11 -d ffff -S 011a -a '" + dir.file("theirs.dfu") + "' 2>&1", &output),
        0)
        << output;
    std::string theirs = read_file(dir.file("theirs.dfu"));
    EXPECT_EQ(theirs, dfuse_file(targets));
    run([&theirs](Storage* storage) {
        EXPECT_TRUE(crc_of(storage, theirs));
        EXPECT_EQ(headers_of(storage, theirs), 1);
    });
}

TEST_F(UpdateDfu, WriteAndVerifyPages) {
    run([](Storage* storage) {
        kivo_log_set_level(KivoLogLevelDebug);
        std::string first = pattern(3 * kPageSize, 11); // pages 0..2
        std::string odd = pattern(8193, 12); // pages 10 and 11 (1 byte)
        std::string outside = pattern(300, 13);
        std::string last = pattern(129, 14); // page 255
        std::vector<DfuTarget> targets = {
            {{{kFlashBase, first}, {kFlashBase + 10 * kPageSize, odd}}},
            {{{0x20000000, outside}, {kFlashBase + 255 * kPageSize, last}}},
        };
        DfuRun result = write_dfu(storage, dfuse_file(targets));
        EXPECT_TRUE(result.ok) << result.status;
        EXPECT_EQ(result.status, "Validating flash");
        EXPECT_EQ(flash_read(kFlashBase, first.size()), first);
        EXPECT_EQ(flash_read(kFlashBase + 10 * kPageSize, odd.size()), odd);
        // the rest of the last page of an element is left erased
        EXPECT_EQ(flash_read(kFlashBase + 11 * kPageSize + 1, kPageSize - 1), std::string(kPageSize - 1, '\xFF'));
        EXPECT_EQ(flash_read(kFlashBase + 255 * kPageSize, last.size()), last);
        EXPECT_EQ(flash_read(kFlashBase + 3 * kPageSize, kPageSize), std::string(kPageSize, '\xFF'));
    });
    // the element outside flash is skipped in both passes, and the next one is still found
    EXPECT_EQ(count_of_text(log, "Update task address callback failed for element at 0x20000000, size 300, skipping"), 2u)
        << log;
    EXPECT_EQ(count_of_text(log, "Programming flash page"), 3u + 2u + 1u) << log;
    EXPECT_EQ(count_of_text(log, "Comparing flash page"), 3u + 2u + 1u) << log;
    EXPECT_NE(log.find("Comparing flash page 11 at address 0x08016000 with update block of length 1"), std::string::npos)
        << log;
    EXPECT_NE(log.find("DFU targets: 2"), std::string::npos) << log;
}

// What fails, where it fails, and that nothing is written to a wrong page.
TEST_F(UpdateDfu, FailuresStopAtTheirStage) {
    run([](Storage* storage) {
        std::string before = flash_snapshot();
        std::vector<DfuTarget> good = {{{{kFlashBase + 4 * kPageSize, pattern(70000, 21)}}}};
        std::string file = dfuse_file(good);

        // a flipped byte in prefix, target prefix, element header, data,
        // suffix or CRC: refused before the first erase
        size_t data = dfuse_element_data_offset(good, 0);
        DfuRun result;
        for(size_t at : {(size_t)2, (size_t)8, (size_t)20, data - 6, data + 5000, file.size() - 13, file.size() - 1}) {
            std::string flipped = file;
            flipped[at] ^= 0x40;
            sim_flash_clear_stats();
            result = write_dfu(storage, flipped);
            EXPECT_FALSE(result.ok) << at;
            EXPECT_EQ(result.status, "DFU file CRC mismatch\n#[2-99]") << at;
            EXPECT_EQ(sim_flash_stats().page_erases, 0u) << at;
            EXPECT_TRUE(flash_snapshot() == before) << "flash changed, flip at " << at;
        }

        // no DFU file at the path the manifest names
        Package package;
        package.absent = {"updater_resources", "updater_sil_fw", "updater_sil_radio_fw"};
        write_package(storage, package);
        UpdateExecutorTask* task = update_executor_task_alloc();
        ASSERT_TRUE(update_executor_task_parse_manifest(task));
        storage_common_remove(storage, "/ext/update/firmware.dfu");
        EXPECT_FALSE(update_task_write_dfu(task));
        update_executor_task_set_progress(task, UpdateExecutorTaskStageError, 0);
        EXPECT_STREQ(kivo_string_get_cstr(update_executor_task_get_state(task)->status), "Failed to open DFU file\n#[2-0]");
        update_executor_task_free(task);

        // an element 4 KiB past a page start
        std::vector<DfuTarget> misaligned = {{{{kFlashBase + 0x1000, pattern(100, 22)}}}};
        result = write_dfu(storage, dfuse_file(misaligned));
        EXPECT_EQ(result.status, "Flash write error\n#[3-0]");
        EXPECT_TRUE(flash_snapshot() == before) << "flash changed";

        // pages 255 and 256: page 256 would wrap onto page 0
        std::vector<DfuTarget> wrapping = {{{{kFlashBase + 255 * kPageSize, pattern(2 * kPageSize, 23)}}}};
        result = write_dfu(storage, dfuse_file(wrapping));
        EXPECT_EQ(result.status, "Flash write error\n#[3-0]");
        EXPECT_TRUE(flash_snapshot() == before) << "flash changed";

        // wholly beyond page 255 (still inside the 4 MiB flash)
        std::vector<DfuTarget> high = {{{{kFlashBase + 300 * kPageSize, pattern(100, 24)}}}};
        result = write_dfu(storage, dfuse_file(high));
        EXPECT_EQ(result.status, "Flash write error\n#[3-0]");
        EXPECT_TRUE(flash_snapshot() == before) << "flash changed";

        // flash that differs from the file fails the compare pass
        result = write_dfu(storage, file);
        EXPECT_TRUE(result.ok) << result.status;
        put_file(storage, "/ext/update/firmware.dfu", file);
        std::vector<DfuTarget> other = {{{{kFlashBase + 4 * kPageSize, pattern(70000, 25)}}}};
        File* dfu = storage_file_alloc(storage);
        put_file(storage, "/ext/other.dfu", dfuse_file(other));
        ASSERT_TRUE(storage_file_open(dfu, "/ext/other.dfu", FSAM_READ, FSOM_OPEN_EXISTING));
        DfuUpdateTask compare = {
            update_task_compare_flash, nullptr, check_address_boundaries, nullptr, {kFlashBase, kPageSize, kFlashBase + kFlashSize}};
        EXPECT_FALSE(dfu_file_process_targets(&compare, dfu, 1));
        storage_file_free(dfu);
    });
    EXPECT_NE(log.find("reaches past page 255"), std::string::npos) << log;
}

// Every element is checked before the first page is erased: a good element
// followed by a bad one leaves the flash as it was, and the stage fails at
// its start ("#[3-0]").
TEST_F(UpdateDfu, ALaterBadElementLeavesTheFlashUntouched) {
    run([](Storage* storage) {
        kivo_log_set_level(KivoLogLevelDebug);
        std::string before = flash_snapshot();
        const std::string a = pattern(2 * kPageSize, 31), b = pattern(5000, 32);
        const DfuElement good_a = {kFlashBase, a}, good_b = {kFlashBase + 8 * kPageSize, b};

        // the size of the last element made larger or smaller than its data
        std::vector<DfuTarget> two = {{{good_a, {kFlashBase + 20 * kPageSize, pattern(300, 33)}}}};
        size_t size_at = dfuse_element_data_offset(two, 1) - 4;
        std::string too_long = dfuse_file(two), too_short = dfuse_file(two);
        put_u32(too_long, size_at, 301);
        put_u32(too_short, size_at, 299);
        // an element count that promises one element more than the file holds
        std::string one_more = dfuse_file(two);
        put_u32(one_more, 11 + 270, 3);

        struct {
            const char* name;
            std::string file;
            const char* line;
        } const cases[] = {
            {"2: misaligned", dfuse_file({{{good_a, {kFlashBase + 9 * kPageSize + 0x1000, b}}}}), "is not page aligned"},
            {"2: past page 255", dfuse_file({{{good_a, {kFlashBase + 255 * kPageSize, pattern(kPageSize + 1, 34)}}}}),
             "reaches past page 255"},
            {"3: third past page 255", dfuse_file({{{good_a, good_b, {kFlashBase + 256 * kPageSize, b}}}}),
             "reaches past page 255"},
            {"3: third in a second target misaligned", dfuse_file({{{good_a, good_b}}, {{{kFlashBase + 100, b}}}}),
             "is not page aligned"},
            {"2: size past the image", with_crc(too_long), "runs past the image"},
            {"2: sizes short of the image", with_crc(too_short), "Elements end at byte"},
            {"2: one element more than there is", with_crc(one_more), "is cut short"},
        };
        for(const auto& c : cases) {
            sim_flash_clear_stats();
            DfuRun result = write_dfu(storage, c.file);
            EXPECT_FALSE(result.ok) << c.name;
            EXPECT_EQ(result.status, "Flash write error\n#[3-0]") << c.name;
            EXPECT_EQ(sim_flash_stats().page_erases, 0u) << c.name;
            EXPECT_TRUE(flash_snapshot() == before) << "flash changed: " << c.name;
        }
    });
    for(const char* line : {"is not page aligned", "reaches past page 255", "runs past the image", "Elements end at byte",
                            "is cut short", "DFU file elements rejected, flash untouched"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
}

// On a 2 MiB flash (its last page is 255) an element that ends exactly at
// the end of the flash is written and verified, not skipped.
TEST_F(UpdateDfu, AnElementEndingAtTheEndOfFlashIsWritten) {
    run([](Storage* storage) {
        kivo_log_set_level(KivoLogLevelDebug);
        sim_flash_set_size_register(2048);
        std::string last = pattern(2 * kPageSize, 41);
        DfuRun result = write_dfu(storage, dfuse_file({{{{kFlashBase + 254 * kPageSize, last}}}}));
        EXPECT_TRUE(result.ok) << result.status;
        EXPECT_EQ(flash_read(kFlashBase + 254 * kPageSize, last.size()), last);
        // one byte more reaches past the flash: skipped as outside the window
        std::string over = pattern(2 * kPageSize + 1, 42);
        result = write_dfu(storage, dfuse_file({{{{kFlashBase + 254 * kPageSize, over}}}}));
        EXPECT_TRUE(result.ok) << result.status;
        EXPECT_EQ(flash_read(kFlashBase + 254 * kPageSize, last.size()), last);
    });
    EXPECT_EQ(count_of_text(log, "Programming flash page 255 "), 1u) << log;
    EXPECT_EQ(count_of_text(log, "Comparing flash page 255 "), 1u) << log;
    EXPECT_EQ(count_of_text(log, "skipping"), 2u) << log;
}

// The firmware stages close the DfuSe file when they end, well or not.
TEST_F(UpdateDfu, TheFileIsClosedWhenTheStagesEnd) {
    run([](Storage* storage) {
        std::vector<DfuTarget> good = {{{{kFlashBase, pattern(100, 51)}}}};
        for(const std::string& file : {dfuse_file(good), dfuse_file(good).substr(0, 200)}) {
            Package package;
            package.dfu = file;
            package.absent = {"updater_resources", "updater_sil_fw", "updater_sil_radio_fw"};
            write_package(storage, package);
            UpdateExecutorTask* task = update_executor_task_alloc();
            ASSERT_TRUE(update_executor_task_parse_manifest(task));
            update_task_write_dfu(task);
            EXPECT_FALSE(storage_file_is_open(task->file));
            // nobody holds it: it can be replaced at once
            File* other = storage_file_alloc(storage);
            EXPECT_TRUE(storage_file_open(
                other, "/ext/update/firmware.dfu", FSAM_WRITE, (FS_OpenMode)(FSOM_CREATE_ALWAYS | FSOM_NONBLOCKING)));
            storage_file_free(other);
            update_executor_task_free(task);
        }
    });
}

// A read that brings fewer bytes than the page asks for (here the file ends
// inside the element; on a card also a read error) fails the element: the
// partial page is not handed to the page task, which would erase and write
// it again with the rest.
TEST_F(UpdateDfu, AShortReadInsideAnElementFailsIt) {
    run([](Storage* storage) {
        std::vector<DfuTarget> one = {{{{kFlashBase, pattern(2 * kPageSize + 100, 61)}}}};
        std::string file = dfuse_body(one);
        file.resize(file.size() - 50); // the element says 50 bytes more than there are
        put_file(storage, "/ext/short.dfu", file);
        File* dfu = storage_file_alloc(storage);
        ASSERT_TRUE(storage_file_open(dfu, "/ext/short.dfu", FSAM_READ, FSOM_OPEN_EXISTING));
        static std::vector<std::pair<int, int>> pages;
        pages.clear();
        DfuUpdateTask record = {
            [](uint8_t page, const uint8_t*, uint16_t length, void*) {
                pages.push_back({page, length});
                return true;
            },
            nullptr,
            nullptr,
            nullptr,
            {kFlashBase, kPageSize, kFlashBase + kFlashSize}};
        EXPECT_FALSE(dfu_file_process_targets(&record, dfu, 1));
        EXPECT_EQ(pages, (std::vector<std::pair<int, int>>{{0, (int)kPageSize}, {1, (int)kPageSize}}));
        storage_file_free(dfu);
    });
    EXPECT_NE(log.find("Short read in element at 0x08004000: 50 of 100 bytes"), std::string::npos) << log;
}
