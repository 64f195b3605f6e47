#pragma once
// Delete with confirmation: the entry under the cursor, or every marked entry.
#include "commands/command_loop.h"
#include "core/entry_table.h"
#include <cstdint>

// `index` is the cursor's entry, or negative for the marked entries. A directory goes with
// everything in it; the delete of a tree stops at the first entry that cannot go and says so
// on the message row. When a directory to go holds entries, the question counts them first
// (up to 100,000) and names them, and its answer starts at "n", which Enter takes; otherwise
// it starts at "y". A "no" leaves every mark. A long delete shows its progress on the message
// row, and Esc stops it between two entries.
void delete_command(int32_t index, EntryTable& table);

// Deletes every marked entry (a marked directory with everything in it), showing each name as
// it goes and unmarking each one deleted; those that stay keep their marks, and the counts
// show on the message row when any stayed. Each is the host entry the scan listed: one whose
// name now leads elsewhere is left alone and row 24 says so.
void delete_marked(EntryTable& table);

// D in the list: the delete of the marked entries, else of the entry under the cursor, and the
// refresh after it (the entries that stayed marked stay marked).
void delete_entries(LoopState& s);
