#pragma once
// The command loop: the main routine that owns the cursor and the entry table.
#include "core/entry_table.h"
#include <cstdint>

struct CursorPos {
    int16_t page;   // which group of 34 positions is on the screen
    int16_t column; // 0 or 1
    int16_t row;    // 0-16
};

inline int16_t cursor_position(const CursorPos& c) {
    return static_cast<int16_t>(c.page * 34 + c.column * 17 + c.row);
}

// Everything the main routine keeps between cycles. The table is allocated by loop_open and
// released by loop_close.
struct LoopState {
    EntryTable* table;
    CursorPos cursor;
    char start_dir[DIR_TEXT_BYTES]; // the current directory when the program started
    char path_text[DIR_TEXT_BYTES]; // the directory shown on the PATH line
    bool quit;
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

// Runs the program from start-up to quitting. Returns the exit status: 0 after quitting,
// -1 when the entry table cannot be allocated (nothing drawn then).
int command_loop();
