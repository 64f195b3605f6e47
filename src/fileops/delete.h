#pragma once
// Delete with confirmation: the entry under the cursor, or every marked entry.
#include "core/entry_table.h"
#include <cstdint>

// `index` is the cursor's entry, or negative for the marked entries.
void delete_command(int32_t index, EntryTable& table);

// Deletes every marked entry, showing each name as it goes. Each acts on the host entry the
// scan listed: one whose name now leads elsewhere is left alone and row 24 says so.
void delete_marked(EntryTable& table);
