#pragma once
// The framed prompt window and the commands built on it.
#include "core/entry_table.h"
#include "platform/dos/dos.h"
#include <cstdint>

// Draws the window (10, 8)-(70, 16) with `message` and runs the edit field at (12, 12) on
// `text`. Returns 1 on Enter, -1 on ESC. The window stays on the screen.
int16_t prompt_box(const char* message, DosText& text);

// Makes every directory named by a prefix of `path` that ends just before a backslash of its
// own (position 0 excepted; the second byte of a double-byte character is no backslash),
// going on past failures. Returns the result of the last one: 0, or -1 when the directory the
// whole path names could not be made (dos_last_error says why; it may exist already).
int16_t make_path(const char* path);

// The commands return 1 when the user cancelled (Esc, an empty answer) or the entry is one the
// command leaves alone without a word, 0 when it was done, -1 when it failed or was refused
// (the message row says why).
int16_t make_dir_command();
int16_t change_dir_command();
// Renames the entry at `index`: the host entry the scan listed, or nothing (row 24 says so)
// when its name now leads elsewhere.
int16_t rename_command(int32_t index, EntryTable& table);
