#pragma once
// The delete of a whole directory tree: what the single-entry delete does with a directory.
#include "platform/dos/dos.h"

// Called before each entry goes, with its DOS name as the search lists it (`path` as given for
// the top directory).
using DosTreeProgress = void (*)(const char* dos_name, void* context);

// Deletes `path` with everything in it, depth first: in each directory its files (a symbolic
// link as the link itself, never followed) and then each subdirectory, which goes once it is
// empty; `path` itself goes last. A file or a link at `path` goes alone. Stops at the first
// entry that cannot go (a read-only file, a directory on another file system or that is a
// drive's current directory, one jd may not change) and leaves that entry and the rest;
// `failed` gets its path in DOS names from `path` on ("SUB\INNER\RO.TXT"). 0, or -1 with
// dos_last_error saying why.
int dos_delete_tree(const char* path, DosTreeProgress progress, void* context, DosText& failed);
