#pragma once
// The emulated PC-9801 keyboard buffer and the MS-DOS console input in front of it.
//
// The buffer is a queue of keys. Each key carries its BIOS key data word (scan code in the
// high byte, character code in the low byte) and its console bytes (none, one or two).
// The BIOS key-buffer sense reports the oldest key's data word without taking it; the
// console functions read and report bytes.
//
// One key at a time: the console sees only the bytes of the key that the last sense
// reported. Once they are read the key is taken, and the next key's bytes stay hidden
// until the next sense, so two keys typed in quick succession never merge into one code.
// A key without console bytes (ROLL UP, ROLL DOWN) is taken by the first console status
// check that meets it, and uncovers every key queued behind it, so that the drain after a
// roll key removes the keys typed ahead behind it, as the hardware buffer would.
#include <cstdint>

inline constexpr uint16_t SCAN_WORD_ROLL_UP = 0x3600;
inline constexpr uint16_t SCAN_WORD_ROLL_DOWN = 0x3700;
// A paste from the host: one key without console bytes whose text is kept beside the queue.
// No key of the keyboard has this data word.
inline constexpr uint16_t SCAN_WORD_PASTE = 0xFF00;
// Bytes kept of one pasted text.
inline constexpr int PASTE_TEXT_MAX = 1024;

// Keys the buffer holds; a key pushed beyond them is refused.
inline constexpr int KEY_QUEUE_SIZE = 1024;

// INT 18h AH=01h: the oldest key's data word, the key left in the buffer; 0 when the buffer
// is empty. With an empty buffer it first asks the input source to wait for the host's
// input (presenting the screen before it sleeps), so an idle program uses no CPU.
uint16_t bios_key_sense();

// INT 21h 0Bh: 1 when a console byte is waiting, else 0.
int dos_console_status();

// INT 21h 07h: one byte without echo; waits for one when none is waiting.
uint8_t dos_console_read();

// Queues one key with `count` (0-4) console bytes (more than one byte per key only
// for raw test queues). Returns 0, or -1 when the buffer is full.
int key_queue_push(uint16_t word, const uint8_t* bytes, int count);

// Queues a key as the terminal would deliver `code`: the roll codes 0x1B7B and 0x1B7D as
// roll keys with no console byte, codes of 0x100 and above as two console bytes, any other
// code as one byte. The data word's scan code is 0 for these. Returns 0 or -1.
int key_queue_push_code(uint16_t code);

// Queues a paste: a key of the data word SCAN_WORD_PASTE carrying `text` (Shift-JIS, `length`
// bytes, cut at PASTE_TEXT_MAX). Returns 0 or -1.
int key_queue_push_paste(const char* text, int length);

// Takes the oldest key, which the sense reported as a paste, and its text into `out`
// (`size` bytes with the NUL). Returns the text's length; -1 when the oldest key is no paste.
int key_take_paste(char* out, int size);

// Number of keys queued, and emptying the queue.
int key_queue_count();
void key_queue_clear();

// Queues the keys the host has delivered so far, without waiting for more (the input source is
// asked for those it holds ready); for a look at the keys typed while long work runs.
void key_take_arrived();

// Drops every key the host has delivered so far, those it holds ready included (the input
// source is asked for them without waiting), so that only a key pressed from now on is read.
// Keys queued without an input source (scripted ones) stand for keys pressed later and stay.
void key_drop_waiting();

// Asks the input source for the keys the host has delivered so far, without waiting; returns
// the number of keys queued. Without an input source 0: keys queued by a script stand for
// keys pressed later, as for key_drop_waiting.
int key_poll();

// The host input source: fills the queue from the terminal. `wait` non-zero: block until at
// least one key arrived or a signal (such as a resize) needs attention; zero: take only
// what is already there. With no source installed an empty sense aborts the program: the
// unit tests script every key they need, and a missing one must fail rather than hang.
using KeyInputSource = void (*)(int wait);
void key_set_input_source(KeyInputSource source);

// What else a wait for a key may be waiting for (the list follows its directory's changes).
// The input source calls key_idle each time it is about to sleep and again each time a sleep
// ends with no key (a signal came, or the time asked for passed). The hook may queue a key
// (key_queue_push_code) to end the wait; it returns for how many milliseconds the sleep may
// last at most, -1 for no limit. key_idle returns -1 while no hook is set.
using KeyIdleHook = int (*)();
void key_set_idle_hook(KeyIdleHook hook);
int key_idle();
