#pragma once
// The make-directory command (K): asks for a path and makes every directory on it.
#include "commands/command_loop.h"
#include <cstdint>

// Makes every directory named by a prefix of `path` that ends just before a backslash of its
// own (position 0 excepted; the second byte of a double-byte character is no backslash),
// going on past failures. Returns the result of the last one: 0, or -1 when the directory the
// whole path names could not be made (dos_last_error says why; it may exist already).
int16_t make_path(const char* path);

// 1 when the user cancelled (Esc, an empty answer), 0 when the directory was made, -1 when it
// failed or was refused (the message row says why).
int16_t make_dir_command();

// K in the list: the command, and the refresh after it with the cursor on the directory just
// made.
void make_directory(LoopState& s);
