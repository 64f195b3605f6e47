// Packed MS-DOS time and date words to and from host times, in the local time zone.
#include "platform/dos/dos_time.h"

namespace {
constexpr int FIRST_YEAR = 1980;
constexpr int LAST_YEAR = 2107;

uint16_t pack_date(int year, int month, int day) {
    return static_cast<uint16_t>((year - FIRST_YEAR) << 9 | month << 5 | day);
}

uint16_t pack_time(int hour, int minute, int second) {
    return static_cast<uint16_t>(hour << 11 | minute << 5 | second / 2);
}
} // namespace

void pack_dos_time(time_t t, uint16_t* time, uint16_t* date) {
    tm local{};
    int year = localtime_r(&t, &local) ? local.tm_year + 1900
               : t > 0                 ? LAST_YEAR + 1
                                       : FIRST_YEAR - 1;
    if (year < FIRST_YEAR) {
        *date = pack_date(FIRST_YEAR, 1, 1);
        *time = 0;
    } else if (year > LAST_YEAR) {
        *date = pack_date(LAST_YEAR, 12, 31);
        *time = pack_time(23, 59, 58);
    } else {
        *date = pack_date(year, local.tm_mon + 1, local.tm_mday);
        *time = pack_time(local.tm_hour, local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec);
    }
}

time_t unpack_dos_time(uint16_t time, uint16_t date) {
    tm local{};
    local.tm_year = FIRST_YEAR + (date >> 9) - 1900;
    local.tm_mon = (date >> 5 & 0x0F) - 1;
    local.tm_mday = date & 0x1F;
    local.tm_hour = time >> 11;
    local.tm_min = time >> 5 & 0x3F;
    local.tm_sec = (time & 0x1F) * 2;
    if (local.tm_mon < 0 || local.tm_mon > 11 || local.tm_mday < 1 || local.tm_hour > 23 ||
        local.tm_min > 59 || local.tm_sec > 59)
        return -1;
    local.tm_isdst = -1;
    int day = local.tm_mday, month = local.tm_mon;
    time_t t = mktime(&local);
    // mktime carries a day the month lacks (February 30th) into the next month; such words
    // name no day. An hour that summer time skips moves within its own day.
    if (local.tm_mday != day || local.tm_mon != month)
        return -1;
    return t;
}
