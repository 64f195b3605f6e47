#pragma once
// The framed prompt window and the commands built on it.
#include "core/entry_table.h"
#include "platform/dos/dos.h"
#include <cstdint>

// Draws the window (10, 8)-(70, 16) with `message` and runs the edit field at (12, 12) on
// `text`. Returns 1 on Enter, -1 on ESC. The window stays on the screen.
int16_t prompt_box(const char* message, DosText& text);

// Makes every directory named by a prefix of `path` that ends just before a backslash
// (position 0 excepted), ignoring failures. Returns 0.
int16_t make_path(const char* path);

void make_dir_command();
void change_dir_command();
void rename_command(int16_t index, EntryTable& table);
