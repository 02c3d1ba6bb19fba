// STAND-IN for the board's real-time clock: the clock's default date,
// 2026-01-01 00:00:00, plus the virtual time since the scheduler started.
// Removed when the RTC driver and its register model exist.
// Stand-in. Removed by: board layer I (backup NVM, RTC, identity).

#include <kivo.h>
#include <kivo_hal_rtc.h>

// 2026-01-01 00:00:00 in seconds since 1970
#define RTC_STANDIN_DEFAULT_TIMESTAMP 1767225600

time_t kivo_hal_rtc_get_timestamp(void) {
    return (time_t)RTC_STANDIN_DEFAULT_TIMESTAMP + kivo_get_tick() / 1000;
}
