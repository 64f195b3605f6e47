#pragma once
// The message line: one line on row 24 that tells the user what failed or was refused, in
// reverse red, until the next key. The key that takes it down then acts as usual.
#include <cstdint>

// Shows `text` (Shift-JIS, at most 78 cells are shown) on row 24 until the next key.
void show_message(const char* text);

// True while a message is up.
bool message_shown();

// Draws the message again, as after a clear of the screen; nothing when none is up.
void draw_message();

// Takes the message down: row 24 blank. read_key does it with every key it returns.
void clear_message();
