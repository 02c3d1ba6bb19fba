// The storage message protocol and the rules of the storage thread, on a card
// made by the image itself.

#include <gtest/gtest.h>

#include <vector>

#include <ff.h>
#include <kivo_hal_rtc.h>
#include <kivo_hal_sdmmc.h>
#include <power_standin.h>
#include <storage_i.h>
#include <storage_processing.h>

#include "storage_cards.h"
#include "storage_sim.h"

using namespace storage_test;

namespace {

// Fixture that builds a card from an image file kept in the test's own temporary folder and runs
// each test body against it through run_image.
class StorageProtocol : public testing::Test {
protected:
    void SetUp() override {
        card.image = dir.file("card.img");
        card_from_image(card.image);
    }

    // Runs the body and expects the run to end normally.
    void run(const std::function<void(Storage*)>& body) {
        // The log is kept in the fixture so that checks made after run returns, such as the fault
        // and shutdown tests' log searches, can still read it.
        ImageRun result = run_image(card, body);
        EXPECT_TRUE(result.finished()) << result.message << "\n" << result.log;
        log = result.log;
    }

    TempDir dir;
    Card card;
    std::string log;
};

// Takes the storage queue's messages before the storage thread does (it waits
// at a higher priority), notes them and processes them on its own thread.
struct Spy {
    // One taken message. bytes is filled only for reads and writes, and caller only for opens;
    // other commands leave them zero and null.
    struct Seen {
        StorageCommand command;
        uint32_t bytes; // read/write size
        KivoThreadId caller; // thread of an open
    };
    std::vector<Seen> seen;
    KivoThread* thread = nullptr;

    size_t count(StorageCommand command) const {
        size_t n = 0;
        for(const Seen& s : seen) n += s.command == command;
        return n;
    }
};

void spy_start(Storage* storage, Spy* spy) {
    // The spy blocks on the storage queue at high priority, so messages sent after this point are
    // taken here. Each one is noted and then handled by storage_processing on the spy's thread,
    // which is how callers still get their answers.
    spy->thread = start_thread("Spy", "spy", KivoThreadPriorityHigh, [storage, spy] {
        StorageMessage message;
        while(kivo_message_queue_get(storage->message_queue, &message, KivoWaitForever) == KivoStatusOk) {
            Spy::Seen seen = {message.command, 0, nullptr};
            if(message.command == StorageCommandFileRead) seen.bytes = message.data->fread.bytes_to_read;
            if(message.command == StorageCommandFileWrite) seen.bytes = message.data->fwrite.bytes_to_write;
            if(message.command == StorageCommandFileOpen) seen.caller = message.data->fopen.thread_id;
            spy->seen.push_back(seen);
            storage_processing(storage, &message);
        }
    });
}

// Reads and writes ------------------------------------------------------------------

TEST_F(StorageProtocol, LargeReadTravelsInChunksOf65535Bytes) {
    run([](Storage* storage) {
        std::string data = pattern_bytes(200000, 1);
        // The file is written before the spy starts, so its write messages are not among those
        // counted below.
        ASSERT_TRUE(put_file(storage, "/ext/big.bin", data));
        Spy spy;
        spy_start(storage, &spy);

        File* file = storage_file_alloc(storage);
        ASSERT_TRUE(storage_file_open(file, "/ext/big.bin", FSAM_READ, FSOM_OPEN_EXISTING));
        std::string back(data.size(), '\0');
        // The call returns the full 200000 even though each message carries at most 65535 bytes,
        // so the splitting happens inside storage_file_read.
        EXPECT_EQ(storage_file_read(file, back.data(), back.size()), 200000u);
        EXPECT_TRUE(back == data);
        std::vector<uint32_t> reads;
        for(const Spy::Seen& seen : spy.seen) {
            if(seen.command == StorageCommandFileRead) reads.push_back(seen.bytes);
        }
        // 200000 bytes split at 65535 gives three full chunks totalling 196605, which leaves 3395
        // for the fourth message.
        EXPECT_EQ(reads, (std::vector<uint32_t>{65535, 65535, 65535, 3395}));

        // a read that hits the end returns what is there, without error
        ASSERT_TRUE(storage_file_seek(file, 199000, true));
        // Seeking with true sets an absolute position, as the next test shows, so 199000 leaves
        // 1000 of the file's 200000 bytes for this 5000-byte request.
        std::string rest(5000, '\0');
        EXPECT_EQ(storage_file_read(file, rest.data(), rest.size()), 1000u);
        EXPECT_EQ(storage_file_get_error(file), FSE_OK);

        // a zero-byte read sends nothing
        size_t messages = spy.seen.size();
        EXPECT_EQ(storage_file_read(file, rest.data(), 0), 0u);
        EXPECT_EQ(spy.seen.size(), messages);
        storage_file_free(file);
    });
}

TEST_F(StorageProtocol, SeekTellSizeEofTruncate) {
    run([](Storage* storage) {
        File* file = storage_file_alloc(storage);
        ASSERT_TRUE(storage_file_open(file, "/ext/f.bin", FSAM_READ_WRITE, FSOM_CREATE_NEW));
        EXPECT_EQ(storage_file_write(file, "0123456789", 10), 10u);
        // After 10 bytes are written the position equals the size, hence eof. seek(2, true) then
        // sets 2, and seek(3, false) moves on from there, giving a tell of 5.
        EXPECT_TRUE(storage_file_eof(file));
        EXPECT_TRUE(storage_file_seek(file, 2, true));
        EXPECT_TRUE(storage_file_seek(file, 3, false));
        EXPECT_EQ(storage_file_tell(file), 5u);
        EXPECT_FALSE(storage_file_eof(file));
        // Truncate cuts the file at the current position, so the size drops from 10 to 5.
        EXPECT_TRUE(storage_file_truncate(file));
        EXPECT_EQ(storage_file_size(file), 5u);
        EXPECT_TRUE(storage_file_sync(file));
        storage_file_free(file);

        // FSOM_CREATE_NEW on an existing file
        file = storage_file_alloc(storage);
        EXPECT_FALSE(storage_file_open(file, "/ext/f.bin", FSAM_WRITE, FSOM_CREATE_NEW));
        EXPECT_EQ(storage_file_get_error(file), FSE_EXIST);
        storage_file_free(file);

        // appending
        file = storage_file_alloc(storage);
        ASSERT_TRUE(storage_file_open(file, "/ext/f.bin", FSAM_WRITE, FSOM_OPEN_APPEND));
        EXPECT_EQ(storage_file_write(file, "ab", 2), 2u);
        storage_file_free(file);
        // Freeing without an explicit close still closes the file, so get_file sees the appended
        // bytes after the 5 that were kept: 01234ab.
        EXPECT_EQ(get_file(storage, "/ext/f.bin"), "01234ab");
    });
}

// Opening ------------------------------------------------------------------------------

TEST_F(StorageProtocol, BlockingOpenWaitsAndEveryCloseWakesIt) {
    run([](Storage* storage) {
        ASSERT_TRUE(put_file(storage, "/ext/shared.txt", "x"));
        Spy spy;
        spy_start(storage, &spy);

        File* writer = storage_file_alloc(storage);
        // The writer holds the path open for writing, which conflicts with any other open of that
        // path.
        ASSERT_TRUE(storage_file_open(writer, "/ext/shared.txt", FSAM_WRITE, FSOM_OPEN_EXISTING));

        // a reader of the same path waits for the writer
        bool opened = false;
        // The open in this thread blocks, so the thread stays alive until the writer closes. It
        // runs at the spy's priority.
        KivoThread* reader = start_thread("Reader", "reader", KivoThreadPriorityHigh, [&] {
            File* file = storage_file_alloc(storage);
            opened = storage_file_open(file, "/ext/shared.txt", FSAM_READ, FSOM_OPEN_EXISTING);
            storage_file_free(file);
        });
        // The delay gives the spy time to take and handle the queued messages before the counts
        // are read.
        kivo_delay_ms(50);
        // the writer's open and the reader's first attempt
        EXPECT_EQ(spy.count(StorageCommandFileOpen), 2u);

        // closing anything makes it try again
        File* other = storage_file_alloc(storage);
        // This folder handle is on another path, yet its close still wakes the waiting open, which
        // then fails again.
        ASSERT_TRUE(storage_dir_open(other, "/ext"));
        storage_dir_close(other);
        storage_file_free(other);
        kivo_delay_ms(50);
        EXPECT_EQ(spy.count(StorageCommandFileOpen), 3u);
        EXPECT_FALSE(opened);

        storage_file_close(writer);
        // Joining first ensures that the reader's fourth, successful attempt has been counted and
        // that opened has been set.
        join_thread(reader);
        EXPECT_EQ(spy.count(StorageCommandFileOpen), 4u);
        EXPECT_TRUE(opened);
        storage_file_free(writer);
    });
}

TEST_F(StorageProtocol, OpenConflicts) {
    struct Case {
        FS_AccessMode held;
        FS_AccessMode wanted;
        FS_Error result; // of a non-blocking open
        const char* second_path; // the card ignores case: one file either way
    };
    // Two readers share a file, and any pairing that involves a writer conflicts. The upper-case
    // spellings show that the check follows the card's case-insensitive names rather than the
    // bytes of the path.
    static const Case cases[] = {
        {FSAM_READ, FSAM_READ, FSE_OK, "/ext/c.txt"},
        {FSAM_READ, FSAM_WRITE, FSE_ALREADY_OPEN, "/ext/c.txt"},
        {FSAM_WRITE, FSAM_READ, FSE_ALREADY_OPEN, "/ext/c.txt"},
        {FSAM_READ_WRITE, FSAM_READ_WRITE, FSE_ALREADY_OPEN, "/ext/c.txt"},
        {FSAM_READ, FSAM_READ, FSE_OK, "/ext/C.TXT"},
        {FSAM_WRITE, FSAM_WRITE, FSE_ALREADY_OPEN, "/ext/C.txt"},
        {FSAM_READ, FSAM_WRITE, FSE_ALREADY_OPEN, "/ext/c.TXT"},
    };

    run([](Storage* storage) {
        ASSERT_TRUE(put_file(storage, "/ext/c.txt", "c"));
        for(const Case& c : cases) {
            File* first = storage_file_alloc(storage);
            File* second = storage_file_alloc(storage);
            ASSERT_TRUE(storage_file_open(first, "/ext/c.txt", c.held, FSOM_OPEN_EXISTING));
            // FSOM_NONBLOCKING makes a conflicting open fail at once instead of waiting as in the
            // test above, so the loop cannot hang. The result is read from the handle's error.
            storage_file_open(second, c.second_path, c.wanted, FSOM_OPEN_EXISTING | FSOM_NONBLOCKING);
            EXPECT_EQ(storage_file_get_error(second), c.result)
                << c.held << " " << c.wanted << " " << c.second_path;
            storage_file_free(second);
            // Both handles are freed each round, so the next case starts with the path unheld.
            storage_file_free(first);
        }

        // removal conflicts with any handle of the path, file or folder
        File* file = storage_file_alloc(storage);
        ASSERT_TRUE(storage_file_open(file, "/ext/c.txt", FSAM_READ, FSOM_OPEN_EXISTING));
        EXPECT_EQ(storage_common_remove(storage, "/ext/c.txt"), FSE_ALREADY_OPEN);
        storage_file_free(file);
        ASSERT_EQ(storage_common_mkdir(storage, "/ext/d"), FSE_OK);
        File* folder = storage_file_alloc(storage);
        ASSERT_TRUE(storage_dir_open(folder, "/ext/d"));
        EXPECT_EQ(storage_common_remove(storage, "/ext/d"), FSE_ALREADY_OPEN);
        storage_file_free(folder);
        EXPECT_TRUE(storage_file_exists(storage, "/ext/c.txt"));
        // Once the folder handle is freed the same removal goes through, and c.txt survived the
        // refused removal above.
        EXPECT_EQ(storage_common_remove(storage, "/ext/d"), FSE_OK);
    });
}

// One file has many spellings on the card: the registry must see them as one,
// or a file open for writing could be opened again or removed under another.
TEST_F(StorageProtocol, OpenConflictsFollowTheCardsNames) {
    struct Case {
        const char* held; // opened for writing first
        const char* other; // then opened for writing without waiting, and removed
        FS_Error result; // of that open
    };
    static const Case cases[] = {
        // one file
        {"/ext/c.txt", "/ext//c.txt", FSE_ALREADY_OPEN},
        {"/ext/c.txt", "/ext/c.txt/", FSE_ALREADY_OPEN},
        {"/ext/d/c.txt", "/ext/d///c.txt//", FSE_ALREADY_OPEN},
        {"/ext/d/c.txt", "/ext/d\\c.txt", FSE_ALREADY_OPEN},
        {"/ext/c.txt", "/ext/C.TXT", FSE_ALREADY_OPEN},
        {"/ext/c.txt", "/ext/c.txt.", FSE_ALREADY_OPEN},
        {"/ext/\xC3\xA9.txt", "/ext/\xC3\x89.txt", FSE_ALREADY_OPEN}, // e-acute, E-acute
        {"/ext/\xD0\xBC\xD0\xB8\xD1\x80", "/ext/\xD0\x9C\xD0\x98\xD0\xA0", FSE_ALREADY_OPEN}, // Cyrillic
        // dot segments are refused outright
        {"/ext/c.txt", "/ext/d/../c.txt", FSE_INVALID_NAME},
        {"/ext/c.txt", "/ext/./c.txt", FSE_INVALID_NAME},
        {"/ext/d/c.txt", "/ext/d/c.txt/..", FSE_INVALID_NAME},
        // other files
        {"/ext/c.txt", "/ext/d/c.txt", FSE_OK},
        {"/ext/c.txt", "/ext/c.txt2", FSE_OK},
        {"/ext/c.txt", "/ext/cc.txt", FSE_OK},
        {"/ext/\xC3\xA9.txt", "/ext/e.txt", FSE_OK},
        {"/ext/d/c.txt", "/ext/c.txt", FSE_OK},
    };

    run([](Storage* storage) {
        ASSERT_EQ(storage_common_mkdir(storage, "/ext/d"), FSE_OK);
        // Each round ends by removing both paths, so every case meets a card that holds only
        // /ext/d.
        for(const Case& c : cases) {
            File* first = storage_file_alloc(storage);
            File* second = storage_file_alloc(storage);
            // FSOM_OPEN_ALWAYS creates the held file when it is missing, so no case needs a file
            // made beforehand.
            ASSERT_TRUE(storage_file_open(first, c.held, FSAM_WRITE, FSOM_OPEN_ALWAYS)) << c.held;
            // Where the expected result is FSE_OK, the second spelling names a separate file,
            // which OPEN_ALWAYS creates here.
            storage_file_open(second, c.other, FSAM_WRITE, FSOM_OPEN_ALWAYS | FSOM_NONBLOCKING);
            EXPECT_EQ(storage_file_get_error(second), c.result) << c.held << " " << c.other;
            storage_file_free(second);
            // Removal goes through the same name check as opening. A spelling of the held file is
            // refused with FSE_ALREADY_OPEN, a dot-segment path with FSE_INVALID_NAME, and a
            // separate file created above is deleted.
            FS_Error removal = storage_common_remove(storage, c.other);
            if(c.result == FSE_OK) {
                EXPECT_EQ(removal, FSE_OK) << c.other;
            } else {
                EXPECT_EQ(removal, c.result) << c.other;
            }
            storage_file_free(first);
            // With the writer freed the held file can be removed, leaving only /ext/d. In the
            // /ext/d/c.txt cases this removes the file inside d, not d itself.
            EXPECT_EQ(storage_common_remove(storage, c.held), FSE_OK) << c.held;
        }
    });
}

TEST_F(StorageProtocol, EquivalentPathsFollowTheCardsNames) {
    struct Case {
        const char* path1;
        const char* path2;
        bool check_subdir;
        bool equivalent;
    };
    // check_subdir lets path2 lie inside path1. /ext/a covers /ext/A/b and itself, but not
    // /ext/ab, whose name merely starts the same way. A path with .. is not equivalent to the path
    // it would lead to.
    static const Case cases[] = {
        {"/ext/a/", "/ext/A/b", true, true},
        {"/ext/a", "/ext//a/b", true, true},
        {"/ext//a", "/ext/a/b", true, true},
        {"/ext/a", "/ext/ab", true, false},
        {"/ext/a", "/ext/a", true, true},
        {"/ext/\xC3\xA9", "/ext/\xC3\x89", false, true},
        {"/ext/\xC3\xA9", "/ext/e", false, false},
        {"/ext/a/b", "/ext/a//b/", false, true},
        {"/ext/a.", "/ext/A", false, true},
        {"/ext/a", "/ext/x/../a", false, false},
        {"/ext/a", "/bkp/a", false, false},
        {"/ext", "/ext/", false, true},
    };

    run([](Storage* storage) {
        for(const Case& c : cases) {
            EXPECT_EQ(storage_internal_equivalent_path(storage, c.path1, c.path2, c.check_subdir), c.equivalent)
                << c.path1 << " " << c.path2 << " " << c.check_subdir;
        }
    });
}

// The volume's change time stamp: which commands move it to the RTC's time
// and which leave it. The RTC runs with virtual time, so each step waits two
// seconds first.
TEST_F(StorageProtocol, TimestampFollowsChangesOnly) {
    run([](Storage* storage) {
        ASSERT_TRUE(put_file(storage, "/ext/t.txt", "0123456789"));
        File* reader = storage_file_alloc(storage);
        File* writer = storage_file_alloc(storage);
        File* folder = storage_file_alloc(storage);
        char buffer[4];
        SDInfo info;
        struct Step {
            const char* name;
            std::function<void()> op;
            bool changes;
        };
        // changes marks the steps after which the /ext stamp must equal the RTC time read just
        // before the step; every other step must leave the previous stamp. Writing and truncating
        // count, but closing after them does not. Creating a file through an open for reading and
        // reading SD info also count.
        const Step steps[] = {
            {"stat", [&] { storage_common_stat(storage, "/ext/t.txt", nullptr); }, false},
            {"fs info", [&] { storage_common_fs_info(storage, "/ext", nullptr, nullptr, nullptr); }, false},
            {"open for reading", [&] { storage_file_open(reader, "/ext/t.txt", FSAM_READ, FSOM_OPEN_EXISTING); }, false},
            {"read", [&] { storage_file_read(reader, buffer, sizeof(buffer)); }, false},
            {"seek", [&] { storage_file_seek(reader, 1, true); }, false},
            {"tell, size, eof", [&] {
                 storage_file_tell(reader);
                 storage_file_size(reader);
                 storage_file_eof(reader);
             }, false},
            {"close", [&] { storage_file_close(reader); }, false},
            {"open for writing", [&] { storage_file_open(writer, "/ext/t.txt", FSAM_WRITE, FSOM_OPEN_EXISTING); }, true},
            {"write", [&] { storage_file_write(writer, "ab", 2); }, true},
            {"sync", [&] { storage_file_sync(writer); }, true},
            {"truncate", [&] { storage_file_truncate(writer); }, true},
            {"close after writing", [&] { storage_file_close(writer); }, false},
            {"open creating for reading", [&] {
                 storage_file_open(reader, "/ext/new.txt", FSAM_READ, FSOM_OPEN_ALWAYS);
                 storage_file_close(reader);
             }, true},
            {"mkdir", [&] { storage_common_mkdir(storage, "/ext/dir"); }, true},
            {"folder open, read, close", [&] {
                 storage_dir_open(folder, "/ext");
                 storage_dir_read(folder, nullptr, nullptr, 0);
                 storage_dir_close(folder);
             }, false},
            {"remove", [&] { storage_common_remove(storage, "/ext/new.txt"); }, true},
            {"sd status", [&] { storage_sd_status(storage, "/ext"); }, false},
            {"sd info", [&] { storage_sd_info(storage, "/ext", &info); }, true},
            {"equivalent path", [&] { storage_internal_equivalent_path(storage, "/ext/a", "/ext/b", false); }, false},
            {"refused change on the other volume", [&] { storage_common_mkdir(storage, "/bkp/dir"); }, false},
        };

        uint32_t stamp = 0;
        ASSERT_EQ(storage_common_timestamp(storage, "/ext", &stamp), FSE_OK);
        for(const Step& step : steps) {
            // The two-second wait moves now away from the previous stamp, so a stamp that was set
            // again can be told apart from one that was left alone.
            kivo_delay_ms(2000);
            uint32_t now = (uint32_t)kivo_hal_rtc_get_timestamp();
            step.op();
            uint32_t after = 0;
            ASSERT_EQ(storage_common_timestamp(storage, "/ext", &after), FSE_OK);
            if(step.changes) {
                EXPECT_EQ(after, now) << step.name;
            } else {
                EXPECT_EQ(after, stamp) << step.name;
            }
            // Each step is judged against the stamp the step before it left, not against the
            // starting value.
            stamp = after;
        }
        // "/bkp" is read-only: nothing above touched it since start-up
        uint32_t bkp = 0;
        ASSERT_EQ(storage_common_timestamp(storage, "/bkp", &bkp), FSE_OK);
        // The strict less-than holds because /ext was stamped after at least one two-second wait.
        EXPECT_LT(bkp, stamp);
        storage_file_free(reader);
        storage_file_free(writer);
        storage_file_free(folder);
    });
}

TEST_F(StorageProtocol, HandleLifecycle) {
    run([](Storage* storage) {
        // a failed open keeps the type; freeing closes it quietly
        File* missing = storage_file_alloc(storage);
        EXPECT_FALSE(storage_file_open(missing, "/ext/none.txt", FSAM_READ, FSOM_OPEN_EXISTING));
        EXPECT_EQ(storage_file_get_error(missing), FSE_NOT_EXIST);
        // The handle still counts as open after the failed open, which is why other tests reset
        // type before reusing a handle.
        EXPECT_TRUE(storage_file_is_open(missing));
        storage_file_free(missing);

        // a closed handle no longer names anything, even when its record's
        // memory now belongs to another open
        ASSERT_TRUE(put_file(storage, "/ext/a.txt", "a"));
        ASSERT_TRUE(put_file(storage, "/ext/b.txt", "b"));
        File* first = storage_file_alloc(storage);
        File* second = storage_file_alloc(storage);
        ASSERT_TRUE(storage_file_open(first, "/ext/a.txt", FSAM_READ, FSOM_OPEN_EXISTING));
        EXPECT_TRUE(storage_file_close(first));
        EXPECT_FALSE(storage_file_is_open(first));
        ASSERT_TRUE(storage_file_open(second, "/ext/b.txt", FSAM_READ, FSOM_OPEN_EXISTING));
        // Forcing the type back to open makes first look live, so the close below exercises the
        // lookup of its record rather than the type check.
        first->type = FileTypeOpenFile;
        EXPECT_FALSE(storage_file_close(first));
        EXPECT_EQ(storage_file_get_error(first), FSE_INVALID_PARAMETER);
        EXPECT_EQ(first->type, FileTypeOpenFile);
        // The type is restored so that storage_file_free does not try to close first again.
        first->type = FileTypeClosed;
        char c = 0;
        // second was untouched by the refused close and still reads b.
        EXPECT_EQ(storage_file_read(second, &c, 1), 1u);
        EXPECT_EQ(c, 'b');
        storage_file_free(second);
        storage_file_free(first);

        // reading a folder to its end
        File* folder = storage_file_alloc(storage);
        ASSERT_TRUE(storage_dir_open(folder, "/ext"));
        char name[32];
        FileInfo info;
        int entries = 0;
        while(storage_dir_read(folder, &info, name, sizeof(name))) entries++;
        // The two entries are a.txt and b.txt; none.txt was not created by the failed
        // OPEN_EXISTING.
        EXPECT_EQ(entries, 2);
        // The end of a folder is reported as a false read, with FSE_NOT_EXIST and an empty name.
        EXPECT_EQ(storage_file_get_error(folder), FSE_NOT_EXIST);
        EXPECT_STREQ(name, "");
        EXPECT_TRUE(storage_dir_rewind(folder));
        // A 4-byte buffer holds 3 characters and the terminator, so the first name comes back cut
        // to 3.
        EXPECT_TRUE(storage_dir_read(folder, &info, name, 4));
        EXPECT_EQ(strlen(name), 3u); // truncated to the buffer
        storage_file_free(folder);
    });
}

// Paths ------------------------------------------------------------------------------------

TEST_F(StorageProtocol, PathPrefixes) {
    struct Case {
        const char* path;
        FS_Error stat;
    };
    // Only /ext and /bkp as whole first segments are accepted, and they are compared
    // case-sensitively, so /extra, /EXT, /ex and a path without the leading slash are invalid
    // names. Below the prefix the card's own rules apply, so /ext//d and /ext/D both reach the
    // folder d.
    static const Case cases[] = {
        {"/extra/x", FSE_INVALID_NAME},
        {"/EXT/x", FSE_INVALID_NAME},
        {"/ex", FSE_INVALID_NAME},
        {"ext/x", FSE_INVALID_NAME},
        {"/ext/x", FSE_NOT_EXIST},
        {"/bkp/x", FSE_NOT_EXIST},
        {"/ext//d", FSE_OK},
        {"/ext/D", FSE_OK},
    };

    run([](Storage* storage) {
        ASSERT_EQ(storage_common_mkdir(storage, "/ext/d"), FSE_OK);
        for(const Case& c : cases) EXPECT_EQ(storage_common_stat(storage, c.path, nullptr), c.stat) << c.path;
        // "/ext" alone is the volume's root
        uint64_t total = 0;
        EXPECT_EQ(storage_common_fs_info(storage, "/ext", &total, nullptr, nullptr), FSE_OK);
        // 200ULL << 20 is 209715200 bytes, so the volume must be larger than 200 MiB.
        EXPECT_GT(total, 200ULL << 20);
    });
}

TEST_F(StorageProtocol, AliasesExpandWithTheCallersApplication) {
    run([](Storage* storage) {
        // The second argument gives the thread its application, tester, and the /data and /assets
        // aliases expand with that name.
        KivoThread* app = start_thread("App", "tester", KivoThreadPriorityNormal, [storage] {
            File* handle = storage_file_alloc(storage);
            // Opening through /data on this thread creates /ext/apps_data/tester; this is checked
            // after the join.
            EXPECT_TRUE(storage_file_open(handle, "/data/x.txt", FSAM_WRITE, FSOM_CREATE_ALWAYS));
            storage_file_free(handle);

            KivoString* path = kivo_string_alloc_set_str("/assets/y.png");
            // For /assets the call only rewrites the string, as the folder check below shows.
            storage_common_resolve_path_and_ensure_app_directory(storage, path);
            EXPECT_STREQ(kivo_string_get_cstr(path), "/ext/apps_assets/tester/y.png");
            kivo_string_set_str(path, "/data");
            storage_common_resolve_path_and_ensure_app_directory(storage, path);
            EXPECT_STREQ(kivo_string_get_cstr(path), "/ext/apps_data/tester");
            kivo_string_free(path);
        });
        // Joining before the checks ensures that the app thread's opens and path resolutions are
        // finished.
        join_thread(app);

        // "/data" made the application's folders on first use
        FileInfo info = {};
        EXPECT_EQ(storage_common_stat(storage, "/ext/apps_data/tester", &info), FSE_OK);
        EXPECT_TRUE(file_info_is_dir(&info));
        EXPECT_EQ(storage_common_stat(storage, "/ext/apps_data/tester/x.txt", nullptr), FSE_OK);
        // "/assets" never makes folders
        EXPECT_EQ(storage_common_stat(storage, "/ext/apps_assets", nullptr), FSE_NOT_EXIST);
        // and this thread sees its own application's folder
        EXPECT_EQ(storage_common_stat(storage, "/data/x.txt", nullptr), FSE_NOT_EXIST);
    });
}

TEST_F(StorageProtocol, BackupIsReadOnly) {
    run([](Storage* storage) {
        // factory mode: make a file under /bkp, then back to read-only
        storage_backup_set_readonly(storage, false);
        ASSERT_TRUE(put_file(storage, "/bkp/cal.bin", "cal"));
        storage_backup_set_readonly(storage, true);

        File* file = storage_file_alloc(storage);
        EXPECT_FALSE(storage_file_open(file, "/bkp/cal.bin", FSAM_WRITE, FSOM_OPEN_EXISTING));
        EXPECT_EQ(storage_file_get_error(file), FSE_DENIED);
        // refused before registration: a close finds nothing
        EXPECT_FALSE(storage_file_close(file));
        EXPECT_EQ(storage_file_get_error(file), FSE_INVALID_PARAMETER);
        // The refused open left the handle typed, and resetting the type lets the next open use
        // the same handle.
        file->type = FileTypeClosed;

        // creating or truncating is a change even without write access
        EXPECT_FALSE(storage_file_open(file, "/bkp/cal.bin", FSAM_READ, FSOM_CREATE_ALWAYS));
        EXPECT_EQ(storage_file_get_error(file), FSE_DENIED);
        file->type = FileTypeClosed;
        // OPEN_ALWAYS on a missing file would create it, so this open is refused too, and the stat
        // below confirms that nothing appeared.
        EXPECT_FALSE(storage_file_open(file, "/bkp/new.bin", FSAM_READ, FSOM_OPEN_ALWAYS));
        EXPECT_EQ(storage_file_get_error(file), FSE_DENIED);
        file->type = FileTypeClosed;

        EXPECT_EQ(storage_common_mkdir(storage, "/bkp/d"), FSE_DENIED);
        EXPECT_EQ(storage_common_remove(storage, "/bkp/cal.bin"), FSE_DENIED);
        EXPECT_EQ(storage_common_stat(storage, "/bkp/new.bin", nullptr), FSE_NOT_EXIST);

        // reading is fine
        EXPECT_TRUE(storage_file_open(file, "/bkp/cal.bin", FSAM_READ, FSOM_OPEN_EXISTING));
        // Opening for reading succeeds on the read-only volume, and the bytes written in factory
        // mode read back unchanged.
        storage_file_free(file);
        EXPECT_EQ(get_file(storage, "/bkp/cal.bin"), "cal");
    });
}

TEST_F(StorageProtocol, NextFreeFileName) {
    struct Case {
        const char* name;
        uint8_t max_len;
        const char* expected;
    };
    static const Case cases[] = {
        {"a", 255, "a2"}, // a.txt and a1.txt taken
        {"b", 255, "b"}, // no collision
        {"a", 1, "a"}, // collision, but the name may not grow
    };

    run([](Storage* storage) {
        ASSERT_EQ(storage_common_mkdir(storage, "/ext/d"), FSE_OK);
        ASSERT_TRUE(put_file(storage, "/ext/d/a.txt", ""));
        ASSERT_TRUE(put_file(storage, "/ext/d/a1.txt", ""));
        KivoString* next = kivo_string_alloc();
        for(const Case& c : cases) {
            // The arguments are the folder, base name, extension, output string and longest
            // allowed name. Here a and a1 are taken with .txt, so the result is a2.
            storage_get_next_filename(storage, "/ext/d", c.name, ".txt", next, c.max_len);
            EXPECT_STREQ(kivo_string_get_cstr(next), c.expected) << c.name << " " << (int)c.max_len;
        }
        kivo_string_free(next);
    });
}

TEST_F(StorageProtocol, EquivalentPaths) {
    struct Case {
        const char* first;
        const char* second;
        bool subdir;
        bool equivalent;
    };
    // The /data case expects the thread running the body to expand /data under apps_data/operator.
    // /extra is not a valid prefix, so it is equivalent to nothing, not even to itself.
    static const Case cases[] = {
        {"/ext/a/", "/ext/A/b", true, true},
        {"/ext/a", "/ext/ab", true, false},
        {"/ext/a", "/ext/A", false, true},
        {"/ext/a/", "/ext/a", false, true},
        {"/ext/a", "/bkp/a", false, false},
        {"/data/x", "/ext/apps_data/operator/X", false, true},
        {"/extra", "/extra", false, false},
    };

    run([](Storage* storage) {
        for(const Case& c : cases) {
            EXPECT_EQ(storage_internal_equivalent_path(storage, c.first, c.second, c.subdir), c.equivalent)
                << c.first << " " << c.second;
        }
    });
}

// Volumes ------------------------------------------------------------------------------------

TEST_F(StorageProtocol, FormatLabelsTheFormattedVolume) {
    run([](Storage* storage) {
        ASSERT_TRUE(put_file(storage, "/ext/old.txt", "old"));
        // Formatting /ext erases it, so the file written before is gone. /bkp is read-only and is
        // refused with FSE_DENIED.
        EXPECT_EQ(storage_sd_format(storage, "/ext"), FSE_OK);
        EXPECT_FALSE(storage_file_exists(storage, "/ext/old.txt"));
        // the read-only volume is not formatted
        EXPECT_EQ(storage_sd_format(storage, "/bkp"), FSE_DENIED);

        SDInfo ext = {}, bkp = {};
        EXPECT_EQ(storage_sd_info(storage, "/ext", &ext), FSE_OK);
        EXPECT_EQ(storage_sd_info(storage, "/bkp", &bkp), FSE_OK);
        // FAT labels are kept in upper case, exFAT labels as given
        EXPECT_STRCASEEQ(ext.label, "Tarvelo SD");
        EXPECT_STREQ(bkp.label, "");
        EXPECT_EQ(bkp.fs_type, FST_EXFAT);
        EXPECT_EQ(ext.sector_size, 512);
        EXPECT_EQ(ext.kb_total % 512, 0u);
        EXPECT_GT(ext.kb_total, 200u * 1024);
        EXPECT_LE(ext.kb_free, ext.kb_total);
        EXPECT_STREQ(ext.product_name, "TVSIM");
        EXPECT_STREQ(ext.oem_id, "TV");
        EXPECT_EQ(ext.manufacturing_year, 2026);
    });
}

// Card faults: the failing transfer is an internal error, and the card is
// not ready for anything after it.
enum class Fault { ReadAtBootSector, WriteInRootFolder, CardDies };

// One fault case: how the card is made to fail, and the log text that the failure must leave.
struct FaultCase {
    const char* name;
    Fault fault;
    const char* log_line;
};

class StorageCardFaults : public StorageProtocol, public testing::WithParamInterface<FaultCase> {};

TEST_P(StorageCardFaults, FailedTransferLeavesTheCardNotReady) {
    const FaultCase& c = GetParam();
    run([&c](Storage* storage) {
        // where the "/ext" volume lies on the card
        DWORD free_clusters;
        FATFS* fs;
        // Drive 1 is the /ext volume. f_getfree mounts it if needed and hands back its FATFS,
        // whose sector positions locate the blocks to break.
        ASSERT_EQ(f_getfree("1:", &free_clusters, &fs), FR_OK);
        SdCard* sd = storage_test::slot_card();
        FS_Error failing = FSE_OK;
        switch(c.fault) {
        case Fault::ReadAtBootSector:
            // volbase is the first sector of the volume, its boot sector, which mounting reads.
            sd->faults.read_error_block = fs->volbase;
            failing = storage_sd_mount(storage, "/ext");
            break;
        case Fault::WriteInRootFolder:
            // With dirbase taken as the root folder's first cluster, cluster n starts at database
            // + (n - 2) * csize; for a dirbase of 2 that is database itself. Making a folder
            // writes an entry in the root folder there.
            sd->faults.write_error_block = fs->database + (fs->dirbase - 2) * fs->csize;
            failing = storage_common_mkdir(storage, "/ext/new");
            break;
        case Fault::CardDies:
            // The limit is set to the number of transfers made so far, so the card stops answering
            // from the next transfer onward, whichever block mkdir touches first.
            sd->faults.dies_after_transfers = (int64_t)sd->transfers;
            failing = storage_common_mkdir(storage, "/ext/new");
            break;
        }
        EXPECT_EQ(failing, FSE_INTERNAL);
        // After the failed transfer the whole card is down, so even /bkp, which no fault touched,
        // reports not ready.
        EXPECT_FALSE(kivo_hal_sd_alive());
        EXPECT_EQ(storage_common_stat(storage, "/bkp/x", nullptr), FSE_NOT_READY);
    });
    // The search runs after run returns, in the log that the fixture kept.
    EXPECT_NE(log.find(c.log_line), std::string::npos) << log;
}

// A single block ends with the card back in its transfer state: the host's
// stop command goes unanswered (0x4) on top of the data error.
const FaultCase fault_cases[] = {
    {"ReadErrorAtBootSector", Fault::ReadAtBootSector, "[E][KivoHalSDMMC] \x1b[0mDMA operation error 0x00000006 for 1 blocks at"},
    {"WriteErrorInRootFolder", Fault::WriteInRootFolder, "[E][KivoHalSDMMC] \x1b[0mDMA operation error 0x00000006 for 1 blocks at"},
    {"CardDies", Fault::CardDies, "[E][KivoHalSDMMC] \x1b[0mDMA operation error 0x0000000c for "},
};

// Each instance is named after its case, for example
// Faults/StorageCardFaults.FailedTransferLeavesTheCardNotReady/CardDies.
INSTANTIATE_TEST_SUITE_P(
    Faults,
    StorageCardFaults,
    testing::ValuesIn(fault_cases),
    [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// Power-off --------------------------------------------------------------------------------------

TEST_F(StorageProtocol, ShutdownSyncsOpenFilesAndStopsServing) {
    const std::string data = pattern_bytes(3000, 7);
    run([&data](Storage* storage) {
        File* file = storage_file_alloc(storage);
        // CREATE_ALWAYS starts from an empty file. The 3000 bytes are written, but the test never
        // closes or syncs the file.
        ASSERT_TRUE(storage_file_open(file, "/ext/unsynced.bin", FSAM_WRITE, FSOM_CREATE_ALWAYS));
        ASSERT_EQ(storage_file_write(file, data.data(), data.size()), data.size());

        Power* power = (Power*)kivo_record_open(RECORD_POWER);
        // The power service's shutdown makes storage sync its open files and stop taking messages.
        power_standin_shutdown(power);
        kivo_record_close(RECORD_POWER);

        // the storage thread takes nothing after shutdown
        bool answered = false;
        // This thread is never joined, because its stat stays blocked once storage no longer
        // answers.
        start_thread("Late", "late", KivoThreadPriorityNormal, [&] {
            storage_common_stat(storage, "/ext/unsynced.bin", nullptr);
            answered = true;
        });
        kivo_delay_ms(1000);
        EXPECT_FALSE(answered);
        // The stat's message is still in the queue, untaken, which shows that the storage thread
        // stopped reading the queue rather than failing the request.
        EXPECT_EQ(kivo_message_queue_get_count(storage->message_queue), 1u);
    });

    EXPECT_NE(log.find("[I][StorageProcessing] \x1b[0mStorage shutdown done"), std::string::npos) << log;
    // the file was synced before the power service went on: its size and
    // contents are on the card although it was never closed
    std::string on_card;
    // Volume 1 of the image holds /ext, and paths there start from the volume root, so
    // /unsynced.bin is /ext/unsynced.bin.
    ASSERT_TRUE(card_read_file(card.image, 1, "/unsynced.bin", &on_card));
    EXPECT_TRUE(on_card == data) << on_card.size();
}

} // namespace
