#pragma once
// The text screen writer: Shift-JIS text stored straight into the cells of the text video
// memory, 80 x 25 cells addressed by index y * 80 + x, so a run that passes the right edge
// goes on at the start of the next row. Nothing is clipped to a row; a cell index outside
// 0-1999 is off the screen and never stored.
#include <cstdint>

// The color argument: low nibble the normal color, high nibble the reverse color. The
// values in use are 7, 20, 23, 64, 80, 96 and 112.
using ColorCode = uint8_t;

// The PC-9801 attribute byte for a color: reverse video in the high color when the high
// nibble is at least the low one (hi * 32 + 5), else normal video in the low color
// (lo * 32 + 1).
uint8_t color_attr(ColorCode color);

// Writes at most the first 80 bytes of `text` from (x, y) on. A double-byte character fills
// two cells (left and right halves of its JIS X 0208 code); TAB fills spaces up to the next
// multiple of 4 cells counted from (x, y); 0x01 and bytes 0x20-0x7F, 0xA0-0xDF fill one cell;
// any other byte below 0x20 ends the text.
void put_text(int16_t x, int16_t y, const char* text, ColorCode color);

// Brings what the user sees up to date with the cells during a long operation (a copy, a
// delete): the display shows at least every 100 ms, so calling it once per block is cheap.
void screen_sync();

// Every cell becomes a space with the attribute of color 7.
void clear_screen();

// Bytes 0 to n/2 - 1 of `buffer` get the first n/2 bytes of the character plane from (x, y)
// on (two bytes a cell, low byte first); bytes n/2 to 2 * (n/2) - 1 get the attribute bytes
// of the n/2 cells from (x, y) on. `buffer` holds at least n bytes.
void read_cells(int16_t x, int16_t y, int16_t n, uint8_t* buffer);

// Sets the attribute of the n cells from (x, y) on; their characters stay. n <= 0 does nothing.
void paint_attr(int16_t x, int16_t y, int16_t n, ColorCode color);
