#pragma once
// The archive kind of drive: an archive file (LZH, ZIP, CD image, ...) as a drive of its
// members, LZH and ZIP archives writable (archive_kind.cpp holds the table).
#include "platform/dos/drive_kind.h"

extern const DriveKind ARCHIVE_DRIVE_KIND;

// A test switch: the decoding libraries are opened from the directory `dir` instead of where
// the dynamic linker looks for them (an empty directory stands for a system without them).
void archive_libraries_from_for_test(const char* dir);

// A test switch: the program ends by SIGKILL at the named point of every archive rewrite:
// "members" (after the first member is written into the new file), "synced" (the new file
// written and synced, before it takes the archive's name), "placed" (after the rename, before
// the drive opens the new file). nullptr or "" for none.
void archive_kill_during_rewrite_for_test(const char* point);
