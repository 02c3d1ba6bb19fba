#pragma once

// Runs the GUI service on the simulated board: the image boots with the
// card of image_run.h, the display doubles publish their records, the font
// registry's start-up hook runs, the "Gui" service thread starts, and `body`
// runs on the operator thread with the "gui" record. The run ends when the
// body returns.

#include <functional>
#include <string>

#include <gui/gui.h>
#include <storage/storage.h>

#include "image_run.h"

namespace gui_test {

storage_test::ImageRun run_gui(const std::function<void(Gui*, Storage*)>& body, uint32_t time_limit_s = 600);

// Free heap bytes just before the GUI thread was started (inside the run).
size_t heap_free_before_gui(void);

} // namespace gui_test
