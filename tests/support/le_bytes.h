#pragma once
// Little-endian fields appended to a byte string, for the archive writers of the tests.
#include <cstdint>
#include <string>

inline void add16(std::string& s, uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>(v >> 8 & 0xFF);
}

inline void add32(std::string& s, uint32_t v) {
    add16(s, v & 0xFFFF);
    add16(s, v >> 16);
}
