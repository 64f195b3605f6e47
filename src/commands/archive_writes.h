#pragma once
// The end of a command on drives that keep its changes pending (archives, written whole once
// the command is over): the writing, its progress on row 24 while it takes long, and a failure
// on the message row with its reason.
#include <cstdint>

// Writes every drive's pending changes. True when one could not be written: the message row
// says which and why, and that drive holds what it held before the command.
bool write_pending_changes();

// The progress line of an archive being written, on row 24: `name`, and how far it is.
void show_archive_progress(const char* name, uint64_t done, uint64_t total);
