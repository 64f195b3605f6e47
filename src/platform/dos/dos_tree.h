#pragma once
// The delete of a whole directory tree: what the single-entry delete does with a directory,
// and the count of what it would delete, for the question before it.
#include "platform/dos/dos.h"

#include <cstdint>

// How deep a tree the services walk, and a tree copy goes: 128 levels below its top.
inline constexpr int DOS_TREE_DEPTH_MAX = 128;

// Called before each entry goes, with its DOS name as the search lists it (`path` as given for
// the top directory). 0 goes on; anything else stops the delete before that entry.
using DosTreeProgress = int (*)(const char* dos_name, void* context);

// Deletes `path` with everything in it, depth first: in each directory its files (a symbolic
// link as the link itself, never followed) and then each subdirectory, which goes once it is
// empty; `path` itself goes last. A file or a link at `path` goes alone. Stops at the first
// entry that cannot go (a read-only file, a directory on another file system or that is a
// drive's current directory, one jd may not change) and leaves that entry and the rest;
// `failed` gets its path in DOS names from `path` on ("SUB\INNER\RO.TXT"). 0, or -1 with
// dos_last_error saying why; -2 when the progress stopped it (`failed` names the entry it
// stopped before).
int dos_delete_tree(const char* path, DosTreeProgress progress, void* context, DosText& failed);

// What a tree holds below its top: its entries (files, links, directories) and the bytes of
// its files. `more` when the count stopped at its limit.
struct DosTreeCount {
    uint64_t entries;
    uint64_t bytes;
    bool more;
};

// Counts what dos_delete_tree of `path` would delete below `path`, walking the tree as the
// delete does (a link counted as the link, never followed; no other file system entered),
// until `limit` entries are counted. 0 (a file at `path` holds nothing), -1 when `path` is not
// there.
int dos_count_tree(const char* path, uint64_t limit, DosTreeCount* out);
