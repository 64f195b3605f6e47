#pragma once
// The message row: one line on row 24 that says a command failed or was refused, in reverse
// red, from the moment it is shown until the next key is read; that key then acts as usual.
// One message is up at a time: a newer one replaces it.
#include <cstdint>

inline constexpr int16_t MESSAGE_ROW = 24;

// Puts `text` (Shift-JIS) up on the message row: cut to the 80 cells of the row by whole
// characters, the rest of the row blank. It stays up until the next read_key.
void show_message(const char* text);

// As show_message, for a text made from `format` (printf conventions) and its arguments.
void show_message_of(const char* format, ...) __attribute__((format(printf, 1, 2)));

// True while a message is up.
bool message_up();

// Draws the message again while it is up (after the screen was cleared); else does nothing.
void redraw_message();

// Takes the message down and blanks the row; read_key calls it for every key it returns.
void dismiss_message();
