#pragma once
// The copy command: asks for a destination, makes it, copies the cursor's or the marked files.
#include "core/entry_table.h"
#include <cstdint>

// `index` is the cursor's entry, or negative for the marked entries.
void copy_command(int16_t index, EntryTable& table);

// Copies every marked entry that is not a directory into `destination`.
void copy_marked(EntryTable& table, const char* destination);
