#pragma once
// The terminal key decoder: turns the bytes a terminal sends for its keys into keys of the
// emulated PC-9801 keyboard, each with its BIOS key data word and its console bytes. A pure
// state machine: bytes go in one at a time, finished keys come out. Reading the terminal
// and keeping the time belong to the caller (term_input.cpp).
//
// Cursor keys become the PC/AT codes 0xE0 + scan code, Page Up and Page Down the roll keys,
// Delete ESC D, Alt+key an ESC pair, a UTF-8 character its code page 932 bytes. Whatever has
// no key of the system (function keys, mouse reports, unknown sequences, characters code
// page 932 lacks) is dropped whole, so no stray byte of it ever reaches the console. Text
// that the terminal pastes between the bracketed-paste marks (ESC [ 200 ~ and ESC [ 201 ~)
// is one paste key, its bytes kept in the decoder, so that no pasted character can act as a
// key.
#include <cstdint>

struct TermKey {
    uint16_t word;    // BIOS key data word: scan code * 256 + character code, never 0
    uint8_t bytes[2]; // console bytes
    uint8_t count;    // how many: 0 (the roll keys), 1 or 2
};

// Parameter bytes kept of one escape sequence; a longer one is dropped.
inline constexpr int DECODE_SEQ_MAX = 16;
// Bytes kept of one paste (UTF-8, as the terminal sends it); the rest of a longer one is
// dropped, far beyond the longest line jd edits.
inline constexpr int DECODE_PASTE_MAX = 1024;

struct KeyDecoder {
    uint8_t state;
    uint8_t len;  // bytes held in seq (saturates at DECODE_SEQ_MAX + 1: too long); in a paste,
                  // how many bytes of the end mark have come
    uint8_t need; // UTF-8 continuation bytes or raw bytes still to come; a string's introducer
    uint8_t seq[DECODE_SEQ_MAX];
    uint16_t paste_len; // bytes held in paste
    uint8_t paste[DECODE_PASTE_MAX];
};

// Back to the ground state, dropping any partial sequence.
void decoder_reset(KeyDecoder* d);

// Feeds one byte. Returns 1 when it finishes a key, written to `out`, else 0.
int decoder_feed(KeyDecoder* d, uint8_t byte, TermKey* out);

// 1 while a sequence is unfinished (a lone ESC among them), else 0. The caller waits at
// most the ESC delay for more bytes and then calls decoder_timeout.
int decoder_pending(const KeyDecoder* d);

// 1 while a paste is coming in: the caller waits longer for its end (the paste delay).
int decoder_in_paste(const KeyDecoder* d);

// No more bytes came: a lone ESC becomes the ESC key, ESC with only "[" or "O" (or another
// sequence introducer) becomes that Alt pair, a paste whose end mark never came ends as it
// stands, anything else unfinished is dropped. Returns 1 when that gives a key, written to
// `out`, else 0.
int decoder_timeout(KeyDecoder* d, TermKey* out);

// The bytes of the paste that the last paste key finished (UTF-8, as pasted), and how many.
const uint8_t* decoder_paste(const KeyDecoder* d, int* length);
