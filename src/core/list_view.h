#pragma once
// The list and status display: the header box, the two-column list of 17 rows, the command
// labels of the main screen and, on row 24, the real name of an entry listed by an alias.
#include "console/screen.h"
#include "core/entry_table.h"
#include <cstddef>
#include <cstdint>

// The geometry of the list: two columns of 17 rows, 34 positions a page; the bar of the
// entry at (column, row) covers 37 cells from column * 40 + 2 on row row + 6.
inline constexpr int16_t PAGE_ENTRIES = 34;
inline constexpr int16_t COLUMN_ROWS = 17;

struct CursorPos {
    int32_t page;   // which group of 34 positions is on the screen
    int16_t column; // 0 or 1
    int16_t row;    // 0-16
};

// position = page * 34 + column * 17 + row, and back.
inline int32_t cursor_position(const CursorPos& c) {
    return c.page * PAGE_ENTRIES + c.column * COLUMN_ROWS + c.row;
}
inline CursorPos cursor_at(int32_t position) {
    return {position / PAGE_ENTRIES, static_cast<int16_t>(position % PAGE_ENTRIES / COLUMN_ROWS),
            static_cast<int16_t>(position % PAGE_ENTRIES % COLUMN_ROWS)};
}

// Paints the bar of the entry at `c` (its page on the screen) in `color`.
void paint_bar(const CursorPos& c, ColorCode color);

// Whether the list rows name the entries by their DOS (8.3) names, as they start, or by their
// real names (core/real_names.h), cut to the name field; the table is ordered by the names
// shown (order_entries), which the caller sees to.
void set_real_names(bool on);
bool real_names_shown();

// Draws the page of 34 positions that begins at `first`.
void draw_list(const EntryTable& table, int32_t first);
// Draws the row of the entry at `position` (on the page that shows it), without its bar.
void draw_entry(const EntryTable& table, int32_t position);

// Draws the status lines for the cursor's `position`, the whole header (box, title, labels,
// PATH line, disk figures) when the top-left cell holds a space, as after a clear, and row 24:
// the message when one is up, else the host name of the entry under the cursor when it is
// listed by an alias, else blanks.
void draw_status(int32_t position, const EntryTable& table, const char* path, int32_t page);

// A byte figure right-justified in `width` cells (into `out`, `size` bytes): its digits when
// they fit, else the figure in the smallest unit that fits (" 252.0 GiB", "12 MiB").
void format_bytes(uint64_t bytes, int width, char* out, size_t size);
