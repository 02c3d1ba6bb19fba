// STAND-IN for the power service's battery readiness query until the power
// service reads it from the charger: the board's scenario says whether a
// battery is ready (display_standin.h).
// Stand-in. Removed by: the power service (charger driver, battery state).

#include "display_standin.h"

#include <kivo.h>
#include <power_service/power.h>

static bool standin_battery_ready = true;

void standin_power_set_battery_ready(bool ready) {
    standin_battery_ready = ready;
}

bool power_is_battery_ready(Power* power) {
    kivo_check(power);
    return standin_battery_ready;
}
