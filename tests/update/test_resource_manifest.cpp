// The resource manifest reader: line formats, the end of the listing, and
// the backward walk used for removing folders deepest first.

#include <gtest/gtest.h>

#include <update_lib/resources/manifest.h>


#include "storage_cards.h"
#include "storage_requests.h"
#include "storage_sim.h"

using namespace storage_test;

namespace {

// Each test gets a fresh card image in its own temporary directory. run executes the body against
// that image and expects it to finish. It keeps the run's log, so checks on logged text must come
// after run returns.
class ResourceManifest : public testing::Test {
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

// Thirty-two hex digits, lower case in the first half and upper case in the second. F lines need
// exactly this many digits, as the 31-digit case shows.
const char kHash[] = "0123456789abcdef0123456789ABCDEF";

// Renders an entry as its type number and name, with ":size" added for files. For example, a file
// entry "a/x" of size 3 becomes "4:a/x:3", and a null entry becomes "null".
std::string describe(const ResourceManifestEntry* entry) {
    if(!entry) return "null";
    std::string text = std::to_string((int)entry->type) + ":" + kivo_string_get_cstr(entry->name);
    if(entry->type == ResourceManifestEntryTypeFile) text += ":" + std::to_string(entry->size);
    return text;
}

// Calls next until it returns null. The reader is left at the end of the listing, which is where a
// following backward walk starts.
std::vector<std::string> forward(ResourceManifestReader* reader) {
    std::vector<std::string> seen;
    while(ResourceManifestEntry* entry = resource_manifest_reader_next(reader)) seen.push_back(describe(entry));
    return seen;
}

// Calls previous until it returns null. The 100000 cap turns a walk that keeps repeating entries
// into a mismatch instead of a hang.
std::vector<std::string> backward(ResourceManifestReader* reader) {
    std::vector<std::string> seen;
    while(ResourceManifestEntry* entry = resource_manifest_reader_previous(reader)) {
        seen.push_back(describe(entry));
        if(seen.size() > 100000) break; // a walk that never ends
    }
    return seen;
}

// Each call overwrites /ext/Manifest, so the reader sees only this text. With back null, no
// backward walk is made.
std::vector<std::string> read_manifest(Storage* storage, const std::string& text, std::vector<std::string>* back) {
    put_file(storage, "/ext/Manifest", text);
    ResourceManifestReader* reader = resource_manifest_reader_alloc(storage);
    EXPECT_TRUE(resource_manifest_reader_open(reader, "/ext/Manifest"));
    std::vector<std::string> seen = forward(reader);
    if(back) *back = backward(reader);
    resource_manifest_reader_free(reader);
    return seen;
}

} // namespace

// The expected strings come from describe, where V, T, D and F map to types 1 to 4. A size that is
// not a number ends the listing, so later lines are never returned. Unknown types, blank lines,
// surrounding whitespace and CRLF line ends are skipped or trimmed. A file name is everything
// after the colon that follows the size.
TEST_F(ResourceManifest, LineFormats) {
    run([](Storage* storage) {
        struct {
            const char* name;
            std::string text;
            std::vector<std::string> entries;
        } const cases[] = {
            {"every type",
             std::string("V:1\nT:1700000000\nD:fonts\nF:") + kHash + ":42:fonts/a b.font\n",
             {"1:1", "2:1700000000", "3:fonts", "4:fonts/a b.font:42"}},
            {"31-digit hash skipped",
             std::string("F:") + std::string(kHash).substr(1) + ":1:short\nF:" + kHash + ":2:next\n",
             {"4:next:2"}},
            {"size abc ends the listing",
             std::string("D:a\nF:") + kHash + ":abc:a/x\nF:" + kHash + ":3:a/y\nD:b\n",
             {"3:a"}},
            {"windows line ends and blanks",
             std::string("  V:2\r\n\r\n\t D:a \r\n   \nF:") + kHash + ":7:a/z\t\r\n",
             {"1:2", "3:a", "4:a/z:7"}},
            {"unknown types and no final line end", "X:what\nD:a\nD:a/b", {"3:a", "3:a/b"}},
            {"name after the first colon past the size",
             std::string("F:") + kHash + ":12:a:b\n",
             {"4:a:b:12"}},
            {"empty file", "", {}},
        };
        for(const auto& c : cases) {
            EXPECT_EQ(read_manifest(storage, c.text, nullptr), c.entries) << c.name;
        }

        // the hash bytes, upper or lower case
        put_file(storage, "/ext/Manifest", std::string("F:") + kHash + ":1:f\n");
        // A second reader checks the parsed hash bytes directly, which describe does not show.
        ResourceManifestReader* reader = resource_manifest_reader_alloc(storage);
        ASSERT_TRUE(resource_manifest_reader_open(reader, "/ext/Manifest"));
        ResourceManifestEntry* entry = resource_manifest_reader_next(reader);
        ASSERT_NE(entry, nullptr);
        // Both halves of kHash give these same eight bytes, so hex letters parse alike in either
        // case.
        const uint8_t hash[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                                  0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
        EXPECT_EQ(memcmp(entry->hash, hash, 16), 0);
        EXPECT_EQ(resource_manifest_reader_next(reader), nullptr);
        // Rewinding returns to the start, so the single entry is read again.
        ASSERT_TRUE(resource_manifest_rewind(reader));
        EXPECT_NE(resource_manifest_reader_next(reader), nullptr);
        resource_manifest_reader_free(reader);

        reader = resource_manifest_reader_alloc(storage);
        // Opening a missing path returns false. The reader must still be freed.
        EXPECT_FALSE(resource_manifest_reader_open(reader, "/ext/NoManifest"));
        resource_manifest_reader_free(reader);
    });
}

// From where the forward pass ended, the backward walk must give exactly the forward entries in
// reverse. Skipped lines must yield nothing and must not make the walk repeat or stall.
TEST_F(ResourceManifest, BackwardWalkReversesTheForwardPass) {
    run([](Storage* storage) {
        struct {
            const char* name;
            std::string text;
        } const cases[] = {
            {"clean", "V:1\nD:a\nD:a/b\nD:a/b/c\nD:d\n"},
            {"no final line end", "V:1\nD:a\nD:a/b"},
            {"one line", "D:a\n"},
            // skipped lines between entries must not be walked into again
            {"blank and unknown lines", "\nD:a\n\n  \nX:skip\r\nD:a/b\r\n\nD:c\n\n\n"},
            {"one-letter lines", "V\nD:a\nT\n"},
        };
        for(const auto& c : cases) {
            std::vector<std::string> back;
            std::vector<std::string> seen = read_manifest(storage, c.text, &back);
            std::vector<std::string> reversed(seen.rbegin(), seen.rend());
            EXPECT_EQ(back, reversed) << c.name;
        }

        // the walk starts where the listing ended: nothing after "abc"
        std::vector<std::string> back;
        // The non-numeric size ends the listing after D:b, so the walk starts there, and D:late is
        // never seen in either direction.
        read_manifest(storage, std::string("D:a\nD:b\nF:") + kHash + ":abc:x\nD:late\n", &back);
        EXPECT_EQ(back, (std::vector<std::string>{"3:b", "3:a"}));
    });
}

// The card stops answering after the forward pass: the backward walk ends,
// and says why instead of passing for the start of the file.
TEST_F(ResourceManifest, ABackwardWalkThatCannotReadSaysSo) {
    run([](Storage* storage) {
        std::string text;
        // Lines from "D:folder0\n" to "D:folder2999\n" come to about 37 KB, so the backward walk
        // has to read the card again.
        for(int i = 0; i < 3000; i++) text += "D:folder" + std::to_string(i) + "\n";
        put_file(storage, "/ext/Manifest", text);
        ResourceManifestReader* reader = resource_manifest_reader_alloc(storage);
        ASSERT_TRUE(resource_manifest_reader_open(reader, "/ext/Manifest"));
        EXPECT_EQ(forward(reader).size(), 3000u);
        SdCard* card = storage_test::slot_card();
        ASSERT_TRUE(card);
        // From here the simulated card stops answering. It is revived before the reader is freed,
        // so the rest of the run works.
        card->dead = true;
        std::vector<std::string> back = backward(reader);
        card->dead = false;
        // Getting fewer than all 3000 entries shows the walk stopped at the failed read instead of
        // returning stale entries.
        EXPECT_LT(back.size(), 3000u);
        resource_manifest_reader_free(reader);
    });
    // The failed read is logged with its byte position, which is searched only after run has
    // returned.
    EXPECT_NE(log.find("Cannot read the manifest before byte"), std::string::npos) << log;
}

TEST_F(ResourceManifest, FiveThousandLinesThroughTheCache) {
    run([](Storage* storage) {
        std::string text = "V:1\nT:1700000000\n";
        std::vector<std::string> expected = {"1:1", "2:1700000000"};
        // Every fifth line is a folder and the rest are files whose size is their index. For
        // example, i=0 gives "D:folder0" and i=1 gives "F:...:1:folder/file1.bin", expected as
        // "4:folder/file1.bin:1".
        for(int i = 0; i < 4998; i++) {
            if(i % 5 == 0) {
                text += "D:folder" + std::to_string(i) + "\n";
                expected.push_back("3:folder" + std::to_string(i));
            } else {
                text += std::string("F:") + kHash + ":" + std::to_string(i) + ":folder/file" + std::to_string(i) + ".bin\n";
                expected.push_back("4:folder/file" + std::to_string(i) + ".bin:" + std::to_string(i));
            }
        }
        put_file(storage, "/ext/Manifest", text);

        ResourceManifestReader* reader = resource_manifest_reader_alloc(storage);
        ASSERT_TRUE(resource_manifest_reader_open(reader, "/ext/Manifest"));
        // The storage request counter is sampled around each pass, so each difference counts only
        // that pass.
        uint64_t before = update_test::storage_requests();
        std::vector<std::string> seen = forward(reader);
        uint64_t after_forward = update_test::storage_requests();
        std::vector<std::string> back = backward(reader);
        uint64_t after_backward = update_test::storage_requests();
        resource_manifest_reader_free(reader);

        EXPECT_EQ(seen, expected);
        std::vector<std::string> reversed(expected.rbegin(), expected.rend());
        EXPECT_EQ(back, reversed);
        uint64_t forward_requests = after_forward - before;
        uint64_t backward_requests = after_backward - after_forward;
        printf("manifest of %zu bytes, 5000 lines: forward %llu storage requests, backward %llu\n",
               text.size(), (unsigned long long)forward_requests, (unsigned long long)backward_requests);
        // both directions read the file a kilobyte at a time, not a line or a
        // 32-byte search chunk at a time
        size_t kilobytes = text.size() / 1024;
        // For a file of k kilobytes, the forward pass must take more than k requests but fewer
        // than 5k. The backward pass must take fewer than 7k.
        EXPECT_GT(forward_requests, kilobytes);
        EXPECT_LT(forward_requests, kilobytes * 5);
        EXPECT_LT(backward_requests, kilobytes * 7);
    });
}
