// Scene manager: the order of callbacks in every kind of switch, what the
// current scene is inside them, the scenes' data blocks, events, and misuse.

#include <gui/scene_manager.h>

#include "runtime_harness.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

namespace {

// What the callbacks saw, one line a call: "enter 1 @1" is scene 1's enter
// callback called while the current scene id was 1.
struct Trace {
    // Filled in after scene_manager_alloc returns, so the callbacks, which get this Trace as their
    // context, can ask the manager for its current scene id.
    SceneManager* manager = nullptr;
    std::vector<std::string> lines;
    bool consume = true; // what the event callbacks return
};

// Gives the current id as text, or "none" for SCENE_MANAGER_NO_SCENE, so each trace line records
// what the stack held when the callback ran.
std::string current(Trace* t) {
    uint32_t id = scene_manager_get_current_scene_id(t->manager);
    return id == SCENE_MANAGER_NO_SCENE ? "none" : std::to_string(id);
}

template <int Id>
void scene_enter(void* context) {
    Trace* t = static_cast<Trace*>(context);
    t->lines.push_back("enter " + std::to_string(Id) + " @" + current(t));
}

template <int Id>
void scene_exit(void* context) {
    Trace* t = static_cast<Trace*>(context);
    t->lines.push_back("exit " + std::to_string(Id) + " @" + current(t));
}

template <int Id>
bool scene_event(const SceneManagerEvent* event, void* context) {
    Trace* t = static_cast<Trace*>(context);
    // Indexed by the event's type value, so the expected lines assume custom, back and tick are
    // types 0, 1 and 2.
    static const char* types[] = {"custom", "back", "tick"};
    t->lines.push_back(
        "event " + std::to_string(Id) + " " + types[event->type] + " " + std::to_string(event->event));
    // Tests set consume to false to make the current scene decline, for example letting an
    // unhandled back fall through to the previous scene.
    return t->consume;
}

// The last field is the data block size: scene0 has 0 bytes, so its data pointer is null, and
// scene1 has 16 bytes, checked zeroed below.
const Scene scene0 = {scene_enter<0>, scene_exit<0>, scene_event<0>, 0};
const Scene scene1 = {scene_enter<1>, scene_exit<1>, scene_event<1>, 16};
const Scene scene2 = {scene_enter<2>, scene_exit<2>, scene_event<2>, 3};
// Scene ids are positions in this array, so 0 to 2 are valid and 3 is the out-of-range id used by
// the misuse cases.
const SceneArray scenes[] = {&scene0, &scene1, &scene2};

class SceneManagerTest : public ::testing::Test {
protected:
    // The Trace is every callback's context; the tests check that allocation itself enters no
    // scene.
    void SetUp() override { t.manager = scene_manager_alloc(scenes, 3, &t); }
    void TearDown() override {
        if(t.manager) scene_manager_free(t.manager);
    }
    // Swapping the lines out empties the trace, so each expectation sees only the calls made since
    // the previous take.
    std::vector<std::string> take() {
        std::vector<std::string> out;
        out.swap(t.lines);
        return out;
    }
    using Lines = std::vector<std::string>;
    Trace t;
};

TEST_F(SceneManagerTest, StartsWithoutSceneAndEntersNothingByItself) {
    EXPECT_EQ(scene_manager_get_current_scene_id(t.manager), SCENE_MANAGER_NO_SCENE);
    EXPECT_EQ(scene_manager_get_current_scene(t.manager), nullptr);
    EXPECT_TRUE(take().empty());
}

TEST_F(SceneManagerTest, NextSceneExitsOldThenEntersNewWithTheStackChangedBetween) {
    scene_manager_next_scene(t.manager, 0);
    scene_manager_next_scene(t.manager, 2);
    // Exit runs while the old entry is still on top and enter after the new one is pushed, so the
    // current id reads 0 in exit 0 and 2 in enter 2.
    EXPECT_EQ(take(), (Lines{"enter 0 @0", "exit 0 @0", "enter 2 @2"}));
    EXPECT_EQ(scene_manager_get_current_scene(t.manager), &scene2);
}

TEST_F(SceneManagerTest, NextSceneToTheCurrentOneExitsAndEntersItAndStacksItTwice) {
    scene_manager_next_scene(t.manager, 1);
    scene_manager_next_scene(t.manager, 1);
    EXPECT_EQ(take(), (Lines{"enter 1 @1", "exit 1 @1", "enter 1 @1"}));
    // two entries: going back lands on the same scene once more, then stops
    EXPECT_TRUE(scene_manager_previous_scene(t.manager));
    EXPECT_EQ(scene_manager_get_current_scene_id(t.manager), 1u);
    EXPECT_FALSE(scene_manager_previous_scene(t.manager));
    EXPECT_EQ(take(), (Lines{"exit 1 @1", "enter 1 @1"}));
}

TEST_F(SceneManagerTest, ReplaceBeforeAnySceneReturnsFalseAndCallsNothing) {
    EXPECT_FALSE(scene_manager_replace_current_scene(t.manager, 1));
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(scene_manager_get_current_scene_id(t.manager), SCENE_MANAGER_NO_SCENE);
}

TEST_F(SceneManagerTest, ReplaceKeepsTheDepth) {
    scene_manager_next_scene(t.manager, 0);
    scene_manager_next_scene(t.manager, 1);
    // Drops the enter and exit lines from building the stack, so the next check sees only the
    // replace.
    take();
    EXPECT_TRUE(scene_manager_replace_current_scene(t.manager, 2));
    EXPECT_EQ(take(), (Lines{"exit 1 @1", "enter 2 @2"}));
    // scene 1 is gone from the stack: back goes to 0, then nowhere
    EXPECT_FALSE(scene_manager_has_previous_scene(t.manager, 1));
    EXPECT_TRUE(scene_manager_previous_scene(t.manager));
    EXPECT_EQ(scene_manager_get_current_scene_id(t.manager), 0u);
    EXPECT_FALSE(scene_manager_previous_scene(t.manager));
}

TEST_F(SceneManagerTest, CustomEventGoesToTheCurrentSceneOnlyAndReturnsItsAnswer) {
    EXPECT_FALSE(scene_manager_handle_custom_event(t.manager, 7)); // empty stack
    EXPECT_TRUE(take().empty());
    scene_manager_next_scene(t.manager, 0);
    scene_manager_next_scene(t.manager, 2);
    take();
    // std::to_string prints this value as 3735928559, the text expected in the trace below.
    EXPECT_TRUE(scene_manager_handle_custom_event(t.manager, 0xDEADBEEF));
    t.consume = false;
    EXPECT_FALSE(scene_manager_handle_custom_event(t.manager, 5));
    EXPECT_EQ(take(), (Lines{"event 2 custom 3735928559", "event 2 custom 5"}));
}

TEST_F(SceneManagerTest, SceneDataIsZeroedSizedAndKeptAcrossVisits) {
    scene_manager_next_scene(t.manager, 1);
    uint8_t* data = static_cast<uint8_t*>(scene_manager_get_scene_data(t.manager, 1));
    ASSERT_NE(data, nullptr);
    for(int i = 0; i < 16; i++) EXPECT_EQ(data[i], 0) << i;
    memset(data, 0x5A, 16);
    scene_manager_next_scene(t.manager, 0);
    EXPECT_EQ(scene_manager_get_scene_data(t.manager, 0), nullptr); // data_size 0
    // Replace pops scene 0 and pushes 1; the same pointer with its 0x5A bytes shows the block
    // outlives leaving the scene.
    scene_manager_replace_current_scene(t.manager, 1);
    uint8_t* again = static_cast<uint8_t*>(scene_manager_get_scene_data(t.manager, 1));
    EXPECT_EQ(again, data);
    for(int i = 0; i < 16; i++) EXPECT_EQ(again[i], 0x5A) << i;
}

// Both callbacks of a scene may ask for their own data.
struct DataTrace {
    SceneManager* manager;
    std::vector<void*> seen;
};
void data_enter(void* context) {
    DataTrace* d = static_cast<DataTrace*>(context);
    d->seen.push_back(scene_manager_get_scene_data(d->manager, 0));
}
// One function serves as both enter and exit, there is no event callback, and the block is 8
// bytes.
const Scene data_scene = {data_enter, data_enter, nullptr, 8};
// data_scene is id 0 here, which is why data_enter asks for scene 0's data.
const SceneArray data_scenes[] = {&data_scene, &scene0};

TEST(SceneManagerData, EnterAndExitCallbacksReachTheirOwnData) {
    DataTrace d;
    d.manager = scene_manager_alloc(data_scenes, 2, &d);
    scene_manager_next_scene(d.manager, 0);
    scene_manager_free(d.manager);
    ASSERT_EQ(d.seen.size(), 2u); // enter, and exit from free
    EXPECT_NE(d.seen[0], nullptr);
    EXPECT_EQ(d.seen[0], d.seen[1]);
}

TEST_F(SceneManagerTest, FreeExitsTheCurrentSceneOnce) {
    scene_manager_next_scene(t.manager, 0);
    scene_manager_next_scene(t.manager, 2);
    take();
    scene_manager_free(t.manager);
    // Cleared so TearDown does not free the manager a second time.
    t.manager = nullptr;
    ASSERT_EQ(t.lines.size(), 1u);
    // Only the first six characters are compared, so the current id reported during exit is not
    // asserted.
    EXPECT_EQ(t.lines[0].substr(0, 6), "exit 2");
}

TEST_F(SceneManagerTest, FreeWithAnEmptyStackCallsNoExit) {
    scene_manager_free(t.manager);
    t.manager = nullptr;
    EXPECT_TRUE(t.lines.empty());
}

TEST_F(SceneManagerTest, SearchAndSwitchPopsToTheNearestEarlierOccurrence) {
    // stack 0 1 2 1 2
    for(uint32_t id : {0u, 1u, 2u, 1u, 2u}) scene_manager_next_scene(t.manager, id);
    take();
    // Scene 1 sits below the top at depths 1 and 3.
    EXPECT_TRUE(scene_manager_has_previous_scene(t.manager, 1));
    EXPECT_TRUE(scene_manager_has_previous_scene(t.manager, 2)); // the one below the top
    // The nearest earlier 1 is the entry just under the top 2, so only that 2 is popped, giving 0
    // 1 2 1 with one exit and one enter.
    EXPECT_TRUE(scene_manager_search_and_switch_to_previous_scene(t.manager, 1));
    EXPECT_EQ(take(), (Lines{"exit 2 @2", "enter 1 @1"}));
    // now 0 1 2 1: the next previous scene is 2, one level down
    EXPECT_TRUE(scene_manager_previous_scene(t.manager));
    EXPECT_EQ(scene_manager_get_current_scene_id(t.manager), 2u);
    // the top alone does not count as previous
    EXPECT_FALSE(scene_manager_search_and_switch_to_previous_scene(t.manager, 2));
    // This pops the 2 and the 1 together and lands on the bottom 0.
    EXPECT_TRUE(scene_manager_search_and_switch_to_previous_scene(t.manager, 0));
    EXPECT_EQ(scene_manager_get_current_scene_id(t.manager), 0u);
    EXPECT_FALSE(scene_manager_has_previous_scene(t.manager, 0));
}

TEST_F(SceneManagerTest, UnconsumedBackGoesToThePreviousScene) {
    EXPECT_FALSE(scene_manager_handle_back_event(t.manager)); // empty
    scene_manager_next_scene(t.manager, 0);
    scene_manager_next_scene(t.manager, 1);
    take();
    // Scene 1 returns true, so the manager does not pop and scene 1 stays current.
    EXPECT_TRUE(scene_manager_handle_back_event(t.manager)); // consumed by scene 1
    EXPECT_EQ(scene_manager_get_current_scene_id(t.manager), 1u);
    t.consume = false;
    EXPECT_TRUE(scene_manager_handle_back_event(t.manager)); // scene 1 declines: back to 0
    EXPECT_FALSE(scene_manager_handle_back_event(t.manager)); // nothing below 0
    EXPECT_EQ(scene_manager_get_current_scene_id(t.manager), 0u);
    scene_manager_handle_tick_event(t.manager);
    // The first two lines are scene 1 getting back, once consumed and once declined; the declined
    // one exits 1 and enters 0; then scene 0 declines back with nothing below and gets the tick.
    EXPECT_EQ(take(), (Lines{"event 1 back 0", "event 1 back 0", "exit 1 @1", "enter 0 @0",
                             "event 0 back 0", "event 0 tick 0"}));
}

TEST_F(SceneManagerTest, DeepStacksGrow) {
    // The ids run 0, 1, 2, 0, ...; i = 0 pushes the bottom entry, scene 0, so 999 pops reach it.
    for(uint32_t i = 0; i < 1000; i++) scene_manager_next_scene(t.manager, i % 3);
    uint32_t pops = 0;
    while(scene_manager_previous_scene(t.manager)) pops++;
    EXPECT_EQ(pops, 999u);
    EXPECT_EQ(scene_manager_get_current_scene_id(t.manager), 0u);
}

// Misuse stops the system with the fatal check's report.
struct Misuse {
    const char* name;
    void (*body)();
};

SceneManager* misuse_manager() {
    // Static so the context pointer given to alloc stays valid after this function returns.
    static Trace t;
    t.manager = scene_manager_alloc(scenes, 3, &t);
    return t.manager;
}

// Each body performs one misuse expected to trip the fatal check; the table drives the
// parameterized test below.
const Misuse misuses[] = {
    {"NullTable", [] { scene_manager_alloc(nullptr, 3, nullptr); }},
    {"ZeroCount", [] { scene_manager_alloc(scenes, 0, nullptr); }},
    {"NextOutOfRange", [] { scene_manager_next_scene(misuse_manager(), 3); }},
    {"ReplaceOutOfRange",
     [] {
         SceneManager* m = misuse_manager();
         scene_manager_next_scene(m, 0);
         scene_manager_replace_current_scene(m, 3);
     }},
    {"DataOfEmptyStack", [] { scene_manager_get_scene_data(misuse_manager(), 1); }},
    {"DataOfAnotherScene",
     [] {
         SceneManager* m = misuse_manager();
         scene_manager_next_scene(m, 1);
         scene_manager_next_scene(m, 2);
         // Scene 2 is on top, so asking for scene 1's data is misuse even though 1 is still on the
         // stack.
         scene_manager_get_scene_data(m, 1);
     }},
    {"NullManager", [] { scene_manager_get_current_scene_id(nullptr); }},
    {"NullManagerFree", [] { scene_manager_free(nullptr); }},
};

class SceneManagerMisuse : public ::testing::TestWithParam<Misuse> {};

TEST_P(SceneManagerMisuse, IsFatal) {
    // EXPECT_EXIT runs the body in a child process and requires both the harness's restart exit
    // code and stderr matching this regex, with the brackets escaped.
    EXPECT_EXIT(
        runtime_harness_run_and_exit(GetParam().body),
        testing::ExitedWithCode(RuntimeHarnessExitRestarted),
        "\\[CRASH\\]\\[Test\\] kivo_check failed");
}

// Names each instance after its Misuse entry, for example
// All/SceneManagerMisuse.IsFatal/NullTable.
INSTANTIATE_TEST_SUITE_P(
    All,
    SceneManagerMisuse,
    ::testing::ValuesIn(misuses),
    [](const ::testing::TestParamInfo<Misuse>& info) { return std::string(info.param.name); });

} // namespace
