// Misuse of the storage interfaces stops the system with a crash report.

#include <gtest/gtest.h>

#include <storage_i.h>
#include <storage_posix_api.h>
#include <storage_processing.h>

#include "storage_cards.h"
#include "storage_sim.h"

using namespace storage_test;

namespace {

struct CheckCase {
    const char* name;
    void (*misuse)(Storage* storage);
    const char* message;
};

// Each misuse runs as the body of a run; message is the text the crash report must carry after the
// fixed prefix.
const CheckCase check_cases[] = {
    {"NullStorage", [](Storage*) { storage_file_alloc(nullptr); }, "kivo_check failed"},
    {"NullFileInfo", [](Storage*) { file_info_is_dir(nullptr); }, "kivo_check failed"},
    {"NullFileWrite", [](Storage*) { storage_file_write(nullptr, "x", 1); }, "kivo_check failed"},
    {"SecondDescriptorTable", [](Storage* storage) { storage_posix_api_init(storage); }, "kivo_check failed"},
    {"NativePathOfNoVolume",
     [](Storage* storage) {
         KivoString* path = kivo_string_alloc_set_str("/extra");
         cstr_storage_path(storage, ST_MAX, path);
     },
     "Invalid storage type"},
    {"BackEndObjectOfUnregisteredFile",
     [](Storage* storage) {
         File* file = storage_file_alloc(storage);
         // The file was allocated but never opened.
         storage_get_storage_file_data(file, &storage->storage[ST_EXT]);
     },
     "kivo_check failed"},
};

// Each entry of check_cases becomes one test, named by its name field.
class StorageChecks : public testing::TestWithParam<CheckCase> {};

TEST_P(StorageChecks, MisuseIsFatal) {
    const CheckCase& c = GetParam();
    TempDir dir;
    // A card formatted by the image itself, so its volumes mount before the body runs.
    Card card{dir.file("card.img")};
    card_from_image(card.image);

    ImageRun run = run_image(card, [&c](Storage* storage) { c.misuse(storage); });
    // no debugger, debug flag clear: the board restarts after the report
    EXPECT_EQ(run.status, SimRunStatusRestarted) << run.message;
    // The report must appear whole: the fixed prefix, then the case's message, then "\r\n".
    std::string report = std::string("\x1b[0;31m[CRASH][Operator] ") + c.message + "\r\n";
    EXPECT_NE(run.log.find(report), std::string::npos) << run.log;
}

INSTANTIATE_TEST_SUITE_P(
    Misuse,
    StorageChecks,
    testing::ValuesIn(check_cases),
    [](const testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

} // namespace
