// The update task: stage weights and overall progress, the error texts with
// their stage and percent, and reading the package in stage ReadManifest.

#include <gtest/gtest.h>

#include <sim_board.h>
#include <sim_flash.h>
#include <update_executor/worker/update_task_i.h>

#include "storage_cards.h"
#include "storage_sim.h"
#include "update_fixtures.h"

using namespace storage_test;
using namespace update_test;

namespace {

// Same image fixture as the resources tests: one card per test, and the log kept after each run.
class UpdateTask : public testing::Test {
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

// Holds one callback call. The status is copied so later checks do not depend on the pointer the
// task passed.
struct Report {
    std::string status;
    int stage;
    int percent;
};

struct Recorder {
    std::vector<Report> reports;
    // context must be the Recorder given when the callback was set.
    static void callback(const char* status, UpdateExecutorTaskStage stage, uint8_t percent, void* context) {
        ((Recorder*)context)->reports.push_back({status, (int)stage, (int)percent});
    }
};

} // namespace

// A full package totals 395 points. From the steps below, ValidateDFUImage weighs 17, FlashWrite
// 10 and FlashValidate 9, together the 36-point DFU group.
TEST_F(UpdateTask, FullPackageTotalsAndFirmwareProgress) {
    run([](Storage* storage) {
        write_package(storage, Package{});
        UpdateExecutorTask* task = update_executor_task_alloc();
        Recorder recorder;
        update_executor_task_set_progress_callback(task, Recorder::callback, &recorder);

        ASSERT_TRUE(update_executor_task_parse_manifest(task));
        const UpdateExecutorTaskState* state = update_executor_task_get_state(task);
        EXPECT_EQ(state->total_progress_points, 395u);
        EXPECT_EQ(state->groups, 2u | 4u | 8u | 16u | 32u);
        // before the total is known the figure is 1, afterwards 0 (ReadManifest weighs 0)
        ASSERT_GE(recorder.reports.size(), 3u);
        // The first report shows 1 because the total is not yet known. Once it is, ReadManifest
        // contributes 0.
        EXPECT_EQ(recorder.reports.front().percent, 1);
        EXPECT_EQ(recorder.reports.back().percent, 0);
        EXPECT_EQ(recorder.reports.back().status, "Loading update manifest");

        update_executor_task_set_progress(task, UpdateExecutorTaskStageValidateDFUImage, 0);
        update_executor_task_set_progress(task, UpdateExecutorTaskStageProgress, 100);
        // This is 1700 / 395 = 4.
        EXPECT_EQ(state->overall_progress, 17 * 100 / 395);
        update_executor_task_set_progress(task, UpdateExecutorTaskStageFlashWrite, 0);
        update_executor_task_set_progress(task, UpdateExecutorTaskStageFlashValidate, 0);
        // Entering FlashValidate has completed 17 + 10 = 27 points. Half of its 9 points truncates
        // to 4.
        update_executor_task_set_progress(task, UpdateExecutorTaskStageProgress, 50);
        // (27 + 4) * 100 / 395: the stage share truncates first
        EXPECT_EQ(state->overall_progress, 7);
        update_executor_task_set_progress(task, UpdateExecutorTaskStageProgress, 100);
        // At 100%: (27 + 9) × 100 / 395 = 3600 / 395 = 9.
        EXPECT_EQ(state->overall_progress, 9);
        update_executor_task_set_progress(task, UpdateExecutorTaskStage917RadioWrite, 0);
        // The completed points equal the 36-point DFU group, the same amount
        // AbsentPathsLeaveTheirStagesOut drops when updater_dfu is absent.
        EXPECT_EQ(state->completed_stages_points, 36u);
        EXPECT_EQ(state->overall_progress, 9);
        EXPECT_EQ(recorder.reports.back().status, "Writing 917 Radio FW");
        // Finishing the unpack gives 100 overall.
        update_executor_task_set_progress(task, UpdateExecutorTaskStageResourcesFileUnpack, 100);
        EXPECT_EQ(state->overall_progress, 100);
        update_executor_task_set_progress(task, UpdateExecutorTaskStageCompleted, 100);
        EXPECT_EQ(state->overall_progress, 100);
        EXPECT_EQ(recorder.reports.back().status, "Restarting...");
        update_executor_task_free(task);
    });
}

// Leaving out updater_dfu drops 36 points and group 4. Leaving out the two 917 files leaves DFU 36
// + resources 65. With everything absent, only group 2 remains and the total is 0.
TEST_F(UpdateTask, AbsentPathsLeaveTheirStagesOut) {
    struct {
        std::vector<std::string> absent;
        uint32_t total;
        uint32_t groups;
    } const cases[] = {
        {{"updater_dfu"}, 395 - 36, 2 | 8 | 16 | 32},
        {{"updater_sil_fw", "updater_sil_radio_fw"}, 36 + 65, 2 | 4 | 32},
        {{"updater_resources", "updater_dfu", "updater_sil_fw", "updater_sil_radio_fw"}, 0, 2},
    };
    for(const auto& c : cases) {
        run([&c](Storage* storage) {
            Package package;
            package.absent = c.absent;
            write_package(storage, package);
            UpdateExecutorTask* task = update_executor_task_alloc();
            EXPECT_TRUE(update_executor_task_parse_manifest(task));
            EXPECT_EQ(update_executor_task_get_state(task)->total_progress_points, c.total);
            EXPECT_EQ(update_executor_task_get_state(task)->groups, c.groups);
            update_executor_task_free(task);
        });
    }
}

// The package holds every file, but the session file turns off the u5 firmware and the radio
// stack. Their groups leave out, and the total drops to 70 + 26 + 65.
TEST_F(UpdateTask, SessionSwitchesLeaveGroupsOut) {
    run([](Storage* storage) {
        write_package(storage, Package{});
        put_file(
            storage,
            "/ext/.update_session.json",
            "{\"do_update_u5_firmware\": false, \"do_update_917_firmware\": true,"
            " \"do_update_917_radio_stack\": false, \"do_update_resources\": true}");
        UpdateExecutorTask* task = update_executor_task_alloc();
        EXPECT_TRUE(update_executor_task_parse_manifest(task));
        EXPECT_EQ(update_executor_task_get_state(task)->groups, 2u | 16u | 32u);
        EXPECT_EQ(update_executor_task_get_state(task)->total_progress_points, 70u + 26u + 65u);
        update_executor_task_free(task);
    });
}

// Each failing check of ReadManifest stops at its own percentage, which picks the text.
TEST_F(UpdateTask, PackageFailuresShowTheirText) {
    // Each case writes a full package, then breaks one thing. The expected percent lies in that
    // text's range in the error table: 15 is inside 10..19, for example.
    struct {
        const char* name;
        std::function<void(Storage*)> prepare;
        const char* status;
    } const cases[] = {
        {"no pointer", [](Storage* storage) { storage_common_remove(storage, "/ext/.sys_update.txt"); },
         "Manifest pointer error\n#[1-15]"},
        {"pointer to nothing",
         [](Storage* storage) { put_file(storage, "/ext/.sys_update.txt", "/ext/update/none.json"); },
         "Manifest load error\n#[1-25]"},
        {"wrong target",
         [](Storage* storage) {
             Package package;
             package.target = 22;
             write_package(storage, package);
         },
         "Manifest load error\n#[1-25]"},
        {"no DFU file", [](Storage* storage) { storage_common_remove(storage, "/ext/update/firmware.dfu"); },
         "No DFU file\n#[1-55]"},
        {"no 917 file", [](Storage* storage) { storage_common_remove(storage, "/ext/update/917.rps"); },
         "No 917 FW file\n#[1-65]"},
        {"no NWP file", [](Storage* storage) { storage_common_remove(storage, "/ext/update/917_nwp.rps"); },
         "No NWP FW file\n#[1-75]"},
        {"no resources file",
         [](Storage* storage) { storage_common_remove(storage, "/ext/update/resources.tar"); },
         "No Resources file\n#[1-90]"},
    };
    for(const auto& c : cases) {
        run([&c](Storage* storage) {
            write_package(storage, Package{});
            c.prepare(storage);
            UpdateExecutorTask* task = update_executor_task_alloc();
            Recorder recorder;
            update_executor_task_set_progress_callback(task, Recorder::callback, &recorder);
            EXPECT_FALSE(update_executor_task_parse_manifest(task)) << c.name;
            // Switching to the Error stage formats the status from the stage and percent the
            // failure stopped at.
            update_executor_task_set_progress(task, UpdateExecutorTaskStageError, 0);
            EXPECT_EQ(recorder.reports.back().status, c.status) << c.name;
            EXPECT_EQ(recorder.reports.back().stage, UpdateExecutorTaskStageError);
            update_executor_task_free(task);
        });
    }
}

// Every row of the error table at both ends of its range, and gaps between.
TEST_F(UpdateTask, ErrorTextsCarryStageAndPercent) {
    run([](Storage* storage) {
        (void)storage;
        struct {
            UpdateExecutorTaskStage stage;
            uint8_t percent;
            const char* text;
        } const cases[] = {
            {UpdateExecutorTaskStageReadManifest, 0, "HW version mismatch"},
            {UpdateExecutorTaskStageReadManifest, 9, "HW version mismatch"},
            {UpdateExecutorTaskStageReadManifest, 10, "Manifest pointer error"},
            {UpdateExecutorTaskStageReadManifest, 19, "Manifest pointer error"},
            {UpdateExecutorTaskStageReadManifest, 20, "Manifest load error"},
            {UpdateExecutorTaskStageReadManifest, 34, "Manifest load error"},
            {UpdateExecutorTaskStageReadManifest, 35, "Invalid manifest"},
            {UpdateExecutorTaskStageReadManifest, 44, "Invalid manifest"},
            {UpdateExecutorTaskStageReadManifest, 45, "Unknown error"},
            {UpdateExecutorTaskStageReadManifest, 54, "Unknown error"},
            {UpdateExecutorTaskStageReadManifest, 55, "No DFU file"},
            {UpdateExecutorTaskStageReadManifest, 64, "No DFU file"},
            {UpdateExecutorTaskStageReadManifest, 65, "No 917 FW file"},
            {UpdateExecutorTaskStageReadManifest, 74, "No 917 FW file"},
            {UpdateExecutorTaskStageReadManifest, 75, "No NWP FW file"},
            {UpdateExecutorTaskStageReadManifest, 84, "No NWP FW file"},
            {UpdateExecutorTaskStageReadManifest, 85, "No Resources file"},
            {UpdateExecutorTaskStageReadManifest, 100, "No Resources file"},
            {UpdateExecutorTaskStage917Write, 0, "917 FW write error"},
            {UpdateExecutorTaskStage917Write, 100, "917 FW write error"},
            {UpdateExecutorTaskStage917Install, 0, "917 FW install error"},
            {UpdateExecutorTaskStage917Install, 100, "917 FW install error"},
            {UpdateExecutorTaskStage917RadioWrite, 0, "NWP write error"},
            {UpdateExecutorTaskStage917RadioWrite, 100, "NWP write error"},
            {UpdateExecutorTaskStage917RadioInstall, 0, "NWP install error"},
            {UpdateExecutorTaskStage917RadioInstall, 100, "NWP install error"},
            {UpdateExecutorTaskStageValidateDFUImage, 0, "Failed to open DFU file"},
            {UpdateExecutorTaskStageValidateDFUImage, 1, "DFU file read error"},
            {UpdateExecutorTaskStageValidateDFUImage, 97, "DFU file read error"},
            {UpdateExecutorTaskStageValidateDFUImage, 98, "DFU file CRC mismatch"},
            {UpdateExecutorTaskStageValidateDFUImage, 100, "DFU file CRC mismatch"},
            {UpdateExecutorTaskStageFlashWrite, 0, "Flash write error"},
            {UpdateExecutorTaskStageFlashWrite, 100, "Flash write error"},
            {UpdateExecutorTaskStageFlashValidate, 0, "Flash compare error"},
            {UpdateExecutorTaskStageFlashValidate, 100, "Flash compare error"},
            {UpdateExecutorTaskStageResourcesFileCleanup, 0, "SD cleanup error"},
            {UpdateExecutorTaskStageResourcesFileCleanup, 100, "SD cleanup error"},
            {UpdateExecutorTaskStageResourcesDirCleanup, 0, "SD rmdir error"},
            {UpdateExecutorTaskStageResourcesDirCleanup, 100, "SD rmdir error"},
            {UpdateExecutorTaskStageResourcesFileUnpack, 0, "SD unpack error"},
            {UpdateExecutorTaskStageResourcesFileUnpack, 100, "SD unpack error"},
            {UpdateExecutorTaskStageCompleted, 100, "Unknown error"},
        };
        for(const auto& c : cases) {
            UpdateExecutorTask* task = update_executor_task_alloc();
            Recorder recorder;
            update_executor_task_set_progress_callback(task, Recorder::callback, &recorder);
            update_executor_task_set_progress(task, c.stage, 0);
            // Progress sets the percent of the stage set just before; it is not a stage of its own
            // here.
            update_executor_task_set_progress(task, UpdateExecutorTaskStageProgress, c.percent);
            update_executor_task_set_progress(task, UpdateExecutorTaskStageError, 0);
            std::string expected =
                std::string(c.text) + "\n#[" + std::to_string((int)c.stage) + "-" + std::to_string(c.percent) + "]";
            EXPECT_EQ(recorder.reports.back().status, expected);
            EXPECT_EQ(update_executor_task_get_state(task)->stage, UpdateExecutorTaskStageError);
            // The Error stage keeps the failed stage's percent in stage_progress.
            EXPECT_EQ(update_executor_task_get_state(task)->stage_progress, c.percent);

            // a second error changes nothing and calls nobody
            size_t calls = recorder.reports.size();
            uint8_t overall = update_executor_task_get_state(task)->overall_progress;
            update_executor_task_set_progress(task, UpdateExecutorTaskStageError, 0);
            EXPECT_EQ(recorder.reports.size(), calls);
            EXPECT_STREQ(kivo_string_get_cstr(update_executor_task_get_state(task)->status), expected.c_str());
            EXPECT_EQ(update_executor_task_get_state(task)->overall_progress, overall);
            update_executor_task_free(task);
        }
        // The stage description is separate from the error text: this same stage's error reads "SD
        // rmdir error".
        EXPECT_STREQ(update_task_stage_descr(UpdateExecutorTaskStageResourcesDirCleanup), "Cleaning up folders");
    });
}

// Each named error: a run that stops at its check point shows its text with
// its stage and percent, through the task as a check site reports it.
TEST_F(UpdateTask, EachErrorsCheckPointShowsItsText) {
    run([](Storage* storage) {
        (void)storage;
        // Every error's check-point percent must lie inside its own range, so a check site shows
        // the matching text.
        for(int e = 0; e < UpdateTaskErrorCount; e++) {
            const UpdateTaskErrorDetail* row = update_task_error_detail_of((UpdateTaskError)e);
            EXPECT_EQ(row->error, e);
            EXPECT_GE(row->percent, row->percent_min) << row->text;
            EXPECT_LE(row->percent, row->percent_max) << row->text;
            UpdateExecutorTask* task = update_executor_task_alloc();
            update_executor_task_set_progress(task, row->stage, 0);
            // The check point moves the stage's progress to the error row's percent, and the
            // status then shows that percent.
            update_task_check_point(task, (UpdateTaskError)e);
            update_executor_task_set_progress(task, UpdateExecutorTaskStageError, 0);
            std::string expected = std::string(row->text) + "\n#[" + std::to_string((int)row->stage) + "-" +
                                   std::to_string(row->percent) + "]";
            EXPECT_STREQ(kivo_string_get_cstr(update_executor_task_get_state(task)->status), expected.c_str());
            update_executor_task_free(task);
        }
    });
}

// The worker thread: a good run deletes the session file and restarts the device.
TEST_F(UpdateTask, WorkerSuccessRestartsTheDevice) {
    // With every path absent, no stage has work to do, so the run goes straight to its end.
    ImageRun result = run_image(card, [](Storage* storage) {
        Package package;
        package.absent = {"updater_dfu", "updater_resources", "updater_sil_fw", "updater_sil_radio_fw"};
        write_package(storage, package);
        UpdateExecutorTask* task = update_executor_task_alloc();
        update_executor_task_start(task);
        // the reaper runs the end-of-run callback once the worker has stopped
        kivo_delay_ms(60 * 1000);
        // This is reached only if the device has not restarted within 60 s.
        ADD_FAILURE() << "no restart";
    });
    EXPECT_EQ(result.status, SimRunStatusRestarted) << result.message << "\n" << result.log;
    EXPECT_NE(result.log.find("Stage 12, progress 100"), std::string::npos) << result.log;
    std::string data;
    // A good run deletes the session file but leaves the package's update.json in place.
    EXPECT_FALSE(card_read_file(card.image, 1, ".update_session.json", &data));
    EXPECT_TRUE(card_read_file(card.image, 1, "update/update.json", &data));
}

// A failing stage ends the run on the error stage; nothing restarts.
TEST_F(UpdateTask, WorkerFailureStaysOnTheErrorStage) {
    // updater_sil_fw is listed but its file is missing, so ReadManifest fails at 65 with "No 917
    // FW file".
    run([](Storage* storage) {
        Package package;
        package.absent = {"updater_dfu", "updater_resources"};
        package.missing = {"updater_sil_fw"};
        write_package(storage, package);
        UpdateExecutorTask* task = update_executor_task_alloc();
        Recorder recorder;
        update_executor_task_set_progress_callback(task, Recorder::callback, &recorder);
        update_executor_task_start(task);
        // The worker thread is joined before the checks, so its return code and final report are
        // settled.
        kivo_thread_join(task->thread);
        EXPECT_FALSE(update_executor_task_is_running(task));
        EXPECT_EQ(kivo_thread_get_return_code(task->thread), -1);
        EXPECT_EQ(recorder.reports.back().status, "No 917 FW file\n#[1-65]");
        // A failed run keeps the session file, so the settings remain for another attempt.
        EXPECT_TRUE(storage_file_exists(storage, "/ext/.update_session.json"));
        update_executor_task_free(task);
    });
}

// A board whose identity record names another target stops at the first check.
TEST_F(UpdateTask, OtherHardwareStopsFirst) {
    // The board identity is set to 22 before the run. The earlier "wrong target" case, with the
    // default identity, fails later, at "Manifest load error".
    sim_board_identity_provision(22);
    run([](Storage* storage) {
        Package package;
        package.target = 22;
        write_package(storage, package);
        UpdateExecutorTask* task = update_executor_task_alloc();
        EXPECT_FALSE(update_executor_task_parse_manifest(task));
        update_executor_task_set_progress(task, UpdateExecutorTaskStageError, 0);
        // This failure shows at 5%, inside the 0..9 range of "HW version mismatch".
        EXPECT_STREQ(kivo_string_get_cstr(update_executor_task_get_state(task)->status), "HW version mismatch\n#[1-5]");
        update_executor_task_free(task);
    });
    // The default identity is restored so later tests run against the standard target.
    sim_board_identity_provision(SIM_BOARD_HW_TARGET);
}

// Misuse of the task is fatal: a second start, an out-of-range stage, a null manifest buffer.
TEST_F(UpdateTask, MisuseIsFatal) {
    // Each misuse runs in its own image run, because each is expected to crash the image with a
    // failed kivo_check and a restart.
    struct {
        const char* name;
        void (*misuse)(void);
    } const cases[] = {
        {"second start",
         [] {
             UpdateExecutorTask* task = update_executor_task_alloc();
             update_executor_task_start(task);
             update_executor_task_start(task);
         }},
        {"stage out of range",
         [] {
             UpdateExecutorTask* task = update_executor_task_alloc();
             // StageMAX is one past the last valid stage.
             update_executor_task_set_progress(task, UpdateExecutorTaskStageMAX, 0);
         }},
        {"empty manifest text",
         [] {
             UpdateManifest* manifest = updater_manifest_alloc();
             // The text is non-empty but its length is given as 0.
             updater_manifest_init_from_memory(manifest, "{}", 0);
         }},
    };
    for(const auto& c : cases) {
        ImageRun result = run_image(card, [&c](Storage*) { c.misuse(); });
        EXPECT_EQ(result.status, SimRunStatusRestarted) << c.name << ": " << result.message;
        EXPECT_NE(result.log.find("[CRASH][Operator] kivo_check failed"), std::string::npos) << c.name << "\n" << result.log;
    }
}
