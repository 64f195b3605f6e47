#pragma once
// Searching the viewed text for a Shift-JIS text, character by character.
#include "viewer/text_codes.h"

// Looks for `needle` (Shift-JIS, NUL-ended, not empty) from `from` (a row start) to the end
// of the text. The text matches only on whole characters as the viewer reads them, so a
// search never matches the second byte of a double-byte character. 1 with the offset where
// the reading of the first matching character begins in `*hit` (in ISO-2022-JP that may be
// an escape sequence before it); 0 when the text does not hold it.
int find_text(ViewText& t, TextPos from, const char* needle, uint64_t* hit);
