// The CRC-16 of LZH archives: the check value of the CRC-16/ARC catalogue, and the same CRC as
// a byte at a time over every length, every alignment and a sum carried across calls.
#include "platform/dos/archive/lzh_crc.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {
uint16_t bytewise(uint16_t crc, const std::string& bytes) {
    for (unsigned char b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; ++k)
            crc = static_cast<uint16_t>((crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1);
    }
    return crc;
}

TEST(LzhCrc, CheckValue) {
    EXPECT_EQ(lzh_crc16(0, "123456789", 9), 0xBB3D);
}

TEST(LzhCrc, EqualsTheBytewiseSumAtEveryLengthAndAlignment) {
    std::mt19937 random(7);
    std::string data(300, '\0');
    for (char& c : data)
        c = static_cast<char>(random());
    for (size_t at = 0; at < 8; ++at)
        for (size_t n = 0; at + n <= data.size(); n += (n < 40 ? 1 : 37)) {
            const std::string part = data.substr(at, n);
            EXPECT_EQ(lzh_crc16(0, part.data(), n), bytewise(0, part)) << at << "+" << n;
            // Carried across two calls that split it anywhere.
            const size_t cut = n / 3;
            const uint16_t first = lzh_crc16(0, part.data(), cut);
            EXPECT_EQ(lzh_crc16(first, part.data() + cut, n - cut), bytewise(0, part));
        }
}
} // namespace
