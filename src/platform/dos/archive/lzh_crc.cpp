// The CRC-16 of LZH archives, a byte at a time through a table made at compile time.
#include "platform/dos/archive/lzh_crc.h"

#include <array>

namespace {
constexpr std::array<uint16_t, 256> CRC_TABLE = [] {
    std::array<uint16_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (c >> 1) ^ 0xA001u : c >> 1;
        t[i] = static_cast<uint16_t>(c);
    }
    return t;
}();
} // namespace

uint16_t lzh_crc16(uint16_t crc, const void* data, size_t n) {
    auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < n; ++i)
        crc = static_cast<uint16_t>((crc >> 8) ^ CRC_TABLE[(crc ^ p[i]) & 0xFF]);
    return crc;
}
