// The animation player and the animated title card on the simulated board:
// files made by `tarvelo-pkg anim` from PNG frames this test draws, played
// by the library's timer on the GUI thread. What each frame shows, when (in
// virtual time), section switches and duration overrides, loading errors;
// the title card's bobbing and what the front panel shows of it.

#include <gui/modules/anim_player.h>
#include <gui/modules/anim_title_card.h>
#include <gui/modules/widget_classes.h>
#include <gui/widget.h>
#include <internal_assets.h>

#include "display_double.h"
#include "gui_run.h"
#include "storage_cards.h"

#include <FreeRTOS.h>
#include <portable.h>

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

std::string temp_dir(void) {
    static std::string dir;
    if(dir.empty()) {
        std::string pattern = testing::TempDir() + "/anim_player_XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back(0);
        dir = mkdtemp(buf.data());
    }
    return dir;
}

// A w x h PNG of one colour.
std::string solid_png(const std::string& name, int w, int h, uint32_t rgb) {
    display_double::Panel p{w, h, false, {}, 0};
    for(int i = 0; i < w * h; i++) {
        p.pixels.push_back((uint8_t)(rgb >> 16));
        p.pixels.push_back((uint8_t)(rgb >> 8));
        p.pixels.push_back((uint8_t)rgb);
    }
    std::string path = temp_dir() + "/" + name + ".png";
    EXPECT_TRUE(display_double::write_png(path, p));
    return path;
}

std::string make_anim(const std::string& name, const std::string& args) {
    std::string out = temp_dir() + "/" + name + ".anim";
    std::string cmd = std::string(TARVELO_PKG_PROGRAM) + " anim " + out + " " + args + " >/dev/null 2>&1";
    EXPECT_EQ(system(cmd.c_str()), 0) << cmd;
    return out;
}

const uint32_t R = 0xFF0000, G = 0x00FF00, B = 0x0000FF, W = 0xFFFFFF;

// "steps": 4 x 2 pixels, 10 frames a second; display frames 0 red, 1-3
// green (one stored frame of duration 3), 4 blue, 5 white. Sections "mid"
// 2-4 (it begins inside the green frame: green lasts two display frames
// when entered there) and "tail" 4-5.
const std::string& steps_anim(void) {
    static std::string path;
    if(path.empty()) {
        path = make_anim(
            "steps",
            solid_png("r", 4, 2, R) + " " + solid_png("g", 4, 2, G) + "@3 " + solid_png("b", 4, 2, B) + " " +
                solid_png("w", 4, 2, W) + " --fps 10 --section mid=2-4 --section tail=4-5");
    }
    return path;
}

const char* const kStepsPath = "/ext/steps.anim";

struct Frame {
    uint32_t tick;
    uint32_t index;
    uint32_t flags;
    uint32_t rgb; // first pixel of the canvas
};

struct Recorder {
    std::vector<Frame> frames;
    // a request made from the callback when a display index is reached
    int at_call = -1;
    AnimFilePlayFlag flags = AnimFilePlayFlagNone;
    const char* section = nullptr;
};

void record(AnimPlayer* player, const AnimFileFrameInfo* info, void* context) {
    Recorder* r = (Recorder*)context;
    const uint8_t* px = (const uint8_t*)lv_canvas_get_buf(lv_obj_get_child((lv_obj_t*)player, 0));
    // RGB888 in memory: blue, green, red
    uint32_t rgb = ((uint32_t)px[2] << 16) | ((uint32_t)px[1] << 8) | px[0];
    r->frames.push_back({kivo_get_tick(), info->index, info->flags, rgb});
    if((int)r->frames.size() - 1 == r->at_call) {
        EXPECT_TRUE(anim_player_set_section(player, r->flags, r->section));
    }
}

void put_steps(Storage* storage) {
    std::string data = storage_test::read_file(steps_anim());
    ASSERT_FALSE(data.empty());
    ASSERT_TRUE(storage_test::put_file(storage, kStepsPath, data));
}

// Plays "steps" with `r` until `ms` have passed; returns the tick of the start.
uint32_t play(Gui* gui, Storage* storage, Recorder* r, uint32_t ms) {
    put_steps(storage);
    steps_anim();
    gui_lock(gui);
    AnimPlayer* player = anim_player_alloc(gui_layer_get_root_widget(gui_get_layer(gui, GuiLayerIdMain), GuiDisplayIdFront));
    anim_player_set_frame_callback(player, record, r);
    uint32_t start = kivo_get_tick();
    EXPECT_TRUE(anim_player_set_source(player, kStepsPath));
    gui_unlock(gui);
    kivo_delay_ms(ms);
    gui_lock(gui);
    anim_player_free(player);
    gui_unlock(gui);
    return start;
}

const uint32_t Last = AnimFileFrameFlagLast, Loop = AnimFileFrameFlagLooping, Same = AnimFileFrameFlagNoChange,
               Switch = AnimFileFrameFlagSwitchToRequested;

// One frame callback: `index` is the decoder's display index before the
// call advanced (a selection or restart shows its first frame without
// advancing), `rgb` what the canvas shows after the call.
struct Expected {
    uint32_t index;
    uint32_t flags;
    uint32_t rgb;
};

void expect_frames(const Recorder& r, const std::vector<Expected>& expected) {
    ASSERT_GE(r.frames.size(), expected.size());
    for(size_t i = 0; i < expected.size(); i++) {
        EXPECT_EQ(r.frames[i].index, expected[i].index) << "call " << i << " at " << r.frames[i].tick;
        EXPECT_EQ(r.frames[i].flags, expected[i].flags) << "call " << i;
        EXPECT_EQ(r.frames[i].rgb, expected[i].rgb) << "call " << i;
    }
}

// The "default" section loops; a stored frame of duration 3 shows for three
// timer periods; the timer runs every 1000 / 10 = 100 ms of virtual time
// (on the GUI's 8 ms tick: the next tick at or after each period).
TEST(AnimPlayer, LoopsDefaultAtTheFilesRateWithStoredDurations) {
    storage_test::ImageRun run = gui_test::run_gui([&](Gui* gui, Storage* storage) {
    Recorder r;
    uint32_t start = play(gui, storage, &r, 1350);
    expect_frames(r, {{0, Switch, R}, {0, 0, G}, {1, Same, G}, {2, Same, G}, {3, 0, B}, {4, Last | Loop, W},
                      {0, 0, R}, {0, 0, G}, {1, Same, G}, {2, Same, G}, {3, 0, B}, {4, Last | Loop, W}, {0, 0, R}});
    ASSERT_FALSE(r.frames.empty());
    EXPECT_LE(r.frames[0].tick - start, 8u); // the first frame on the next GUI tick
    for(size_t i = 1; i < r.frames.size(); i++) {
        uint32_t interval = r.frames[i].tick - r.frames[i - 1].tick;
        EXPECT_GE(interval, 100u) << i;
        EXPECT_LT(interval, 108u) << i;
    }
    });
    ASSERT_TRUE(run.finished()) << run.message << "\n" << run.log;
}

// "mid" requested with FinishCurrent at display frame 1: "default" plays to
// its last frame, which carries the switch; "mid" then begins inside the
// green frame, whose override makes it last two periods (not three), then
// blue ends the section, which loops.
TEST(AnimPlayer, APendingSwitchWaitsForTheLastFrameAndTheOverrideShortensTheFirst) {
    storage_test::ImageRun run = gui_test::run_gui([&](Gui* gui, Storage* storage) {
    Recorder r;
    r.at_call = 1;
    r.flags = (AnimFilePlayFlag)(AnimFilePlayFlagFinishCurrent | AnimFilePlayFlagLoop);
    r.section = "mid";
    play(gui, storage, &r, 1250);
    expect_frames(r, {{0, Switch, R}, {0, 0, G}, {1, Same, G}, {2, Same, G}, {3, 0, B}, {4, Last | Switch, W},
                      {2, 0, G}, {2, Same, G}, {3, Last | Loop, B}, {2, 0, G}, {2, Same, G}, {3, Last | Loop, B}});
    // green held for two periods in "mid", three in "default"
    ASSERT_GE(r.frames.size(), 9u);
    EXPECT_GE(r.frames[8].tick - r.frames[6].tick, 200u);
    EXPECT_LT(r.frames[8].tick - r.frames[6].tick, 216u);
    EXPECT_GE(r.frames[4].tick - r.frames[1].tick, 300u);
    });
    ASSERT_TRUE(run.finished()) << run.message << "\n" << run.log;
}

// Without FinishCurrent the switch takes effect on the next frame; "tail"
// played once ends: Finished, and the timer stops (no more calls).
TEST(AnimPlayer, AnImmediateSwitchAndAFinishedSectionStopsTheTimer) {
    storage_test::ImageRun run = gui_test::run_gui([&](Gui* gui, Storage* storage) {
        Recorder r;
        r.at_call = 1;
        r.flags = AnimFilePlayFlagNone;
        r.section = "tail";
        play(gui, storage, &r, 1000);
        EXPECT_EQ(r.frames.size(), 4u);
        expect_frames(r, {{0, Switch, R}, {0, 0, G}, {4, Switch, B}, {4, Last | AnimFileFrameFlagFinished, W}});
    });
    ASSERT_TRUE(run.finished()) << run.message << "\n" << run.log;
}

TEST(AnimPlayer, SourcesTheSameAgainMissingAndNone) {
    storage_test::ImageRun run = gui_test::run_gui([&](Gui* gui, Storage* storage) {
        Recorder r;
        put_steps(storage);
        gui_lock(gui);
        Widget* root = gui_layer_get_root_widget(gui_get_layer(gui, GuiLayerIdMain), GuiDisplayIdBack);
        AnimPlayer* player = anim_player_alloc(root);
        lv_obj_t* canvas = lv_obj_get_child((lv_obj_t*)player, 0);
        EXPECT_FALSE(anim_player_start(player)); // empty
        EXPECT_FALSE(anim_player_pause(player));
        EXPECT_FALSE(anim_player_set_section(player, AnimFilePlayFlagNone, "default"));
        anim_player_set_frame_callback(player, record, &r);
        EXPECT_TRUE(anim_player_set_source(player, kStepsPath));
        EXPECT_FALSE(anim_player_set_section(player, AnimFilePlayFlagNone, "nowhere"));
        gui_unlock(gui);
        kivo_delay_ms(250); // three frames
        gui_lock(gui);
        ASSERT_EQ(r.frames.size(), 3u);
        // the same path: no reload, the animation goes on
        EXPECT_TRUE(anim_player_set_source(player, kStepsPath));
        gui_unlock(gui);
        kivo_delay_ms(100);
        gui_lock(gui);
        ASSERT_EQ(r.frames.size(), 4u);
        EXPECT_EQ(r.frames[3].index, 2u); // not back at 0
        EXPECT_EQ(r.frames[3].flags, Same);
        EXPECT_EQ(r.frames[3].rgb, G);
        // none: stopped and unloaded, the last picture stays
        EXPECT_FALSE(anim_player_set_source(player, nullptr));
        EXPECT_EQ(anim_player_get_file(player), nullptr);
        EXPECT_EQ(lv_canvas_get_draw_buf(canvas)->header.w, 4u);
        gui_unlock(gui);
        kivo_delay_ms(300);
        gui_lock(gui);
        EXPECT_EQ(r.frames.size(), 4u);
        // a missing file: the load-error picture, nothing to start
        EXPECT_FALSE(anim_player_set_source(player, "/ext/no/such.anim"));
        EXPECT_EQ(lv_canvas_get_draw_buf(canvas)->header.w, 9u);
        EXPECT_EQ(lv_canvas_get_draw_buf(canvas)->header.cf, LV_COLOR_FORMAT_I1);
        EXPECT_EQ(lv_canvas_get_draw_buf(canvas)->data + 8, I_load_error_9x9.data + 8);
        EXPECT_FALSE(anim_player_start(player));
        // and a good one again
        EXPECT_TRUE(anim_player_set_source(player, kStepsPath));
        EXPECT_EQ(lv_canvas_get_draw_buf(canvas)->header.w, 4u);
        anim_player_set_frame_callback(player, nullptr, nullptr);
        gui_unlock(gui);
    });
    ASSERT_TRUE(run.finished()) << run.message << "\n" << run.log;
    EXPECT_NE(run.log.find("Load error"), std::string::npos);
}

TEST(AnimPlayerMisuse, FatalChecks) {
    struct {
        const char* name;
        void (*body)(Widget*);
    } cases[] = {
        {"null parent", [](Widget*) { anim_player_alloc(nullptr); }},
        {"null player", [](Widget*) { anim_player_start(nullptr); }},
        {"context without callback",
         [](Widget* w) { anim_player_set_frame_callback(anim_player_alloc(w), nullptr, (void*)w); }},
        {"null card", [](Widget* w) {
             AnimFileFrameInfo info = {0, 0};
             anim_title_card_frame(anim_player_alloc(w), &info, nullptr);
         }},
    };
    for(const auto& c : cases) {
        storage_test::ImageRun run = gui_test::run_gui([&](Gui* gui, Storage*) {
            gui_lock(gui);
            c.body(gui_layer_get_root_widget(gui_get_layer(gui, GuiLayerIdMain), GuiDisplayIdFront));
            gui_unlock(gui);
        });
        EXPECT_FALSE(run.finished()) << c.name;
        EXPECT_NE(run.log.find("kivo_check failed"), std::string::npos) << c.name << "\n" << run.log;
    }
}

// --- the title card ----------------------------------------------------------

// "wave": 72 x 16, 30 frames at 10 a second: a 6-pixel-wide dark blue
// (000060) band moving right 3 pixels a frame over black.
const std::string& wave_anim(void) {
    static std::string path;
    if(path.empty()) {
        std::string frames;
        for(int f = 0; f < 30; f++) {
            display_double::Panel p{72, 16, false, std::vector<uint8_t>(72 * 16 * 3, 0), 0};
            for(int y = 0; y < 16; y++)
                for(int x = f * 3; x < f * 3 + 6 && x < 72; x++) p.pixels[(y * 72 + x) * 3 + 2] = 0x60;
            char name[32];
            snprintf(name, sizeof name, "/wave_%02d.png", f);
            std::string file = temp_dir() + name;
            EXPECT_TRUE(display_double::write_png(file, p));
            frames += file + " ";
        }
        path = make_anim("wave", frames + "--fps 10");
    }
    return path;
}

void put_card_files(Storage* storage) {
    storage_common_mkdir(storage, "/ext/apps_assets/shared/animations");
    ASSERT_TRUE(storage_test::put_file(storage, ANIM_TITLE_CARD_WAVE_PATH, storage_test::read_file(wave_anim())));
    ASSERT_TRUE(storage_test::put_file(
        storage, "/ext/apps_assets/shared/animations/spinner_front_8x8.anim",
        storage_test::read_file(std::string(TARVELO_ASSETS_DIR) + "/animations/spinner_front_8x8.anim")));
}

// The wave's frame index gives the bob: index 6 moves the title and the
// icon 2 pixels down, index 0 and indices past the table none; an error
// frame changes nothing; the finished wave hides and stops.
TEST(AnimTitleCard, TheWavesFrameIndexBobsTitleAndIcon) {
    storage_test::ImageRun run = gui_test::run_gui([&](Gui* gui, Storage* storage) {
        put_card_files(storage);
        gui_lock(gui);
        AnimTitleCard* card = anim_title_card_alloc(gui_layer_get_root_widget(gui_get_layer(gui, GuiLayerIdMain), GuiDisplayIdFront));
        lv_obj_t* icon = lv_obj_get_child((lv_obj_t*)card, 0);
        lv_obj_t* title = lv_obj_get_child((lv_obj_t*)card, 1);
        lv_obj_t* wave = lv_obj_get_child((lv_obj_t*)card, 2);
        EXPECT_EQ(lv_obj_get_class(title), &anim_title_card_label_class);
        EXPECT_TRUE(lv_obj_has_flag(wave, LV_OBJ_FLAG_HIDDEN));
        EXPECT_EQ(widget_get_blend_mode((Widget*)wave), WidgetBlendModeAdditive);
        struct {
            uint32_t index;
            uint32_t flags;
            int32_t offset;
        } steps[] = {{6, 0, 2}, {0, 0, 0}, {2, 0, 1}, {40, AnimFileFrameFlagError, 1}, {29, 0, 1}, {30, 0, 0}};
        for(const auto& s : steps) {
            AnimFileFrameInfo info = {s.flags, s.index};
            anim_title_card_frame((AnimPlayer*)wave, &info, card);
            EXPECT_EQ(lv_obj_get_style_translate_y(title, LV_PART_MAIN), s.offset) << s.index;
            EXPECT_EQ(lv_obj_get_style_translate_y(icon, LV_PART_MAIN), s.offset) << s.index;
        }
        EXPECT_TRUE(anim_title_card_run_background_anim(card));
        EXPECT_FALSE(lv_obj_has_flag(wave, LV_OBJ_FLAG_HIDDEN));
        AnimFileFrameInfo done = {AnimFileFrameFlagLast | AnimFileFrameFlagFinished, 29};
        anim_title_card_frame((AnimPlayer*)wave, &done, card);
        EXPECT_TRUE(lv_obj_has_flag(wave, LV_OBJ_FLAG_HIDDEN));
        gui_unlock(gui);
    });
    ASSERT_TRUE(run.finished()) << run.message << "\n" << run.log;
}

// Front panel, the card over the whole panel with the front spinner as its
// icon and the title "Update". Just after the wave was started: the cyan
// spinner arc and "Update" in white in the 7-pixel font, centred as a row
// (icon at x 13, title from x 23); the wave's dark blue band over columns
// 0..5. At the wave's display index 6 (its eighth frame, about 740 ms
// later): icon and title 2 pixels lower, the band at columns 21..26,
// added over the "U", whose white stays white. After the wave has ended
// (3.5 s more): no band, icon and title back at their row (the spinner at
// another of its frames).
TEST(AnimTitleCard, FramesOnTheFrontPanel) {
    storage_test::ImageRun run = gui_test::run_gui([&](Gui* gui, Storage* storage) {
        put_card_files(storage);
        gui_lock(gui);
        AnimTitleCard* card = anim_title_card_alloc(gui_layer_get_root_widget(gui_get_layer(gui, GuiLayerIdMain), GuiDisplayIdFront));
        anim_title_card_set_title(card, "Update");
        EXPECT_TRUE(anim_title_card_set_icon(card, "/ext/apps_assets/shared/animations/spinner_front_8x8.anim"));
        EXPECT_TRUE(anim_title_card_run_background_anim(card));
        gui_unlock(gui);
        kivo_delay_ms(50);
        EXPECT_EQ(display_double::compare_with_reference("title_card_frame_0", display_double::front()), "");
        kivo_delay_ms(700); // the wave's eighth call, display index 6
        EXPECT_EQ(display_double::compare_with_reference("title_card_frame_6", display_double::front()), "");
        kivo_delay_ms(3500);
        EXPECT_EQ(display_double::compare_with_reference("title_card_after", display_double::front()), "");
    });
    ASSERT_TRUE(run.finished()) << run.message << "\n" << run.log;
}

} // namespace

namespace {

// What a playing animation holds on the image's heap: the back spinner
// (16 x 16, Gray4) loaded and running, measured from just before the
// player was made until after its frames have run a while.
TEST(AnimPlayer, HeapHeldByThePlayingBackSpinner) {
    storage_test::ImageRun run = gui_test::run_gui([&](Gui* gui, Storage* storage) {
        storage_common_mkdir(storage, "/ext/apps_assets/shared/animations");
        ASSERT_TRUE(storage_test::put_file(
            storage, "/ext/apps_assets/shared/animations/spinner_back_16x16.anim",
            storage_test::read_file(std::string(TARVELO_ASSETS_DIR) + "/animations/spinner_back_16x16.anim")));
        kivo_delay_ms(100);
        gui_lock(gui);
        size_t before = xPortGetFreeHeapSize();
        AnimPlayer* player = anim_player_alloc(gui_layer_get_root_widget(gui_get_layer(gui, GuiLayerIdMain), GuiDisplayIdBack));
        EXPECT_TRUE(anim_player_set_source(player, "/ext/apps_assets/shared/animations/spinner_back_16x16.anim"));
        gui_unlock(gui);
        kivo_delay_ms(500);
        gui_lock(gui);
        size_t held = before - xPortGetFreeHeapSize();
        printf("heap held by the playing back spinner: %zu bytes\n", held);
        // the frame buffer alone is 768 bytes; the file's read cache and
        // the library objects come on top
        EXPECT_GE(held, 768u);
        EXPECT_LE(held, 4096u);
        anim_player_free(player);
        gui_unlock(gui);
    });
    ASSERT_TRUE(run.finished()) << run.message << "\n" << run.log;
}

} // namespace
