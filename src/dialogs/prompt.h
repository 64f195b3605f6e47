#pragma once
// The framed prompt window: a message and the edit field, for the commands that ask for a
// line.
#include "platform/dos/dos.h"
#include <cstdint>

// Draws the window (10, 8)-(70, 16) with `message` and runs the edit field at (12, 12) on
// `text`. Returns 1 on Enter, -1 on ESC. The window stays on the screen.
int16_t prompt_box(const char* message, DosText& text);

// As prompt_box, with the text given standing chosen (edit_line_chosen).
int16_t prompt_box_chosen(const char* message, DosText& text);
