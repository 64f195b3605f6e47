#pragma once
// Constants, no source of their own.
// Key codes: the 16-bit value of one key, as read_key returns it. One console byte b gives
// b; two bytes waiting together give first * 256 + second (ESC pairs, double-byte
// characters, the PC/AT cursor keys 0xE0 + scan code); the roll keys have codes of their own.
#include <cstdint>

using KeyCode = uint16_t;

inline constexpr KeyCode KEY_LEFT = 0x0008;
inline constexpr KeyCode KEY_TAB = 0x0009;
inline constexpr KeyCode KEY_DOWN = 0x000A;
inline constexpr KeyCode KEY_UP = 0x000B;
inline constexpr KeyCode KEY_RIGHT = 0x000C;
inline constexpr KeyCode KEY_ENTER = 0x000D;
inline constexpr KeyCode KEY_CTRL_Z = 0x001A;
inline constexpr KeyCode KEY_ESC = 0x001B;
inline constexpr KeyCode KEY_SPACE = 0x0020;
inline constexpr KeyCode KEY_BACKSLASH = 0x005C;
inline constexpr KeyCode KEY_ESC_LEFT = 0x1B3C;
inline constexpr KeyCode KEY_ESC_RIGHT = 0x1B3E;
inline constexpr KeyCode KEY_ESC_DEL = 0x1B44;
inline constexpr KeyCode KEY_ESC_UP = 0x1B5E;
inline constexpr KeyCode KEY_ESC_DOWN = 0x1B5F;
inline constexpr KeyCode KEY_ROLL_UP = 0x1B7B;
inline constexpr KeyCode KEY_ROLL_DOWN = 0x1B7D;
inline constexpr KeyCode KEY_X_HOME = 0xE047;
inline constexpr KeyCode KEY_X_UP = 0xE048;
inline constexpr KeyCode KEY_X_PGUP = 0xE049;
inline constexpr KeyCode KEY_X_LEFT = 0xE04B;
inline constexpr KeyCode KEY_X_RIGHT = 0xE04D;
inline constexpr KeyCode KEY_X_END = 0xE04F;
inline constexpr KeyCode KEY_X_DOWN = 0xE050;
inline constexpr KeyCode KEY_X_PGDN = 0xE051;
// Text pasted into the terminal, as one key: no pair of console bytes makes this code (0xE0 is
// followed by a scan code below 0x80 or a second byte of at most 0xFC).
inline constexpr KeyCode KEY_PASTE = 0xE0FF;

// Waits for one key and returns its code. There is no time-out.
KeyCode read_key();

// The text of the paste that read_key last returned as KEY_PASTE: Shift-JIS, NUL-terminated,
// with no control characters.
const char* pasted_text();

// Drops every key typed so far, so that only a key pressed after this call (once what the
// caller drew is on the screen) is read; for the questions whose answer acts.
void drop_typed_ahead();

// Takes every key typed so far, without waiting for one: true when Esc is among them. The
// others are dropped, for a long command that only a stop key may break into.
bool stop_key_pressed();

// True when the key read_key returned last came from a key that types no text: a cursor,
// paging, editing or function key, known by the BIOS scan code of its key data word. So a
// typed character whose code equals such a key's code (潯 is 0xE048, as KEY_X_UP) is still
// text.
bool last_key_is_command();
