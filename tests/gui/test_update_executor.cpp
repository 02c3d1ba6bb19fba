// The updater application on both panels (display doubles): the install
// scene following the worker's reports (texts, both bars against the
// percentage), the failure scene with the error text and its
// "#[stage-percent]", the success and restart scenes at their virtual times,
// a missing checkmark, and the service itself on a card without a package.

#include <update_executor/scenes/update_executor_scene.h>
#include <update_executor/update_executor_i.h>

#include "display_double.h"
#include "gui_run.h"
#include "storage_cards.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The build's checkmarks and spinners onto the card, where the scenes look
// for them; `checkmarks` false leaves the checkmark images out.
void put_assets(Storage* storage, bool checkmarks) {
    storage_common_mkdir(storage, "/ext/apps_assets/shared/images");
    storage_common_mkdir(storage, "/ext/apps_assets/shared/animations");
    std::vector<std::string> files = {
        "animations/spinner_front_8x8.anim", "animations/spinner_back_16x16.anim"};
    for(const char* name : {"images/checkmark_front_8x8.image", "images/checkmark_back_11x11.image"}) {
        if(checkmarks) files.push_back(name);
        // the card outlives a run
        else storage_common_remove(storage, ("/ext/apps_assets/shared/" + std::string(name)).c_str());
    }
    for(const std::string& name : files) {
        std::string data = storage_test::read_file(std::string(TARVELO_ASSETS_DIR) + "/" + name);
        ASSERT_FALSE(data.empty()) << name;
        ASSERT_TRUE(storage_test::put_file(storage, ("/ext/apps_assets/shared/" + name).c_str(), data)) << name;
    }
}

// The application's state with its scenes and roots, as update_executor_alloc
// makes it, but without a worker: the test reports progress itself.
struct Scenes {
    UpdateExecutor executor = {};

    explicit Scenes(Gui* gui) {
        executor.gui = gui;
        executor.scene_manager =
            scene_manager_alloc(update_executor_internal_scenes, UpdateExecutorSceneIdxsCount, &executor);
        gui_lock(gui);
        GuiLayer* layer = gui_get_layer(gui, GuiLayerIdMain);
        executor.back_container = widget_alloc(gui_layer_get_root_widget(layer, GuiDisplayIdBack));
        executor.front_container = widget_alloc(gui_layer_get_root_widget(layer, GuiDisplayIdFront));
        gui_unlock(gui);
        scene_manager_next_scene(executor.scene_manager, UpdateExecutorSceneIdxInstall);
    }
    ~Scenes() {
        scene_manager_free(executor.scene_manager);
        gui_lock(executor.gui);
        widget_free(executor.back_container);
        widget_free(executor.front_container);
        gui_unlock(executor.gui);
    }
    void report(const char* status, UpdateExecutorTaskStage stage, uint8_t percent) {
        update_executor_task_on_progress(status, stage, percent, &executor);
    }
    uint32_t scene() const {
        return scene_manager_get_current_scene_id(executor.scene_manager);
    }
};

// The GUI's tick has drawn what changed.
void settle(void) {
    kivo_delay_ms(60);
}

// Whether a pixel belongs to a bar's fill: on the back white against the
// grey track, on the front the theme's green against the grey track.
bool is_fill(const display_double::Panel& panel, int x, int y) {
    if(panel.grey) return panel.pixels[(size_t)y * panel.width + x] >= 128;
    const uint8_t* p = &panel.pixels[((size_t)y * panel.width + x) * 3];
    return p[1] > p[0] + 20;
}

// Length of the fill from the left end of a bar row.
int fill_length(const display_double::Panel& panel, int x0, int y) {
    int n = 0;
    while(x0 + n < panel.width && is_fill(panel, x0 + n, y)) n++;
    return n;
}

// Where the bars stand on the panels (from the reference pictures): a row
// through the bar, its left end and the track's width.
struct BarRow {
    int y, x0, width;
};
const BarRow front_bar = {11, 0, 72};
const BarRow back_bar = {42, 2, 144};

} // namespace

// First report (ReadManifest, overall 1 % while the total is not known):
// front "Installing update" in the 5-pixel font, "1%" at the right end, a
// 4-pixel bar below with a 1 % fill; back: the chip icon, "Installing
// update" and "1%" in the 9-pixel font at the top right, the 6-pixel bar,
// "Reading update package" in grey under it. Then 0 % while the package is
// read, and on through the stages: at each report both bars' fills are the
// reported share of their tracks, and the texts follow.
TEST(UpdateExecutor, InstallSceneFollowsTheReportedProgress) {
    storage_test::ImageRun run = gui_test::run_gui([&](Gui* gui, Storage*) {
        Scenes scenes(gui);
        scenes.report("Reading update package", UpdateExecutorTaskStageReadManifest, 1);
        settle();
        EXPECT_EQ(scenes.scene(), (uint32_t)UpdateExecutorSceneIdxInstall);
        EXPECT_EQ(display_double::compare_with_reference("updater_install_first_front", display_double::front()), "");
        EXPECT_EQ(display_double::compare_with_reference("updater_install_first_back", display_double::back()), "");

        struct Step {
            const char* status;
            UpdateExecutorTaskStage stage;
            uint8_t percent;
        } steps[] = {
            {"Reading update package", UpdateExecutorTaskStageProgress, 0},
            {"Writing firmware", UpdateExecutorTaskStageFlashWrite, 12},
            {"Writing firmware", UpdateExecutorTaskStageProgress, 37},
            {"Installing radio stack", UpdateExecutorTaskStage917RadioInstall, 50},
            {"Unpacking resources", UpdateExecutorTaskStageResourcesFileUnpack, 99},
            {"Unpacking resources", UpdateExecutorTaskStageProgress, 100},
        };
        for(const Step& step : steps) {
            scenes.report(step.status, step.stage, step.percent);
            settle();
            EXPECT_EQ(scenes.scene(), (uint32_t)UpdateExecutorSceneIdxInstall);
            display_double::Panel front = display_double::front(), back = display_double::back();
            EXPECT_NEAR(fill_length(front, front_bar.x0, front_bar.y),
                        front_bar.width * step.percent / 100, 1)
                << step.percent;
            EXPECT_NEAR(fill_length(back, back_bar.x0, back_bar.y),
                        back_bar.width * step.percent / 100, 1)
                << step.percent;
            if(step.percent == 37) {
                EXPECT_EQ(display_double::compare_with_reference("updater_install_37_back", back), "");
                // the front title goes round with time: only "37%" and the bar below
                // it are compared (columns 60 to 71)
                display_double::Panel want;
                ASSERT_TRUE(display_double::read_png(std::string(GUI_REF_DIR) + "/updater_install_37_front.png", &want));
                for(int y = 0; y < front.height; y++) {
                    for(int x = 60; x < front.width; x++) {
                        size_t at = ((size_t)y * front.width + x) * 3;
                        ASSERT_TRUE(std::equal(&front.pixels[at], &front.pixels[at] + 3, &want.pixels[at]))
                            << "front differs at (" << x << ", " << y << ")";
                    }
                }
            }
        }
    });
    ASSERT_TRUE(run.finished()) << run.message << "\n" << run.log;
}

// An error while the package is read goes straight from the install scene to
// the failure scene: front, the red error disc and "Update failed"; back,
// the error circle, "Update failed" and in grey the error text over its
// "#[1-15]", the whole centred. Later reports change nothing.
TEST(UpdateExecutor, AnErrorShowsTheFailureSceneWithTheStageAndPercent) {
    storage_test::ImageRun run = gui_test::run_gui([&](Gui* gui, Storage*) {
        Scenes scenes(gui);
        scenes.report("Reading update package", UpdateExecutorTaskStageReadManifest, 1);
        scenes.report("Reading update package", UpdateExecutorTaskStageProgress, 20);
        settle();
        std::string error = "Manifest pointer error\n#[1-15]";
        scenes.report(error.c_str(), UpdateExecutorTaskStageError, 1);
        // the label kept its own copy of the text
        error.assign(error.size(), 'x');
        settle();
        EXPECT_EQ(scenes.scene(), (uint32_t)UpdateExecutorSceneIdxFailure);
        EXPECT_EQ(display_double::compare_with_reference("updater_failure_front", display_double::front()), "");
        EXPECT_EQ(display_double::compare_with_reference("updater_failure_back", display_double::back()), "");
        scenes.report("something else", UpdateExecutorTaskStageError, 1);
        settle();
        EXPECT_EQ(scenes.scene(), (uint32_t)UpdateExecutorSceneIdxFailure);
        EXPECT_EQ(display_double::compare_with_reference("updater_failure_back", display_double::back()), "");
    });
    ASSERT_TRUE(run.finished()) << run.message << "\n" << run.log;
}

// Completion: "Update completed" from the report for 2.5 s (the same
// picture just before the end), then "Restarting device..." with its
// spinner moving, for 3 s, when the callback returns. Without the checkmark
// files the success scene shows the load-error pictures and still its texts.
TEST(UpdateExecutor, CompletionShowsSuccessThenRestartAtTheirTimes) {
    struct Case {
        const char* name;
        bool checkmarks;
    } cases[] = {{"updater_success", true}, {"updater_success_no_checkmark", false}};
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        storage_test::ImageRun run = gui_test::run_gui([&](Gui* gui, Storage* storage) {
            put_assets(storage, c.checkmarks);
            Scenes scenes(gui);
            scenes.report("Unpacking resources", UpdateExecutorTaskStageResourcesFileUnpack, 99);
            uint32_t start = kivo_get_tick();
            uint32_t returned = 0;
            KivoThread* worker = storage_test::start_thread("UpdateWorker", "worker", KivoThreadPriorityNormal, [&] {
                scenes.report("Update completed", UpdateExecutorTaskStageCompleted, 100);
                returned = kivo_get_tick();
            });
            kivo_delay_ms(100);
            EXPECT_EQ(scenes.scene(), (uint32_t)UpdateExecutorSceneIdxSuccess);
            EXPECT_EQ(display_double::compare_with_reference(std::string(c.name) + "_front", display_double::front()), "");
            EXPECT_EQ(display_double::compare_with_reference(std::string(c.name) + "_back", display_double::back()), "");
            display_double::Panel early = display_double::back();
            kivo_delay_ms(2390); // 2490 ms after the report
            EXPECT_EQ(scenes.scene(), (uint32_t)UpdateExecutorSceneIdxSuccess);
            EXPECT_EQ(display_double::back().pixels, early.pixels);

            kivo_delay_ms(110); // 2600 ms
            EXPECT_EQ(scenes.scene(), (uint32_t)UpdateExecutorSceneIdxReboot);
            if(c.checkmarks) {
                EXPECT_EQ(display_double::compare_with_reference("updater_reboot_front", display_double::front()), "");
                EXPECT_EQ(display_double::compare_with_reference("updater_reboot_back", display_double::back()), "");
            }
            display_double::Panel back_a = display_double::back(), front_a = display_double::front();
            kivo_delay_ms(250);
            EXPECT_NE(display_double::back().pixels, back_a.pixels) << "the back spinner stands still";
            EXPECT_NE(display_double::front().pixels, front_a.pixels) << "the front spinner stands still";
            EXPECT_EQ(returned, 0u);
            storage_test::join_thread(worker);
            // the two waits, and the few milliseconds the scenes take to read their files
            EXPECT_GE(returned - start, 5500u);
            EXPECT_LT(returned - start, 5550u);
        });
        ASSERT_TRUE(run.finished()) << run.message << "\n" << run.log;
    }
}

// The service as the image starts it, on a card without a package: the
// worker's first check that reads the card fails, and the failure scene
// names it with its stage and percentage; the service stays up.
TEST(UpdateExecutor, TheServiceShowsThePackageErrorOfACardWithoutPackage) {
    storage_test::ImageRun run = gui_test::run_gui([&](Gui*, Storage*) {
        KivoThread* thread = kivo_thread_alloc_service("UpdateExecutorSvc", 2048, update_executor_srv, nullptr);
        kivo_thread_set_appid(thread, "update_executor");
        kivo_thread_start(thread);
        kivo_delay_ms(2000);
        EXPECT_EQ(display_double::compare_with_reference("updater_no_package_front", display_double::front()), "");
        EXPECT_EQ(display_double::compare_with_reference("updater_no_package_back", display_double::back()), "");
    });
    ASSERT_TRUE(run.finished()) << run.message << "\n" << run.log;
    EXPECT_NE(run.log.find("Stage 13, progress 0"), std::string::npos) << run.log;
}
