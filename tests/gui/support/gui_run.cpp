/*
 * Boots the image with the font card, then on the operator thread starts the display double, runs
 * the font registry hook, and starts the "Gui" service thread. The opened gui record is then
 * handed to the body, and the record is closed once the body returns.
 */
#include "gui_run.h"

#include <font_registry/font_registry.h>

#include <FreeRTOS.h>
#include <portable.h>

#include "display_double.h"

namespace gui_test {

// Set inside each run and 0 before any run.
static size_t heap_free_before = 0;

size_t heap_free_before_gui(void) {
    return heap_free_before;
}

storage_test::ImageRun run_gui(const std::function<void(Gui*, Storage*)>& body, uint32_t time_limit_s) {
    const std::string& card = card_with_fonts();
    return storage_test::run_image(
        storage_test::Card{card, {}},
        [&](Storage* storage) {
            display_double::start();
            font_registry_startup();
            // Taken after the double and the fonts are set up, so a later reading counts only what
            // the GUI thread and the body allocate.
            heap_free_before = xPortGetFreeHeapSize();
            KivoThread* thread = kivo_thread_alloc_service("Gui", 8192, gui_srv, nullptr);
            kivo_thread_set_appid(thread, "gui");
            kivo_thread_start(thread);
            Gui* gui = (Gui*)kivo_record_open(RECORD_GUI);
            body(gui, storage);
            kivo_record_close(RECORD_GUI);
        },
        time_limit_s);
}

} // namespace gui_test
