// Small helpers of the toolbox: paths, integer parsing, hex digits, CRC-32
// against zlib, run-length decoding, the cycle-counter timer and the
// low-pass filter.

#include <toolbox/crc32_calc.h>
#include <toolbox/dsp.h>
#include <toolbox/hex.h>
#include <toolbox/path.h>
#include <toolbox/rle_encode.h>
#include <toolbox/strint.h>
#include <toolbox/timers.h>

#include <kivo_hal_cortex.h>

#include "runtime_harness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

namespace {

using ::testing::HasSubstr;

// Builds the std::string from the pointer and the reported size, so the comparison covers the
// whole KivoString and does not stop at an embedded NUL.
std::string str(const KivoString* s) {
    return std::string(kivo_string_get_cstr(s), kivo_string_size(s));
}

// Paths ---------------------------------------------------------------------------

TEST(Path, CleanupTrimsBlanksThenTrailingSlashes) {
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"/ext/dir", "/ext/dir"},
        {" \t/ext/dir/\r\n", "/ext/dir"},
        {"/ext/dir///", "/ext/dir"},
        {"/", ""},
        {"", ""},
        // blanks only at the ends are trimmed; a slash before a blank stays
        {"/ext/dir/ x", "/ext/dir/ x"},
        {"/ext/a b/", "/ext/a b"},
    };
    // Each case gets a freshly allocated string. Blanks (space, tab, CR, LF) are trimmed from both
    // ends before the trailing slashes go, so "/" ends up empty. Blanks inside the path stay, even
    // right after a slash.
    for(const auto& c : cases) {
        KivoString* s = kivo_string_alloc_set_str(c.in);
        path_cleanup(s);
        EXPECT_EQ(str(s), c.out) << "'" << c.in << "'";
        kivo_string_free(s);
    }
}

TEST(Path, ExtractDirname) {
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"/ext/folder/sub/file.txt", "/ext/folder/sub"},
        {"file.txt", "file.txt"},
        {"/ext/folder/sub/", "/ext/folder"},
        {"  /ext/x  ", "/ext"},
        {"/top", ""},
    };
    for(const auto& c : cases) {
        // The destination starts as "junk", so each expectation proves the call replaces its
        // content. A name with no slash comes back whole. A trailing slash is dropped before the
        // last part is cut, and a single top-level part leaves an empty string.
        KivoString* s = kivo_string_alloc_set_str("junk");
        path_extract_dirname(c.in, s);
        EXPECT_EQ(str(s), c.out) << "'" << c.in << "'";
        kivo_string_free(s);
    }
}

TEST(Path, AppendAndConcatPutOneSlashBetweenBareParts) {
    struct {
        const char* path;
        const char* suffix;
        const char* out;
    } cases[] = {
        {"/ext/folder/", " /name/ \n", "/ext/folder/name"},
        {"/ext", "a/b", "/ext/a/b"},
        {"/ext", "", "/ext/"},
        {"/ext", "///", "/ext/"},
        {"", "x", "/x"},
        {"/ext\t", "\tsub dir/", "/ext/sub dir"},
    };
    // The same string is used for both calls. path_append extends the path already in s, then
    // path_concat overwrites s with its own join, and both must agree. For example, "/ext/folder/"
    // and " /name/ \n" are trimmed to "/ext/folder" and "name" and joined as "/ext/folder/name".
    // An empty or slash-only suffix still leaves one trailing slash.
    for(const auto& c : cases) {
        KivoString* s = kivo_string_alloc_set_str(c.path);
        path_append(s, c.suffix);
        EXPECT_EQ(str(s), c.out) << "append '" << c.path << "' '" << c.suffix << "'";
        path_concat(c.path, c.suffix, s);
        EXPECT_EQ(str(s), c.out) << "concat '" << c.path << "' '" << c.suffix << "'";
        kivo_string_free(s);
    }
}

// Names from outside become paths below a folder the way the join cleans
// them; anything that could climb out, or that FAT would trim into "..", or
// that holds a control character, is refused.
TEST(Path, RelativeCleanRefusesNamesThatCouldLeaveTheFolder) {
    struct {
        const char* in;
        bool ok;
        const char* out;
    } cases[] = {
        {"a/b.txt", true, "a/b.txt"},
        {" ./a//b/ ", true, "a/b"},
        {"a\\b", true, "a/b"},
        {".", true, ""},
        {"./", true, ""},
        {"a b/c d", true, "a b/c d"},
        {"..a/b..", true, "..a/b.."},
        {"../x", false, ""},
        {" ../x", false, ""},
        {"a/ .. /x", false, ""},
        {"a/.../x", false, ""},
        {"a/. ./x", false, ""},
        {"a/..", false, ""},
        {"/abs", false, ""},
        {" /abs", false, ""},
        {"\\abs", false, ""},
        {"a\x01" "b", false, ""},
        {"a\tb", false, ""},
        {"a\nb", false, ""},
        {"a\x7f", false, ""},
    };
    // The output is checked on refusal too, so a refused name must leave it empty rather than
    // "junk". Accepted cases show "./" and doubled slashes dropped and backslashes turned into
    // slashes. A part made only of dots and blanks, other than a lone ".", is refused. So are
    // leading slashes or backslashes and any control character, including DEL.
    for(const auto& c : cases) {
        KivoString* s = kivo_string_alloc_set_str("junk");
        EXPECT_EQ(path_relative_clean(c.in, s), c.ok) << "'" << c.in << "'";
        EXPECT_EQ(str(s), c.out) << "'" << c.in << "'";
        kivo_string_free(s);
    }
}

// Integers ------------------------------------------------------------------------

TEST(Strint, ParsesWithPrefixesBasesAndClearErrors) {
    // Base 0 picks the base from the prefix. "017" is octal 15. "018" stops at the 8 with value 1
    // and end at offset 2. "0B1012" reads binary 101 = 5 and stops at the 2. A prefix with no
    // digits after it, such as "0x", counts as absent. The limit is 4294967295 whatever the base.
    struct {
        const char* in;
        uint8_t base;
        StrintParseError error;
        uint32_t value;
        size_t end; // offset of *end on success
    } cases[] = {
        {"  42:", 10, StrintParseNoError, 42, 4},
        {"42", 0, StrintParseNoError, 42, 2},
        {"+7", 0, StrintParseNoError, 7, 2},
        {"\t\n\v\f\r 9", 0, StrintParseNoError, 9, 7},
        {"4294967295", 0, StrintParseNoError, 4294967295u, 10},
        {"4294967296", 10, StrintParseOverflowError, 0, 0},
        {"99999999999999999999999", 0, StrintParseOverflowError, 0, 0},
        {"0xFFFFFFFF", 0, StrintParseNoError, 0xFFFFFFFFu, 10},
        {"0x100000000", 0, StrintParseOverflowError, 0, 0},
        {"-1", 10, StrintParseSignError, 0, 0},
        {"+-1", 10, StrintParseSignError, 0, 0},
        {"++1", 10, StrintParseSignError, 0, 0},
        {"", 10, StrintParseAbsentError, 0, 0},
        {"   ", 0, StrintParseAbsentError, 0, 0},
        {"x12", 0, StrintParseAbsentError, 0, 0},
        {"0x", 0, StrintParseAbsentError, 0, 0},
        {"0b", 0, StrintParseAbsentError, 0, 0},
        {"0", 0, StrintParseNoError, 0, 1},
        {"0", 10, StrintParseNoError, 0, 1},
        {"0x1f", 0, StrintParseNoError, 31, 4},
        {"0X1F", 0, StrintParseNoError, 31, 4},
        {"0b101", 0, StrintParseNoError, 5, 5},
        {"0B1012", 0, StrintParseNoError, 5, 5},
        {"017", 0, StrintParseNoError, 15, 3},
        {"018", 0, StrintParseNoError, 1, 2},
        // a given base wins; the prefix is still skipped
        {"0x10", 10, StrintParseNoError, 10, 4},
        {"017", 10, StrintParseNoError, 17, 3},
        {"0b11", 16, StrintParseNoError, 0x11, 4},
        {"zz", 36, StrintParseNoError, 35 * 36 + 35, 2},
        {"12ab", 10, StrintParseNoError, 12, 2},
    };
    for(const auto& c : cases) {
        // The sentinel shows whether the parser stored anything. Value and end are checked only
        // when success was both expected and returned. Every other outcome must leave the sentinel
        // untouched.
        uint32_t value = 0xDEADBEEF;
        char* end = nullptr;
        StrintParseError error = strint_to_uint32(c.in, &end, &value, c.base);
        EXPECT_EQ(error, c.error) << "'" << c.in << "' base " << (int)c.base;
        if(c.error == StrintParseNoError && error == StrintParseNoError) {
            EXPECT_EQ(value, c.value) << "'" << c.in << "'";
            EXPECT_EQ(end, c.in + c.end) << "'" << c.in << "'";
        } else {
            EXPECT_EQ(value, 0xDEADBEEFu) << "'" << c.in << "' stored on error";
        }
    }
}

TEST(Strint, InternalReportsSignAndHonoursNegativeLimit) {
    uint64_t abs = 0;
    bool negative = false;
    // The last two arguments are the largest magnitudes allowed for negative and positive results.
    // With 128 and 127, "-128" gives abs 128 and negative true, while "-129" and "128" overflow. A
    // negative limit of 2 makes "-3" overflow even with base 0.
    EXPECT_EQ(strint_to_uint64_internal("-128", nullptr, &abs, &negative, 10, 128, 127), StrintParseNoError);
    EXPECT_EQ(abs, 128u);
    EXPECT_TRUE(negative);
    EXPECT_EQ(strint_to_uint64_internal("-129", nullptr, &abs, &negative, 10, 128, 127), StrintParseOverflowError);
    EXPECT_EQ(strint_to_uint64_internal("128", nullptr, &abs, &negative, 10, 128, 127), StrintParseOverflowError);
    EXPECT_EQ(strint_to_uint64_internal("-3", nullptr, &abs, &negative, 0, 2, 127), StrintParseOverflowError);
    EXPECT_EQ(strint_to_uint64_internal("127", nullptr, &abs, &negative, 10, 128, 127), StrintParseNoError);
    EXPECT_FALSE(negative);
}

// Hex -----------------------------------------------------------------------------

TEST(Hex, NibblesAndBytes) {
    const char* digits = "0123456789ABCDEFabcdef";
    const uint8_t values[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 10, 11, 12, 13, 14, 15};
    for(size_t i = 0; digits[i]; i++) {
        uint8_t nibble = 0xFF;
        EXPECT_TRUE(hex_char_to_hex_nibble(digits[i], &nibble)) << digits[i];
        EXPECT_EQ(nibble, values[i]) << digits[i];
    }
    // The nine-character string keeps its trailing NUL, so '\0' is tried too. '/', ':', '@', 'G',
    // '`' and 'g' sit right next to the digit and letter ranges. A refused character must leave
    // the nibble at its 0xAA sentinel.
    for(char c : std::string("gG/:@`x \0", 9)) {
        uint8_t nibble = 0xAA;
        EXPECT_FALSE(hex_char_to_hex_nibble(c, &nibble)) << (int)c;
        EXPECT_EQ(nibble, 0xAA);
    }
    uint8_t byte = 0;
    // The first character is the high nibble and the second the low one, so 'a','5' gives 0xA5.
    // One bad character fails the whole pair.
    EXPECT_TRUE(hex_char_to_uint8('a', '5', &byte));
    EXPECT_EQ(byte, 0xA5);
    EXPECT_FALSE(hex_char_to_uint8('5', 'z', &byte));
}

TEST(Hex, CharsToBytesGivesTheResultOfTheLastPairTried) {
    struct {
        const char* in;
        bool ok;
        std::vector<uint8_t> bytes; // bytes written
    } cases[] = {
        {"", false, {}},
        {"A", false, {}},
        {"00ff7E", true, {0x00, 0xFF, 0x7E}},
        {"00ff7", true, {0x00, 0xFF}},
        {"12zz34", false, {0x12}},
        {"zz", false, {}},
    };
    // Pairs are converted in order until one fails or fewer than two characters remain. "00ff7"
    // succeeds with two bytes and ignores the lone 7. "12zz34" writes 0x12, then returns false. An
    // empty or one-character input writes nothing and is false.
    for(const auto& c : cases) {
        uint8_t out[8];
        // The 0xEE fill makes unwritten bytes visible; the check after the loop looks at the byte
        // right after the expected ones.
        memset(out, 0xEE, sizeof(out));
        EXPECT_EQ(hex_chars_to_uint8(c.in, out), c.ok) << c.in;
        for(size_t i = 0; i < c.bytes.size(); i++) {
            EXPECT_EQ(out[i], c.bytes[i]) << c.in << " byte " << i;
        }
        EXPECT_EQ(out[c.bytes.size()], 0xEE) << c.in << ": no byte past the last good pair";
    }
}

// CRC-32 --------------------------------------------------------------------------

TEST(Crc32Calc, EqualsZlibOnRandomBuffersWholeAndInPieces) {
    // A fixed seed makes every round reproducible.
    std::mt19937 rng(1234);
    // Two known answers come before the random rounds: the nine-digit check string, and an empty
    // null buffer with start 0, which must give 0.
    EXPECT_EQ(crc32_calc_buffer(0, "123456789", 9), 0xCBF43926u);
    EXPECT_EQ(crc32_calc_buffer(0, nullptr, 0), 0u);
    for(int round = 0; round < 200; round++) {
        size_t size = rng() % 5000;
        std::vector<uint8_t> data(size);
        for(auto& b : data) b = (uint8_t)rng();
        // zlib's crc32 is the reference for every size, including 0.
        uint32_t expected = (uint32_t)crc32(0, data.data(), (uInt)size);
        EXPECT_EQ(crc32_calc_buffer(0, data.data(), size), expected) << "size " << size;

        uint32_t crc = 0;
        size_t at = 0;
        while(at < size) {
            // A piece is 0 whenever rng() % 300 is 0. Chaining each result in as the next start
            // must therefore pass zero-length calls through and still equal one pass over the
            // whole buffer.
            size_t piece = std::min<size_t>(size - at, rng() % 300);
            crc = crc32_calc_buffer(crc, data.data() + at, piece);
            at += piece;
        }
        EXPECT_EQ(crc, expected) << "pieces, size " << size;
        // continuing from any zlib value gives zlib's continuation
        uint32_t salt = rng();
        // A random start value checks that any intermediate value continues exactly as zlib would.
        EXPECT_EQ(crc32_calc_buffer(salt, data.data(), size), (uint32_t)crc32(salt, data.data(), (uInt)size));
    }
}

// Run-length decoding ---------------------------------------------------------------

TEST(Rle, DecodesRunsAndLiteralsAndRefusesOverruns) {
    struct {
        const char* name;
        std::vector<uint8_t> src;
        size_t dest_len;
        size_t blk_size;
        bool ok;
        std::vector<uint8_t> out;
    } cases[] = {
        {"run of three", {0x03, 0x41}, 16, 1, true, {0x41, 0x41, 0x41}},
        {"two literals", {0x82, 0x01, 0x02}, 16, 1, true, {0x01, 0x02}},
        {"mixed", {0x02, 0x09, 0x81, 0x07, 0x01, 0x05}, 16, 1, true, {9, 9, 7, 5}},
        {"blocks of two, run", {0x02, 0xAA, 0xBB}, 16, 2, true, {0xAA, 0xBB, 0xAA, 0xBB}},
        {"blocks of two, literal", {0x82, 1, 2, 3, 4}, 16, 2, true, {1, 2, 3, 4}},
        {"zero-count run consumes its block", {0x00, 0x55, 0x01, 0x66}, 16, 1, true, {0x66}},
        {"empty source", {}, 16, 1, true, {}},
        {"run fits exactly", {0x04, 0x11}, 4, 1, true, {0x11, 0x11, 0x11, 0x11}},
        {"run passes the destination", {0x01, 0x22, 0x05, 0x11}, 4, 1, false, {0x22}},
        {"literal passes the destination", {0x85, 1, 2, 3, 4, 5}, 4, 1, false, {}},
        {"literal data past the source", {0x83, 1, 2}, 16, 1, false, {}},
        {"run block past the source", {0x01, 0x05, 0x02, 0x01, 0x07}, 16, 2, false, {0x05, 0x02}},
        {"control byte alone", {0x01, 0x07, 0x05}, 16, 1, false, {0x07}},
    };
    // A control byte's high bit marks literal blocks, and its low seven bits count blocks. 0x03
    // 0x41 repeats one block three times, and 0x82 copies the next two blocks. With blk_size 2
    // each count covers 2-byte blocks. On failure, result_len counts only the bytes of the steps
    // completed before it. For example, 0x01 0x22 followed by a run of five into 4 bytes reports
    // 1.
    for(const auto& c : cases) {
        // Four guard bytes past dest_len, checked at the end, catch any write beyond the stated
        // capacity.
        std::vector<uint8_t> dest(c.dest_len + 4, 0xEE);
        // The 999 sentinel shows that result_len is set on failure as well as success.
        size_t result_len = 999;
        EXPECT_EQ(rle_decompress(c.src.data(), c.src.size(), dest.data(), c.dest_len, c.blk_size, &result_len), c.ok)
            << c.name;
        EXPECT_EQ(result_len, c.out.size()) << c.name;
        EXPECT_EQ(std::vector<uint8_t>(dest.begin(), dest.begin() + c.out.size()), c.out) << c.name;
        for(size_t i = c.dest_len; i < dest.size(); i++) {
            EXPECT_EQ(dest[i], 0xEE) << c.name << ": wrote past dest_len";
        }
    }
}

// Low-pass filter -------------------------------------------------------------------

TEST(Dsp, LowPassWeightsPreviousOutputByAlpha) {
    // The arguments are the new input, the previous output and alpha, and the result is
    // alpha·previous + (1 − alpha)·input. Alpha 0 passes the input through, alpha 1 holds the
    // previous output, and 0.75 with 10 and 2 gives 4.
    EXPECT_FLOAT_EQ(dsp_low_pass(10.0f, 0.0f, 0.0f), 10.0f);
    EXPECT_FLOAT_EQ(dsp_low_pass(10.0f, 0.0f, 1.0f), 0.0f);
    EXPECT_FLOAT_EQ(dsp_low_pass(10.0f, 2.0f, 0.75f), 0.75f * 2.0f + 0.25f * 10.0f);
}

// Precise timer (runs on the simulated CPU: the cycle counter is a register) ---------

uint32_t timer_polls;
// Counts each poll in the counter passed as context and turns true on the tenth.
bool timer_condition_after_ten(void* context) {
    uint32_t* polls = (uint32_t*)context;
    return ++*polls >= 10;
}
// Counts polls but never turns true, so only the timeout can end the wait.
bool timer_condition_never(void* context) {
    ++*(uint32_t*)context;
    return false;
}

TEST(PreciseTimer, ExpiresAfterItsCyclesAndWaitsForACondition) {
    // The lambda runs on the simulated CPU. The status check after it must report that it returned
    // rather than crashed.
    RuntimeHarnessRun run = runtime_harness_capture([] {
        PreciseTimer timer = precise_timer_create(100);
        // The timeout is kept in cycles: microseconds times cycles per microsecond.
        EXPECT_EQ(timer.timeout, 100u * kivo_hal_cpu_get_cycles_per_us());
        EXPECT_FALSE(precise_timer_is_expired(&timer));
        uint32_t start = kivo_hal_cpu_get_cycle_count();
        while(!precise_timer_is_expired(&timer)) {
        }
        // start is read after the timer was created, so the measured span can fall short of the
        // timeout by the cycles in between; 1000 cycles of slack allow for that.
        EXPECT_GE(kivo_hal_cpu_get_cycle_count() - start, timer.timeout - 1000);

        // a condition that comes true in time
        timer = precise_timer_create(1000);
        timer_polls = 0;
        // Exactly ten polls shows the wait stops as soon as the condition is true.
        EXPECT_TRUE(precise_timer_wait_for(&timer, timer_condition_after_ten, &timer_polls));
        EXPECT_EQ(timer_polls, 10u);

        // one that never does: false once the time is up
        timer = precise_timer_create(50);
        timer_polls = 0;
        // The never-true condition must still be polled at least once, and the timer must be
        // expired when false comes back.
        EXPECT_FALSE(precise_timer_wait_for(&timer, timer_condition_never, &timer_polls));
        EXPECT_GT(timer_polls, 0u);
        EXPECT_TRUE(precise_timer_is_expired(&timer));
    });
    EXPECT_EQ(run.status, SimRunStatusReturned) << run.message << run.log;
}

TEST(PreciseTimer, MeasuresTheWrappingDifference) {
    // only the difference to the start counts, so a start "before" zero (a
    // timer made just before the counter wrapped) behaves like any other
    RuntimeHarnessRun run = runtime_harness_capture([] {
        uint32_t now = kivo_hal_cpu_get_cycle_count();
        // The timer started 0x100000 cycles ago, so a 0x80000 timeout has passed and a 0x10000000
        // one has not. If now is below 0x100000, the start wraps to a large value and the unsigned
        // difference is still 0x100000.
        PreciseTimer timer = {now - 0x100000u, 0x80000u};
        EXPECT_TRUE(precise_timer_is_expired(&timer));
        timer = {now - 0x100000u, 0x10000000u};
        EXPECT_FALSE(precise_timer_is_expired(&timer));
    });
    EXPECT_EQ(run.status, SimRunStatusReturned) << run.message << run.log;
}

// Misuse is fatal -----------------------------------------------------------------------

TEST(ToolboxUtilsDeathTest, MisuseStopsTheSystem) {
    struct {
        void (*body)();
        const char* message;
    } cases[] = {
        {[] { path_cleanup(nullptr); }, "kivo_check failed"},
        {[] { path_concat("/ext", nullptr, nullptr); }, "kivo_check failed"},
        {[] {
             uint32_t v;
             strint_to_uint32(nullptr, nullptr, &v, 10);
         },
         "kivo_check failed"},
        {[] { precise_timer_create(0xFFFFFFFFu); }, "timeout too long"},
        {[] {
             PreciseTimer t = precise_timer_create(1);
             precise_timer_wait_for(&t, nullptr, nullptr);
         },
         "kivo_check failed"},
    };
    // Each body runs through runtime_harness_output_of. Its output must contain the crash marker
    // directly followed by the expected text. Null arguments trip kivo_check, and 0xFFFFFFFF
    // microseconds is refused as too long for the cycle timeout.
    for(const auto& c : cases) {
        EXPECT_THAT(runtime_harness_output_of(c.body), HasSubstr(std::string(RUNTIME_HARNESS_CRASH) + c.message));
    }
}

} // namespace
