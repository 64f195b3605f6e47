#pragma once
// The entry table: the whole model of the current directory, filled by a wildcard search in
// search order, unsorted, and the global totals that the status lines show.
#include "core/records.h"
#include <cstdint>

// True when `position` is below 2048 and its name is not empty.
bool holds_entry(const EntryTable& table, int position);

// True for a directory: attribute exactly 0x10.
inline bool is_directory(const DirEntry& e) {
    return e.attribute == ATTR_DIRECTORY;
}

// Allocates the table as one block. 0, or -1 when the block cannot be had. Not initialised.
int16_t alloc_entry_table(EntryTable** out);
void free_entry_table(EntryTable* table);

// Clears the table and fills it by the directory search of `pattern` (DOS_SEARCH_ALL).
// Returns the number of entries stored (0-2048); sets file_count and file_bytes.
int16_t scan_directory(const char* pattern, EntryTable& table);

// Marks every plain file, or unmarks them all, decided by the first plain file; directories
// keep their marks. Afterwards mark_count and mark_bytes count every marked entry.
void invert_marks(EntryTable& table);

// Sets free_bytes and disk_bytes for the current drive.
void read_disk_space();

// The arithmetic of read_disk_space over the figures that the disk-space service gave:
// bytes per cluster as a 16-bit product, the two sizes as 32-bit products.
struct DosDiskFree;
void set_disk_space(const DosDiskFree& figures);

// Position of the first entry whose attribute shares a bit with `mask` and whose name is
// `name`, byte for byte; -1 when there is none.
int16_t find_entry(const char* name, uint16_t mask, const EntryTable& table);

// Copies the last component of the current directory into `out` (13 bytes at least).
// 0 when copied (empty at a root), -1 when the directory text holds no backslash.
int16_t current_dir_name(char* out);
