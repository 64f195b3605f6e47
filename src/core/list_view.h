#pragma once
// The list and status display: the header box, the two-column list of 17 rows and the
// command labels of the main screen.
#include "core/entry_table.h"
#include <cstdint>

// Draws the page of 34 positions that begins at `first`.
void draw_list(const EntryTable& table, int16_t first);

// Draws the status lines for the cursor's `position`, and the whole header (box, title,
// labels, PATH line, disk figures) when the top-left cell holds a space, as after a clear.
void draw_status(int16_t position, const EntryTable& table, const char* path, int16_t page);
