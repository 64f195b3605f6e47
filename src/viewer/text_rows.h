#pragma once
// The rows of the viewed text: the row rule that cuts the text into screen rows of 80 cells,
// and moving by rows from any place, forward and back, without an index of the rows. A row
// begins where the one before it ended; going back, the rows are cut again from the start of
// the line, which is found by looking back for the last row-ending byte.
#include "viewer/text_codes.h"

inline constexpr int ROW_CELLS = 80;
inline constexpr int PAGE_ROWS = 22;
inline constexpr int EOF_MARK_CELLS = 5; // "[EOF]"
inline constexpr int TAB_CELLS = 4;
inline constexpr int ROWS_BACK_MAX = 32; // the most rows rows_back moves at a time

struct TextRow {
    char text[ROW_CELLS + 1]; // its Shift-JIS bytes, one a cell, TABs as spaces; NUL-ended
    int cells;
    TextPos next; // where the next row begins
    bool last;    // the text ends in this row: the end-of-text mark follows its text
};

// The row rule. A row takes characters until the next one does not fit in 80 cells (a
// double-byte character never starts in the last cell; a TAB fills up to the next multiple
// of 4). A line end (CR LF, LF or CR) or another control byte ends the row and is taken with
// it, also right after a row that filled all 80 cells, so a line of exactly 80 cells is
// followed by the next line directly. The end of the text ends the row too; the
// end-of-text mark follows its text when it fits there, else it stands alone on the row
// after.
void cut_row(ViewText& t, TextPos at, TextRow* row);

// The first row of the text.
TextPos text_start(const ViewText& t);

// The row `n` (at most ROWS_BACK_MAX) rows before the row that begins at `row`, or the first
// row when there are fewer.
TextPos rows_back(ViewText& t, TextPos row, int n);

// The row `n` (at most ROWS_BACK_MAX) rows after the page top `top`, but never past the top
// of the last page, whose last row holds the end-of-text mark on screen row 22.
TextPos rows_forward(ViewText& t, TextPos top, int n);

// The top of the last page (the first row when the whole text fits on one page).
TextPos last_page(ViewText& t);

// The row that holds the byte at `offset`, a character of the text.
TextPos row_holding(ViewText& t, uint64_t offset);

// The start of the line that holds `offset`: the byte after the last row-ending byte before
// it, or the start of the text.
TextPos line_start(ViewText& t, uint64_t offset);
