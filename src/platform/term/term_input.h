#pragma once
// Keys from the terminal: the input source of the emulated keyboard buffer.

// Reads what the terminal has sent, decodes it into keys and queues them. With `wait`
// non-zero and nothing queued it presents the screen and sleeps until input or a signal.
void term_read_keys(int wait);
