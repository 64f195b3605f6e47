#pragma once
// The copy command: asks for a destination, makes it, copies the cursor's or the marked files.
#include "commands/command_loop.h"
#include "core/entry_table.h"
#include <cstdint>

// `index` is the cursor's entry, or negative for the marked entries. A failure shows on the
// message row. Each marked entry that was copied (or whose existing target the policy kept) is
// unmarked; the ones that failed or whose overwrite dialog was cancelled stay marked, and a
// command cancelled at its prompt leaves every mark.
void copy_command(int32_t index, EntryTable& table);

// Copies every marked entry that is not a directory into `destination`, unmarking each one
// that is done; at the end, when any failed, the counts show on the message row. Each is the
// host entry the scan listed: one whose name now leads elsewhere is not copied.
void copy_marked(EntryTable& table, const char* destination);

// C in the list: the copy of the marked entries, else of the entry under the cursor, and the
// refresh after it (the entries that stayed marked stay marked).
void copy_entries(LoopState& s);
