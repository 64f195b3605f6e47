#pragma once
// What the terminal shows for the cells of the text video memory. Every stored code, or pair
// of halves, becomes Unicode characters that cover exactly the cells they stand for, so the
// picture never shifts; nothing stored ever reaches the terminal as a raw byte.
#include <cstdint>

// Shown for a cell that holds nothing showable: a control code, a half without its partner,
// a pair split across rows, the invalid pair.
inline constexpr char32_t GLYPH_PLACEHOLDER = U'?';

// Shown over both cells of a well-formed pair that has no certain Unicode counterpart: the
// geta mark, the customary stand-in for a missing kanji.
inline constexpr char32_t GLYPH_MISSING_WIDE = U'\u3013';

// One glyph. `cells` is 1 or 2. With `right` 0, `left` covers all the cells alone (a
// single-width character over one cell or a double-width one over two); otherwise `left`
// shows in the first cell and `right` in the second, both single-width.
struct Glyph {
    char32_t left;
    char32_t right;
    int cells;
};

// The glyph that begins at cell `index` (0-1999) of the screen whose 2000 codes are `codes`.
// A right half is part of the glyph of the left half before it; asked for by itself it is
// a placeholder.
Glyph glyph_at(const uint16_t* codes, int index);

// The columns a character takes in the terminal as the presenter counts them (the C.UTF-8
// widths): 1 or 2, or 0 for a character that takes none or is not printable.
int glyph_width(char32_t c);

// True when every terminal agrees on the width of `c`: ASCII, half-width katakana and the
// characters that are double-width everywhere. After any other character the presenter
// positions the cursor again, so that a terminal which draws it wider keeps the grid.
bool glyph_width_certain(char32_t c);
