#pragma once
// The escape sequences the terminal owner and the presenter send, from the terminal's
// terminfo entry (ncursesw) where it has them, else the common ANSI ones.

enum TermCap {
    CAP_ENTER_SCREEN, // alternate screen on
    CAP_LEAVE_SCREEN, // alternate screen off
    CAP_HIDE_CURSOR,
    CAP_SHOW_CURSOR,
    CAP_CLEAR,
    CAP_PLAIN, // every attribute off
    CAP_REVERSE,
    CAP_UNDERLINE,
    CAP_BLINK,
    CAP_ERASE_LINE, // from the cursor to the end of its row
    CAP_RETURN,     // the cursor to column 0 of its row
    CAP_DOWN,       // the cursor one row down, in the same column
    CAP_COUNT
};

// Reads the terminfo entry for $TERM on `fd`. Without one, and until it is read, the ANSI
// sequences serve.
void term_caps_load(int fd);

// The sequence for `cap`; never null, "" when the terminal has no such thing.
const char* term_cap(TermCap cap);

// The sequences with a parameter, written into `out` (`size` bytes with the NUL); each
// returns the length, 0 when the terminal lacks it or it does not fit.
int term_cap_move(int x, int y, char* out, int size);
// The cursor to column `x` of its row (terminfo's hpa); 0 when the terminal lacks it.
int term_cap_column(int x, char* out, int size);
int term_cap_foreground(int ansi_color, char* out, int size);
int term_cap_background(int ansi_color, char* out, int size);
// The cursor `n` columns forward on its row.
int term_cap_forward(int n, char* out, int size);
// What, sent right after a character, shows it `n` more times in the following columns
// (terminfo's rep without its character); 0 when the terminal has no such thing.
int term_cap_repeat(int n, char* out, int size);

// True when the terminal shows at least the eight ANSI colors.
bool term_caps_color();
// True when erasing (a clear, the end of a row) fills with the background color of the
// attributes set, not the terminal's default one (terminfo's bce).
bool term_caps_erase_in_color();
// True when every attribute sequence is an ECMA-48 select-graphic-rendition (ESC [ ... m) of
// the standard numbers: then several go in one sequence, and each can be switched off alone.
bool term_caps_sgr_standard();
