// Calendar arithmetic: leap years, time stamps and the day of the week.

#include "datetime/datetime.h"

#include "runtime_harness.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

// Builds a DateTime at midnight unless a time is given. utz_date_init fills the date, including
// its day of the week (see DayOfWeek).
DateTime at(uint16_t year, uint8_t month, uint8_t day, uint8_t hour = 0, uint8_t minute = 0, uint8_t second = 0) {
    DateTime dt = {};
    dt.date = utz_date_init(year, month, day);
    dt.time.hour = hour;
    dt.time.minute = minute;
    dt.time.second = second;
    return dt;
}

TEST(Datetime, LeapYears) {
    struct {
        uint16_t year;
        bool leap;
    } cases[] = {{1900, false}, {1970, false}, {2000, true}, {2024, true}, {2026, false}, {2100, false}, {2400, true}};
    for(const auto& c : cases) {
        EXPECT_EQ(datetime_is_leap_year(c.year), c.leap) << c.year;
        EXPECT_EQ(datetime_get_days_per_year(c.year), c.leap ? 366 : 365) << c.year;
        // Month numbers start at 1, so 2 is February.
        EXPECT_EQ(datetime_get_days_per_month(c.leap, 2), c.leap ? 29 : 28) << c.year;
    }
    EXPECT_EQ(datetime_get_days_per_month(false, 12), 31);
    EXPECT_EQ(datetime_get_days_per_month(true, 4), 30);
}

// Seconds from 1970-01-01 00:00:00. For example, 1970-01-02 00:00:01 is 86400 + 1 = 86401. For
// 1969-03-01, 59 is January's 31 days plus February's 28.
TEST(Datetime, Timestamps) {
    struct {
        DateTime dt;
        int64_t expected;
    } cases[] = {
        {at(1970, 1, 1), 0},
        {at(1970, 1, 2, 0, 0, 1), 86401},
        {at(2000, 3, 1), 951868800},
        {at(2024, 2, 29, 12, 30, 15), 1709209815},
        {at(2026, 1, 1), 1767225600},
        {at(2038, 1, 19, 3, 14, 8), 2147483648}, // one past the 32-bit signed range
        {at(2040, 1, 1), 2208988800},
        {at(1969, 3, 1), 59 * 86400}, // earlier years contribute nothing
    };
    for(const auto& c : cases) {
        // Cast so the comparison holds whatever integer type the function returns.
        EXPECT_EQ((int64_t)datetime_datetime_to_timestamp(&c.dt), c.expected)
            << c.dt.date.year << "-" << (int)c.dt.date.month << "-" << (int)c.dt.date.dayofmonth;
    }
}

TEST(Datetime, DayOfWeek) {
    struct {
        uint16_t y;
        uint8_t m;
        uint8_t d;
        utz_dayofweek_t expected;
    } cases[] = {
        {2026, 1, 1, UTZ_THURSDAY},
        {2024, 2, 29, UTZ_THURSDAY},
        {2000, 3, 1, UTZ_WEDNESDAY},
        {2025, 12, 14, UTZ_SUNDAY}, // Sunday maps to 7, not 0
        {2026, 12, 15, UTZ_TUESDAY},
        {2399, 12, 31, UTZ_FRIDAY},
    };
    for(const auto& c : cases) {
        EXPECT_EQ(utz_dayofweek(c.y, c.m, c.d), c.expected) << c.y << "-" << (int)c.m << "-" << (int)c.d;
        // utz_date_init must fill dayofweek with the same result as utz_dayofweek.
        EXPECT_EQ(utz_date_init(c.y, c.m, c.d).dayofweek, c.expected);
    }
}

// A null DateTime fails a kivo_check, whose crash line appears in the captured output.
TEST(DatetimeDeathTest, NullIsFatal) {
    EXPECT_THAT(
        runtime_harness_output_of([] { datetime_datetime_to_timestamp(nullptr); }),
        ::testing::HasSubstr(RUNTIME_HARNESS_CRASH "kivo_check failed"));
}

} // namespace
