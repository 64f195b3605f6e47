#pragma once
// How a PC-9801 attribute byte looks in the terminal: bit 0 shown, bit 1 blink, bit 2 reverse
// video, bit 3 underline, bits 5-7 the color (0 black, 1 blue, 2 red, 3 magenta, 4 green,
// 5 cyan, 6 yellow, 7 white), always on an explicit black background. The vertical-line bit
// (4) draws nothing: the system never sets it.
#include <cstdint>

inline constexpr uint8_t LOOK_REVERSE = 0x01;
inline constexpr uint8_t LOOK_UNDERLINE = 0x02;
inline constexpr uint8_t LOOK_BLINK = 0x04;
inline constexpr uint8_t LOOK_HIDDEN = 0x08; // the cell shows as a blank

struct Look {
    uint8_t color; // ANSI color number 0-7 of the characters
    uint8_t flags; // LOOK_ bits
};

// The look of an attribute byte. A hidden cell has no other effect than being blank.
Look look_of(uint8_t attr);

inline bool operator==(Look a, Look b) {
    return a.color == b.color && a.flags == b.flags;
}

// Appends the sequence that sets `look` (from plain) to `out`, `size` bytes with the NUL;
// with `color` false no color is set (NO_COLOR), reverse video and the rest still are.
// Returns the length appended, 0 when it does not fit.
int look_sequence(Look look, bool color, char* out, int size);

// The look a cell shows in: a hidden cell's is plain white.
Look visible_look(Look look);

// The sequence that sets `look` whatever the terminal had: where the attribute sequences are
// the standard ones, all in one; else look_sequence.
int look_anew(Look look, bool color, char* out, int size);

// The sequence that takes the terminal from `from` (what it has now) to `to`: where the
// attribute sequences are the standard ones, the fewest bytes that switch off and on what
// differs, or start from plain, in one sequence; else the whole of look_sequence. Nothing when
// the two look the same. Returns the length written into `out` as look_sequence does.
int look_change(Look from, Look to, bool color, char* out, int size);
