#pragma once
// The list after a command: the rescan, the cursor kept on its entry (or put at the top), the
// marks a command left, and the page drawn again.
#include "commands/command_loop.h"
#include "core/entry_table.h"
#include <cstdint>

// The position of the first entry of the cursor's page.
int32_t page_first(const LoopState& s);

// Clears the screen and draws the cursor's page.
void redraw_page(LoopState& s);

// Reads the current directory into the PATH line's text.
void read_path_text(LoopState& s);

// Scans the current directory into the table (in the order of the names the list shows),
// clears the marks and reads the disk figures.
void rescan(LoopState& s);

// The cursor on the first entry, or on ".." in a subdirectory.
void cursor_to_top(LoopState& s);

// The rescan, the first page drawn and the cursor at its top.
void refresh_to_top(LoopState& s);

// The cursor on entry `i`; a negative `i` leaves it where it is.
void cursor_to_entry(LoopState& s, int32_t i);

// The entry under the cursor before a command, by the host entry it stands for, so that the
// cursor can stay on it whatever the rescan puts before it: the device and inode (which a
// rename keeps) and the host name (which tells two names of one file apart).
inline constexpr int ANCHOR_HOST_BYTES = 256; // a host name of up to 255 bytes and its NUL
struct Anchor {
    bool held;
    int32_t position;
    uint32_t device;
    uint64_t inode;
    char host[ANCHOR_HOST_BYTES];
};

// The anchor of the entry under the cursor; not held when the cursor stands on no entry.
Anchor anchor_of(const LoopState& s);

// Entries known by their host identity across a rescan: the directories listed before K
// (the one listed afterwards that is not among them is the directory just made), and the
// entries still marked after C or D (copy and delete unmark each entry they carried out, so
// those that failed stay marked for the user to see).
struct EntryKey {
    uint64_t inode;
    uint32_t device;
};

struct KeySet {
    EntryKey* keys; // sorted; released with mem_free
    int32_t count;
};

// The keys of the entries `pick` takes; no keys when they cannot be allocated.
KeySet keys_of(const EntryTable& t, bool (*pick)(const DirEntry&));

// Whether the command that just ran left the directory for a rescan: a service changed
// something, or a message tells of something that went wrong, whose rescan shows the real
// state. A command that changed nothing (a cancelled prompt) keeps the list and its marks.
bool needs_rescan(uint32_t changes_before);

// How the refresh after a command reads the list again.
struct Refresh {
    bool due;                  // something changed (or a message tells of a fault): rescan
    bool keep_marks;           // the marks the command left stay (C, D)
    const KeySet* dirs_before; // K: the cursor goes onto the directory just made
};

// The refresh after C, D, R, K and H: the rescan when due, the cursor on the entry it stood
// on (after K on the directory just made), the page that holds it. The disk figures are read
// again in any case, so that they show what a command did to any disk.
void refresh_after(LoopState& s, const Anchor& a, const Refresh& r);

// Copy and delete act on the marked entries when there are any, else on the entry under
// the cursor; with neither nothing happens at all. The refresh follows.
void on_marked_or_cursor(LoopState& s, void (*command)(int32_t, EntryTable&));
