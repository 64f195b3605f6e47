#pragma once
// Reading the emulated screen back in tests.
#include <cstdint>
#include <string>

// The characters of `count` cells from (x, y) on as text: codes 0x20-0x7E as themselves, 0xA1-0xDF
// as half-width katakana, the ruled-line pieces as their box-drawing characters (UTF-8), a
// double-width character as its Unicode character (UTF-8) for the left half and nothing for the
// right half, any other code as '?'.
std::string screen_text(int x, int y, int count);

// A whole row of 80 cells.
std::string screen_row(int y);

// The cell codes and attributes, for exact checks.
uint16_t cell_code(int x, int y);
uint8_t cell_attr(int x, int y);

// Shift-JIS bytes of a UTF-8 text, for building inputs; and the UTF-8 of a Shift-JIS text
// ("<invalid>" when it does not convert).
std::string sjis(const std::string& utf8);
std::string utf8(const std::string& sjis);

// `s` repeated `n` times.
std::string repeat(const std::string& s, int n);

// The message row (row 24) as text, without its trailing spaces.
std::string message_row_text();
