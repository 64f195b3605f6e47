#pragma once
// The encodings of the viewed text: telling a file's encoding from its first bytes, and
// reading its characters one at a time as the screen's Shift-JIS.
#include "viewer/view_text.h"

#include <cstdint>

// The most bytes that the encoding of a file is told from.
inline constexpr uint32_t CODE_SAMPLE_BYTES = 65536;

// Shown for each cell of a character that the screen cannot show: a byte that is no
// character of the encoding, or a character that Shift-JIS lacks. The screen shows the
// code 0x7F as its placeholder.
inline constexpr uint8_t TEXT_PLACEHOLDER = 0x7F;

enum CharKind : uint8_t {
    CHAR_TEXT,  // a character of 1 or 2 cells
    CHAR_TAB,   // TAB
    CHAR_BREAK, // a line end (CR LF, LF or CR) or another control byte: it ends the row
    CHAR_END,   // the end of the text
};

struct TextChar {
    CharKind kind;
    uint8_t cells;    // CHAR_TEXT: 1 or 2
    uint8_t bytes[2]; // CHAR_TEXT: its Shift-JIS bytes, one a cell for a placeholder
    TextPos next;     // where the next character begins
};

// The encoding of a text whose first bytes are `sample` (n of them; `whole`: the sample is
// the whole text, so a character cut at its end is broken, not continued).
TextCode detect_code(const uint8_t* sample, uint32_t n, bool whole);

// The name of an encoding as the top row shows it.
const char* code_name(TextCode code);

// The character at `at`, which must begin a character (the start of the text, a place that
// reading gave, or the byte after a row-ending byte).
TextChar read_char(ViewText& t, TextPos at);

// True for a byte that always stands alone as a row-ending control in the text's encoding:
// every byte below 0x20 but TAB (and, in ISO-2022-JP, ESC, SO and SI, which switch character
// sets). No such byte is ever part of another character, so a scan can start after one.
inline bool is_break_byte(const ViewText& t, uint8_t b) {
    if (b >= 0x20 || b == 0x09)
        return false;
    return t.code != CODE_ISO_2022_JP || (b != 0x1B && b != 0x0E && b != 0x0F);
}
