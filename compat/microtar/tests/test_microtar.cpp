// The reader and writer on archives in memory: writing and reading back,
// finding entries, reading data piece by piece, the forward-only walk, I/O
// errors passed up, the file-path helper.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "raw_header.h"
#include "tar_walk.h"

namespace {

// Seeded from salt, so the same salt yields the same bytes for the comparison on read-back.
std::vector<uint8_t> random_bytes(size_t n, uint32_t salt) {
    std::mt19937 rng(salt);
    std::vector<uint8_t> v(n);
    for(auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

struct Planned {
    std::string name;
    unsigned type;
    size_t size;
};

// A writer's archive of the given entries (file data from the salt).
MemStream write_archive(const std::vector<Planned>& planned) {
    // Salts start at 1 and rise once per regular file, in order; readers recount them the same
    // way.
    MemStream m;
    mtar_t tar;
    EXPECT_EQ(mtar_init(&tar, 'w', MemStream::ops(), &m), MTAR_ESUCCESS);
    uint32_t salt = 1;
    for(const Planned& s : planned) {
        if(s.type == MTAR_TDIR) {
            EXPECT_EQ(mtar_write_dir_header(&tar, s.name.c_str()), MTAR_ESUCCESS) << s.name;
        } else {
            EXPECT_EQ(mtar_write_file_header(&tar, s.name.c_str(), static_cast<unsigned>(s.size)), MTAR_ESUCCESS);
            auto data = random_bytes(s.size, salt++);
            // in uneven pieces
            size_t done = 0;
            // Pieces of 1, 4, 13, 40, 121 and so on, so writes cross block boundaries at uneven
            // points.
            for(size_t piece = 1; done < data.size(); piece = piece * 3 + 1) {
                size_t n = std::min(piece, data.size() - done);
                EXPECT_EQ(mtar_write_data(&tar, data.data() + done, static_cast<unsigned>(n)), MTAR_ESUCCESS);
                done += n;
            }
        }
    }
    EXPECT_EQ(mtar_finalize(&tar), MTAR_ESUCCESS);
    EXPECT_EQ(mtar_close(&tar), MTAR_ESUCCESS);
    // The writer leaves the position at the end; the reader needs it at 0.
    m.pos = 0;
    return m;
}

// Sizes 0, 1, exactly one block, one over, and many blocks; a 100-byte name that fills the field;
// and a 251-byte name whose 150-byte directory has to go into the prefix.
const std::vector<Planned> kPlanned = {
    {"empty", MTAR_TREG, 0},
    {"dir/", MTAR_TDIR, 0},
    {"dir/one", MTAR_TREG, 1},
    {"dir/block", MTAR_TREG, 512},
    {"dir/odd", MTAR_TREG, 513},
    {"dir/big", MTAR_TREG, 100000},
    {std::string(100, 'n'), MTAR_TREG, 7},
    {std::string(150, 'p') + "/" + std::string(100, 'q'), MTAR_TREG, 3},
};

} // namespace

TEST(Microtar, WrittenArchiveReadsBackEntryByEntry) {
    for(unsigned piece : {1u, 100u, 512u, 16384u}) {
        MemStream m = write_archive(kPlanned);
        // The writer's output is always a whole number of blocks.
        EXPECT_EQ(m.data.size() % 512, 0u);
        WalkResult r = walk_archive(m, piece);
        EXPECT_EQ(r.end, MTAR_ENULLRECORD);
        ASSERT_EQ(r.entries.size(), kPlanned.size());
        // Salts counted as in write_archive, once per regular file.
        uint32_t salt = 1;
        for(size_t i = 0; i < kPlanned.size(); i++) {
            const WalkedEntry& e = r.entries[i];
            EXPECT_EQ(e.name, kPlanned[i].name);
            EXPECT_EQ(e.type, kPlanned[i].type);
            EXPECT_EQ(e.size, kPlanned[i].size);
            if(e.type == MTAR_TREG) {
                EXPECT_EQ(e.data, random_bytes(kPlanned[i].size, salt++)) << e.name;
            }
        }
    }
}

// Under a forward-only stream, the walk must never seek back, and it seeks only to skip padding or
// unread data.
TEST(Microtar, WalkSeeksOnlyForwardAndOnlyWhenDataIsSkipped) {
    MemStream m = write_archive(kPlanned);
    m.forward_only = true;
    WalkResult all = walk_archive(m, 4096, true);
    EXPECT_EQ(all.end, MTAR_ENULLRECORD);
    EXPECT_EQ(all.entries.size(), kPlanned.size());
    EXPECT_EQ(m.backward_seeks, 0);
    // every byte read in order: seeks only skip the padding after data
    int padded = 0;
    // Files whose size is not a multiple of 512 need one seek over their padding: "dir/one",
    // "dir/odd", "dir/big" (100000 % 512 = 160) and the two long names, 5 in all.
    for(const Planned& s : kPlanned) padded += s.type == MTAR_TREG && s.size % 512 != 0;
    EXPECT_EQ(m.seeks, padded);

    MemStream skip = write_archive(kPlanned);
    skip.forward_only = true;
    // Without data reads, mtar_next has to seek over each file's data.
    WalkResult headers = walk_archive(skip, 4096, false);
    EXPECT_EQ(headers.end, MTAR_ENULLRECORD);
    EXPECT_EQ(headers.entries.size(), kPlanned.size());
    EXPECT_EQ(skip.backward_seeks, 0);
    EXPECT_GT(skip.seeks, 0);
}

TEST(Microtar, ReadHeaderTwiceReadsTheStreamOnceAndDataIsBoundedByTheEntry) {
    MemStream m = write_archive({{"a", MTAR_TREG, 10}, {"b", MTAR_TREG, 3}});
    mtar_t tar;
    ASSERT_EQ(mtar_init(&tar, 'r', MemStream::ops(), &m), MTAR_ESUCCESS);
    mtar_header_t h;
    ASSERT_EQ(mtar_read_header(&tar, &h), MTAR_ESUCCESS);
    // A second mtar_read_header without mtar_next must return the same header without moving the
    // stream.
    size_t pos = m.pos;
    ASSERT_EQ(mtar_read_header(&tar, &h), MTAR_ESUCCESS);
    EXPECT_EQ(m.pos, pos);
    EXPECT_STREQ(h.name, "a");
    uint8_t buf[16];
    // 11 exceeds the 10 bytes left; 6 leaves 4, so 5 fails, 4 succeeds, then 1 fails and 0
    // succeeds.
    EXPECT_EQ(mtar_read_data(&tar, buf, 11), MTAR_EREADFAIL); // more than the entry holds
    EXPECT_EQ(mtar_read_data(&tar, buf, 6), MTAR_ESUCCESS);
    EXPECT_EQ(mtar_read_data(&tar, buf, 5), MTAR_EREADFAIL);
    EXPECT_EQ(mtar_read_data(&tar, buf, 4), MTAR_ESUCCESS);
    EXPECT_EQ(mtar_read_data(&tar, buf, 1), MTAR_EREADFAIL);
    EXPECT_EQ(mtar_read_data(&tar, buf, 0), MTAR_ESUCCESS);
    EXPECT_EQ(mtar_next(&tar), MTAR_ESUCCESS);
    ASSERT_EQ(mtar_read_header(&tar, &h), MTAR_ESUCCESS);
    EXPECT_STREQ(h.name, "b");
    EXPECT_EQ(mtar_next(&tar), MTAR_ESUCCESS);
    // After the last entry both header reading and mtar_next report the end block.
    EXPECT_EQ(mtar_read_header(&tar, &h), MTAR_ENULLRECORD);
    EXPECT_EQ(mtar_next(&tar), MTAR_ENULLRECORD);
}

TEST(Microtar, FindRewindsAndLooksUpByExactName) {
    MemStream m = write_archive(kPlanned);
    mtar_t tar;
    ASSERT_EQ(mtar_init(&tar, 'r', MemStream::ops(), &m), MTAR_ESUCCESS);
    mtar_header_t h;
    ASSERT_EQ(mtar_find(&tar, "dir/odd", &h), MTAR_ESUCCESS);
    EXPECT_EQ(h.size, 513u);
    std::vector<uint8_t> data(513);
    ASSERT_EQ(mtar_read_data(&tar, data.data(), 513), MTAR_ESUCCESS);
    // Salt 4 because "dir/odd" is the fourth regular file after "empty", "dir/one" and
    // "dir/block".
    EXPECT_EQ(data, random_bytes(513, 4));
    // found again from further on: find starts at the beginning
    ASSERT_EQ(mtar_find(&tar, "empty", &h), MTAR_ESUCCESS);
    EXPECT_EQ(mtar_find(&tar, "dir/od", &h), MTAR_ENOTFOUND);
    EXPECT_EQ(mtar_find(&tar, "dir", nullptr), MTAR_ENOTFOUND); // stored as "dir/"
    EXPECT_EQ(mtar_find(&tar, "dir/", nullptr), MTAR_ESUCCESS);
}

TEST(Microtar, WriterRefusesWhatItCannotStoreAndMisuse) {
    MemStream m;
    mtar_t tar;
    ASSERT_EQ(mtar_init(&tar, 'w', MemStream::ops(), &m), MTAR_ESUCCESS);
    // 101 bytes with no '/' cannot be split into prefix and name.
    EXPECT_EQ(mtar_write_file_header(&tar, std::string(101, 'x').c_str(), 1), MTAR_EFAILURE); // no '/'
    // A 156-byte directory part is too long for the 155-byte prefix field.
    EXPECT_EQ(mtar_write_file_header(&tar, (std::string(156, 'x') + "/y").c_str(), 1), MTAR_EFAILURE);
    // A 101-byte last component is too long for the 100-byte name field.
    EXPECT_EQ(mtar_write_file_header(&tar, (std::string(10, 'x') + "/" + std::string(101, 'y')).c_str(), 1),
              MTAR_EFAILURE);
    EXPECT_EQ(mtar_write_file_header(&tar, "", 1), MTAR_EFAILURE);
    // Refused headers leave the stream untouched.
    EXPECT_TRUE(m.data.empty());

    ASSERT_EQ(mtar_write_file_header(&tar, "f", 4), MTAR_ESUCCESS);
    EXPECT_EQ(mtar_write_data(&tar, "12345", 5), MTAR_EFAILURE); // more than announced
    EXPECT_EQ(mtar_write_data(&tar, "12", 2), MTAR_ESUCCESS);
    // A new header and finalize are both refused while 2 of the 4 announced bytes are owed.
    EXPECT_EQ(mtar_write_dir_header(&tar, "d/"), MTAR_EFAILURE); // data still owed
    EXPECT_EQ(mtar_finalize(&tar), MTAR_EFAILURE);
    EXPECT_EQ(mtar_write_data(&tar, "34", 2), MTAR_ESUCCESS);
    // 512 for the header plus 4 data bytes padded to 512.
    EXPECT_EQ(m.data.size(), 1024u); // header and one padded block
    EXPECT_EQ(mtar_finalize(&tar), MTAR_ESUCCESS);
    // finalize adds two zero blocks: 1024 + 1024.
    EXPECT_EQ(m.data.size(), 2048u);

    // Mode 'a' is refused, and so is a null operations table.
    EXPECT_EQ(mtar_init(&tar, 'a', MemStream::ops(), &m), MTAR_EFAILURE);
    EXPECT_EQ(mtar_init(&tar, 'r', nullptr, &m), MTAR_EFAILURE);
}

TEST(Microtar, OperationErrorsArePassedUp) {
    // a read failure in a header, in data; a write failure; a seek failure
    {
        MemStream m = write_archive(kPlanned);
        // "empty" at 0 has no data and "dir/" sits at 512, so offset 1034 falls in "dir/one"'s
        // header after two entries.
        m.fail_read_at = 512 * 2 + 10; // inside "dir/one"'s header
        WalkResult r = walk_archive(m);
        EXPECT_EQ(r.end, MTAR_EREADFAIL);
        EXPECT_EQ(r.entries.size(), 2u);
    }
    {
        MemStream m = write_archive(kPlanned);
        // Headers sit at 0, 512, 1024, 2048 and 3072 ("dir/odd"), so its data starts at 3584 and
        // 3772 lies inside it.
        m.fail_read_at = 512 * 6 + 700; // inside "dir/odd"'s data
        WalkResult r = walk_archive(m, 100);
        EXPECT_EQ(r.end, MTAR_EREADFAIL);
    }
    {
        MemStream m;
        // The header fills 0 to 511, so the 1000-byte data write covers position 600.
        m.fail_write_at = 600;
        mtar_t tar;
        ASSERT_EQ(mtar_init(&tar, 'w', MemStream::ops(), &m), MTAR_ESUCCESS);
        ASSERT_EQ(mtar_write_file_header(&tar, "f", 1000), MTAR_ESUCCESS);
        EXPECT_EQ(mtar_write_data(&tar, std::vector<uint8_t>(1000).data(), 1000), MTAR_EWRITEFAIL);
    }
    {
        MemStream m = write_archive(kPlanned);
        m.forward_only = true;
        mtar_t tar;
        ASSERT_EQ(mtar_init(&tar, 'r', MemStream::ops(), &m), MTAR_ESUCCESS);
        ASSERT_EQ(mtar_next(&tar), MTAR_ESUCCESS);
        ASSERT_EQ(mtar_read_header(&tar, nullptr), MTAR_ESUCCESS);
        // The stream refuses backward seeks except to 0, so going back to 512 fails while a rewind
        // to position 0 succeeds.
        EXPECT_EQ(mtar_seek(&tar, 512), MTAR_ESEEKFAIL);
        EXPECT_EQ(mtar_rewind(&tar), MTAR_ESUCCESS);
    }
}

TEST(Microtar, ErrorTexts) {
    const struct {
        int err;
        const char* text;
    } cases[] = {
        {MTAR_ESUCCESS, "success"},          {MTAR_EFAILURE, "failure"},
        {MTAR_EOPENFAIL, "could not open"},  {MTAR_EREADFAIL, "could not read"},
        {MTAR_EWRITEFAIL, "could not write"}, {MTAR_ESEEKFAIL, "could not seek"},
        {MTAR_EBADCHKSUM, "bad checksum"},   {MTAR_ENULLRECORD, "null record"},
        {MTAR_ENOTFOUND, "file not found"},  {-9, "unknown error"},
        {1, "unknown error"},
    };
    // -9 and 1 lie outside the defined codes.
    for(auto c : cases) EXPECT_STREQ(mtar_strerror(c.err), c.text) << c.err;
    EXPECT_EQ(MTAR_EREADFAIL, -3);
    EXPECT_EQ(MTAR_EWRITEFAIL, -4);
    EXPECT_EQ(MTAR_ESEEKFAIL, -5);
    EXPECT_EQ(MTAR_TDIR, '5');
    EXPECT_EQ(MTAR_TFIFO, '6');
}

TEST(Microtar, OpenByPathWritesAndReadsAFile) {
    // The process id keeps the file name distinct per process.
    auto path = std::filesystem::temp_directory_path() / ("mtar_open_" + std::to_string(::getpid()) + ".tar");
    mtar_t tar;
    ASSERT_EQ(mtar_open(&tar, path.c_str(), "w"), MTAR_ESUCCESS);
    ASSERT_EQ(mtar_write_file_header(&tar, "hello.txt", 5), MTAR_ESUCCESS);
    ASSERT_EQ(mtar_write_data(&tar, "hello", 5), MTAR_ESUCCESS);
    ASSERT_EQ(mtar_finalize(&tar), MTAR_ESUCCESS);
    ASSERT_EQ(mtar_close(&tar), MTAR_ESUCCESS);

    ASSERT_EQ(mtar_open(&tar, path.c_str(), "r"), MTAR_ESUCCESS);
    mtar_header_t h;
    ASSERT_EQ(mtar_find(&tar, "hello.txt", &h), MTAR_ESUCCESS);
    char buf[6] = {};
    ASSERT_EQ(mtar_read_data(&tar, buf, 5), MTAR_ESUCCESS);
    EXPECT_STREQ(buf, "hello");
    EXPECT_EQ(mtar_close(&tar), MTAR_ESUCCESS);
    std::filesystem::remove(path);
    // A failed fopen gives MTAR_EOPENFAIL; mode "x" is refused before any file is opened, giving
    // MTAR_EFAILURE.
    EXPECT_EQ(mtar_open(&tar, "/nonexistent/dir/x.tar", "r"), MTAR_EOPENFAIL);
    EXPECT_EQ(mtar_open(&tar, path.c_str(), "x"), MTAR_EFAILURE);
}
