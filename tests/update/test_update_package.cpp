// The update package: pointer file, manifest loading and its checks against
// the device, the session file.

#include <gtest/gtest.h>

#include <algorithm>

#include <session/session_config.h>
#include <update_lib/update_config.h>
#include <update_lib/update_manifest.h>

#include "storage_cards.h"
#include "storage_sim.h"
#include "update_fixtures.h"

using namespace storage_test;
using namespace update_test;

namespace {

// The same card-image fixture. log keeps the run's output for the log checks made after run
// returns.
class UpdatePackage : public testing::Test {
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

// The defaults are version 1, target 21, stage "stage.bin", and the CRC-32 of the stage text
// passed in. Each extra pair replaces the field with the same key in place, or is appended if no
// such field exists. For example, manifest_with("stagf") keeps stage.bin but stores the CRC of
// "stagf", which does not match a stage file holding "stage".
std::string manifest_with(const std::string& stage, std::vector<std::pair<std::string, std::string>> extra = {}) {
    std::vector<std::pair<std::string, std::string>> fields = {
        {"version", "1"},
        {"target", "21"},
        {"updater_stage", quoted("stage.bin")},
        {"updater_stage_crc32", std::to_string(crc32_of(stage))},
    };
    for(const auto& [key, value] : extra) {
        auto same = [&key](const auto& field) { return field.first == key; };
        auto at = std::find_if(fields.begin(), fields.end(), same);
        if(at != fields.end()) {
            at->second = value;
        } else {
            fields.push_back({key, value});
        }
    }
    return manifest_json(fields);
}

// Uses a fresh config for each call and frees it at once, so only the validation result is kept.
UpdateConfigValidation load(const char* path) {
    UpdateConfig* config = update_config_alloc();
    UpdateConfigValidation result = update_config_load(config, path);
    update_config_free(config);
    return result;
}

} // namespace

// manifest_json pads the JSON to exactly the given size. 10240 bytes is accepted and 10241 is
// refused. Empty or truncated JSON is refused as invalid too.
TEST_F(UpdatePackage, ManifestSizeLimitIsInclusive) {
    run([](Storage* storage) {
        storage_simply_mkdir(storage, "/ext/u");
        put_file(storage, "/ext/u/stage.bin", "stage");
        struct {
            size_t size;
            UpdateConfigValidation expected;
        } const cases[] = {
            {10240, UpdateConfigValidationOK},
            {10241, UpdateConfigValidationManifestInvalid},
        };
        for(const auto& c : cases) {
            std::string json = manifest_json(
                {{"version", "1"},
                 {"target", "21"},
                 {"updater_stage", quoted("stage.bin")},
                 {"updater_stage_crc32", std::to_string(crc32_of("stage"))}},
                c.size);
            // The boundary only means something if the padding hit the size exactly.
            ASSERT_EQ(json.size(), c.size);
            put_file(storage, "/ext/u/update.json", json);
            EXPECT_EQ(load("/ext/u/update.json"), c.expected) << c.size;
        }
        put_file(storage, "/ext/u/update.json", "");
        EXPECT_EQ(load("/ext/u/update.json"), UpdateConfigValidationManifestInvalid);
        put_file(storage, "/ext/u/update.json", "{\"version\": 1,");
        EXPECT_EQ(load("/ext/u/update.json"), UpdateConfigValidationManifestInvalid);
    });
    // This read failure is the one logged for the refused manifests.
    EXPECT_NE(log.find("Failed to read manifest '/ext/u/update.json'"), std::string::npos) << log;
}

TEST_F(UpdatePackage, TargetKeepsLowEightBits) {
    run([](Storage* storage) {
        UpdateManifest* manifest = updater_manifest_alloc();
        const char json[] = "{\"target\": 300}";
        ASSERT_TRUE(updater_manifest_init_from_memory(manifest, json, sizeof(json) - 1));
        // The target keeps only its low eight bits: 300 - 256 = 44.
        EXPECT_EQ(updater_manifest_get_target(manifest), 44);
        updater_manifest_free(manifest);

        // the device is target 21: 300 (44) is refused, 277 (21) is taken
        storage_simply_mkdir(storage, "/ext/u");
        put_file(storage, "/ext/u/stage.bin", "stage");
        put_file(storage, "/ext/u/a.json", manifest_with("stage", {{"target", "300"}}));
        EXPECT_EQ(load("/ext/u/a.json"), UpdateConfigValidationTargetMismatch);
        // 277 - 256 = 21, which matches the device, so this manifest loads.
        put_file(storage, "/ext/u/b.json", manifest_with("stage", {{"target", "277"}}));
        EXPECT_EQ(load("/ext/u/b.json"), UpdateConfigValidationOK);
    });
    EXPECT_NE(log.find("Target mismatch: manifest for '44', device is '21'"), std::string::npos) << log;
}

// Each case changes one thing from a good manifest. With no version the version reads as 0, as the
// log shows, and counts as outdated. A missing stage path and a stage file that does not exist
// both report StageMissing.
TEST_F(UpdatePackage, LoadResults) {
    run([](Storage* storage) {
        storage_simply_mkdir(storage, "/ext/u");
        put_file(storage, "/ext/u/stage.bin", "stage");
        struct {
            const char* name;
            std::string json;
            UpdateConfigValidation expected;
        } const cases[] = {
            {"good", manifest_with("stage"), UpdateConfigValidationOK},
            {"no version",
             manifest_json({{"target", "21"}, {"updater_stage", quoted("stage.bin")}}),
             UpdateConfigValidationOutdatedManifestVersion},
            {"version 2", manifest_with("stage", {{"version", "2"}}), UpdateConfigValidationOutdatedManifestVersion},
            {"no stage", manifest_json({{"version", "1"}, {"target", "21"}}), UpdateConfigValidationStageMissing},
            {"stage gone",
             manifest_with("stage", {{"updater_stage", quoted("gone.bin")}}),
             UpdateConfigValidationStageMissing},
            {"stage crc", manifest_with("stagf"), UpdateConfigValidationStageIntegrityError},
        };
        for(const auto& c : cases) {
            put_file(storage, "/ext/u/update.json", c.json);
            EXPECT_EQ(load("/ext/u/update.json"), c.expected) << c.name;
        }
        // A manifest file that does not exist reports a bad path rather than an invalid manifest.
        EXPECT_EQ(load("/ext/u/none.json"), UpdateConfigValidationManifestPathInvalid);
    });
    EXPECT_NE(log.find("Manifest version mismatch: expected 1, got 0"), std::string::npos) << log;
    EXPECT_NE(log.find("Stage path is empty in manifest"), std::string::npos) << log;
    EXPECT_NE(log.find("Failed to open stage file /ext/u/gone.bin"), std::string::npos) << log;
    EXPECT_NE(log.find("Stage /ext/u/stage.bin CRC mismatch: expected "), std::string::npos) << log;
    EXPECT_NE(log.find("Failed to open manifest '/ext/u/none.json'"), std::string::npos) << log;
}

// Paths are joined to the given folder, with leading slashes and trailing slashes and spaces
// dropped: "/fw.dfu/ " becomes "/ext/pkg/fw.dfu".
TEST_F(UpdatePackage, PathsAreJoinedToTheManifestFolder) {
    run([](Storage* storage) {
        (void)storage;
        UpdateManifest* manifest = updater_manifest_alloc();
        std::string json = manifest_json({
            {"updater_dfu", quoted("/fw.dfu/ ")},
            {"updater_resources", quoted("res/resources.tar")},
            {"update_name", quoted("/name/")},
        });
        ASSERT_TRUE(updater_manifest_init_from_memory(manifest, json.c_str(), json.size()));
        updater_manifest_prefix_paths(manifest, "/ext/pkg/");
        EXPECT_STREQ(kivo_string_get_cstr(updater_manifest_get_path(manifest, UpdateManifestPathDfu)), "/ext/pkg/fw.dfu");
        EXPECT_STREQ(
            kivo_string_get_cstr(updater_manifest_get_path(manifest, UpdateManifestPathResources)),
            "/ext/pkg/res/resources.tar");
        // absent paths stay empty, the name is not a path
        EXPECT_STREQ(kivo_string_get_cstr(updater_manifest_get_path(manifest, UpdateManifestPath917)), "");
        // The update name is not prefixed and keeps its slashes.
        EXPECT_STREQ(kivo_string_get_cstr(updater_manifest_get_update_name(manifest)), "/name/");
        // An index beyond the known paths returns null.
        EXPECT_EQ(updater_manifest_get_path(manifest, (UpdateManifestPath)5), nullptr);
        updater_manifest_free(manifest);
    });
}

TEST_F(UpdatePackage, PointerFile) {
    run([](Storage* storage) {
        KivoString* path = kivo_string_alloc();
        // Reading the pointer file fails both when the file is absent and when it is empty.
        EXPECT_FALSE(update_config_read_pointer_file(storage, path));
        put_file(storage, "/ext/.sys_update.txt", "");
        EXPECT_FALSE(update_config_read_pointer_file(storage, path));

        storage_simply_mkdir(storage, "/ext/u");
        put_file(storage, "/ext/u/stage.bin", "stage");
        put_file(storage, "/ext/u/update.json", manifest_with("stage"));
        put_file(storage, "/ext/.sys_update.txt", "/ext/u/update.json");
        ASSERT_TRUE(update_config_read_pointer_file(storage, path));
        EXPECT_STREQ(kivo_string_get_cstr(path), "/ext/u/update.json");
        EXPECT_EQ(load(kivo_string_get_cstr(path)), UpdateConfigValidationOK);

        // taken as it stands: the line end is part of the path. The FAT
        // library ends a name at the first control character, so the
        // manifest is still found.
        put_file(storage, "/ext/.sys_update.txt", "/ext/u/update.json\n");
        ASSERT_TRUE(update_config_read_pointer_file(storage, path));
        EXPECT_STREQ(kivo_string_get_cstr(path), "/ext/u/update.json\n");
        EXPECT_EQ(load(kivo_string_get_cstr(path)), UpdateConfigValidationOK);
        // A leading space is kept as well, and the path it makes does not open.
        put_file(storage, "/ext/.sys_update.txt", " /ext/u/update.json");
        ASSERT_TRUE(update_config_read_pointer_file(storage, path));
        EXPECT_EQ(load(kivo_string_get_cstr(path)), UpdateConfigValidationManifestPathInvalid);

        // only the first 255 bytes count
        put_file(storage, "/ext/.sys_update.txt", std::string(300, 'a'));
        ASSERT_TRUE(update_config_read_pointer_file(storage, path));
        EXPECT_EQ(kivo_string_size(path), 255u);
        kivo_string_free(path);
    });
    // The open failure comes from the missing pointer file, and the read failure from the empty
    // one.
    EXPECT_NE(log.find("Ptr open failed: /ext/.sys_update.txt, Err: "), std::string::npos) << log;
    EXPECT_NE(log.find("Ptr read failed: "), std::string::npos) << log;
}

// With no session file, loading turns all four flags on and writes each key out as true. Keys
// missing from a file default to true, and the file is rewritten with all keys. A file that is not
// JSON is treated like a missing one.
TEST_F(UpdatePackage, SessionFile) {
    run([](Storage* storage) {
        // Zeroed first, so any true flag must come from the load.
        UpdaterSessionConfig session = {};
        EXPECT_TRUE(updater_session_config_load(&session));
        EXPECT_TRUE(session.do_update_u5_firmware && session.do_update_917_firmware &&
                    session.do_update_917_radio_stack && session.do_update_resources);
        std::string created = get_file(storage, UPDATER_SESSION_CONFIG_PATH);
        for(const char* key :
            {"do_update_u5_firmware", "do_update_917_firmware", "do_update_917_radio_stack", "do_update_resources"}) {
            // The file is written with a tab after each colon, which these searches depend on.
            EXPECT_NE(created.find(std::string("\"") + key + "\":\ttrue"), std::string::npos) << created;
        }

        put_file(storage, UPDATER_SESSION_CONFIG_PATH, "{\"do_update_resources\": false}");
        EXPECT_TRUE(updater_session_config_load(&session));
        EXPECT_TRUE(session.do_update_u5_firmware);
        EXPECT_TRUE(session.do_update_917_firmware);
        EXPECT_TRUE(session.do_update_917_radio_stack);
        EXPECT_FALSE(session.do_update_resources);
        std::string rewritten = get_file(storage, UPDATER_SESSION_CONFIG_PATH);
        EXPECT_NE(rewritten.find("\"do_update_resources\":\tfalse"), std::string::npos) << rewritten;
        EXPECT_NE(rewritten.find("\"do_update_917_radio_stack\":\ttrue"), std::string::npos) << rewritten;

        // not JSON: all four on, written back
        put_file(storage, UPDATER_SESSION_CONFIG_PATH, "not json");
        // Reset again, so the true flag seen afterwards comes from this load.
        session = {};
        EXPECT_TRUE(updater_session_config_load(&session));
        EXPECT_TRUE(session.do_update_resources);

        EXPECT_TRUE(updater_session_config_delete());
        EXPECT_FALSE(storage_file_exists(storage, UPDATER_SESSION_CONFIG_PATH));
        // Deleting a session file that is already gone still returns true.
        EXPECT_TRUE(updater_session_config_delete());
    });
}
