// The CRC-16 of LZH archives (reflected, polynomial 0xA001), eight bytes at a time through
// tables made at compile time: table k gives what a byte does to the CRC when k more bytes
// follow it, so that the eight lookups of a block are independent of one another.
#include "platform/dos/archive/lzh_crc.h"

#include <array>

namespace {
using Tables = std::array<std::array<uint16_t, 256>, 8>;
constexpr Tables CRC_TABLES = [] {
    Tables t{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (c >> 1) ^ 0xA001u : c >> 1;
        t[0][i] = static_cast<uint16_t>(c);
    }
    for (size_t k = 1; k < t.size(); ++k)
        for (unsigned i = 0; i < 256; ++i)
            t[k][i] = static_cast<uint16_t>((t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF]);
    return t;
}();
} // namespace

uint16_t lzh_crc16(uint16_t crc, const void* data, size_t n) {
    auto* p = static_cast<const uint8_t*>(data);
    const auto& t = CRC_TABLES;
    for (; n >= 8; n -= 8, p += 8) {
        const unsigned x = crc ^ (p[0] | (p[1] << 8));
        crc = static_cast<uint16_t>(t[7][x & 0xFF] ^ t[6][x >> 8] ^ t[5][p[2]] ^ t[4][p[3]] ^
                                    t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]]);
    }
    for (; n > 0; --n, ++p)
        crc = static_cast<uint16_t>((crc >> 8) ^ t[0][(crc ^ *p) & 0xFF]);
    return crc;
}
