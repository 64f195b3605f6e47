#pragma once
// The rename command (R): asks for a new name for the file under the cursor.
#include "commands/command_loop.h"
#include "core/entry_table.h"
#include <cstdint>

// Renames the entry at `index`: the host entry the scan listed, or nothing (row 24 says so)
// when its name now leads elsewhere. 1 when the user cancelled (Esc, an empty answer) or the
// entry is one rename leaves alone without a word, 0 when it was renamed, -1 when it failed or
// was refused (the message row says why).
int16_t rename_command(int32_t index, EntryTable& table);

// R in the list: the rename of the entry under the cursor, and the refresh after it with the
// cursor on the entry under its new name.
void rename_entry(LoopState& s);
