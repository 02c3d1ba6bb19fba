// Headers of every kind the reader meets, hand-made: old-style types,
// signed checksums, base-256 sizes, long-name and extended-header entries;
// and damaged archives: each gives an error code, never a crash or a wrong
// entry.
#include <gtest/gtest.h>

#include <functional>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "mt_fuzz_case.h"
#include "raw_header.h"
#include "tar_walk.h"

namespace {

// A fresh stream at position 0 with no faults set, holding a copy of the bytes.
MemStream stream_of(const std::vector<uint8_t>& bytes) {
    MemStream m;
    m.data = bytes;
    return m;
}

// one extension entry (type 'L', 'K', 'x' or 'g') carrying payload
void append_extension(std::vector<uint8_t>& out, char type, const std::string& payload) {
    // The header name is a fixed placeholder and the payload becomes the entry's data; 'x' and 'g'
    // get POSIX magic, 'L' and 'K' GNU magic.
    append(out, RawHeader("././@LongLink", type, payload.size(), type == 'x' || type == 'g' ? Magic::Posix : Magic::Gnu).seal());
    append_data(out, payload);
}

std::string pax_record(const std::string& key, const std::string& value) {
    std::string body = " " + key + "=" + value + "\n";
    // The decimal length counts its own digits, so it is searched upward. Example: body "
    // path=x\n" is 8 bytes, len starts at 9, and "9" plus 8 gives 9, so the record is "9
    // path=x\n". For a 98-byte body, 99 gives 2+98=100, 100 gives 3+98=101, and 101 gives
    // 3+98=101, which matches.
    size_t len = body.size() + 1;
    while(std::to_string(len).size() + body.size() != len) len++;
    return std::to_string(len) + body;
}

} // namespace

// Every header form the reader accepts, in one archive; the walk must end cleanly with types
// normalised and full names joined.
TEST(MicrotarHeaders, OldStyleTypesSignedChecksumsAndBase256Sizes) {
    std::vector<uint8_t> a;
    // old-style regular file: type NUL, no magic
    append(a, RawHeader("v7file", '\0', 3, Magic::None).seal());
    // append_data pads "abc" to 512 bytes so the next header starts on a block boundary.
    append_data(a, "abc");
    // old-style directory: type NUL and a trailing '/'
    append(a, RawHeader("v7dir/", '\0', 0, Magic::None).seal());
    // contiguous file reads as a regular one
    append(a, RawHeader("contig", '7', 2).seal());
    append_data(a, "xy");
    // a name with bytes over 127, checksum summed as signed bytes
    append(a, RawHeader("caf\xc3\xa9", '0', 1).seal(true));
    append_data(a, "z");
    // GNU base-256 size
    RawHeader big("b256", '0', 0, Magic::Gnu);
    // The size field is cleared, then 0x80 in its first byte marks base-256, and the last two
    // bytes give 2*256+3 = 515.
    std::memset(big.b + 124, 0, 12);
    big.b[124] = 0x80;
    big.b[134] = 0x02; // 0x0203 = 515
    big.b[135] = 0x03;
    append(a, big.seal());
    append_data(a, std::string(515, 'q'));
    // POSIX prefix
    RawHeader pre("leaf", '0', 1);
    // Offset 345 is the prefix field; under POSIX magic the expected name is prefix, '/', name.
    pre.field(345, "some/prefix");
    append(a, pre.seal());
    append_data(a, "p");
    // GNU magic: the prefix area is not a prefix
    RawHeader gnu("gnuleaf", '0', 0, Magic::Gnu);
    // Under GNU magic the same bytes are expected to be ignored, leaving the name "gnuleaf".
    gnu.field(345, "notprefix");
    append(a, gnu.seal());
    // a symbolic link with its target, and a 100-byte name filling the field
    RawHeader sym("link", '2', 0);
    // Offset 157 is the link-name field.
    sym.field(157, "target/file");
    append(a, sym.seal());
    // A 100-byte name leaves no room for a NUL in the field; the expected name is still exactly
    // 100 bytes.
    append(a, RawHeader(std::string(100, 'h'), '0', 0).seal());
    append_end(a);

    MemStream m = stream_of(a);
    WalkResult r = walk_archive(m);
    EXPECT_EQ(r.end, MTAR_ENULLRECORD);
    const struct {
        const char* name;
        unsigned type;
        unsigned size;
        std::string data;
    } want[] = {
        {"v7file", MTAR_TREG, 3, "abc"},
        {"v7dir/", MTAR_TDIR, 0, ""},
        {"contig", MTAR_TREG, 2, "xy"},
        {"caf\xc3\xa9", MTAR_TREG, 1, "z"},
        {"b256", MTAR_TREG, 515, std::string(515, 'q')},
        {"some/prefix/leaf", MTAR_TREG, 1, "p"},
        {"gnuleaf", MTAR_TREG, 0, ""},
        {"link", MTAR_TSYM, 0, ""},
    };
    // want covers the first eight entries; the ninth, the 100-byte name, is checked after the
    // loop.
    ASSERT_EQ(r.entries.size(), std::size(want) + 1);
    for(size_t i = 0; i < std::size(want); i++) {
        EXPECT_EQ(r.entries[i].name, want[i].name);
        EXPECT_EQ(r.entries[i].type, want[i].type) << want[i].name;
        EXPECT_EQ(r.entries[i].size, want[i].size) << want[i].name;
        EXPECT_EQ(std::string(r.entries[i].data.begin(), r.entries[i].data.end()), want[i].data) << want[i].name;
    }
    EXPECT_EQ(r.entries[7].linkname, "target/file");
    EXPECT_EQ(r.entries[8].name, std::string(100, 'h'));
}

// Seven headers give three entries: 'L' and 'K' supply the name and link of the hard link after
// them, 'g' is ignored, and 'x' sets path and size of "short".
TEST(MicrotarHeaders, LongNamesAndExtendedHeadersNameTheNextEntry) {
    std::string long_name = std::string(120, 'L') + "/" + std::string(80, 'n');
    std::string long_link = std::string(200, 'k');
    std::string pax_name = "pax/" + std::string(180, 'x');
    std::vector<uint8_t> a;
    append_extension(a, 'L', long_name + '\0');
    append_extension(a, 'K', long_link + '\0');
    // Type '1' is a hard link; the name and link from the 'L' and 'K' entries are expected to
    // replace its own fields.
    append(a, RawHeader("truncated-name", '1', 0, Magic::Gnu).seal());
    // The global header's path record must not rename anything; entries[1] is expected to take its
    // name from the 'x' entry.
    append_extension(a, 'g', pax_record("comment", "global, ignored") + pax_record("path", "not/this"));
    append_extension(a, 'x', pax_record("mtime", "1700000000.5") + pax_record("path", pax_name) +
                                 pax_record("SCHILY.xattr.user.some_long_attribute_name", "v") +
                                 pax_record("size", "700"));
    // The header says 5 but the 'x' size record says 700, so 700 bytes of data follow and are
    // expected.
    append(a, RawHeader("short", '0', 5).seal()); // the size record wins over the field
    append_data(a, std::string(700, 's'));
    append(a, RawHeader("after", '0', 0).seal());
    append_end(a);

    MemStream m = stream_of(a);
    // With 64-byte pieces the 700 bytes come in ten reads of 64 and one of 60.
    WalkResult r = walk_archive(m, 64);
    EXPECT_EQ(r.end, MTAR_ENULLRECORD);
    ASSERT_EQ(r.entries.size(), 3u);
    EXPECT_EQ(r.entries[0].name, long_name);
    EXPECT_EQ(r.entries[0].linkname, long_link);
    EXPECT_EQ(r.entries[0].type, unsigned(MTAR_TLNK));
    EXPECT_EQ(r.entries[1].name, pax_name);
    EXPECT_EQ(r.entries[1].size, 700u);
    EXPECT_EQ(r.entries[1].data, std::vector<uint8_t>(700, 's'));
    EXPECT_EQ(r.entries[2].name, "after"); // overrides do not leak into the next entry
}

// In each case the first real header is damaged; the walk must end with the listed code and report
// no entry.
TEST(MicrotarCorrupt, DamagedHeadersGiveErrorCodes) {
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> build;
        int error;
    };
    // The header is copied into the lambda; the archive is that header, 4 data bytes padded to a
    // block, then two end blocks.
    auto file_then_end = [](RawHeader h) {
        return [h](std::vector<uint8_t>& a) mutable {
            append(a, h);
            append_data(a, "data");
            append_end(a);
        };
    };
    RawHeader ok("f", '0', 4);
    ok.seal();
    RawHeader flipped = ok;
    // Flipping a name byte after sealing leaves the stored checksum stale.
    flipped.b[3] ^= 1;
    RawHeader no_sum = ok;
    std::memset(no_sum.b + 148, 0, 8);
    RawHeader bad_sum_text = ok;
    bad_sum_text.field(148, "12x456");
    RawHeader bad_size("f", '0', 4);
    // Resealed after the 'x' goes in, so only the size parse can fail.
    bad_size.field(124, "0000000x004");
    bad_size.seal();
    RawHeader negative("f", '0', 4);
    // All 0xff bytes: base-256 with the sign bit set, a negative size.
    std::memset(negative.b + 124, 0xff, 12);
    negative.seal();
    RawHeader huge("f", '0', 0);
    std::memset(huge.b + 124, 0, 12);
    huge.b[124] = 0x80;
    // Byte 130 has five bytes after it in the field (131 to 135), so the value is 256^5 = 2^40.
    huge.b[130] = 0x01; // 2^40
    huge.seal();
    RawHeader octal_over("f", '0', 0);
    // Eleven octal 7s are 8^11 - 1 = 2^33 - 1.
    octal_over.field(124, "77777777777"); // 8 GiB - 1
    octal_over.seal();
    // 0xfffffff0 fits in 32 bits, but rounded up to 512 it becomes 0x100000000.
    RawHeader near_limit("f", '0', 0xfffffff0ull); // rounding up passes 4 GiB
    near_limit.seal();

    const Case cases[] = {
        {"flipped byte", file_then_end(flipped), MTAR_EBADCHKSUM},
        {"checksum field empty", file_then_end(no_sum), MTAR_EBADCHKSUM},
        {"checksum not octal", file_then_end(bad_sum_text), MTAR_EBADCHKSUM},
        {"size not octal", file_then_end(bad_size), MTAR_EFAILURE},
        {"negative base-256 size", file_then_end(negative), MTAR_EFAILURE},
        {"size over 32 bits", file_then_end(huge), MTAR_EFAILURE},
        {"octal size over 32 bits", file_then_end(octal_over), MTAR_EFAILURE},
        {"size rounding past 4 GiB", file_then_end(near_limit), MTAR_EFAILURE},
        {"long name over the limit",
         [](std::vector<uint8_t>& a) {
             // 300 bytes plus the NUL, more than the name buffer is expected to take.
             append_extension(a, 'L', std::string(300, 'a') + '\0');
             append(a, RawHeader("x", '0', 0).seal());
             append_end(a);
         },
         MTAR_EFAILURE},
        {"empty long name",
         [](std::vector<uint8_t>& a) {
             // A zero-length payload: no name and no terminator.
             append_extension(a, 'L', "");
             append(a, RawHeader("x", '0', 0).seal());
             append_end(a);
         },
         MTAR_EFAILURE},
        {"extended record with a wrong length",
         [](std::vector<uint8_t>& a) {
             // The record is 10 bytes but claims 99.
             append_extension(a, 'x', "99 path=x\n");
             append(a, RawHeader("x", '0', 0).seal());
             append_end(a);
         },
         MTAR_EFAILURE},
        {"extended record without '='",
         [](std::vector<uint8_t>& a) {
             // The length 9 matches the 9-byte record, but there is no '=' between key and value.
             append_extension(a, 'x', "9 pathxx\n");
             append(a, RawHeader("x", '0', 0).seal());
             append_end(a);
         },
         MTAR_EFAILURE},
        {"extended path too long to hold",
         [](std::vector<uint8_t>& a) {
             // A 400-byte path, longer than the header's name buffer.
             append_extension(a, 'x', pax_record("path", std::string(400, 'p')));
             append(a, RawHeader("x", '0', 0).seal());
             append_end(a);
         },
         MTAR_EFAILURE},
        {"extended size not decimal",
         [](std::vector<uint8_t>& a) {
             append_extension(a, 'x', pax_record("size", "12a"));
             append(a, RawHeader("x", '0', 0).seal());
             append_end(a);
         },
         MTAR_EFAILURE},
        {"extended header is the last thing",
         [](std::vector<uint8_t>& a) {
             // The 'x' entry is followed only by end blocks, so the walk ends at the null record
             // with nothing to apply the path to.
             append_extension(a, 'x', pax_record("path", "p"));
             append_end(a);
         },
         MTAR_ENULLRECORD},
    };
    for(const Case& c : cases) {
        std::vector<uint8_t> a;
        c.build(a);
        MemStream m = stream_of(a);
        WalkResult r = walk_archive(m);
        EXPECT_EQ(r.end, c.error) << c.what;
        // No case may report an entry, so a damaged header never turns into a wrong one.
        EXPECT_TRUE(r.entries.empty()) << c.what;
    }
}

// A directory, a long name and a 1500-byte file, cut every 37 bytes; each cut must fail cleanly or
// end cleanly.
TEST(MicrotarCorrupt, TruncatedArchivesEndInAReadErrorAndNeverInWrongData) {
    std::vector<uint8_t> a;
    append(a, RawHeader(std::string(150, 'd') + "/", '5', 0, Magic::Gnu).seal());
    append_extension(a, 'L', std::string(150, 'd') + "/file\0");
    append(a, RawHeader("file", '0', 1500, Magic::Gnu).seal());
    std::string data;
    for(int i = 0; i < 1500; i++) data += static_cast<char>('a' + i % 26);
    append_data(a, data);
    append_end(a);

    for(size_t cut = 0; cut < a.size(); cut += 37) {
        MemStream m = stream_of(std::vector<uint8_t>(a.begin(), a.begin() + static_cast<long>(cut)));
        WalkResult r = walk_archive(m, 200);
        // The archive is 512 + 1024 + 512 + 1536 + 1024 = 4608 bytes, so cuts of 4096 and up keep
        // the first end block and must end cleanly.
        bool complete = cut >= a.size() - 1024 + 512; // one end block is enough
        if(complete) {
            EXPECT_EQ(r.end, MTAR_ENULLRECORD) << cut;
        } else {
            // reading past the end, or skipping to beyond it
            EXPECT_TRUE(r.end == MTAR_EREADFAIL || r.end == MTAR_ESEEKFAIL) << cut << ": " << r.end;
        }
        for(const WalkedEntry& e : r.entries) {
            if(e.type == MTAR_TREG) {
                // Any regular file listed must have all 1500 bytes intact.
                EXPECT_EQ(std::string(e.data.begin(), e.data.end()), data) << cut;
            }
        }
    }
}

TEST(MicrotarCorrupt, FuzzFindingsAndSeedsWalkCleanly) {
    // inputs kept from the walker's fuzz target, run through the same check
    namespace fs = std::filesystem;
    // MICROTAR_TEST_DIR comes from the build; each file in regressions is one input kept from the
    // fuzz target.
    fs::path dir = fs::path(MICROTAR_TEST_DIR) / "regressions";
    ASSERT_TRUE(fs::is_directory(dir));
    int n = 0;
    for(const auto& entry : fs::directory_iterator(dir)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(mt_fuzz::run_case(data.data(), data.size()), "") << entry.path().filename();
        n++;
    }
    // Guards against an empty directory, which would pass with no case run.
    EXPECT_GT(n, 0);
}
