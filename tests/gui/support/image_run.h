#pragma once

// Runs image code that needs the graphics library's files on the simulated
// board: the image boots with a card made by the image (storage and the
// power stand-in, as in the image's service table), holding the generated
// .font files in /ext/apps_assets/shared/fonts.

#include <functional>
#include <string>

#include <storage/storage.h>

#include "storage_sim.h"

namespace gui_test {

// The card (made once per test program).
const std::string& card_with_fonts(void);

// The library started on the operator thread (lv_init, the file-system
// driver on drive 'C'), the font registry's start-up hook run, then `body`.
// The run ends when the body returns.
storage_test::ImageRun run_with_fonts(const std::function<void(Storage*)>& body, uint32_t time_limit_s = 600);

} // namespace gui_test
