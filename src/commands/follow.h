#pragma once
// The list follows its directory: a change made there by another program (or by jd on another
// drive letter) is shown while the list waits for a key, and Ctrl-R reads the list again and
// draws the whole screen again at once.
#include "commands/command_loop.h"
#include "console/keys.h"

// Before a rescan of the current directory, and after it: the stamp the list then shows.
void note_rescan_start(LoopState& s);
void note_rescan_end(LoopState& s);

// Reads one key for the list; while it waits, a change of the directory comes back as
// KEY_DIR_CHANGED, at most twice a second. Nothing is polled while nothing changes: the wait
// wakes for the directory's notices alone.
KeyCode read_list_key(LoopState& s);

// KEY_DIR_CHANGED: the rescan, the cursor kept on its entry and the marks on the entries that
// are still there. Ctrl-R: the same at once, and the whole screen drawn again.
void follow_directory(LoopState& s);
void read_again(LoopState& s);
