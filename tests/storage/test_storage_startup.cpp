// Start-up of the storage service: which card mounts which volumes.

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include <ff.h>

#include "storage_cards.h"
#include "storage_sim.h"

using namespace storage_test;

namespace {

enum class CardKind {
    None, // empty slot
    MadeByImage, // MBR, 256 MiB + rest, exFAT (the image's own repartition)
    Fat32First512, // MBR, FAT32 512 MiB + FAT32 rest
    Fat32First1024, // MBR, FAT32 1 GiB + FAT32 rest (an old layout)
    Blank, // zeros: no partition table
    Superfloppy, // FAT32 over the whole card, no partition table
};

struct StartupCase {
    const char* name;
    CardKind kind;
    const char* error_line; // error line start-up logs, null for none
    bool mounted; // both volumes ready
};

const StartupCase startup_cases[] = {
    {"MadeByImage", CardKind::MadeByImage, nullptr, true},
    {"Fat32First512MiB", CardKind::Fat32First512, nullptr, true},
    {"NoCard", CardKind::None, "[E][Storage] \x1b[0mStorage bsp init failed: 1", false},
    {"Fat32First1GiB",
     CardKind::Fat32First1024,
     "[E][Storage] \x1b[0mBackup partition is too big, probably old partition table, size: ",
     false},
    {"BlankCard", CardKind::Blank, "[E][Storage] \x1b[0mBackup mount failed: not ready", false},
    {"NoPartitionTable", CardKind::Superfloppy, "[E][Storage] \x1b[0mBackup mount failed: not ready", false},
};

class StorageStartup : public testing::TestWithParam<StartupCase> {};

// What a path operation of every kind answers on one volume.
struct VolumeAnswers {
    FS_Error fs_info;
    bool read_only;
    FS_Error stat;
    FS_Error mkdir;
    FS_Error remove;
    FS_Error open;
    FS_Error dir_open;
    FS_Error sd_status;
};

VolumeAnswers ask_volume(Storage* storage, const char* volume) {
    std::string root = volume;
    VolumeAnswers answers = {};
    uint64_t total = 0;
    answers.fs_info = storage_common_fs_info(storage, volume, &total, nullptr, &answers.read_only);
    answers.stat = storage_common_stat(storage, (root + "/missing").c_str(), nullptr);
    answers.mkdir = storage_common_mkdir(storage, (root + "/folder").c_str());
    answers.remove = storage_common_remove(storage, (root + "/folder").c_str());
    File* file = storage_file_alloc(storage);
    storage_file_open(file, (root + "/file").c_str(), FSAM_WRITE, FSOM_CREATE_ALWAYS);
    answers.open = storage_file_get_error(file);
    storage_file_free(file);
    File* dir = storage_file_alloc(storage);
    storage_dir_open(dir, volume);
    answers.dir_open = storage_file_get_error(dir);
    storage_file_free(dir);
    answers.sd_status = storage_sd_status(storage, volume);
    return answers;
}

TEST_P(StorageStartup, MountsWhatTheCardAllows) {
    const StartupCase& c = GetParam();
    TempDir dir;
    Card card;
    if(c.kind != CardKind::None) card.image = dir.file("card.img");
    switch(c.kind) {
    case CardKind::None:
        break;
    case CardKind::MadeByImage:
        card_from_image(card.image);
        break;
    case CardKind::Fat32First512:
        card_fat32_partitions(card.image, 1024ULL << 20, 512);
        break;
    case CardKind::Fat32First1024:
        card_fat32_partitions(card.image, 1536ULL << 20, 1024);
        break;
    case CardKind::Blank:
        card_blank(card.image, 512ULL << 20);
        break;
    case CardKind::Superfloppy:
        card_superfloppy(card.image, 512ULL << 20);
        break;
    }

    ImageRun run = run_image(card, [&](Storage* storage) {
        VolumeAnswers bkp = ask_volume(storage, "/bkp");
        VolumeAnswers ext = ask_volume(storage, "/ext");
        if(c.mounted) {
            // "/bkp" read-only, "/ext" writable
            EXPECT_EQ(bkp.fs_info, FSE_OK);
            EXPECT_TRUE(bkp.read_only);
            EXPECT_EQ(bkp.stat, FSE_NOT_EXIST);
            EXPECT_EQ(bkp.mkdir, FSE_DENIED);
            EXPECT_EQ(bkp.open, FSE_DENIED);
            EXPECT_EQ(bkp.dir_open, FSE_OK);
            EXPECT_EQ(ext.fs_info, FSE_OK);
            EXPECT_FALSE(ext.read_only);
            EXPECT_EQ(ext.mkdir, FSE_OK);
            EXPECT_EQ(ext.remove, FSE_OK);
            EXPECT_EQ(ext.open, FSE_OK);
            EXPECT_EQ(ext.dir_open, FSE_OK);
        } else {
            // every operation of both volumes answers "not ready"
            for(const VolumeAnswers* v : {&bkp, &ext}) {
                EXPECT_EQ(v->fs_info, FSE_NOT_READY);
                EXPECT_EQ(v->stat, FSE_NOT_READY);
                EXPECT_EQ(v->mkdir, FSE_NOT_READY);
                EXPECT_EQ(v->remove, FSE_NOT_READY);
                EXPECT_EQ(v->open, FSE_NOT_READY);
                EXPECT_EQ(v->dir_open, FSE_NOT_READY);
                EXPECT_EQ(v->sd_status, FSE_NOT_READY);
            }
        }
    });
    ASSERT_TRUE(run.finished()) << run.message << "\n" << run.log;

    if(c.error_line) {
        EXPECT_NE(run.log.find(c.error_line), std::string::npos) << run.log;
    } else {
        EXPECT_EQ(log_without_emmc_probe(run.log).find("[E]["), std::string::npos) << run.log;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cards,
    StorageStartup,
    testing::ValuesIn(startup_cases),
    [](const testing::TestParamInfo<StartupCase>& info) { return std::string(info.param.name); });

// The too-big message carries the file-system total of the first partition.
TEST(StorageStartupOldLayout, ReportsTheBackupSizeInMiB) {
    TempDir dir;
    Card card{dir.file("card.img")};
    card_fat32_partitions(card.image, 1536ULL << 20, 1024);
    ImageRun run = run_image(card, [](Storage*) {});
    ASSERT_TRUE(run.finished()) << run.message;

    const std::string marker = "probably old partition table, size: ";
    size_t at = run.log.find(marker);
    ASSERT_NE(at, std::string::npos) << run.log;
    unsigned mib = (unsigned)strtoul(run.log.c_str() + at + marker.size(), nullptr, 10);
    EXPECT_GE(mib, 513u);
    EXPECT_LE(mib, 1024u);
    EXPECT_EQ(run.log.compare(at + marker.size() + std::to_string(mib).size(), 5, "MiB\r\n"), 0);
}

// A card whose first partition (FAT32, one sector per cluster, no alignment)
// gives a file system of exactly `total` bytes (a multiple of 1 KiB), and a FAT32 second partition over the
// rest: mkfs.fat picks the FAT size, so the partition is adjusted until the
// boot sector says so. Returns false if no partition size gives it.
bool card_with_backup_total(const std::string& image, uint64_t card_bytes, uint64_t total) {
    const uint64_t start = 2048;
    uint64_t sectors = total / 512 + 32 + 2 * (total / 512 / 128 + 1);
    for(int attempt = 0; attempt < 16; attempt++) {
        card_blank(image, card_bytes);
        uint64_t second = start + sectors;
        std::string out;
        bool made = run_command("printf 'label: dos\\nstart=2048, size=" + std::to_string(sectors) +
                                    ", type=c\\nstart=" + std::to_string(second) +
                                    ", type=c\\n' | sfdisk -q '" + image + "' 2>&1 && mkfs.fat -a -F 32 -s 1 --offset=2048 '" +
                                    image + "' " + std::to_string(sectors / 2) + " 2>&1 && mkfs.fat -a -F 32 -s 1 --offset=" +
                                    std::to_string(second) + " '" + image + "' " +
                                    std::to_string((card_bytes / 512 - second) / 2) + " 2>&1",
                                &out) == 0;
        if(!made) return false;
        // clusters as the boot sector gives them, as the FAT library counts
        std::string boot(512, '\0');
        std::ifstream in(image, std::ios::binary);
        in.seekg((std::streamoff)(start * 512));
        in.read(boot.data(), 512);
        auto le = [&](size_t at, int n) {
            uint64_t v = 0;
            for(int i = n - 1; i >= 0; i--) v = v << 8 | (uint8_t)boot[at + i];
            return v;
        };
        uint64_t clusters = (le(0x20, 4) - le(0x0E, 2) - le(0x10, 1) * le(0x24, 4)) / le(0x0D, 1);
        uint64_t got = clusters * le(0x0D, 1) * 512;
        if(got == total) return true;
        // each cluster more costs a sector and, every 128 clusters, a sector
        // in each FAT; mkfs.fat counts in KiB, so the partition stays even
        int64_t missing = ((int64_t)total - (int64_t)got) / 512;
        sectors = (uint64_t)((int64_t)sectors + missing + 2 * (missing / 128)) & ~(uint64_t)1;
    }
    return false;
}

// "/bkp" mounts when its file-system total is at most 0x200FFFFF bytes; from
// 513 MiB on, the card has an old layout and nothing mounts.
TEST(StorageStartupOldLayout, BackupSizeBoundary) {
    struct Case {
        uint64_t total;
        bool mounted;
    };
    const Case cases[] = {
        {0x20100000 - 1024, true}, // the largest total this card layout can have below
        {0x20100000, false},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.total);
        TempDir dir;
        Card card{dir.file("card.img")};
        ASSERT_TRUE(card_with_backup_total(card.image, 1024ULL << 20, c.total));
        ImageRun run = run_image(card, [&](Storage* storage) {
            EXPECT_EQ(storage_sd_status(storage, "/bkp"), c.mounted ? FSE_OK : FSE_NOT_READY);
            EXPECT_EQ(storage_sd_status(storage, "/ext"), c.mounted ? FSE_OK : FSE_NOT_READY);
        });
        ASSERT_TRUE(run.finished()) << run.message;
        bool refused = run.log.find("Backup partition is too big, probably old partition table, size: 513MiB\r\n") !=
                       std::string::npos;
        EXPECT_EQ(refused, !c.mounted) << run.log;
    }
}

// Repartitioning checks that the whole layout fits before it writes the MBR:
// the first partition where fdisk puts it, 256 MiB, and the smallest exFAT
// volume the formatter makes behind it. A card too small keeps its layout.
TEST(StorageRepartition, RefusesCardsTooSmallBeforeWriting) {
    const LBA_t ext_start = FF_FDISK_FIRST_SECTOR + 524288;
    const uint64_t needed = ext_start + ff_mkfs_exfat_min(ext_start, 512); // the card's block size
    struct Case {
        uint64_t sectors;
        FS_Error result;
    };
    const Case cases[] = {
        {524288 + 512, FSE_INVALID_PARAMETER}, // a little over 256 MiB
        {needed - 1, FSE_INVALID_PARAMETER},
        {needed, FSE_OK},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.sectors);
        TempDir dir;
        Card card{dir.file("card.img")};
        card_fat32_partitions(card.image, c.sectors * 512, 128);
        std::vector<MbrPartition> before = card_read_mbr(card.image);
        // an eMMC states any sector count exactly (an SD card rounds some down)
        SimBoardSetup board;
        board.card_kind = SdCardKindEmmc;
        ImageRun run = run_image(card, [&](Storage* storage) {
            ASSERT_TRUE(put_file(storage, "/ext/keep.txt", "kept"));
            storage_backup_set_readonly(storage, false);
            EXPECT_EQ(storage_sd_make_filesystem(storage, "/"), c.result);
        }, 600, board);
        ASSERT_TRUE(run.finished()) << run.message << "\n" << run.log;

        std::vector<MbrPartition> after = card_read_mbr(card.image);
        ASSERT_EQ(after.size(), 2u);
        std::string kept;
        if(c.result == FSE_OK) {
            EXPECT_EQ(after[0].first_sector, (uint64_t)FF_FDISK_FIRST_SECTOR);
            EXPECT_EQ(after[0].sectors, 524288u);
            EXPECT_EQ(after[1].first_sector + after[1].sectors, c.sectors);
            EXPECT_FALSE(card_read_file(card.image, 1, "/keep.txt", &kept));
        } else {
            EXPECT_NE(run.log.find("Card too small: " + std::to_string(c.sectors) + " sectors, " +
                                   std::to_string(needed) + " needed"),
                      std::string::npos)
                << run.log;
            for(size_t i = 0; i < 2; i++) {
                EXPECT_EQ(after[i].first_sector, before[i].first_sector);
                EXPECT_EQ(after[i].sectors, before[i].sectors);
            }
            ASSERT_TRUE(card_read_file(card.image, 1, "/keep.txt", &kept));
            EXPECT_EQ(kept, "kept");
        }
    }
}

} // namespace
