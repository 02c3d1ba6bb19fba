// The graphics library's file-system driver on drive 'C' over the storage
// service, on a card image served by the booted image: the drive prefix and
// the default drive, seeks, reads through the library's read cache, writes to
// existing files only, directory listing, missing files.

#include <fs/lv_storage_fs.h>
#include <lvgl.h>

#include "storage_cards.h"
#include "storage_sim.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace storage_test;

namespace {

// The card image file is made once for the whole suite in a temporary folder, and each test boots
// an image over that same file through run().
class LvglFsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir();
        card_from_image(dir_->file("card.img"));
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    // body runs with the library started and the driver registered
    void run(const std::function<void(Storage*)>& body) {
        // The body runs inside the booted image; lv_init comes first because the driver registers
        // with the library's file-system layer, which lv_init sets up.
        ImageRun result = run_image({dir_->file("card.img")}, [&](Storage* storage) {
            lv_init();
            lv_storage_driver_init();
            body(storage);
        });
        // A run that did not finish fails the test and prints the run's message and log.
        EXPECT_TRUE(result.finished()) << result.message << "\n" << result.log;
    }
    static TempDir* dir_;
};
TempDir* LvglFsTest::dir_ = nullptr;

// Has no drive letter, so opening it relies on the default drive.
const char* image_path = "/ext/apps_assets/shared/images/checkmark_back_11x11.image";

// Reads in chunk-sized reads until one gives 0 bytes; chunk must not exceed the 512-byte buffer.
// For 7000 bytes with chunk 333: 21 reads give 6993, one gives 7, and the next gives 0. Failures
// return marker text, so the comparison shows which step failed.
std::string read_through_library(const char* path, uint32_t chunk) {
    lv_fs_file_t f;
    if(lv_fs_open(&f, path, LV_FS_MODE_RD) != LV_FS_RES_OK) return "(open failed)";
    std::string data;
    char buf[512];
    for(;;) {
        uint32_t n = 0;
        if(lv_fs_read(&f, buf, chunk, &n) != LV_FS_RES_OK) return "(read failed)";
        if(n == 0) break;
        data.append(buf, n);
    }
    lv_fs_close(&f);
    return data;
}

// Two chunk sizes, 500 and 333, make the reads cross the library's cache boundaries at different
// offsets.
TEST_F(LvglFsTest, DrivePrefixAndDefaultDriveOpenTheSameFile) {
    run([](Storage* storage) {
        std::string content = pattern_bytes(7000, 3); // more than one read cache
        ASSERT_TRUE(storage_simply_mkdir(storage, "/ext/apps_assets"));
        ASSERT_TRUE(storage_simply_mkdir(storage, "/ext/apps_assets/shared"));
        ASSERT_TRUE(storage_simply_mkdir(storage, "/ext/apps_assets/shared/images"));
        ASSERT_TRUE(put_file(storage, image_path, content));

        EXPECT_EQ(read_through_library(image_path, 500), content);
        EXPECT_EQ(read_through_library((std::string("C:") + image_path).c_str(), 333), content);
        // Room for 26 letters plus the terminator; the result holds one letter per registered
        // driver, so "C" means the storage driver is the only one.
        char letters[27];
        EXPECT_STREQ(lv_fs_get_letters(letters), "C");
    });
}

TEST_F(LvglFsTest, SeeksFromEachOrigin) {
    run([](Storage* storage) {
        std::string content = pattern_bytes(100, 5);
        ASSERT_TRUE(put_file(storage, "/ext/seek.bin", content));
        lv_fs_file_t f;
        ASSERT_EQ(lv_fs_open(&f, "C:/ext/seek.bin", LV_FS_MODE_RD), LV_FS_RES_OK);
        const struct {
            uint32_t pos;
            lv_fs_whence_t whence;
            uint32_t expected; // position after
        } cases[] = {
            {10, LV_FS_SEEK_SET, 10},
            {5, LV_FS_SEEK_CUR, 15},
            {3, LV_FS_SEEK_END, 97},
            {0, LV_FS_SEEK_END, 100},
            {100, LV_FS_SEEK_END, 0},
            {101, LV_FS_SEEK_END, 0}, // further back than the start: the start
            {5000, LV_FS_SEEK_END, 0},
        };
        for(const auto& c : cases) {
            EXPECT_EQ(lv_fs_seek(&f, c.pos, c.whence), LV_FS_RES_OK);
            // Preset to a value no case expects, so a tell that leaves it unset fails.
            uint32_t pos = 12345;
            EXPECT_EQ(lv_fs_tell(&f, &pos), LV_FS_RES_OK);
            EXPECT_EQ(pos, c.expected) << "seek " << c.pos << " whence " << (int)c.whence;
            // Position 100 is the end of the 100-byte file, where there is no byte to read.
            if(c.expected < 100) {
                char byte = 0;
                uint32_t n = 0;
                EXPECT_EQ(lv_fs_read(&f, &byte, 1, &n), LV_FS_RES_OK);
                EXPECT_EQ(n, 1U);
                EXPECT_EQ(byte, content[c.expected]);
                // The read moved the position one byte on; seeking back makes the next SEEK_CUR
                // case start from here, so 10 then +5 gives 15, not 16.
                lv_fs_seek(&f, c.expected, LV_FS_SEEK_SET);
            }
        }
        lv_fs_close(&f);
    });
}

TEST_F(LvglFsTest, WritesOnlyToExistingFilesAndMissingFilesFailToOpen) {
    run([](Storage* storage) {
        ASSERT_TRUE(put_file(storage, "/ext/w.bin", "abcdef"));
        lv_fs_file_t f;
        ASSERT_EQ(lv_fs_open(&f, "/ext/w.bin", LV_FS_MODE_WR), LV_FS_RES_OK);
        ASSERT_EQ(lv_fs_seek(&f, 2, LV_FS_SEEK_SET), LV_FS_RES_OK);
        uint32_t n = 0;
        // Two bytes at offset 2 replace "cd", so "abcdef" becomes "abXYef" with its length
        // unchanged.
        EXPECT_EQ(lv_fs_write(&f, "XY", 2, &n), LV_FS_RES_OK);
        EXPECT_EQ(n, 2U);
        lv_fs_close(&f);
        EXPECT_EQ(get_file(storage, "/ext/w.bin"), "abXYef");

        // never created, in either mode
        EXPECT_NE(lv_fs_open(&f, "/ext/none.bin", LV_FS_MODE_WR), LV_FS_RES_OK);
        EXPECT_NE(lv_fs_open(&f, "C:/ext/none.bin", LV_FS_MODE_RD), LV_FS_RES_OK);
        // Shows the failed write-mode open did not create the file.
        EXPECT_FALSE(storage_file_exists(storage, "/ext/none.bin"));
        // another drive letter is not served
        EXPECT_EQ(lv_fs_open(&f, "D:/ext/w.bin", LV_FS_MODE_RD), LV_FS_RES_NOT_EX);
    });
}

TEST_F(LvglFsTest, ListsAFolderThenAnEmptyName) {
    run([](Storage* storage) {
        ASSERT_TRUE(storage_simply_mkdir(storage, "/ext/list"));
        ASSERT_TRUE(put_file(storage, "/ext/list/a.font", "1"));
        ASSERT_TRUE(put_file(storage, "/ext/list/b.image", "2"));
        lv_fs_dir_t dir;
        ASSERT_EQ(lv_fs_dir_open(&dir, "C:/ext/list"), LV_FS_RES_OK);
        std::string names;
        // At most 5 reads, so a listing that never ends fails instead of looping for ever.
        for(int i = 0; i < 5; i++) {
            char name[64];
            ASSERT_EQ(lv_fs_dir_read(&dir, name, sizeof(name)), LV_FS_RES_OK);
            if(name[0] == '\0') break;
            names += std::string(name) + " ";
        }
        // Exactly the two files, in this order, with no other entries.
        EXPECT_EQ(names, "a.font b.image ");
        EXPECT_EQ(lv_fs_dir_close(&dir), LV_FS_RES_OK);
        EXPECT_NE(lv_fs_dir_open(&dir, "/ext/no_such_folder"), LV_FS_RES_OK);
    });
}

} // namespace
