#pragma once
// Searching the viewed text for a Shift-JIS text, character by character, forward and back.
#include "viewer/text_codes.h"

// Where the searched text was found: the place where the reading of its first character
// begins (in ISO-2022-JP that may be an escape sequence before it; with the character set in
// effect there), and the offset just past the reading of its last character.
struct TextHit {
    TextPos start;
    uint64_t end;
};

// Whether a typed text is compared with single-byte ASCII letters without regard to case: so
// unless it holds an upper-case one (the second byte of a double-byte character, which may be
// a letter's code, does not count).
bool search_folds_case(const char* needle);

// Looks for `needle` (Shift-JIS, NUL-ended, not empty) from `from` (a place where a character
// begins) to the end of the text. The text matches only on whole characters as the viewer
// reads them, so a search never matches the second byte of a double-byte character; with
// `fold`, a single-byte ASCII letter matches its other case, the bytes of a double-byte
// character only themselves. 1 with the first place in `*hit`; 0 when the text does not hold
// it.
int find_text(ViewText& t, TextPos from, const char* needle, bool fold, TextHit* hit);

// As find_text, backward: the last place that begins before the offset `before`. The text is
// read forward from the starts of lines, a window at a time, so each byte is read about once
// however far back the place lies.
int find_text_before(ViewText& t, uint64_t before, const char* needle, bool fold, TextHit* hit);
