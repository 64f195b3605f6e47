#pragma once
// The list and status display: the header box, the two-column list of 17 rows and the
// command labels of the main screen.
#include "console/screen.h"
#include "core/entry_table.h"
#include <cstdint>

// The geometry of the list: two columns of 17 rows, 34 positions a page; the bar of the
// entry at (column, row) covers 37 cells from column * 40 + 2 on row row + 6.
inline constexpr int16_t PAGE_ENTRIES = 34;
inline constexpr int16_t COLUMN_ROWS = 17;

struct CursorPos {
    int16_t page;   // which group of 34 positions is on the screen
    int16_t column; // 0 or 1
    int16_t row;    // 0-16
};

// position = page * 34 + column * 17 + row, and back.
inline int16_t cursor_position(const CursorPos& c) {
    return static_cast<int16_t>(c.page * PAGE_ENTRIES + c.column * COLUMN_ROWS + c.row);
}
inline CursorPos cursor_at(int position) {
    return {static_cast<int16_t>(position / PAGE_ENTRIES),
            static_cast<int16_t>(position % PAGE_ENTRIES / COLUMN_ROWS),
            static_cast<int16_t>(position % PAGE_ENTRIES % COLUMN_ROWS)};
}

// Paints the bar of the entry at `c` (its page on the screen) in `color`.
void paint_bar(const CursorPos& c, ColorCode color);

// Draws the page of 34 positions that begins at `first`.
void draw_list(const EntryTable& table, int16_t first);

// Draws the status lines for the cursor's `position`, and the whole header (box, title,
// labels, PATH line, disk figures) when the top-left cell holds a space, as after a clear.
void draw_status(int16_t position, const EntryTable& table, const char* path, int16_t page);
