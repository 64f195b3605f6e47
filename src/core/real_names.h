#pragma once
// The entries' real names as the list shows them: the name behind an entry's DOS name (its
// host name, its VFAT long name on a disk image, the name an archive stores) in Shift-JIS,
// cut to the list's name field, the order of the list by the names it shows, and the rule by
// which a typed text is the start of a name.
#include "core/entry_table.h"

#include <cstddef>
#include <cstdint>

inline constexpr int REAL_NAME_BYTES = 1024; // a real name in Shift-JIS and its NUL
inline constexpr int NAME_FIELD_CELLS = 12;  // the name field of a list row

// A host name, read by the rule for host names, in Shift-JIS as the screen shows it: each
// character that code page 932 lacks, and each control character, as "?". Cut on a whole
// character when `size` is too small.
void shown_host_name(const char* host, char* out, size_t size);

// The real name of `e` in Shift-JIS (as shown_host_name); an entry whose host name is its
// file name gets its file name ("README", "A.B").
void entry_real_name(const EntryTable& table, const DirEntry& e, char* out, size_t size);

// `name` (Shift-JIS) in exactly `cells` cells, one byte a cell: whole when it fits, else cut
// on a whole character with "…" right after the cut; padded with spaces. `out` holds
// cells + 1 bytes.
void fit_name(const char* name, int cells, char* out);

// Compares two Shift-JIS names as the list orders them: ASCII letters without regard to case,
// a double-byte character's second byte as it is; then byte for byte. <0, 0 or >0.
int compare_names(const char* a, const char* b);

// Orders the table as the list shows it: "." and "..", the directories, then the files, each
// by the name shown (the DOS file name, or with `real` the real name) by compare_names. Marks
// go with their entries. Returns the position that the entry at `follow` has afterwards
// (`follow` itself when it holds no entry, or when the memory for the order cannot be had:
// the table then stays as it was).
int32_t order_entries(EntryTable& table, bool real, int32_t follow);

// True when the Shift-JIS `name` begins with `text`: ASCII letters without regard to case, a
// double-byte character of `text` only as the same whole character of `name`. An empty
// `text` begins every name.
bool name_starts_with(const char* name, const char* text);
