/**
 * @file utz.h
 * Calendar dates and times of day without a zone, and the day of the week.
 */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    UTZ_MONDAY = 1,
    UTZ_TUESDAY = 2,
    UTZ_WEDNESDAY = 3,
    UTZ_THURSDAY = 4,
    UTZ_FRIDAY = 5,
    UTZ_SATURDAY = 6,
    UTZ_SUNDAY = 7,
} utz_dayofweek_t;

typedef struct {
    uint16_t year; /* for example 2026 */
    uint8_t month; /* 1..12 */
    uint8_t dayofmonth; /* 1..31 */
    uint8_t dayofweek; /* 1 Monday .. 7 Sunday */
} utz_date_t;

typedef struct {
    uint8_t hour; /* 0..23 */
    uint8_t minute; /* 0..59 */
    uint8_t second; /* 0..59 */
} utz_time_t;

/** Day of the week of a Gregorian date; exact from 2000-03-01 to 2399-12-31. */
utz_dayofweek_t utz_dayofweek(uint16_t y, uint8_t m, uint8_t d);

/** A date with its day of the week filled in. */
utz_date_t utz_date_init(uint16_t year, uint8_t month, uint8_t day);

#ifdef __cplusplus
}
#endif
