#pragma once
// Writes small LZH archives for tests: stored (-lh0-) members with level 0 or level 2
// headers, names given as the very bytes to store (Shift-JIS, UTF-8, anything).
#include <cstdint>
#include <string>
#include <vector>

struct LzhMember {
    std::string path; // level 0: the whole name field ("DIR\\NAME.TXT"); level 2: the
                      // path with '/' between directories ("DIR/NAME.TXT")
    std::string data;
    uint16_t time = 0x6000; // level 0: the stored DOS words (12:00:00 on 2010-01-01)
    uint16_t date = 0x3C21;
    uint32_t unix_time = 1262347200; // level 2: the stored time (2010-01-01 12:00 UTC)
    uint8_t attribute = 0x20;
    bool directory = false;   // level 2 only: a "-lhd-" entry for the directory `path`
    bool bad_crc = false;     // store a CRC that does not match the data
    int64_t stated_size = -1; // level 0: the original size to state, when not the true one
};

// The archive's bytes, with the end mark.
std::string make_lzh(const std::vector<LzhMember>& members, int level);

// The CRC-16 of LZH members (reflected polynomial 0xA001, from 0), bit by bit.
uint16_t lzh_crc16(const std::string& bytes);
