// Streams over the storage service on a card image: the file stream, the
// buffered file stream against an in-memory model, line reading, character
// search, copying, delete-and-insert; and the JSON settings file.

#include <toolbox/crc32_calc.h>
#include <toolbox/json_helper.h>
#include <toolbox/stream/buffered_file_stream.h>
#include <toolbox/stream/file_stream.h>
#include <toolbox/stream/stream.h>

#include <cjson/cJSON.h>
#include <FreeRTOS.h>

#include "storage_cards.h"
#include "storage_sim.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <random>
#include <string>

using namespace storage_test;
using ::testing::HasSubstr;

// Storage requests of the file calls a stream makes, counted through the
// linker's --wrap (see CMakeLists.txt), so a test can tell whether an
// operation touched the file at all.
static uint32_t storage_file_calls;

// Counts each call a stream makes into the storage file API and passes it on unchanged. The
// linker's --wrap option sends references to a symbol to __wrap_ plus that name, and __real_ plus
// that name to the original. These functions are C++, so their symbols are mangled. The asm labels
// give each extern "C" wrapper the exact mangled name. Without them, the wrappers would never
// match the redirected references.
#define WRAP(ret, mangled, name, params, args)                                   \
    extern "C" ret __real_##name params __asm__("__real_" mangled);               \
    extern "C" ret __wrap_##name params __asm__("__wrap_" mangled);               \
    extern "C" ret __wrap_##name params {                                         \
        storage_file_calls++;                                                     \
        return __real_##name args;                                                \
    }
// Each mangled string encodes the parameter types of its function. If a storage_file_* signature
// changes, its string has to change with it. Otherwise the wrapper no longer matches the symbol
// and its calls stop being counted.
WRAP(size_t, "_Z17storage_file_readP4FilePvm", storage_file_read, (File * f, void* b, size_t n), (f, b, n))
WRAP(size_t, "_Z18storage_file_writeP4FilePKvm", storage_file_write, (File * f, const void* b, size_t n), (f, b, n))
WRAP(bool, "_Z17storage_file_seekP4Filejb", storage_file_seek, (File * f, uint32_t o, bool s), (f, o, s))
WRAP(uint64_t, "_Z17storage_file_tellP4File", storage_file_tell, (File * f), (f))
WRAP(uint64_t, "_Z17storage_file_sizeP4File", storage_file_size, (File * f), (f))
WRAP(bool, "_Z16storage_file_eofP4File", storage_file_eof, (File * f), (f))

namespace {

// One card for the whole suite, made by the image; each run gets a copy.
class StreamTest : public ::testing::Test {
protected:
    // Runs once before the fixture's first test. Every run_image call, including the direct ones
    // in MisuseIsFatal, starts from this card.image file.
    static void SetUpTestSuite() {
        dir_ = new TempDir();
        card_from_image(dir_->file("card.img"));
    }
    // Drops the shared TempDir and clears the pointer, so a later SetUpTestSuite starts from
    // nothing.
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    // Fails the test when the image does not finish the body. Keeps the log of the latest run in
    // log_.
    void run(const std::function<void(Storage*)>& body) {
        ImageRun result = run_image({dir_->file("card.img")}, body);
        EXPECT_TRUE(result.finished()) << result.message << "\n" << result.log;
        log_ = result.log;
    }
    // Shared by all tests of the suite; set only in SetUpTestSuite.
    static TempDir* dir_;
    std::string log_;
};
TempDir* StreamTest::dir_ = nullptr;

// Most tests loop over both kinds, so the same expectations hold for the plain and the buffered
// stream.
enum StreamKind { Plain, Buffered };
const StreamKind stream_kinds[] = {Plain, Buffered};
const char* kind_name(StreamKind kind) {
    return kind == Plain ? "file stream" : "buffered stream";
}

// Alloc and open must match the kind: file_stream_open on a buffered stream is fatal (see
// MisuseIsFatal). A failed open is only reported through EXPECT, and the stream is returned
// anyway.
Stream* open_stream(Storage* storage, StreamKind kind, const char* path, FS_AccessMode access, FS_OpenMode mode) {
    Stream* stream = kind == Plain ? file_stream_alloc(storage) : buffered_file_stream_alloc(storage);
    bool ok = kind == Plain ? file_stream_open(stream, path, access, mode)
                            : buffered_file_stream_open(stream, path, access, mode);
    EXPECT_TRUE(ok) << path;
    return stream;
}

// Writes `data` to the card first, then opens the file read-write without creating it.
Stream* stream_with(Storage* storage, StreamKind kind, const char* path, const std::string& data) {
    EXPECT_TRUE(put_file(storage, path, data));
    return open_stream(storage, kind, path, FSAM_READ_WRITE, FSOM_OPEN_EXISTING);
}

// Sizes the buffer from stream_size, rewinds, then trims to what was actually read. Afterwards the
// position stands at the end of the read bytes.
std::string read_all(Stream* stream) {
    std::string data(stream_size(stream), '\0');
    stream_rewind(stream);
    data.resize(stream_read(stream, (uint8_t*)data.data(), data.size()));
    return data;
}

// Entry names, each followed by one space. Returns an empty string when the folder cannot be
// opened; names are read into a 256-byte buffer.
std::string names_in(Storage* storage, const char* folder) {
    File* dir = storage_file_alloc(storage);
    std::string names;
    if(storage_dir_open(dir, folder)) {
        char name[256];
        FileInfo info;
        while(storage_dir_read(dir, &info, name, sizeof(name))) {
            names += std::string(name) + " ";
        }
    }
    storage_file_free(dir);
    return names;
}

// The file stream -----------------------------------------------------------------------

TEST_F(StreamTest, FileStreamSeekClampsAndReportsOutOfRangeTargets) {
    // Each case seeks to `start` from the beginning first, so the cases do not depend on each
    // other. A failed seek still moves the position, clamped into 0..size. For example, 50 plus
    // -51 fails and lands at 0, and 1000 from the start fails and lands at 100.
    run([](Storage* storage) {
        Stream* s = stream_with(storage, Plain, "/ext/seek.bin", std::string(100, 'x'));
        struct {
            int32_t start; // position before
            int32_t offset;
            int type;
            bool ok;
            size_t position; // after
        } cases[] = {
            {0, 10, StreamOffsetFromStart, true, 10},
            {10, 5, StreamOffsetFromCurrent, true, 15},
            {15, -15, StreamOffsetFromCurrent, true, 0},
            {50, -51, StreamOffsetFromCurrent, false, 0},
            {50, 50, StreamOffsetFromCurrent, true, 100},
            {50, 51, StreamOffsetFromCurrent, false, 100},
            {0, -1, StreamOffsetFromEnd, true, 99},
            {0, 1, StreamOffsetFromEnd, false, 100},
            {0, -101, StreamOffsetFromEnd, false, 0},
            {0, -1, StreamOffsetFromStart, false, 0},
            {0, 1000, StreamOffsetFromStart, false, 100},
            {40, 1, 7, false, 0},
        };
        // Relies on an absolute seek inside the file always succeeding. Every `start` in the table
        // lies within the 100 bytes.
        for(const auto& c : cases) {
            ASSERT_TRUE(stream_seek(s, c.start, StreamOffsetFromStart));
            EXPECT_EQ(stream_seek(s, c.offset, (StreamOffset)c.type), c.ok)
                << c.start << " " << c.offset << " type " << c.type;
            EXPECT_EQ(stream_tell(s), c.position) << c.start << " " << c.offset << " type " << c.type;
        }
        // eof may only be true at position 100, the end of the file.
        EXPECT_FALSE(stream_eof(s) && stream_tell(s) != 100);
        stream_seek(s, 0, StreamOffsetFromEnd);
        EXPECT_TRUE(stream_eof(s));

        // clean empties the file
        stream_clean(s);
        // Both size and position drop to 0. The file itself is checked on the card after close and
        // free.
        EXPECT_EQ(stream_size(s), 0u);
        EXPECT_EQ(stream_tell(s), 0u);
        EXPECT_TRUE(file_stream_close(s));
        stream_free(s);
        EXPECT_EQ(get_file(storage, "/ext/seek.bin"), "");
    });
}

// Lines and search --------------------------------------------------------------------------

TEST_F(StreamTest, ReadLineDropsCarriageReturnsAndKeepsTheLineFeed) {
    // Chunk and cache sizes are not given here. The 1500-byte line only has to be longer than
    // both.
    run([](Storage* storage) {
        std::string long_line(1500, 'L'); // longer than a chunk and than the cache
        // The lone carriage return in "x\ry" is dropped as well, giving "xy\n". The last line
        // "fgh" has no line feed and comes back without one.
        std::string text = "abc\r\nde\n\n" + long_line + "\r\nx\ry\nfgh";
        for(StreamKind kind : stream_kinds) {
            Stream* s = stream_with(storage, kind, "/ext/lines.txt", text);
            KivoString* line = kivo_string_alloc();
            std::vector<std::string> lines;
            while(stream_read_line(s, line)) {
                lines.push_back(kivo_string_get_cstr(line));
            }
            // After the final failed read the string is empty, so nothing is left over from "fgh".
            EXPECT_EQ(kivo_string_size(line), 0u) << kind_name(kind);
            EXPECT_EQ(lines, (std::vector<std::string>{"abc\n", "de\n", "\n", long_line + "\n", "xy\n", "fgh"}))
                << kind_name(kind);
            // Reading every line leaves the position at the end of the text.
            EXPECT_EQ(stream_tell(s), text.size()) << kind_name(kind);
            EXPECT_FALSE(stream_read_line(s, line));
            kivo_string_free(line);
            stream_free(s);
        }
    });
}

// Expected results: a successful search leaves the position on the character found. A failed
// search leaves the position where it was. The byte under the cursor is never examined.
TEST_F(StreamTest, SeekToCharSkipsTheCursorAndRestoresThePositionOnFailure) {
    run([](Storage* storage) {
        // a '#' every so often, far apart to cross chunk and cache borders
        std::string text(3000, '.');
        // Positions 0 and 2999 put matches on the very first and very last byte.
        for(size_t at : {0u, 5u, 40u, 1100u, 2999u}) text[at] = '#';
        for(StreamKind kind : stream_kinds) {
            Stream* s = stream_with(storage, kind, "/ext/search.txt", text);
            const char* k = kind_name(kind);

            // forward from each '#' to the next
            std::vector<size_t> found;
            // Starting at 0, which is a '#', the first match is 5, because the byte under the
            // cursor is skipped. Each later search starts from the match before it.
            stream_rewind(s);
            while(stream_seek_to_char(s, '#', StreamDirectionForward)) found.push_back(stream_tell(s));
            EXPECT_EQ(found, (std::vector<size_t>{5, 40, 1100, 2999})) << k;
            EXPECT_EQ(stream_tell(s), 2999u) << k << ": failed search keeps the position";

            // backward from the end
            found.clear();
            // Backward from position 3000 examines the bytes before the cursor, so 2999 is found
            // first. The search then walks down to 0.
            stream_seek(s, 0, StreamOffsetFromEnd);
            while(stream_seek_to_char(s, '#', StreamDirectionBackward)) found.push_back(stream_tell(s));
            EXPECT_EQ(found, (std::vector<size_t>{2999, 1100, 40, 5, 0})) << k;
            EXPECT_EQ(stream_tell(s), 0u) << k;

            // backward from 0 fails at once; from 1 it sees only byte 0
            EXPECT_FALSE(stream_seek_to_char(s, '#', StreamDirectionBackward)) << k;
            // From 1, the only byte before the cursor is byte 0, a '#'.
            stream_seek(s, 1, StreamOffsetFromStart);
            EXPECT_TRUE(stream_seek_to_char(s, '#', StreamDirectionBackward)) << k;
            EXPECT_EQ(stream_tell(s), 0u) << k;
            stream_seek(s, 1, StreamOffsetFromStart);
            // Byte 0 is not '.', so the search fails even though the byte under the cursor is '.'.
            // The position stays at 1.
            EXPECT_FALSE(stream_seek_to_char(s, '.', StreamDirectionBackward)) << k;
            EXPECT_EQ(stream_tell(s), 1u) << k;

            // a character only under the cursor is not found
            stream_seek(s, 1100, StreamOffsetFromStart);
            EXPECT_FALSE(stream_seek_to_char(s, 'Z', StreamDirectionForward)) << k;
            EXPECT_EQ(stream_tell(s), 1100u) << k;
            stream_free(s);

            // 'a' exists only at position 0, under the cursor, so a forward search from 0 fails.
            // The backward search for '.' from 1 sees only the 'a' at byte 0.
            s = stream_with(storage, kind, "/ext/one.txt", "a..");
            EXPECT_FALSE(stream_seek_to_char(s, 'a', StreamDirectionForward)) << k;
            EXPECT_EQ(stream_tell(s), 0u) << k;
            stream_seek(s, 1, StreamOffsetFromStart);
            EXPECT_FALSE(stream_seek_to_char(s, '.', StreamDirectionBackward)) << k;
            EXPECT_EQ(stream_tell(s), 1u) << k;
            // an unknown direction fails and keeps the position
            EXPECT_FALSE(stream_seek_to_char(s, 'a', (StreamDirection)2)) << k;
            EXPECT_EQ(stream_tell(s), 1u) << k;
            stream_free(s);
        }
    });
}

// The buffered stream ---------------------------------------------------------------------------

TEST_F(StreamTest, BufferedSeekInsideTheCacheTouchesNoFile) {
    // Uses the wrapped-call counter to show that seeks and reads within the chunk already cached
    // are served without touching the file.
    run([](Storage* storage) {
        std::string text = pattern_bytes(3000, 7);
        Stream* s = stream_with(storage, Buffered, "/ext/cache.bin", text);
        uint8_t buffer[16];
        // This first read loads the chunk that the following seeks stay inside.
        ASSERT_EQ(stream_read(s, buffer, 10), 10u);

        uint32_t before = storage_file_calls;
        // 10 - 3 = 7, then 7 + 500 = 507, then 507 - 200 = 307. The read of 4 bytes ends at 311,
        // and that is the tell expected below.
        EXPECT_TRUE(stream_seek(s, -3, StreamOffsetFromCurrent));
        EXPECT_TRUE(stream_seek(s, 500, StreamOffsetFromCurrent));
        EXPECT_TRUE(stream_seek(s, -200, StreamOffsetFromCurrent));
        ASSERT_EQ(stream_read(s, buffer, 4), 4u);
        EXPECT_EQ(storage_file_calls, before) << "seeks and reads inside the cached chunk";
        EXPECT_EQ(std::string((char*)buffer, 4), text.substr(307, 4));

        // the tell itself asks the file once
        EXPECT_EQ(stream_tell(s), 311u);

        // leaving the chunk forwards and backwards
        stream_seek(s, 2500, StreamOffsetFromStart);
        ASSERT_EQ(stream_read(s, buffer, 8), 8u);
        EXPECT_TRUE(stream_seek(s, -2000, StreamOffsetFromCurrent));
        EXPECT_EQ(stream_tell(s), 508u);
        ASSERT_EQ(stream_read(s, buffer, 8), 8u);
        EXPECT_EQ(std::string((char*)buffer, 8), text.substr(508, 8));

        // a line of 32-byte chunks over the cache costs about one refill per KiB
        stream_rewind(s);
        before = storage_file_calls;
        KivoString* line = kivo_string_alloc();
        while(stream_read_line(s, line)) {
        }
        kivo_string_free(line);
        // Reading all 3000 bytes line by line must take fewer than 40 storage calls.
        EXPECT_LT(storage_file_calls - before, 40u);
        stream_free(s);
    });
}

// Replays 600 random operations on the buffered stream and on a std::string model, comparing the
// position after every step. Operations 0 and 1 read, so reads are twice as likely as each other
// operation. Operation 2 writes, 3 seeks relative to the position, 4 seeks from the start, and 5
// checks size and eof.
TEST_F(StreamTest, BufferedStreamMatchesAModelUnderRandomReadsWritesAndSeeks) {
    run([](Storage* storage) {
        std::mt19937 rng(99);
        std::string model = pattern_bytes(2500, 3);
        Stream* s = stream_with(storage, Buffered, "/ext/model.bin", model);
        size_t position = 0;
        for(int step = 0; step < 600; step++) {
            int op = rng() % 6;
            if(op == 0 || op == 1) {
                size_t n = rng() % 1500;
                std::string got(n, '\0');
                size_t read = stream_read(s, (uint8_t*)got.data(), n);
                // A read returns fewer bytes than asked only at the end of the data.
                size_t expect = std::min(n, model.size() - position);
                ASSERT_EQ(read, expect) << "step " << step;
                ASSERT_EQ(got.substr(0, read), model.substr(position, read)) << "step " << step;
                position += read;
            } else if(op == 2) {
                size_t n = rng() % 1500;
                std::string data = pattern_bytes(n, step);
                ASSERT_EQ(stream_write(s, (const uint8_t*)data.data(), n), n) << "step " << step;
                // A write may both overwrite and extend. The model grows first, so that replace
                // covers the new tail.
                if(position + n > model.size()) model.resize(position + n);
                model.replace(position, n, data);
                position += n;
            } else if(op == 3) {
                int32_t offset = (int32_t)(rng() % 2400) - 1200;
                int64_t target = (int64_t)position + offset;
                // The seek succeeds only when the target lies in 0..size. A failed seek clamps the
                // position, as with the plain file stream.
                bool ok = target >= 0 && target <= (int64_t)model.size();
                ASSERT_EQ(stream_seek(s, offset, StreamOffsetFromCurrent), ok) << "step " << step;
                position = target < 0 ? 0 : std::min<size_t>(target, model.size());
            } else if(op == 4) {
                // Taking the offset modulo size + 1 lets the seek land exactly on the end.
                int32_t offset = (int32_t)(rng() % (model.size() + 1));
                ASSERT_TRUE(stream_seek(s, offset, StreamOffsetFromStart));
                position = offset;
            } else {
                ASSERT_EQ(stream_size(s), model.size()) << "step " << step;
                ASSERT_EQ(stream_eof(s), position == model.size()) << "step " << step;
            }
            ASSERT_EQ(stream_tell(s), position) << "step " << step << " op " << op;
        }
        // Closing must write every pending byte, so afterwards the file on the card equals the
        // model.
        EXPECT_TRUE(buffered_file_stream_close(s));
        stream_free(s);
        EXPECT_EQ(get_file(storage, "/ext/model.bin"), model);

        // free writes pending bytes too
        s = stream_with(storage, Buffered, "/ext/model.bin", "0123456789");
        stream_seek(s, 4, StreamOffsetFromStart);
        // Overwriting inside the file leaves the size at 10. Writing at the end grows it to 13 and
        // leaves the stream at eof.
        stream_write(s, (const uint8_t*)"ab", 2);
        EXPECT_EQ(stream_size(s), 10u);
        stream_seek(s, 0, StreamOffsetFromEnd);
        stream_write(s, (const uint8_t*)"XYZ", 3);
        EXPECT_EQ(stream_size(s), 13u);
        EXPECT_TRUE(stream_eof(s));
        stream_free(s);
        EXPECT_EQ(get_file(storage, "/ext/model.bin"), "0123ab6789XYZ");

        // clean empties file and cache
        s = stream_with(storage, Buffered, "/ext/model.bin", "0123456789");
        // The pending "ab" must not come back after clean: neither the sync nor the free may write
        // it into the emptied file.
        stream_write(s, (const uint8_t*)"ab", 2);
        stream_clean(s);
        EXPECT_EQ(stream_size(s), 0u);
        EXPECT_TRUE(stream_eof(s));
        EXPECT_TRUE(buffered_file_stream_sync(s));
        stream_free(s);
        EXPECT_EQ(get_file(storage, "/ext/model.bin"), "");
    });
}

// Copy and delete-and-insert ---------------------------------------------------------------------------

bool insert_text(Stream* stream, const void* context) {
    const char* text = (const char*)context;
    return stream_write(stream, (const uint8_t*)text, strlen(text)) == strlen(text);
}

// Writes before failing. The "callback fails" case expects the file unchanged, so these two bytes
// must not survive.
bool insert_fails(Stream* stream, const void* context) {
    (void)context;
    stream_write(stream, (const uint8_t*)"zz", 2);
    return false;
}

// result_position is always the deletion point plus the length of the inserted text. Deleting past
// the end removes only what is there. For example, at 7 a delete of 100 removes "789", and "X"
// follows, giving "0123456X" at 8.
TEST_F(StreamTest, DeleteAndInsertReplacesASpanAndLeavesNoScratchFile) {
    run([](Storage* storage) {
        struct {
            const char* name;
            const char* content;
            int32_t position;
            size_t delete_size;
            const char* insert; // null: pure deletion
            bool ok;
            const char* result;
            size_t result_position;
        } cases[] = {
            {"replace middle", "0123456789", 3, 2, "abc", true, "012abc56789", 6},
            {"insert only", "0123456789", 5, 0, "--", true, "01234--56789", 7},
            {"pure deletion", "0123456789", 2, 3, nullptr, true, "0156789", 2},
            {"delete past the end", "0123456789", 7, 100, "X", true, "0123456X", 8},
            {"at the start", "0123456789", 0, 1, "ab", true, "ab123456789", 2},
            {"at the end", "0123456789", 10, 4, "!", true, "0123456789!", 11},
            {"empty file", "", 0, 5, "new", true, "new", 3},
            {"larger than the copy buffer",
             nullptr, 700, 300, "<mid>", true, nullptr, 705},
            {"callback fails", "0123456789", 3, 2, "fail", false, "0123456789", 0},
        };
        // 1500 bytes; the case with null content cuts 300 bytes at 700 out of this and puts
        // "<mid>" there.
        std::string big = pattern_bytes(1500, 11);
        for(StreamKind kind : stream_kinds) {
            for(const auto& c : cases) {
                // Null content and result pick the large file and its expected splice.
                std::string content = c.content ? c.content : big;
                std::string expected = c.result ? c.result : big.substr(0, 700) + "<mid>" + big.substr(1000);
                Stream* s = stream_with(storage, kind, "/ext/splice.txt", content);
                stream_seek(s, c.position, StreamOffsetFromStart);
                if(kind == Buffered) {
                    // pending bytes that are already in place must reach the file first
                    std::string same = content.substr(c.position, std::min<size_t>(2, content.size() - c.position));
                    stream_write(s, (const uint8_t*)same.data(), same.size());
                    stream_seek(s, c.position, StreamOffsetFromStart);
                }
                // A null callback means pure deletion. The text "fail" selects the failing
                // callback, and `insert` doubles as the callback's context.
                StreamWriteCB cb = c.insert == nullptr ? nullptr
                                   : strcmp(c.insert, "fail") == 0 ? insert_fails
                                                                   : insert_text;
                // The position is checked only on success; after a failure only the unchanged
                // content counts.
                EXPECT_EQ(stream_delete_and_insert(s, c.delete_size, cb, c.insert), c.ok) << c.name;
                if(c.ok) {
                    EXPECT_EQ(stream_tell(s), c.result_position) << c.name << ", " << kind_name(kind);
                }
                // Checked twice: through the stream, then on the card after free. Finally no entry
                // containing ".scratch" may remain in /ext.
                EXPECT_EQ(read_all(s), expected) << c.name << ", " << kind_name(kind);
                stream_free(s);
                EXPECT_EQ(get_file(storage, "/ext/splice.txt"), expected) << c.name << ", " << kind_name(kind);
                EXPECT_THAT(names_in(storage, "/ext"), ::testing::Not(HasSubstr(".scratch")))
                    << c.name << ", " << kind_name(kind);
            }
        }
    });
}

// 1300 bytes are copied in requests of 1100 and then 512.
TEST_F(StreamTest, CopyCountsOnlyCompletedSteps) {
    run([](Storage* storage) {
        std::string data = pattern_bytes(1300, 5);
        Stream* from = stream_with(storage, Plain, "/ext/from.bin", data);
        Stream* to = open_stream(storage, Plain, "/ext/to.bin", FSAM_READ_WRITE, FSOM_CREATE_ALWAYS);
        EXPECT_EQ(stream_copy(from, to, 1100), 1100u);
        // 200 bytes remain: the short step is neither written nor counted
        EXPECT_EQ(stream_copy(from, to, 512), 0u);
        // The failed second copy leaves the target at the 1100 bytes of the first.
        EXPECT_EQ(stream_size(to), 1100u);
        EXPECT_TRUE(read_all(to) == data.substr(0, 1100));
        stream_free(from);
        stream_free(to);
    });
}

// CRC-32 of a file ------------------------------------------------------------------------------

std::vector<int> crc_progress;
// Checks that the context pointer comes through unchanged and records each percentage in order.
void crc_progress_cb(uint8_t progress, void* context) {
    EXPECT_EQ(context, &crc_progress);
    crc_progress.push_back(progress);
}

// The expectations fit 512-byte blocks with the percentage rounded down. For 1300 bytes,
// 512*100/1300 = 39 and 1024*100/1300 = 78, and the partial block of 276 bytes reports nothing.
// Files under one block report nothing at all, and 1024 bytes end on a full block, so 100 is
// reported.
TEST_F(StreamTest, Crc32OfAFileMatchesZlibAndReportsProgressPerFullBlock) {
    run([](Storage* storage) {
        struct {
            size_t size;
            std::vector<int> progress;
        } cases[] = {
            {0, {}},
            {100, {}},
            {1024, {50, 100}},
            {1300, {39, 78}},
            {5000, {10, 20, 30, 40, 51, 61, 71, 81, 92}},
        };
        for(const auto& c : cases) {
            std::string data = pattern_bytes(c.size, (uint32_t)c.size);
            ASSERT_TRUE(put_file(storage, "/ext/crc.bin", data));
            File* file = storage_file_alloc(storage);
            ASSERT_TRUE(storage_file_open(file, "/ext/crc.bin", FSAM_READ, FSOM_OPEN_EXISTING));
            // from the start whatever the position
            storage_file_seek(file, (uint32_t)(c.size / 2), true);
            crc_progress.clear();
            EXPECT_EQ(crc32_calc_file(file, crc_progress_cb, &crc_progress),
                      (uint32_t)crc32(0, (const Bytef*)data.data(), (uInt)data.size()))
                << c.size;
            EXPECT_EQ(crc_progress, c.progress) << c.size;
            // without a callback
            EXPECT_EQ(crc32_calc_file(file, nullptr, nullptr), (uint32_t)crc32(0, (const Bytef*)data.data(), (uInt)data.size()));
            storage_file_free(file);
        }
    });
}

// JSON settings file -----------------------------------------------------------------------------

TEST_F(StreamTest, JsonConfigReadsDefaultsWritesBackAndRecoversFromBadText) {
    // Covers the status of open and of each read, when the file is written, and how missing,
    // unparsable and too large text is handled.
    run([](Storage* storage) {
        // missing file: created, empty object, defaults stored
        JsonConfig* config = json_config_alloc();
        // A missing file opens as Missing.
        EXPECT_EQ(json_config_open(config, "/ext/settings.json"), JsonConfigStatusMissing);
        bool value = false;
        const bool yes = true;
        // The default is written into `value` and stored in the file, but the status is still
        // Missing.
        EXPECT_EQ(json_config_read_bool(config, "radio", &value, &yes), JsonConfigStatusMissing);
        EXPECT_TRUE(value);
        EXPECT_EQ(json_config_read_bool(config, "other", &value, nullptr), JsonConfigStatusMissing);
        EXPECT_TRUE(value) << "left alone without a default";
        EXPECT_EQ(json_config_write_bool(config, "firmware", false), JsonConfigStatusOk);
        EXPECT_EQ(json_config_free(config), JsonConfigStatusOk);
        std::string text = get_file(storage, "/ext/settings.json");
        cJSON* root = cJSON_Parse(text.c_str());
        ASSERT_TRUE(root) << text;
        EXPECT_TRUE(cJSON_IsTrue(cJSON_GetObjectItem(root, "radio")));
        EXPECT_TRUE(cJSON_IsFalse(cJSON_GetObjectItem(root, "firmware")));
        // Exactly two items: "other" had no default, so nothing was stored for it.
        EXPECT_EQ(cJSON_GetArraySize(root), 2);
        cJSON_Delete(root);
        EXPECT_THAT(text, HasSubstr("\n")) << "pretty-printed";

        // read back: Ok, and nothing is rewritten when nothing changed
        config = json_config_alloc();
        EXPECT_EQ(json_config_open(config, "/ext/settings.json"), JsonConfigStatusOk);
        EXPECT_EQ(json_config_read_bool(config, "firmware", &value, &yes), JsonConfigStatusOk);
        EXPECT_FALSE(value);
        // The file is replaced behind the open config. After free it is still the replaced text,
        // so a config with no changes writes nothing.
        put_file(storage, "/ext/settings.json", "{\"firmware\": true}");
        EXPECT_EQ(json_config_free(config), JsonConfigStatusOk);
        EXPECT_EQ(get_file(storage, "/ext/settings.json"), "{\"firmware\": true}");

        // a non-boolean item counts as missing
        put_file(storage, "/ext/settings.json", "{\"firmware\": 1}");
        config = json_config_alloc();
        EXPECT_EQ(json_config_open(config, "/ext/settings.json"), JsonConfigStatusOk);
        // The default replaces the number, so after free the file holds true.
        EXPECT_EQ(json_config_read_bool(config, "firmware", &value, &yes), JsonConfigStatusMissing);
        EXPECT_TRUE(value);
        EXPECT_EQ(json_config_free(config), JsonConfigStatusOk);
        EXPECT_THAT(get_file(storage, "/ext/settings.json"), HasSubstr("true"));

        // text that does not parse, or is no object, starts over
        for(const char* bad : {"{\"firmware\": tru", "[true, false]", "", "42"}) {
            put_file(storage, "/ext/settings.json", bad);
            config = json_config_alloc();
            // Each bad text opens as Missing. Since nothing is stored without a default, free
            // leaves just an empty object, "{\n}".
            EXPECT_EQ(json_config_open(config, "/ext/settings.json"), JsonConfigStatusMissing) << bad;
            EXPECT_EQ(json_config_read_bool(config, "firmware", &value, nullptr), JsonConfigStatusMissing) << bad;
            EXPECT_EQ(json_config_free(config), JsonConfigStatusOk);
            EXPECT_EQ(get_file(storage, "/ext/settings.json"), "{\n}") << bad;
        }

        // a file the heap could not take is not read: it counts as unparsable
        // (3 MiB is more than the whole heap); up to the limit it is read
        auto padded = [](size_t size) {
            std::string text = "{\"firmware\": false";
            text += std::string(size - text.size() - 1, ' ');
            return text + "}";
        };
        struct {
            size_t size;
            JsonConfigStatus status;
        } const sizes[] = {
            {JSON_CONFIG_MAX_FILE_SIZE, JsonConfigStatusOk},
            {JSON_CONFIG_MAX_FILE_SIZE + 1, JsonConfigStatusMissing},
            {3u << 20, JsonConfigStatusMissing},
        };
        for(const auto& s : sizes) {
            put_file(storage, "/ext/settings.json", padded(s.size));
            config = json_config_alloc();
            EXPECT_EQ(json_config_open(config, "/ext/settings.json"), s.status) << s.size;
            // Reset to true so that only a successful read, which yields false, can change it.
            value = true;
            json_config_read_bool(config, "firmware", &value, nullptr);
            EXPECT_EQ(value, s.status != JsonConfigStatusOk) << s.size;
            EXPECT_EQ(json_config_free(config), JsonConfigStatusOk);
            if(s.status == JsonConfigStatusOk) {
                EXPECT_EQ(get_file(storage, "/ext/settings.json").size(), s.size);
            } else {
                EXPECT_EQ(get_file(storage, "/ext/settings.json"), "{\n}") << s.size;
            }
        }

        // a folder in the way: Error on open
        EXPECT_EQ(storage_common_mkdir(storage, "/ext/folder.json"), FSE_OK);
        config = json_config_alloc();
        EXPECT_EQ(json_config_open(config, "/ext/folder.json"), JsonConfigStatusError);
        json_config_free(config);
    });
}

TEST_F(StreamTest, JsonAllocationsComeFromTheRuntimeHeap) {
    run([](Storage* storage) {
        (void)storage;
        // Called before parsing. The free heap size must drop while the tree exists and come back
        // exactly after delete, so every allocation and free goes through the runtime heap.
        json_helper_init();
        size_t free_before = xPortGetFreeHeapSize();
        cJSON* root = cJSON_Parse("{\"a\": [1, 2, 3], \"b\": \"some text that is long\"}");
        ASSERT_TRUE(root);
        EXPECT_LT(xPortGetFreeHeapSize(), free_before);
        cJSON_Delete(root);
        EXPECT_EQ(xPortGetFreeHeapSize(), free_before);
    });
}

// Misuse -----------------------------------------------------------------------------------------------

TEST_F(StreamTest, MisuseIsFatal) {
    struct {
        const char* name;
        std::function<void(Storage*)> body;
    } cases[] = {
        {"null stream", [](Storage*) { stream_tell(nullptr); }},
        {"file open on a buffered stream",
         [](Storage* storage) {
             file_stream_open(buffered_file_stream_alloc(storage), "/ext/x", FSAM_READ, FSOM_OPEN_EXISTING);
         }},
        {"buffered sync on a file stream", [](Storage* storage) { buffered_file_stream_sync(file_stream_alloc(storage)); }},
        {"file stream without storage", [](Storage*) { file_stream_alloc(nullptr); }},
    };
    for(const auto& c : cases) {
        ImageRun result = run_image({dir_->file("card.img")}, c.body);
        EXPECT_THAT(result.log, HasSubstr("kivo_check failed")) << c.name;
        EXPECT_FALSE(result.finished()) << c.name;
    }
}

} // namespace
