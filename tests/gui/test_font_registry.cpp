// Font registry on the simulated board: fonts served from the card through
// the graphics library's file system, shared by reference counts, cached and
// evicted least-recently-acquired first; baked paths and missing files.

#include <font_registry/font_registry_i.h>
#include "image_run.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The eviction check below finds each evicted name by searching back from the log message for
// "/fonts/", so this directory has to end in that segment.
const char* const kFontDir = "/ext/apps_assets/shared/fonts";

// Builds "<dir>/<name>.font", for example "f3" gives ".../fonts/f3.font". Writing the files,
// loading and peeking all use this one builder, so the registry's key for a file is the same
// string in every step.
std::string font_path(const std::string& name) {
    return std::string(kFontDir) + "/" + name + ".font";
}

// "f3" stands for a copy of the 9-pixel font file as /ext/.../f3.font;
// "r5", "r7", "r9" for the baked paths, "missing" for a file that is not there.
std::string path_of(const std::string& name) {
    // The three "r" names map to the baked path constants. "missing" gets a path in the font
    // directory where no file is ever put, because only f0 to f9 are written.
    if(name == "r5") return FONT_REGISTRY_PATH_DOVA_REGULAR_5;
    if(name == "r7") return FONT_REGISTRY_PATH_DOVA_REGULAR_7;
    if(name == "r9") return FONT_REGISTRY_PATH_DOVA_REGULAR_9;
    if(name == "missing") return font_path("missing");
    return font_path(name);
}

// One table row. Each word of steps is a sign ('+' acquire, '-' release) followed by a name that
// path_of turns into a path.
struct Case {
    const char* name;
    const char* steps; // "+f0 +f1 -f0": load f0, load f1, release f0
    const char* cache; // loaded fonts afterwards, sorted: "f0:1 f1:0" (name:references)
    const char* evicted; // fonts evicted, in order: "f0"
    // Counted from the registry's "references=1 (newly loaded)" log lines, so a font evicted and
    // acquired again counts twice.
    int loads_from_card; // fonts loaded from files
};

// Up to eight unused fonts stay cached, and loading a ninth evicts the unused one acquired longest
// ago. Example "EvictedFontIsLoadedAgainFromTheCard": f0 to f7 are loaded and released, +f8 evicts
// f0, and +f0 loads it again (10 loads), which then evicts f1, the oldest acquired. Baked and
// missing paths never enter the cache and never count as loads.
const Case cases[] = {
    {"BakedTwiceReleasedThrice", "+r5 +r5 -r5 -r5 -r5 +r9 -r9", "", "", 0},
    {"OneFileSharedByTwoUsers", "+f0 +f0", "f0:2", "", 1},
    {"ReleasedFontStaysCachedAndIsFoundAgain", "+f0 -f0 +f0", "f0:1", "", 1},
    {"EightUnusedAreKept", "+f0 +f1 +f2 +f3 +f4 +f5 +f6 +f7 -f0 -f1 -f2 -f3 -f4 -f5 -f6 -f7",
     "f0:0 f1:0 f2:0 f3:0 f4:0 f5:0 f6:0 f7:0", "", 8},
    {"NinthEvictsTheLeastRecentlyAcquired",
     "+f0 +f1 +f2 +f3 +f4 +f5 +f6 +f7 -f0 -f1 -f2 -f3 -f4 -f5 -f6 -f7 +f8",
     "f1:0 f2:0 f3:0 f4:0 f5:0 f6:0 f7:0 f8:1", "f0", 9},
    // acquiring again counts, releasing does not
    {"ReacquiredFontIsKept",
     "+f0 +f1 +f2 +f3 +f4 +f5 +f6 +f7 -f1 -f2 -f3 -f4 -f5 -f6 -f7 +f0 -f0 -f0 +f8",
     "f0:0 f2:0 f3:0 f4:0 f5:0 f6:0 f7:0 f8:1", "f1", 9},
    {"AllInUseNothingEvicted", "+f0 +f1 +f2 +f3 +f4 +f5 +f6 +f7 +f8",
     "f0:1 f1:1 f2:1 f3:1 f4:1 f5:1 f6:1 f7:1 f8:1", "", 9},
    // nine in the map: the first release finds the one unused font
    {"ReleaseAboveEightEvictsTheReleasedFont", "+f0 +f1 +f2 +f3 +f4 +f5 +f6 +f7 +f8 -f4",
     "f0:1 f1:1 f2:1 f3:1 f5:1 f6:1 f7:1 f8:1", "f4", 9},
    {"EvictedFontIsLoadedAgainFromTheCard",
     "+f0 +f1 +f2 +f3 +f4 +f5 +f6 +f7 -f0 -f1 -f2 -f3 -f4 -f5 -f6 -f7 +f8 +f0",
     "f0:1 f2:0 f3:0 f4:0 f5:0 f6:0 f7:0 f8:1", "f0 f1", 10},
    {"MissingFileFallsBackEachTime", "+missing +missing -missing", "", "", 0},
};

// Splits on whitespace. An empty string gives no words, so an empty expected cache also means a
// loaded count of zero.
std::vector<std::string> words(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> out;
    std::string w;
    while(in >> w) out.push_back(w);
    return out;
}

// Moves on by one character after each hit, so overlapping matches are counted too.
size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for(size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

class FontRegistryCache : public ::testing::TestWithParam<Case> {};

// Runs each table row in a fresh simulated image, so the cache starts empty for every row.
TEST_P(FontRegistryCache, AcquireAndReleaseSequence) {
    const Case& c = GetParam();
    std::vector<std::string> names;
    // Ten names, f0 to f9. The cache scan walks them in this order, which is also the sorted order
    // the table's cache strings use, because every name has one digit.
    for(int i = 0; i < 10; i++) names.push_back("f" + std::to_string(i));
    storage_test::ImageRun run = gui_test::run_with_fonts([&](Storage* storage) {
        // ten files with the same font
        std::string data = storage_test::get_file(storage, FONT_REGISTRY_PATH_DOVA_REGULAR_9);
        ASSERT_FALSE(data.empty());
        for(const std::string& n : names) ASSERT_TRUE(storage_test::put_file(storage, font_path(n).c_str(), data));

        FontRegistry* registry = (FontRegistry*)kivo_record_open(RECORD_FONT_REGISTRY);
        // Trace level lets the registry's eviction, load and "baked" lines reach run.log, which is
        // only checked after the run has ended.
        kivo_log_set_level(KivoLogLevelTrace);
        std::map<std::string, const lv_font_t*> held;
        for(const std::string& step : words(c.steps)) {
            std::string name = step.substr(1);
            std::string path = path_of(name);
            lv_lock();
            if(step[0] == '+') {
                const lv_font_t* font = font_registry_load_font(registry, path.c_str());
                ASSERT_NE(font, nullptr);
                const lv_font_t* want = nullptr;
                // A file that fails to load falls back to the 5-pixel baked font, so "missing"
                // expects the same pointer as "r5".
                if(name == "r5" || name == "missing") want = &lv_font_dova_regular_5;
                if(name == "r7") want = &lv_font_dova_regular_7;
                if(name == "r9") want = &lv_font_dova_regular_9;
                if(want) {
                    EXPECT_EQ(font, want) << step;
                } else {
                    // A font from a file must not be the fallback, and the cache entry peeked by
                    // path must hold the very pointer that was returned.
                    EXPECT_NE(font, &lv_font_dova_regular_5) << step;
                    // one loaded copy is shared
                    const FontRegistryLoadedFontValue* v = font_registry_peek(registry, path.c_str());
                    ASSERT_NE(v, nullptr) << step;
                    EXPECT_EQ(v->loaded_data, font) << step;
                }
                // Keeps the last pointer for each name. Shared acquires of one file return the
                // same pointer, so a release looks it up here, since unload takes a font and not a
                // path.
                held[name] = font;
            } else {
                font_registry_unload_font(registry, held.at(name));
            }
            lv_unlock();
        }
        kivo_log_set_level(KivoLogLevelInfo);

        // what the cache holds
        std::string cache;
        for(const std::string& n : names) {
            const FontRegistryLoadedFontValue* v = font_registry_peek(registry, font_path(n).c_str());
            // Evicted or never loaded fonts have no entry and are left out of the string.
            if(!v) continue;
            cache += (cache.empty() ? "" : " ") + n + ":" + std::to_string(v->references);
            // the file's size, read after loading
            EXPECT_EQ(v->estimated_memory_size, data.size()) << n;
        }
        // Compares names with their reference counts, for example "f0:1" after "+f0 -f0 +f0".
        EXPECT_EQ(cache, c.cache);
        // Baked fonts and fallbacks never add to the loaded count, so it equals the number of
        // cached file entries.
        EXPECT_EQ(font_registry_get_loaded_count(registry), words(c.cache).size());
        kivo_record_close(RECORD_FONT_REGISTRY);
    });
    ASSERT_TRUE(run.finished()) << run.message << "\n" << run.log;

    std::string evicted;
    // evictions in the order the log has them
    for(size_t at = run.log.find("evicting from cache"); at != std::string::npos;
        at = run.log.find("evicting from cache", at + 1)) {
        // Takes the name between the last "/fonts/" before the message and the next ".font", so
        // ".../fonts/f0.font" gives "f0". This relies on the path being logged before the message
        // text.
        size_t start = run.log.rfind("/fonts/", at) + 7;
        size_t end = run.log.find(".font", start);
        evicted += (evicted.empty() ? "" : " ") + run.log.substr(start, end - start);
    }
    EXPECT_EQ(evicted, c.evicted);
    EXPECT_EQ((int)count_of(run.log, "references=1 (newly loaded)"), c.loads_from_card) << run.log;
    // The fallback is not cached: every "+missing" tries the file again and logs one more warning.
    size_t missing = count_of(c.steps, "+missing");
    // The expected line includes the colour-reset escape that follows the level tag in the log.
    EXPECT_EQ(count_of(run.log, "[W][FontRegistry] \033[0mFont \"" + font_path("missing") +
                                    "\" failed to load, using default"),
              missing)
        << run.log;
    // Each acquire of a baked path logs one "baked" line. Only baked names start with "r", so "+r"
    // counts exactly those steps.
    EXPECT_EQ(count_of(run.log, "\": baked"), count_of(c.steps, "+r")) << run.log;
}

// Each instance is named after its row, so a failure names the case.
INSTANTIATE_TEST_SUITE_P(
    Table,
    FontRegistryCache,
    ::testing::ValuesIn(cases),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(FontRegistry, ReleasingAFontItNeverGaveOutStopsTheSystem) {
    storage_test::ImageRun run = gui_test::run_with_fonts([&](Storage*) {
        FontRegistry* registry = (FontRegistry*)kivo_record_open(RECORD_FONT_REGISTRY);
        lv_lock();
        // Static, so the pointer stays valid; the registry never gave it out.
        static lv_font_t stranger;
        font_registry_unload_font(registry, &stranger);
        lv_unlock();
    });
    // The registry's check stops the system, so the run must not finish.
    EXPECT_FALSE(run.finished());
    EXPECT_NE(run.log.find("Font provided to `unload` is not loaded in this FontRegistry"), std::string::npos)
        << run.log;
}

// Each case gets its own run, because each one stops the system.
TEST(FontRegistry, NullArgumentsStopTheSystem) {
    struct {
        const char* name;
        void (*body)(FontRegistry*);
    } cases[] = {
        {"load null path", [](FontRegistry* r) { font_registry_load_font(r, nullptr); }},
        {"load null registry", [](FontRegistry*) { font_registry_load_font(nullptr, FONT_REGISTRY_PATH_DOVA_REGULAR_5); }},
        {"unload null font", [](FontRegistry* r) { font_registry_unload_font(r, nullptr); }},
        {"unload null registry", [](FontRegistry*) { font_registry_unload_font(nullptr, &lv_font_dova_regular_5); }},
    };
    for(const auto& c : cases) {
        storage_test::ImageRun run = gui_test::run_with_fonts([&](Storage*) {
            c.body((FontRegistry*)kivo_record_open(RECORD_FONT_REGISTRY));
        });
        EXPECT_FALSE(run.finished()) << c.name;
        EXPECT_NE(run.log.find("kivo_check failed"), std::string::npos) << c.name << "\n" << run.log;
    }
}

// A file cut in half and a file of zeros must both load as the 5-pixel fallback.
TEST(FontRegistry, DamagedFileFallsBackWithoutACrash) {
    storage_test::ImageRun run = gui_test::run_with_fonts([&](Storage* storage) {
        std::string data = storage_test::get_file(storage, FONT_REGISTRY_PATH_DOVA_REGULAR_9);
        // cut inside the glyph table, and a file of zeros
        ASSERT_TRUE(storage_test::put_file(storage, font_path("cut").c_str(), data.substr(0, data.size() / 2)));
        ASSERT_TRUE(storage_test::put_file(storage, font_path("zeros").c_str(), std::string(300, '\0')));
        FontRegistry* registry = (FontRegistry*)kivo_record_open(RECORD_FONT_REGISTRY);
        lv_lock();
        EXPECT_EQ(font_registry_load_font(registry, font_path("cut").c_str()), &lv_font_dova_regular_5);
        EXPECT_EQ(font_registry_load_font(registry, font_path("zeros").c_str()), &lv_font_dova_regular_5);
        lv_unlock();
        // Failed loads leave nothing in the cache.
        EXPECT_EQ(font_registry_get_loaded_count(registry), 0u);
    });
    ASSERT_TRUE(run.finished()) << run.message << "\n" << run.log;
    // One warning each, checked once the run has ended.
    EXPECT_NE(run.log.find("cut.font\" failed to load, using default"), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("zeros.font\" failed to load, using default"), std::string::npos) << run.log;
}

} // namespace
