/*
 * Builds, once per test program, a card image holding the font files, by booting the image once
 * and copying them in through storage. Later runs reuse that card, start the graphics library, its
 * file-system driver and the font registry, and then run the body.
 */
#include "image_run.h"

#include "storage_cards.h"

#include <font_registry/font_registry.h>
#include <fs/lv_storage_fs.h>

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

namespace gui_test {

static const char* const font_names[] = {
    "dova_regular_5", "dova_regular_7", "dova_regular_9", "dova_regular_14", "dova_bold_10"};

// Empty until the first call to `card_with_fonts`, then its cached path.
static std::string card_image;
static pid_t card_owner = 0;

// Removed when the test program ends (not when a run's child process does).
static void card_remove(void) {
    // The atexit handler is inherited by the run's child processes, so only the process that made
    // the card removes it.
    if(getpid() == card_owner) unlink(card_image.c_str());
}

const std::string& card_with_fonts(void) {
    std::string& image = card_image;
    // Later calls return the cached path even if the first build reported failures.
    if(!image.empty()) return image;
    card_owner = getpid();
    image = testing::TempDir() + "/gui_fonts_card_" + std::to_string(card_owner) + ".img";
    atexit(card_remove);
    storage_test::card_from_image(image);
    storage_test::ImageRun run = storage_test::run_image(storage_test::Card{image, {}}, [](Storage* storage) {
        storage_common_mkdir(storage, "/ext/apps_assets");
        storage_common_mkdir(storage, "/ext/apps_assets/shared");
        storage_common_mkdir(storage, "/ext/apps_assets/shared/fonts");
        for(const char* name : font_names) {
            std::string data = storage_test::read_file(std::string(TARVELO_FONTS_DIR) + "/" + name + ".font");
            // A missing or empty font file is recorded as a failure, and the other fonts are still
            // copied.
            EXPECT_FALSE(data.empty()) << name;
            std::string path = std::string("/ext/apps_assets/shared/fonts/") + name + ".font";
            EXPECT_TRUE(storage_test::put_file(storage, path.c_str(), data)) << path;
        }
    });
    EXPECT_TRUE(run.finished()) << run.message << run.log;
    return image;
}

storage_test::ImageRun run_with_fonts(const std::function<void(Storage*)>& body, uint32_t time_limit_s) {
    const std::string& card = card_with_fonts();
    return storage_test::run_image(
        storage_test::Card{card, {}},
        [&](Storage* storage) {
            // lv_init comes first, then the driver, then the registry hook, so the library is set
            // up before the driver and the hook run.
            lv_init();
            lv_storage_driver_init();
            font_registry_startup();
            body(storage);
        },
        time_limit_s);
}

} // namespace gui_test
