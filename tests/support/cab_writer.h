#pragma once
// Writes small Microsoft cabinet (CAB) files for tests: one folder of stored (uncompressed)
// data, names given as the very bytes to store, flagged as UTF-8 or left in the code page of
// the machine that made them (Shift-JIS on a Japanese one).
#include <cstdint>
#include <string>
#include <vector>

struct CabMember {
    std::string name; // stored bytes; '\' between directories
    std::string data;
    bool utf8_name = false;
    uint16_t time = 0x6000; // 12:00:00
    uint16_t date = 0x3C21; // 2010-01-01
};

std::string make_cab(const std::vector<CabMember>& members);
