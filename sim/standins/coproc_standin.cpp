// The co-processor bootloader model's lines on the board (see
// coproc_standin.h).
// Stand-in. Removed by: board layer II (pins: the co-processor reset and boot lines).

#include "coproc_standin.h"

#include "kivo_hal_power_standin.h"

static void coproc_standin_lines(bool reset_high, bool swo_high, void* context) {
    ((CoprocBootloader*)context)->set_lines(reset_high, swo_high);
}

void standin_coproc_attach(CoprocBootloader* model) {
    if(!model) {
        standin_power_set_917_reset_hook(nullptr, nullptr);
        return;
    }
    standin_power_set_917_reset_hook(coproc_standin_lines, model);
}
