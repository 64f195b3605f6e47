#pragma once
// The read-only text viewer: the start of a file, 22 rows at a time.
#include <cstdint>

// Shows the file `name` + `ext` of the current directory until the user leaves. 0 after
// viewing, -1 when the file cannot be opened, -2 when the text buffer cannot be had.
int16_t view_file(const char* name, const char* ext);

// The key loop over a loaded text of `length` bytes followed by 0x1A fill.
void run_viewer(const uint8_t* text, uint16_t length);

// Draws screen rows 1 to 22 from display row `top`; returns the end offset reached.
uint16_t draw_text_page(const uint8_t* text, int16_t top);
