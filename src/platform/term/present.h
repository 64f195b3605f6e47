#pragma once
// The presenter as the terminal owner drives it (term.cpp); everyone else calls
// term_present() and term_present_throttled() of term.h.

// Starts presenting on `fd`, in the character set `codeset` (nl_langinfo(CODESET); UTF-8
// for C and POSIX), with or without color. The next present paints the whole screen.
void present_start(int fd, const char* codeset, bool color);

// Stops: nothing is sent until the next start.
void present_stop();

// The terminal's size changed (or was first read): the next present paints everything, or
// shows a one-line notice while the terminal is smaller than the screen.
void present_resize(int columns, int rows);

// True when the last present was 100 ms ago or more.
bool present_due();

// True while the terminal is smaller than the screen and only the notice shows.
bool present_too_small();

// Kept by the terminal owner: false while the terminal is given back for a stop, and once a
// signal that ends the program has arrived. Nothing is written then.
bool term_writable();
