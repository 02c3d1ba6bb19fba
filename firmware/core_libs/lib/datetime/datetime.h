/**
 * @file datetime.h
 * Calendar arithmetic for the real-time clock. Times carry no zone: the
 * clock's local time is treated as if it were universal time.
 */
#pragma once

#include "utz/utz.h"

#include <stdbool.h>
#include <stdint.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    utz_date_t date;
    utz_time_t time;
} DateTime;

/** Days in a common and in a leap year. */
extern const uint16_t datetime_days_per_year[2];
/** Month lengths, indexed by leap (0 or 1) and month - 1. */
extern const uint8_t datetime_days_per_month[2][12];

/** Divisible by 4 and not by 100, or divisible by 400. */
bool datetime_is_leap_year(uint16_t year);
uint16_t datetime_get_days_per_year(uint16_t year);
/** `month` 1..12 */
uint8_t datetime_get_days_per_month(bool leap_year, uint8_t month);

/** Seconds since 1970-01-01 00:00:00, 64-bit. Years before 1970 contribute
 * nothing; the day of the week is ignored. */
time_t datetime_datetime_to_timestamp(const DateTime* datetime);

#ifdef __cplusplus
}
#endif
