#pragma once
// The packed MS-DOS time and date words of a host time, in local time.
#include <cstdint>
#include <ctime>

// Clamped to 1980-01-01 00:00:00 ... 2107-12-31 23:59:58; odd seconds round down.
void pack_dos_time(time_t t, uint16_t* time, uint16_t* date);

// The host time of packed words (local time; the hour a DST change skips or repeats is taken
// as mktime takes it); -1 when the words hold no valid date and time.
time_t unpack_dos_time(uint16_t time, uint16_t date);
