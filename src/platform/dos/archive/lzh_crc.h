#pragma once
// The CRC-16 of LZH archives, over members' data and level 2 headers: the polynomial 0x8005
// with its bits reflected (0xA001), starting at 0, by a table of 256 entries.
#include <cstddef>
#include <cstdint>

// The CRC of `n` more bytes, going on from `crc` (0 at the start).
uint16_t lzh_crc16(uint16_t crc, const void* data, size_t n);
