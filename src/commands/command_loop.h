#pragma once
// The command loop: the main routine that owns the cursor and the entry table.
#include "core/entry_table.h"
#include "core/list_view.h"
#include "platform/dos/dos.h"
#include <cstdint>
#include <ctime>

// Everything the main routine keeps between cycles. The table is allocated by loop_open and
// released by loop_close.
struct LoopState {
    EntryTable* table;
    CursorPos cursor;
    DosText start_dir; // the current directory when the program started
    DosText path_text; // the directory shown on the PATH line
    bool quit;
    uint64_t dir_stamp; // what the directory held at the last rescan (dos_dir_stamp)
    timespec rescan_at; // when that rescan was, on the monotonic clock
};

// Start-up up to the allocation: reads the starting directory and allocates the table.
// 0, or -1 when the table cannot be allocated (nothing drawn, nothing to release).
int16_t loop_open(LoopState& s);

// The rest of start-up: scans the directory, places the cursor, draws the first page and
// reads the disk figures.
void loop_begin(LoopState& s);

// One cycle: the status lines, the cursor bar, one key and its action.
void loop_cycle(LoopState& s);

// Shutdown: clears the screen, changes back to the starting directory, releases the table.
// Returns 0.
int loop_close(LoopState& s);

// After loop_open: start-up, the cycles until a quit key, shutdown. Returns 0.
int loop_run(LoopState& s);
