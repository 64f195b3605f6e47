#pragma once
// What the viewer draws: the page of 22 rows, and the top row with the path, the encoding and
// the position.
#include "viewer/text_rows.h"
#include "viewer/text_search.h"

#include <cstdint>

struct PageEnd {
    uint64_t offset; // just past the last byte the page shows; the size once it shows the end
    bool at_end;     // the end-of-text mark is on the page
};

// Draws screen rows 1 to 22 from the row `top` on: each row padded to 80 cells in colour 7,
// the row with the end-of-text mark in colour 96, blank rows after it. Rows 0, 23 and 24 are
// not touched.
PageEnd draw_text_page(ViewText& t, TextPos top);

// Shows the cells of the page drawn from `top` that hold the characters of `mark` in reverse
// (colour 112); a mark off the page shows nothing.
void mark_text_page(ViewText& t, TextPos top, const TextHit& mark);

// Row 0 without the position: the path and, after it, the encoding in brackets, in colour
// 112. A path too long for the room before the position shows its end after "…".
void draw_view_title(const char* path, TextCode code);

// The position at column 68 of row 0 (columns 68 to 78) in colour 112: the page's end offset
// and the size ("%5u/%5u") while the size has five digits at most, else the page's end as a
// percentage of the size and the size in K, M, G or T (binary units, rounded).
void draw_view_position(uint64_t end, uint64_t size);

// The text of the position, 11 characters and the NUL.
void format_position(uint64_t end, uint64_t size, char (&out)[12]);
