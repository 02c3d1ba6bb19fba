/*
 * Converts a calendar date and time to seconds since 1970 without zones. It adds the lengths of
 * the whole years since the epoch, then the whole months of the current year from the leap-indexed
 * table, then the elapsed days and the time of day. The leap rule selects row 0 or 1 of both
 * tables.
 */
#include "datetime/datetime.h"

#include "core/check.h"

#define DATETIME_EPOCH_YEAR 1970
#define DATETIME_SECONDS_PER_DAY 86400

const uint16_t datetime_days_per_year[2] = {365, 366};

const uint8_t datetime_days_per_month[2][12] = {
    {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
    {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
};

bool datetime_is_leap_year(uint16_t year) {
    // For example, 1900 is not a leap year, while 2000 and 2024 are.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

uint16_t datetime_get_days_per_year(uint16_t year) {
    return datetime_days_per_year[datetime_is_leap_year(year) ? 1 : 0];
}

uint8_t datetime_get_days_per_month(bool leap_year, uint8_t month) {
    kivo_check(month >= 1 && month <= 12);
    return datetime_days_per_month[leap_year ? 1 : 0][month - 1];
}

time_t datetime_datetime_to_timestamp(const DateTime* datetime) {
    kivo_check(datetime);

    int64_t days = 0;
    // For example, 1972-03-01 00:00:00 gives 365 + 365 = 730 days for the years, plus 31 + 29 = 60
    // because 1972 is a leap year, plus 0 for day 1. That is 790 days, or 68256000 seconds.
    for(uint16_t year = DATETIME_EPOCH_YEAR; year < datetime->date.year; year++) {
        days += datetime_get_days_per_year(year);
    }

    bool leap = datetime_is_leap_year(datetime->date.year);
    /* months outside 1..12 would index past the table: count whole months only */
    uint8_t months = datetime->date.month > 12 ? 12 : datetime->date.month;
    for(uint8_t month = 1; month < months; month++) {
        days += datetime_get_days_per_month(leap, month);
    }
    // A day of 0 counts like day 1 and adds nothing.
    if(datetime->date.dayofmonth > 0) days += datetime->date.dayofmonth - 1;

    int64_t seconds = days * DATETIME_SECONDS_PER_DAY;
    seconds += (int64_t)datetime->time.hour * 3600;
    seconds += (int64_t)datetime->time.minute * 60;
    seconds += datetime->time.second;
    return (time_t)seconds;
}
