// STAND-IN for the board's power control until the board layer lands:
// device reset through the core's reset request, and the co-processor's
// reset pulse driven as the pins would be (reset low 20 ms; with `to_dfu`
// SWO low from before the pulse until 150 ms after it), each change handed
// to the hook that the co-processor model attached.
// Stand-in. Removed by: board layer II (bring-up: restart, co-processor reset line).

#include "kivo_hal_power_standin.h"

#include <kivo.h>
#include <kivo_hal_cortex.h>
#include <kivo_hal_power.h>

// Where the co-processor's line changes go.
static struct {
    StandinPower917Hook hook; // null: nothing is attached
    void* context; // the hook's argument
} power_standin;

void standin_power_set_917_reset_hook(StandinPower917Hook hook, void* context) {
    power_standin.hook = hook;
    power_standin.context = context;
}

static void power_standin_917_lines(bool reset_high, bool swo_high) {
    if(power_standin.hook) {
        power_standin.hook(reset_high, swo_high, power_standin.context);
    }
}

void kivo_hal_power_reset(void) {
    kivo_hal_cortex_system_reset();
}

void kivo_hal_power_reset_917(bool to_dfu) {
    // both lines driven high first
    power_standin_917_lines(true, true);
    if(to_dfu) {
        power_standin_917_lines(true, false);
    }
    power_standin_917_lines(false, !to_dfu);
    kivo_delay_ms(20);
    power_standin_917_lines(true, !to_dfu);
    if(to_dfu) {
        kivo_delay_ms(150);
    }
    // pins back to analog: the co-processor's own pull-ups hold them high
    power_standin_917_lines(true, true);
}
