// The packed MS-DOS time and date words and host times, both ways, in the local time zone.
#include "platform/dos/file_time.h"

namespace {
constexpr int FIRST_YEAR = 1980;
constexpr int LAST_YEAR = 2107;
} // namespace

void pack_dos_time(time_t t, uint16_t* time, uint16_t* date) {
    struct tm tm {};
    if (!localtime_r(&t, &tm) || tm.tm_year + 1900 < FIRST_YEAR) {
        *time = 0;
        *date = 1 * 32 + 1;
        return;
    }
    if (tm.tm_year + 1900 > LAST_YEAR) {
        *time = 23 * 2048 + 59 * 32 + 29;
        *date = (LAST_YEAR - FIRST_YEAR) * 512 + 12 * 32 + 31;
        return;
    }
    *time = static_cast<uint16_t>(tm.tm_hour * 2048 + tm.tm_min * 32 + tm.tm_sec / 2);
    *date = static_cast<uint16_t>((tm.tm_year + 1900 - FIRST_YEAR) * 512 + (tm.tm_mon + 1) * 32 +
                                  tm.tm_mday);
}

int unpack_dos_time(uint16_t time, uint16_t date, time_t* out) {
    struct tm tm {};
    tm.tm_year = FIRST_YEAR - 1900 + (date >> 9);
    tm.tm_mon = ((date >> 5) & 0x0F) - 1;
    tm.tm_mday = date & 0x1F;
    tm.tm_hour = time >> 11;
    tm.tm_min = (time >> 5) & 0x3F;
    tm.tm_sec = (time & 0x1F) * 2;
    tm.tm_isdst = -1;
    if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_hour > 23 || tm.tm_min > 59 ||
        tm.tm_sec > 58)
        return -1;
    const int mon = tm.tm_mon;
    const int mday = tm.tm_mday;
    time_t t = mktime(&tm);
    // mktime moves a day that the month lacks into the next month: such a date is refused.
    if (t == static_cast<time_t>(-1) || tm.tm_mon != mon || tm.tm_mday != mday)
        return -1;
    *out = t;
    return 0;
}
