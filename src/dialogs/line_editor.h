#pragma once
// The one-line edit field for Shift-JIS text, moving and deleting by whole characters.
#include "platform/dos/dos.h"

#include <cstdint>

inline constexpr int FIELD_WIDTH = 56;
inline constexpr int EDIT_TEXT_LIMIT =
    56; // insertion is refused once the text holds this many bytes

// 0 when the byte at `pos` of `text` is a single-byte character (or at or past the end),
// 1 when it is the first byte of a double-byte character, 2 when the second.
int16_t byte_kind(int16_t pos, const char* text);

// Edits `text` in the 56-cell field at (x, y). Returns 1 on
// Enter, the edited text copied into `text`; -1 on ESC, `text` untouched.
int16_t edit_line(int16_t x, int16_t y, DosText& text);

// As edit_line, but the text given stands chosen: it shows in the colour of a chosen option,
// and the first character typed (or pasted) replaces it; an editing key (a cursor key,
// Backspace, Delete) takes the choice off and edits it, and Enter accepts it as it is.
int16_t edit_line_chosen(int16_t x, int16_t y, DosText& text);
