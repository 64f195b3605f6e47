#pragma once
// Inside the DOS services: host times as the packed MS-DOS time and date words, in local time.
#include <cstdint>
#include <ctime>

// `t` as the time word (hour * 2048 + minute * 32 + second / 2) and the date word
// ((year - 1980) * 512 + month * 32 + day) of local time, clamped to 1980-01-01 00:00:00 ...
// 2107-12-31 23:59:58.
void pack_dos_time(time_t t, uint16_t* time, uint16_t* date);

// The host time of a packed local time and date. -1 when a field is out of range (a month 13,
// a 30th of February, a second word of 30 or more).
int unpack_dos_time(uint16_t time, uint16_t date, time_t* out);
