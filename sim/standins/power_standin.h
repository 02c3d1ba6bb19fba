#pragma once

// STAND-IN for the power service: publishes the record "power" with its
// event hub so that its users can subscribe, and publishes PowerEventShutdown
// on request. Removed when the power service exists.
// Stand-in. Removed by: the power service (charger driver, battery state).

#include <power_service/power.h>

// From a thread of the running image: the stand-in's thread publishes
// PowerEventShutdown (subscribers run there) and the call returns when every
// subscriber has returned.
void power_standin_shutdown(Power* power);
