#pragma once
// The read-only text viewer: the start of a file, 22 rows at a time.
#include <cstdint>

// The text buffer: VIEW_READ_BYTES of the file at most, followed by at least 500 bytes of
// the end-of-text mark 0x1A, which ends every scan of the text.
inline constexpr uint16_t VIEW_BUFFER_BYTES = 65500;
inline constexpr uint16_t VIEW_READ_BYTES = 65000;
inline constexpr uint8_t VIEW_END_OF_TEXT = 0x1A;

// Shows the file `name` + `ext` of the current directory until the user leaves. 0 after
// viewing, -1 when the file cannot be opened (also when it is not a regular file), -2 when
// the text buffer cannot be had. Nothing is drawn unless 0 is returned.
int16_t view_file(const char* name, const char* ext);

// The key loop over a loaded text of `length` bytes in a buffer of VIEW_BUFFER_BYTES whose
// bytes from `length` on are 0x1A; returns when a quit key is pressed.
void run_viewer(const uint8_t* text, uint16_t length);

// Draws screen rows 1 to 22 from display row `top` of `text` (a buffer of VIEW_BUFFER_BYTES
// that holds a 0x1A); returns the end offset, just past the last byte the drawing consumed.
uint16_t draw_text_page(const uint8_t* text, int16_t top);
