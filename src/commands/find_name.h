#pragma once
// Go to a name (/): a one-line field on row 24; the cursor goes to the first entry whose name
// begins with what is typed.
#include "commands/command_loop.h"
#include "core/entry_table.h"

#include <cstdint>

// The first entry from position 0 on whose DOS file name or real name begins with `text`
// (core/real_names.h name_starts_with); -1 when none does.
int32_t first_entry_named(const EntryTable& table, const char* text);

// The field on row 24 until Enter (the cursor stays where it went) or Esc (back where it
// was). Each character typed, and each one taken back, moves the cursor to the first entry
// whose name begins with the text, turning the page as needed; a text that no name begins
// with leaves the cursor and shows the field in red. No other key acts while it is open.
void find_name(LoopState& s);
