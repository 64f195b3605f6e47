// Packed MS-DOS time and date words to and from host times, in the local time zone. A batch of
// files packs and unpacks many times in one stretch of the zone's rules: within two days
// around a time whose offset from UTC held all along, times are converted by that offset
// alone, and localtime_r and mktime (which examines the zone file each call) are left for
// the rest.
#include "platform/dos/dos_time.h"

#include <cstdlib>
#include <string>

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

namespace {
// Days from 1970-01-01 to the given day of the proleptic Gregorian calendar.
long long days_from_civil(int year, int month, int day) {
    year -= month <= 2;
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const long long yoe = year - era * 400;
    const long long doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The local offset from UTC that the last conversion found, and the TZ setting it was found
// under (mktime reads the zone's rules anew, examining the zone file each time; localtime_r
// uses the rules read last).
long offset_seen = 0;
bool offset_known = false;
bool tz_was_set = false;
std::string tz_seen;

void note_tz_setting() {
    const char* tz = std::getenv("TZ");
    tz_was_set = tz != nullptr;
    tz_seen = tz ? tz : "";
}

bool tz_setting_unchanged() {
    const char* tz = std::getenv("TZ");
    return tz ? tz_was_set && tz_seen == tz : !tz_was_set;
}

// The stretch around the last time converted through the library in which the local offset
// from UTC was `offset_seen` all along: its two ends, the day before and the day after that
// time, had it too (zones change their offset at most twice a year).
time_t window_low = 0;
time_t window_high = -1;

bool in_window(time_t t) {
    return offset_known && t >= window_low && t <= window_high && tz_setting_unchanged();
}

// Notes the offset of `t` (converted by the library into `at`), and the stretch around it
// when the offset holds there.
void learn_offset(time_t t, const tm& at) {
    note_tz_setting();
    offset_seen = at.tm_gmtoff;
    offset_known = true;
    tm before{}, after{};
    const time_t day_before = t - 86400, day_after = t + 86400;
    const bool held = localtime_r(&day_before, &before) && localtime_r(&day_after, &after) &&
                      before.tm_gmtoff == at.tm_gmtoff && after.tm_gmtoff == at.tm_gmtoff;
    window_low = held ? day_before : 0;
    window_high = held ? day_after : -1;
}

// The calendar day of a count of days from 1970-01-01.
void civil_from_days(long long days, int* year, int* month, int* day) {
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long doe = days - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    *day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    *year = static_cast<int>(yoe + era * 400 + (*month <= 2));
}

// The local time of `t` into `local` (its calendar fields), by the offset alone inside the
// stretch, else through the library. false when the time has no local form.
bool local_fields(time_t t, tm* local) {
    if (in_window(t)) {
        const long long at = static_cast<long long>(t) + offset_seen;
        long long days = at / 86400, secs = at % 86400;
        if (secs < 0)
            secs += 86400, --days;
        int year, month, day;
        civil_from_days(days, &year, &month, &day);
        local->tm_year = year - 1900;
        local->tm_mon = month - 1;
        local->tm_mday = day;
        local->tm_hour = static_cast<int>(secs / 3600);
        local->tm_min = static_cast<int>(secs / 60 % 60);
        local->tm_sec = static_cast<int>(secs % 60);
        return true;
    }
    // The library reads the TZ setting only when told to (a quick look when it is unchanged).
    tzset();
    if (!localtime_r(&t, local))
        return false;
    learn_offset(t, *local);
    return true;
}

bool same_fields(const tm& a, const tm& b) {
    return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday &&
           a.tm_hour == b.tm_hour && a.tm_min == b.tm_min && a.tm_sec == b.tm_sec;
}

// The local time `fields` by the offset found last, when that offset holds for a whole day
// either side: then the time is neither skipped nor repeated, and mktime would give the same.
// -1 when that cannot be told without mktime.
time_t by_offset_seen(const tm& fields) {
    if (!offset_known || !tz_setting_unchanged())
        return -1;
    const long long days =
        days_from_civil(fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday);
    const time_t t = static_cast<time_t>(days * 86400 + fields.tm_hour * 3600 + fields.tm_min * 60 +
                                         fields.tm_sec - offset_seen);
    // Inside the stretch the offset maps the fields to one time and back.
    if (in_window(t))
        return t;
    tzset();
    tm at{};
    if (!localtime_r(&t, &at) || !same_fields(at, fields) || at.tm_gmtoff != offset_seen)
        return -1;
    learn_offset(t, at);
    return in_window(t) ? t : -1;
}
} // namespace

void pack_dos_time(time_t t, uint16_t* time, uint16_t* date) {
    tm local{};
    int year = local_fields(t, &local) ? local.tm_year + 1900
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
    const time_t quick = by_offset_seen(local);
    if (quick != -1)
        return quick;
    local.tm_isdst = -1;
    int day = local.tm_mday, month = local.tm_mon;
    note_tz_setting();
    time_t t = mktime(&local);
    // mktime carries a day the month lacks (February 30th) into the next month; such words
    // name no day. An hour that summer time skips moves within its own day.
    if (local.tm_mday != day || local.tm_mon != month)
        return -1;
    offset_seen = local.tm_gmtoff;
    offset_known = true;
    window_low = 0;
    window_high = -1; // the stretch around it is not known
    return t;
}
