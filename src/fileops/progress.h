#pragma once
// The progress of a long copy or delete on the message row, and the key that stops it: once
// the command has run for half a second, row 24 shows what is done of what was counted before
// it began ("複写中 1,234/20,000 個 56.7/312.0 MiB"), again at least every 100 ms; Esc asks it
// to stop, which it does between two entries. One command's progress runs at a time.
#include <cstdint>

// Begins the progress of a command that goes through `items` entries holding `bytes` bytes:
// `format` is FMT_COPY_PROGRESS (counts and sizes) or FMT_DELETE_PROGRESS (counts).
void progress_begin(const char* format, uint64_t items, uint64_t bytes);

// `bytes` more of the entry in hand have moved.
void progress_bytes(uint64_t bytes);

// The entry in hand is done (copied, kept or failed), with its `bytes` bytes; `items` entries
// at once for a part of the tree passed over.
void progress_items(uint64_t items, uint64_t bytes);

// True once Esc has been pressed since progress_begin: the command stops before the next entry.
bool progress_stopped();

// Ends the progress; its line leaves the message row (unless a message stands there).
void progress_end();
