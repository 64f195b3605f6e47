#pragma once
// Keys from the terminal: the input source of the emulated keyboard buffer.

// Reads what the terminal has sent, decodes it into keys and queues them. With `wait`
// non-zero and nothing queued it presents the screen and sleeps until input or a signal,
// and returns once a key was queued or the signal was serviced. When the terminal has hung
// up it gives the terminal back and ends the program with status 1.
void term_read_keys(int wait);

// The same over given descriptors (`signal_fd` may be -1 for none): 0, or -1 when
// `input_fd` reached its end or failed. term_read_keys is this over the terminal's own.
int term_input_fill(int input_fd, int signal_fd, int wait);
