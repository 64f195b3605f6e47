#pragma once
// Inside the DOS services: little-endian fields of on-disk records (boot sectors, FATs,
// directory slots, container and archive headers) read from raw bytes and written into them.
// Inline (the FAT code reads one field per cluster), so there is no source file of this name.
#include <cstdint>

// The 16-bit and 32-bit fields at `p`.
inline uint16_t le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

inline uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Writes the low 16 bits, or all 32 bits, of `v` at `p`.
inline void put_le16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

inline void put_le32(uint8_t* p, uint32_t v) {
    put_le16(p, v);
    put_le16(p + 2, v >> 16);
}
