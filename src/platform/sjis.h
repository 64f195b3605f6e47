#pragma once
// Shift-JIS to JIS X 0208 code conversion, the standard Shift_JIS arithmetic.
#include <cstdint>

// `code` is first byte * 256 + second byte. Returns the JIS X 0208 code (row * 256 + cell,
// both 0x21-0x7E) for a first byte 0x81-0x9F or 0xE0-0xEF and a second byte 0x40-0x7E or
// 0x80-0xFC; 0 for any other pair.
uint16_t sjis_to_jis(uint16_t code);

// True for a byte that begins a double-byte character on the screen and in the editor
// (0x80-0x9F, 0xE0-0xFF).
inline bool is_lead_byte(uint8_t b) {
    return (b >= 0x80 && b <= 0x9F) || b >= 0xE0;
}
