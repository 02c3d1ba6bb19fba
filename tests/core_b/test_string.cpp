// KivoString: small and heap forms, growth, searches, edits and the formatter.

#include "core/string.h"

#include "runtime_harness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace {

using ::testing::HasSubstr;

// StringPtr frees through kivo_string_free at scope end, including the temporaries made by make in
// the death cases.
struct StringDeleter {
    void operator()(KivoString* s) const { kivo_string_free(s); }
};
using StringPtr = std::unique_ptr<KivoString, StringDeleter>;

StringPtr make(const char* text) {
    return StringPtr(kivo_string_alloc_set_str(text));
}

// Takes kivo_string_size as the length, so a size that disagrees with the stored text shows up as
// a mismatch.
std::string text(const KivoString* s) {
    return std::string(kivo_string_get_cstr(s), kivo_string_size(s));
}

TEST(String, SmallFormHoldsSixBytesThenMovesToHeapWithHalfAgain) {
    StringPtr s(kivo_string_alloc());
    EXPECT_TRUE(kivo_string_empty(s.get()));
    // Capacity counts the terminator: the object itself holds six bytes of text plus the NUL.
    EXPECT_EQ(kivo_string_capacity(s.get()), 7u);

    kivo_string_cat_str(s.get(), "abcdef");
    EXPECT_EQ(kivo_string_capacity(s.get()), 7u);
    EXPECT_EQ(text(s.get()), "abcdef");

    // Seven characters need 8 bytes with the terminator, more than the small form's 7, so the text
    // moves to a heap buffer with half again added.
    kivo_string_push_back(s.get(), 'g');
    // 8 bytes needed, plus 4
    EXPECT_EQ(kivo_string_capacity(s.get()), 12u);
    EXPECT_EQ(text(s.get()), "abcdefg");

    // the buffer never shrinks by itself
    kivo_string_left(s.get(), 2);
    EXPECT_EQ(kivo_string_capacity(s.get()), 12u);

    // reserve moves a short text back into the object
    kivo_string_reserve(s.get(), 0);
    EXPECT_EQ(kivo_string_capacity(s.get()), 7u);
    EXPECT_EQ(text(s.get()), "ab");

    // A request above the current capacity is taken exactly, without the half-again margin, so
    // capacity becomes 40.
    kivo_string_reserve(s.get(), 40);
    EXPECT_EQ(kivo_string_capacity(s.get()), 40u);
    EXPECT_EQ(text(s.get()), "ab");

    // Reset drops the heap buffer as well as the text, returning to the small form's capacity of
    // 7.
    kivo_string_reset(s.get());
    EXPECT_EQ(kivo_string_capacity(s.get()), 7u);
    EXPECT_TRUE(kivo_string_empty(s.get()));
}

TEST(String, PrintfGrowsToTheResultAndFormatsAgain) {
    StringPtr s(kivo_string_alloc());
    std::string hundred(100, 'x');
    EXPECT_EQ(kivo_string_printf(s.get(), "%s", hundred.c_str()), 100);
    // 100 bytes plus the terminator is 101; half again gives 101 + 101/2 = 151.
    EXPECT_EQ(kivo_string_capacity(s.get()), 151u);
    EXPECT_EQ(text(s.get()), hundred);

    // The return value counts only the appended bytes "-42", i.e. 3, not the new total length.
    EXPECT_EQ(kivo_string_cat_printf(s.get(), "-%d", 42), 3);
    EXPECT_EQ(text(s.get()), hundred + "-42");

    // a new printf replaces the text
    EXPECT_EQ(kivo_string_printf(s.get(), "%u", 7u), 1);
    EXPECT_EQ(text(s.get()), "7");
}

TEST(String, LeftAndRight) {
    struct {
        const char* text;
        bool left;
        size_t count;
        const char* expected;
    } cases[] = {
        {"abc", true, 10, "abc"},
        {"abc", true, 1, "a"},
        {"abc", true, 0, ""},
        {"abc", false, 10, ""},
        {"abc", false, 3, ""},
        {"abc", false, 1, "bc"},
        {"a long heap text", false, 7, "heap text"},
    };
    // Left keeps the first count bytes, capped at the size; right drops the first count bytes, so
    // "a long heap text" right 7 drops "a long " and leaves "heap text", and a count at or past
    // the size leaves nothing.
    for(const auto& c : cases) {
        StringPtr s = make(c.text);
        if(c.left) {
            kivo_string_left(s.get(), c.count);
        } else {
            kivo_string_right(s.get(), c.count);
        }
        EXPECT_EQ(text(s.get()), c.expected) << c.text << (c.left ? " left " : " right ") << c.count;
    }
}

TEST(String, Searches) {
    StringPtr path = make("/ext/a/b");
    struct {
        char c;
        size_t start;
        bool reverse;
        size_t expected;
    } cases[] = {
        {'/', 0, true, 6},
        {'/', 7, true, KIVO_STRING_FAILURE},
        {'/', 0, false, 0},
        {'/', 1, false, 4},
        {'a', 6, false, KIVO_STRING_FAILURE},
        {'\0', 0, false, 8}, // the terminator is found at the size
        {'\0', 8, true, 8},
    };
    for(const auto& c : cases) {
        // Both searches look only at positions from start to the end. The reverse one returns the
        // last match there, so from 7 only "b" remains and nothing is found. '\0' matches the
        // terminator at index 8.
        size_t found = c.reverse ? kivo_string_search_rchar(path.get(), c.c, c.start) :
                                   kivo_string_search_char(path.get(), c.c, c.start);
        EXPECT_EQ(found, c.expected) << "'" << c.c << "' from " << c.start;
    }
    // "a/" begins at 5, so a search from 6 misses it; an empty needle matches at the start
    // position even when that is the size.
    EXPECT_EQ(kivo_string_search_str(path.get(), "a/", 0), 5u);
    EXPECT_EQ(kivo_string_search_str(path.get(), "a/", 6), KIVO_STRING_FAILURE);
    EXPECT_EQ(kivo_string_search_str(path.get(), "", 8), 8u);
}

TEST(String, CompareAndAffixes) {
    StringPtr a = make("abc");
    StringPtr b = make("abd");
    StringPtr prefix = make("ab");
    EXPECT_LT(kivo_string_cmp(a.get(), b.get()), 0);
    EXPECT_GT(kivo_string_cmp(b.get(), a.get()), 0);
    // A proper prefix compares less than the longer text.
    EXPECT_LT(kivo_string_cmp(prefix.get(), a.get()), 0);
    EXPECT_EQ(kivo_string_cmp_str(a.get(), "abc"), 0);
    // bytes compare unsigned, like strcmp
    EXPECT_LT(kivo_string_cmp_str(a.get(), "ab\xff"), 0);

    struct {
        const char* affix;
        bool start;
        bool end;
    } cases[] = {
        {"", true, true},
        {"a", true, false},
        {"bc", false, true},
        {"abc", true, true},
        {"abcd", false, false},
    };
    // The empty affix matches at both ends; an affix longer than the text matches neither.
    for(const auto& c : cases) {
        EXPECT_EQ(kivo_string_start_with_str(a.get(), c.affix), c.start) << c.affix;
        EXPECT_EQ(kivo_string_end_with_str(a.get(), c.affix), c.end) << c.affix;
    }
}

TEST(String, TrimAndReplace) {
    StringPtr s = make(" \r\n inner  space \n\r ");
    // Only characters from the set at either end are removed; the double space inside stays.
    kivo_string_trim(s.get(), " \r\n");
    EXPECT_EQ(text(s.get()), "inner  space");

    StringPtr all = make("\n\n");
    // A text made only of trimmed characters becomes empty.
    kivo_string_trim(all.get(), "\n");
    EXPECT_EQ(text(all.get()), "");

    struct {
        const char* text;
        size_t position;
        size_t length;
        const char* replacement;
        const char* expected;
    } cases[] = {
        {"/ext/update", 0, 4, "/bkp", "/bkp/update"},
        {"/ext/update", 0, 4, "/x", "/x/update"},
        {"/ext", 4, 0, "/more/and/more", "/ext/more/and/more"},
        {"abc", 1, 2, "", "a"},
    };
    for(const auto& c : cases) {
        StringPtr r = make(c.text);
        // Replaces length bytes at position with the replacement, which may be longer, shorter,
        // empty (a deletion) or inserted with length 0 at the end.
        kivo_string_replace_at(r.get(), c.position, c.length, c.replacement);
        EXPECT_EQ(text(r.get()), c.expected);
    }
}

TEST(String, AppendsFromItself) {
    StringPtr s = make("abcdef");
    // six bytes from its own small storage into a heap buffer
    kivo_string_cat_str(s.get(), kivo_string_get_cstr(s.get()));
    EXPECT_EQ(text(s.get()), "abcdefabcdef");
    // Appending s to itself doubles 12 bytes to 24 even though source and destination are the same
    // string.
    kivo_string_cat(s.get(), s.get());
    EXPECT_EQ(text(s.get()), "abcdefabcdefabcdefabcdef");
    // The source starts 18 bytes into the string's own 24-byte buffer, so the result is its last 6
    // bytes, "abcdef".
    kivo_string_set_str(s.get(), kivo_string_get_cstr(s.get()) + 18);
    EXPECT_EQ(text(s.get()), "abcdef");
    // The replacement is the string's whole old text: "abcdef" takes the place of "a", followed by
    // the remaining "bcdef".
    kivo_string_replace_at(s.get(), 0, 1, kivo_string_get_cstr(s.get()));
    EXPECT_EQ(text(s.get()), "abcdefbcdef");
}

// ---------------------------------------------------------------------------
// Formatter: the host's snprintf is the reference where C fixes the result.

std::string kivo_format(const char* format, ...) {
    // Packs the variadic arguments into a va_list for kivo_string_alloc_vprintf and copies the
    // result out before freeing the KivoString.
    va_list args;
    va_start(args, format);
    KivoString* s = kivo_string_alloc_vprintf(format, args);
    va_end(args);
    std::string result = text(s);
    kivo_string_free(s);
    return result;
}

template <typename T>
void expect_like_host(const char* format, T value) {
    char expected[256];
    // The expected text comes from the host snprintf with the same format and value, so any
    // difference in padding, sign, prefix or precision fails.
    snprintf(expected, sizeof(expected), format, value);
    EXPECT_EQ(kivo_format(format, value), expected) << "format " << format;
}

TEST(StringFormat, IntegersMatchTheCConventions) {
    const char* formats[] = {"%d", "%i", "%5d", "%-5d|", "%05d", "%+d", "% d", "%.3d",
                             "%8.3d", "%-+8.3d|", "%.0d", "%x", "%X", "%#x", "%#X", "%08x",
                             "%#010x", "%o", "%#o", "%#.0o", "%u", "%.0u", "%-#8x|", "% 05d"};
    // Zero exercises precision 0, where C prints nothing for %.0d and %.0u and a lone "0" for
    // %#.0o; INT_MIN and INT_MAX cover the widest values.
    const int values[] = {0, 1, -1, 42, -42, 255, 100000, INT_MAX, INT_MIN};
    for(const char* format : formats) {
        for(int value : values) {
            // %d and %i take the value; the rest take it as unsigned
            expect_like_host(format, value);
        }
    }
}

TEST(StringFormat, LengthModifiers) {
    // The hh and h modifiers narrow the promoted argument, e.g. 300 prints as 44 and 70000 as 4464
    // for the unsigned forms, matching the host.
    expect_like_host("%hhd", 300);
    expect_like_host("%hhu", 300);
    expect_like_host("%hd", 70000);
    expect_like_host("%hu", 70000);
    expect_like_host("%ld", LONG_MIN);
    expect_like_host("%lu", ULONG_MAX);
    expect_like_host("%08lx", 0xbeefUL);
    expect_like_host("%08lX", 0xdeadbeefUL);
    expect_like_host("%lld", LLONG_MIN);
    expect_like_host("%llu", ULLONG_MAX);
    expect_like_host("%jd", (intmax_t)-5);
    expect_like_host("%ju", (uintmax_t)5);
    expect_like_host("%zu", (size_t)123456789012ull);
    expect_like_host("%zd", (ssize_t)-3);
    expect_like_host("%td", (ptrdiff_t)-77);
    expect_like_host("%02ld", 7L);
}

TEST(StringFormat, CharactersStringsAndStars) {
    expect_like_host("%c", 'A');
    expect_like_host("%3c|", 'A');
    expect_like_host("%-3c|", 'A');
    expect_like_host("%s", "text");
    expect_like_host("%8s|", "text");
    expect_like_host("%-8s|", "text");
    expect_like_host("%.2s", "text");
    expect_like_host("%6.2s|", "text");
    expect_like_host("100%% %s", "done");
    // Star widths and precisions come from the arguments in order: width 4 pads 7 to "   7", width
    // 3 with '-' gives "8  ", precision 2 keeps "ab".
    EXPECT_EQ(kivo_format("%*d|%-*d|%.*s", 4, 7, 3, 8, 2, "abc"), "   7|8  |ab");
    // A negative star width means left-justify with its absolute value as the width.
    EXPECT_EQ(kivo_format("%*d|", -4, 7), "7   |");
    // A null string argument prints "(null)".
    EXPECT_EQ(kivo_format("%s", (const char*)nullptr), "(null)");
}

TEST(StringFormat, PointersAndFloats) {
    // %p prints "0x" and lowercase hex without leading zeros; null prints "0x0", and a width pads
    // on the left.
    EXPECT_EQ(kivo_format("%p", (void*)0x20001000), "0x20001000");
    EXPECT_EQ(kivo_format("%p", (void*)nullptr), "0x0");
    EXPECT_EQ(kivo_format("[%12p]", (void*)0xabc), "[       0xabc]");

    const char* formats[] = {"%f", "%.3f", "%.2f", "%.0f", "%#.0f", "%8.3f|", "%-8.3f|",
                             "%08.3f", "%+.1f", "% .1f", "%.12f", "%F"};
    const double values[] = {0.0, 5.0, 4.999, 0.0005, -1.5, 20.25, 123456.789, -0.004, 3.0e9};
    for(const char* format : formats) {
        for(double value : values) {
            expect_like_host(format, value);
        }
    }
    EXPECT_EQ(kivo_format("%.3fV %.3fA", 5.0, 3.0), "5.000V 3.000A");
    // %f spells infinity in lowercase and %F in uppercase, keeping the sign.
    EXPECT_EQ(kivo_format("%f|%F", 1.0 / 0.0, -1.0 / 0.0), "inf|-INF");
    // A precision past the digits a double carries is still filled with zeros.
    EXPECT_EQ(kivo_format("%.25f", 0.5), "0.5000000000000000000000000");
}

TEST(StringFormat, TruncatesLikeSnprintf) {
    va_list none{};
    (void)none;
    char buffer[6];
    // Wraps kivo_string_format, which takes a va_list, in a variadic call, writing into the 6-byte
    // buffer.
    auto format = [&](size_t size, const char* f, ...) {
        va_list args;
        va_start(args, f);
        int n = kivo_string_format(buffer, size, f, args);
        va_end(args);
        return n;
    };
    // Returns the full length 8 while writing only 5 characters plus the terminator into the
    // 6-byte buffer.
    EXPECT_EQ(format(sizeof(buffer), "%s", "abcdefgh"), 8);
    EXPECT_STREQ(buffer, "abcde");
    // Size 0 writes nothing but still returns the 5 the output would need.
    EXPECT_EQ(format(0, "%d", 12345), 5);
    // The unknown conversion %q is copied literally, giving "%q1" and a count of 3.
    EXPECT_EQ(format(sizeof(buffer), "%q%d", 1), 3);
    EXPECT_STREQ(buffer, "%q1");
}

// ---------------------------------------------------------------------------
// Misuse is fatal, with the failed condition as the message.

TEST(StringDeathTest, MisuseStopsTheSystem) {
    struct {
        void (*body)();
        const char* message;
    } cases[] = {
        {[] { kivo_string_get_char(make("abc").get(), 3); }, "index < string_len(s)"},
        {[] { kivo_string_search_char(make("abc").get(), 'a', 4); }, "start <= string_len(s)"},
        {[] { kivo_string_replace_at(make("abc").get(), 2, 2, "x"); }, "position <= len && length <= len - position"},
        {[] { kivo_string_set_str(make("abc").get(), nullptr); }, "text != NULL"},
        {[] { kivo_string_size(nullptr); }, "s != NULL"},
    };
    for(const auto& c : cases) {
        // The report carries the failed condition's text right after the crash prefix, so each
        // case names the check it must trip.
        EXPECT_THAT(runtime_harness_output_of(c.body), HasSubstr(std::string(RUNTIME_HARNESS_CRASH) + c.message));
    }
}

} // namespace
