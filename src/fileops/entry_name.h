#pragma once
// The file name of a table entry: its name followed by its extension, as the directory search
// reported it.
#include "core/entry_table.h"

#include <cstdio>

// Room for the longest `name` field and the longest `ext` field and the NUL; a name the
// directory search reported has at most 12 characters.
inline constexpr int FILE_NAME_BYTES = 12 + 4 + 1;

// Writes the entry's `name` and `ext` into `out`. The fields are read within their sizes, so
// a record without its NUL cannot run past them.
inline void entry_file_name(const DirEntry& entry, char (&out)[FILE_NAME_BYTES]) {
    std::snprintf(out, sizeof out, "%.12s%.4s", entry.name, entry.ext);
}
