/*
 * Computes the day of the week from a modular sum of year terms and a month offset, and fills date
 * records with it.
 */
#include "utz/utz.h"

utz_dayofweek_t utz_dayofweek(uint16_t y, uint8_t m, uint8_t d) {
    /* month offsets of the Gregorian calendar, March-based years */
    static const uint8_t t[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    // An invalid month returns Monday, keeping the table index in range.
    if(m < 1 || m > 12) return UTZ_MONDAY;
    uint32_t year = y;
    if(m < 3 && year > 0) year -= 1;
    /* 5 stands for year / 400 over 2000..2399 */
    uint32_t day = (year + year / 4 - year / 100 + 5 + t[m - 1] + d) % 7;
    // The sum gives 0 for Sunday, which maps to 7.
    return day == 0 ? UTZ_SUNDAY : (utz_dayofweek_t)day;
}

utz_date_t utz_date_init(uint16_t year, uint8_t month, uint8_t day) {
    utz_date_t date;
    date.year = year;
    date.month = month;
    date.dayofmonth = day;
    date.dayofweek = (uint8_t)utz_dayofweek(year, month, day);
    return date;
}
