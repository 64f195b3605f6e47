#pragma once
// The terminal: shows the text video memory and hands out the input. The escape sequences
// come from the terminal's terminfo entry, read through ncursesw's terminfo library (tinfo:
// setupterm and tigetstr only, no curses screen); the frames are built and written here.
// One owner for setup and restore; restoring is idempotent and runs on every way out.

// Takes the terminal: alternate screen, raw input (no signals from ^C or ^Z), no echo, no
// flow control, hidden cursor; sets the locale, whose character set the output follows
// (UTF-8 for C and POSIX). 0, or -1 when standard input or output is not a terminal.
int term_open();

// Gives the terminal back as it was. Safe to call more than once, and when never opened.
void term_close();

// Sends the cells that changed since the last present; next to nothing when the video
// memory has not changed. Does nothing when not open or suspended.
void term_present();

// Presents when the last present was 100 ms ago or more; cheap enough to call per block
// (one clock reading when not due). Also handles a pending signal first, as term_service()
// does.
void term_present_throttled();

// An async-signal-safe clean-up (removing temporary files) that runs when a signal ends the
// program at once, before the default action of the signal; the other ways out run the
// program's exit handlers instead.
void term_set_fatal_hook(void (*hook)());

// Around a program that uses the terminal itself (the shell): leave and retake the screen.
void term_suspend();
void term_resume();

// The file descriptor keys are read from, and one that becomes readable when a signal
// needs attention; term_service() handles such signals: after a resize it re-reads the
// size and re-presents; after SIGCONT it takes the terminal again (raw mode, alternate
// screen) and paints every cell; after SIGTERM, SIGHUP or SIGINT it gives the terminal
// back and ends the program with status 128 + the signal. -1 when not open. A stop
// (SIGTSTP) gives the terminal back first.
int term_input_fd();
int term_signal_fd();
void term_service();
