#include "fatfs.h"

#include <ff.h>
#include <ff_gen_drv.h>
#include <kivo_hal_rtc.h>

#include "user_diskio.h"

// Volume 0 ("/bkp") is the first partition of the card, volume 1 ("/ext")
// the second.
PARTITION VolToPart[FF_VOLUMES] = {
    {0, 1},
    {0, 2},
};

uint8_t fatfs_init(char* path, size_t logical_unit_number) {
    return FATFS_LinkDriverEx(&sd_fatfs_driver, path, (uint8_t)logical_unit_number);
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
static void fatfs_civil_from_days(int64_t days, int32_t* year, uint32_t* month, uint32_t* day) {
    days += 719468;
    int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    uint32_t doe = (uint32_t)(days - era * 146097);
    uint32_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    uint32_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    uint32_t mp = (5 * doy + 2) / 153;
    *day = doy - (153 * mp + 2) / 5 + 1;
    *month = mp < 10 ? mp + 3 : mp - 9;
    *year = (int32_t)(yoe + era * 400 + (*month <= 2));
}

// FAT time stamp of the RTC time: year since 1980 in bits 31..25, month,
// day, hour, minute, seconds / 2.
DWORD get_fattime(void) {
    int64_t timestamp = (int64_t)kivo_hal_rtc_get_timestamp();
    int64_t days = timestamp / 86400;
    int64_t seconds = timestamp % 86400;
    if(seconds < 0) {
        seconds += 86400;
        days -= 1;
    }

    int32_t year;
    uint32_t month, day;
    fatfs_civil_from_days(days, &year, &month, &day);

    // the FAT range is 1980..2107
    if(year < 1980) return (DWORD)((0U << 25) | (1U << 21) | (1U << 16));
    if(year > 2107) year = 2107;

    return (DWORD)(((uint32_t)(year - 1980) << 25) | (month << 21) | (day << 16) |
                   ((uint32_t)(seconds / 3600) << 11) | ((uint32_t)(seconds / 60 % 60) << 5) |
                   (uint32_t)(seconds % 60 / 2));
}
