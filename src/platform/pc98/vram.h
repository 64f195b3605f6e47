#pragma once
// The emulated PC-9801 text video memory: a character plane and an attribute plane,
// 80 x 25 cells, 160 bytes a row. Cell (x, y) occupies the two bytes at offset
// x * 2 + y * 160 of each plane: the 16-bit character code low byte first in the
// character plane, the attribute byte at the even offset of the attribute plane (the
// odd byte is unused). The terminal presenter shows what is stored here.
#include <cstdint>

inline constexpr int VRAM_COLUMNS = 80;
inline constexpr int VRAM_ROWS = 25;
inline constexpr int VRAM_CELLS = VRAM_COLUMNS * VRAM_ROWS;
inline constexpr int VRAM_PLANE_BYTES = VRAM_CELLS * 2;

// Store into cell `index` (0-1999); an index outside the screen stores nothing.
void vram_store_code(int index, uint16_t code);
void vram_store_attr(int index, uint8_t attr);

// Read cell `index`; an index outside the screen reads as 0.
uint16_t vram_code(int index);
uint8_t vram_attr(int index);

// Byte `offset` (0-3999) of a plane, as the hardware lays it out; outside reads as 0.
uint8_t vram_text_byte(int offset);
uint8_t vram_attr_byte(int offset);

// Whatever shows the video memory (the terminal presenter) may ask to be told when a long
// operation wants the screen brought up to date between keys; nothing is set by default.
using VramSyncHook = void (*)();
void vram_set_sync_hook(VramSyncHook hook);

// Calls the sync hook, if any. Cheap enough to call once per block of work.
void vram_sync();

// Every store counts up this number, so the presenter can tell cheaply that nothing changed.
uint32_t vram_generation();

// A screen of 24 rows shows rows 0 to 22 and, on its last row, row 23 (the labels) unless row
// 24 holds what the user must see now (a message, a line being typed, a progress line): then
// row 24. Whoever puts such a line up raises the bottom row, and lowers it when the line goes.
void vram_raise_bottom(bool raised);
bool vram_bottom_raised();

// How many rows the screen that shows the video memory has (25 until the presenter says
// otherwise); a screen of 24 shows row 24 only while it is raised.
void vram_set_shown_rows(int rows);
int vram_shown_rows();

// Asks whatever shows the video memory to draw all of it again, as if the screen it drew on
// had been lost (another program wrote over it); the presenter takes the request.
void vram_request_repaint();
bool vram_take_repaint();
