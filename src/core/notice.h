#pragma once
// Notices: one line on row 24 that stays until the next key, for what a command could not do
// and why.
#include <cstdint>

// Shows `text` (Shift-JIS, cut at 80 columns) on row 24 and waits for a key, which it takes.
void show_notice(const char* text);

// True, after saying so on row 24, when the drive that `path` names (its drive prefix, else
// the current drive) takes no changes.
bool refuse_read_only_drive(const char* path);
