#pragma once
// The command loop: the main routine that owns the cursor and the entry table.
#include <cstdint>

struct CursorPos {
    int16_t page;   // which group of 34 positions is on the screen
    int16_t column; // 0 or 1
    int16_t row;    // 0-16
};

inline int16_t cursor_position(const CursorPos& c) {
    return static_cast<int16_t>(c.page * 34 + c.column * 17 + c.row);
}

// Runs the program from start-up to quitting. Returns the exit status: 0 after quitting,
// -1 when the entry table cannot be allocated (nothing drawn then).
int command_loop();
