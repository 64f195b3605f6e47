#pragma once
// Shift-JIS to JIS X 0208 code conversion, the standard Shift_JIS arithmetic.
#include <cstdint>

// `code` is first byte * 256 + second byte. Returns the JIS X 0208 code (row * 256 + cell,
// both 0x21-0x7E) for a first byte 0x81-0x9F or 0xE0-0xEF and a second byte 0x40-0x7E or
// 0x80-0xFC. The first bytes 0xFA-0xFC (code page 932's IBM extensions: small roman
// numerals, kanji such as 髙 and 﨑) give the rows 0x93-0x98 that the same arithmetic
// continues to past JIS X 0208's last row. 0 for any other pair.
uint16_t sjis_to_jis(uint16_t code);

// The highest row byte that sjis_to_jis gives (the last IBM extension row).
inline constexpr unsigned SJIS_LAST_ROW = 0x98;

// The two lead-byte rules. They differ because they serve different readers: the screen and
// the line editor take every byte 0x80-0x9F and 0xE0-0xFF as the first of two cells, as the
// text screen does, while names and paths follow code page 932, where 0x80 and 0xFD-0xFF
// are characters of their own.
inline bool is_lead_byte(uint8_t b) {
    return (b >= 0x80 && b <= 0x9F) || b >= 0xE0;
}
inline bool is_dos_lead_byte(uint8_t b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
// The second byte of a code page 932 double-byte character.
inline bool is_dos_trail_byte(uint8_t b) {
    return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}

// The offset of the last backslash of a path text from offset `from` on, found by whole
// characters (the DOS rule), so that the second byte 0x5C of a double-byte character such as
// 表 or ソ is never taken for a separator. -1 when there is none.
int last_backslash(const char* text, int from = 0);

// True when the path text ends in a backslash of its own.
bool ends_in_backslash(const char* text);
