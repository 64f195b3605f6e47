#pragma once
// The copy command: asks for a destination, makes it, copies the cursor's or the marked files.
#include "core/entry_table.h"
#include <cstdint>

// `index` is the cursor's entry, or negative for the marked entries.
void copy_command(int32_t index, EntryTable& table);

// Copies every marked entry that is not a directory into `destination`. Each copy reads the
// host entry the scan listed: one whose name now leads elsewhere is left alone and row 24
// says so.
void copy_marked(EntryTable& table, const char* destination);
