/**
 * The file-system layer: drivers by letter and the default drive, the
 * per-file read cache (same bytes as uncached reads, fewer driver reads),
 * seeking, writing through the cache, directories and path helpers.
 */
#include "media_support.h"

using namespace media_test;

namespace {

// Each test gets its own in-memory drive and a 1000-byte file body; the drive is registered only
// by the tests themselves, under whatever letter and cache size each one picks.
class FileSystem : public LvglTest {
  protected:
    MemDrive drive;
    Bytes content;
    void SetUp() override {
        LvglTest::SetUp();
        // Adding i / 256 shifts the pattern by one in each 256-byte stretch, so a read from an
        // offset 256 bytes away still gives different bytes: byte 44 is 52, but byte 300 is 2100 +
        // 1 = 2101, which wraps to 53.
        for(int i = 0; i < 1000; i++) content.push_back((uint8_t)(i * 7 + i / 256));
    }
};

/* Read a file with a pattern of seeks and read sizes; cached or not, the bytes are the file's. */
TEST_F(FileSystem, CachedReadsGiveTheFilesBytes) {
    // A seek of UINT32_MAX means no seek, so the step reads on from wherever the last one stopped.
    struct Step {
        uint32_t seek; /* UINT32_MAX: no seek */
        uint32_t len;
    };
    // The pattern covers reads that run on, a read that crosses the end (995 + 10 gives 5 bytes),
    // a one-byte step backwards (500, then 499), one read of the whole file and a read far past
    // the end that gives 0 bytes.
    const std::vector<Step> pattern = {{0, 1},   {UINT32_MAX, 3}, {UINT32_MAX, 100}, {10, 5},   {995, 10},
                                       {500, 1}, {499, 2},        {UINT32_MAX, 300}, {0, 1000}, {2000, 4}};
    // A cache of 0 is no cache. Sizes of 1, 16 and 64 are smaller than several reads, and 5120
    // holds the whole file.
    for(uint32_t cache : {0u, 1u, 16u, 64u, 5120u}) {
        SCOPED_TRACE(::testing::Message() << "cache " << cache);
        // The file-system layer starts afresh on each pass before 'C' is installed again with the
        // next cache size.
        lv_fs_deinit();
        lv_fs_init();
        drive.install('C', cache);
        drive.files["/f"] = content;
        lv_fs_file_t f;
        ASSERT_EQ(lv_fs_open(&f, "C:/f", LV_FS_MODE_RD), LV_FS_RES_OK);
        // The expected position is tracked apart from the library, and lv_fs_tell is checked
        // against it after each read.
        uint32_t pos = 0;
        for(const Step& s : pattern) {
            if(s.seek != UINT32_MAX) {
                ASSERT_EQ(lv_fs_seek(&f, s.seek, LV_FS_SEEK_SET), LV_FS_RES_OK);
                pos = s.seek;
            }
            Bytes buf(s.len, 0xCC);
            uint32_t br = 0;
            ASSERT_EQ(lv_fs_read(&f, buf.data(), s.len, &br), LV_FS_RES_OK);
            // For example, pos 995 with len 10 expects min(10, 1000 - 995) = 5, and pos 2000
            // expects 0.
            uint32_t expect = pos >= content.size() ? 0 : std::min<uint32_t>(s.len, (uint32_t)content.size() - pos);
            ASSERT_EQ(br, expect) << "at " << pos;
            // The offset is clamped so the pointer stays inside content when pos is past the end;
            // br is 0 there, so nothing is compared.
            EXPECT_EQ(0, memcmp(buf.data(), content.data() + std::min<size_t>(pos, content.size()), br));
            pos += br;
            uint32_t tell = 0;
            ASSERT_EQ(lv_fs_tell(&f, &tell), LV_FS_RES_OK);
            EXPECT_EQ(tell, pos);
        }
        EXPECT_EQ(lv_fs_close(&f), LV_FS_RES_OK);
    }
}

TEST_F(FileSystem, SmallReadsAreServedFromTheCache) {
    drive.install('C', 64);
    drive.files["/f"] = content;
    lv_fs_file_t f;
    ASSERT_EQ(lv_fs_open(&f, "C:/f", LV_FS_MODE_RD), LV_FS_RES_OK);
    // Reading byte by byte, the driver should be asked only once per 64-byte block: blocks 0, 64,
    // 128 and 192 make 4 reads.
    for(int i = 0; i < 200; i++) {
        uint8_t b;
        uint32_t br;
        ASSERT_EQ(lv_fs_read(&f, &b, 1, &br), LV_FS_RES_OK);
        ASSERT_EQ(b, content[i]);
    }
    EXPECT_EQ(drive.reads, 4u); /* 200 bytes in blocks of 64 */
    lv_fs_close(&f);
}

TEST_F(FileSystem, DefaultDriveAndLetters) {
    drive.install('C', 0);
    drive.files["/a.txt"] = {1, 2, 3};
    // A path without a letter goes to the default drive, here 'C', the only one installed.
    for(const char* path : {"C:/a.txt", "/a.txt"}) {
        lv_fs_file_t f;
        ASSERT_EQ(lv_fs_open(&f, path, LV_FS_MODE_RD), LV_FS_RES_OK) << path;
        uint8_t b[3];
        uint32_t br;
        lv_fs_read(&f, b, 3, &br);
        EXPECT_EQ(br, 3u);
        lv_fs_close(&f);
    }
    lv_fs_file_t f;
    // A letter with no driver gives NOT_EX. A missing file only has to fail, whatever the code.
    EXPECT_EQ(lv_fs_open(&f, "D:/a.txt", LV_FS_MODE_RD), LV_FS_RES_NOT_EX);
    EXPECT_NE(lv_fs_open(&f, "C:/missing", LV_FS_MODE_RD), LV_FS_RES_OK);
    char letters[32];
    EXPECT_STREQ(lv_fs_get_letters(letters), "C");
    EXPECT_TRUE(lv_fs_is_ready('C'));
    EXPECT_FALSE(lv_fs_is_ready('D'));
}

TEST_F(FileSystem, SeekFromTheEndThroughTheCache) {
    drive.install('C', 128);
    drive.files["/f"] = content;
    lv_fs_file_t f;
    ASSERT_EQ(lv_fs_open(&f, "C:/f", LV_FS_MODE_RD), LV_FS_RES_OK);
    uint32_t pos;
    // A positive offset from the end counts backwards: 1000 - 10 = 990.
    ASSERT_EQ(lv_fs_seek(&f, 10, LV_FS_SEEK_END), LV_FS_RES_OK);
    lv_fs_tell(&f, &pos);
    EXPECT_EQ(pos, 990u);
    uint8_t b;
    uint32_t br;
    lv_fs_read(&f, &b, 1, &br);
    EXPECT_EQ(b, content[990]);
    /* further back than the file is long: the start (the driver's rule) */
    ASSERT_EQ(lv_fs_seek(&f, 5000, LV_FS_SEEK_END), LV_FS_RES_OK);
    lv_fs_tell(&f, &pos);
    EXPECT_EQ(pos, 0u);
    // The position is counted from the start found above, so 0 + 20 reads byte 20.
    ASSERT_EQ(lv_fs_seek(&f, 20, LV_FS_SEEK_CUR), LV_FS_RES_OK);
    lv_fs_read(&f, &b, 1, &br);
    EXPECT_EQ(b, content[20]);
    lv_fs_close(&f);
}

TEST_F(FileSystem, WritesAreSeenByLaterCachedReads) {
    drive.install('C', 64);
    drive.files["/f"] = content;
    lv_fs_file_t f;
    // Opened for reading and writing, so one handle can both fill the cache and write through it.
    ASSERT_EQ(lv_fs_open(&f, "C:/f", (lv_fs_mode_t)(LV_FS_MODE_RD | LV_FS_MODE_WR)), LV_FS_RES_OK);
    uint8_t buf[8];
    uint32_t n;
    lv_fs_read(&f, buf, 4, &n); /* fills the cache */
    // The first read left the position at 4, so "XY" lands on bytes 4 and 5, and the drive holds
    // it at once.
    ASSERT_EQ(lv_fs_write(&f, "XY", 2, &n), LV_FS_RES_OK);
    EXPECT_EQ(drive.files["/f"][4], 'X');
    lv_fs_seek(&f, 0, LV_FS_SEEK_SET);
    // This read starts inside the block cached before the write, so it shows whether the cache saw
    // the new bytes.
    lv_fs_read(&f, buf, 8, &n);
    EXPECT_EQ(buf[4], 'X');
    EXPECT_EQ(buf[5], 'Y');
    // Byte 6 is unchanged, so the write covered only its 2 bytes.
    EXPECT_EQ(buf[6], content[6]);
    lv_fs_close(&f);
}

// The end of a listing is a successful read that gives an empty name, so the loop stops on name[0]
// as well as on an error.
TEST_F(FileSystem, DirectoryEntriesThenAnEmptyName) {
    drive.install('C', 0);
    drive.dir_entries = {"one.image", "two.font"};
    lv_fs_dir_t dir;
    ASSERT_EQ(lv_fs_dir_open(&dir, "C:/dir"), LV_FS_RES_OK);
    char name[LV_FS_MAX_FN_LENGTH];
    std::vector<std::string> seen;
    while(lv_fs_dir_read(&dir, name, sizeof(name)) == LV_FS_RES_OK && name[0]) seen.push_back(name);
    EXPECT_EQ(seen, (std::vector<std::string>{"one.image", "two.font"}));
    EXPECT_EQ(lv_fs_dir_close(&dir), LV_FS_RES_OK);
    // A directory the drive does not serve must not open.
    EXPECT_NE(lv_fs_dir_open(&dir, "C:/nodir"), LV_FS_RES_OK);
}

// Cases: a dot in a folder name is no extension ("/a.b/c"), a trailing slash stays part of the
// last part ("sub/") and is dropped going up, and a bare name has no parent, so up gives "".
TEST(FsPath, Helpers) {
    struct Case {
        const char* path;
        const char* ext;
        const char* last;
        const char* up;
    };
    const Case cases[] = {
        {"C:/folder/file.image", "image", "file.image", "C:/folder"},
        {"C:/folder/sub/", "", "sub/", "C:/folder"},
        {"/a.b/c", "", "c", "/a.b"},
        {"name.tar.gz", "gz", "name.tar.gz", ""},
        {"", "", "", ""},
    };
    for(const Case& c : cases) {
        EXPECT_STREQ(lv_fs_get_ext(c.path), c.ext) << c.path;
        EXPECT_STREQ(lv_fs_get_last(c.path), c.last) << c.path;
        char buf[64];
        // lv_fs_up changes its argument in place, so each path is copied into a writable buffer
        // first.
        snprintf(buf, sizeof(buf), "%s", c.path);
        EXPECT_STREQ(lv_fs_up(buf), c.up) << c.path;
    }
}

} // namespace
