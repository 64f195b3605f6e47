#pragma once
// Constants, no source of their own.
// The colors of the system's screens, as ColorCode values (low nibble the normal color,
// high nibble the reverse color; see color_attr). Every screen names its colors from here.
#include "console/screen.h"

inline constexpr ColorCode COLOR_CLEAR = 7;     // white: the cleared screen, the viewer's text
inline constexpr ColorCode COLOR_FRAME = 20;    // green: ruled-line frames
inline constexpr ColorCode COLOR_TEXT = 23;     // white: the list, status lines, window bodies
inline constexpr ColorCode COLOR_ERROR = 32;    // reverse red: a message that something failed
inline constexpr ColorCode COLOR_CURSOR = 64;   // reverse green: the line editor's cursor
inline constexpr ColorCode COLOR_TITLE = 80;    // reverse cyan: the title
inline constexpr ColorCode COLOR_BAR = 96;      // reverse yellow: cursor bar, chosen option, [EOF]
inline constexpr ColorCode COLOR_REVERSE = 112; // reverse white: labels, answers, fields, paths
