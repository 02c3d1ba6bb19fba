#pragma once

// Real-time clock.

#include <time.h>

// Seconds since 1970-01-01 00:00:00 of the current date and time.
time_t kivo_hal_rtc_get_timestamp(void);
