#pragma once
// The entry table: the whole model of the current directory, filled by a wildcard search
// ("." and "..", the directories, then the files, each by name), as large as the directory,
// and the global totals that the status lines show.
#include "core/records.h"
#include "platform/dos/dos.h"
#include <cstdint>

// Room for an entry's file name: the longest `name` field and the longest `ext` field joined,
// and the NUL; a name the directory search reported has at most 12 characters.
inline constexpr int FILE_NAME_BYTES = 12 + 4 + 1;

// True when `position` holds an entry (0 to count - 1).
bool holds_entry(const EntryTable& table, int32_t position);

// True for a directory: its directory bit is set, whatever its other attribute bits. The list,
// Enter, the marks and every command tell directories from files by this alone.
inline bool is_directory(const DirEntry& e) {
    return dos_is_directory(e.attribute);
}

// Allocates an empty table. 0, or -1 when the memory cannot be had.
int16_t alloc_entry_table(EntryTable** out);
// Releases a table of alloc_entry_table with its blocks.
void free_entry_table(EntryTable* table);
// Releases the blocks of a table (of any origin) and leaves it empty.
void release_entries(EntryTable& table);

// Replaces the contents of the table by the directory search of `pattern` (DOS_SEARCH_ALL),
// every entry of it. Returns the number of entries stored, -2 when their memory cannot be had
// (the table is then empty); sets file_count and file_bytes.
int32_t scan_directory(const char* pattern, EntryTable& table);

// The host name of the entry as the arena holds it, or nullptr when it is the entry's file
// name (`name` and `ext`) byte for byte.
const char* stored_host_name(const EntryTable& table, const DirEntry& e);

// Writes the entry's `name` and `ext` joined into `out`. The fields are read within their
// sizes, so a record without its NUL cannot run past them.
void entry_file_name(const DirEntry& e, char (&out)[FILE_NAME_BYTES]);

// The name a command acts on for the entry at `position`: whether the entry is still what its
// host name leads to in the current directory (the identity the scan found). 0 and `out` gets
// the DOS name by which it is listed now; -1 when the name leads to another entry or to none
// (or there is no entry), the DOS error then DOS_ERR_CHANGED: the command leaves it alone.
int16_t listed_name(const EntryTable& table, int32_t position, char (&out)[FILE_NAME_BYTES]);

// Sets mark_count and mark_bytes to the entries marked now (after a command unmarked some).
void count_marks(const EntryTable& table);

// Marks every plain file, or unmarks them all, decided by the first plain file; directories
// keep their marks. Afterwards mark_count and mark_bytes count every marked entry.
void invert_marks(EntryTable& table);

// Sets free_bytes and disk_bytes for the current drive.
void read_disk_space();

// The arithmetic of read_disk_space over the figures that the extended disk-space service
// gave: clusters times sectors times bytes, in 64 bits.
struct DosExtDiskFree;
void set_disk_space(const DosExtDiskFree& figures);

// Position of the first entry whose attribute shares a bit with `mask` and whose name is
// `name`, byte for byte; -1 when there is none.
int32_t find_entry(const char* name, uint16_t mask, const EntryTable& table);

// Copies the last component of the current directory into `out` (13 bytes at least).
// 0 when copied (empty at a root), -1 when the directory text holds no backslash.
int16_t current_dir_name(char* out);
