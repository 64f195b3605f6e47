#pragma once
// Writes small ZIP archives for tests, with names given as the very bytes to store and the
// UTF-8 flag set or not, stored or deflated, and with facts that can be made to lie.
#include <cstdint>
#include <string>
#include <vector>

struct ZipMember {
    std::string name; // stored bytes; a directory ends in '/'
    std::string data;
    bool utf8_flag = false;   // general purpose bit 11: the name is UTF-8
    bool deflate = false;     // method 8 instead of stored
    uint16_t time = 0x6000;   // 12:00:00
    uint16_t date = 0x3C21;   // 2010-01-01
    bool bad_crc = false;     // store a CRC that does not match the data
    int64_t stated_size = -1; // the uncompressed size to state, when not the true one
};

std::string make_zip(const std::vector<ZipMember>& members);
