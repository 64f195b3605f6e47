#pragma once
// The archive kind of drive: an archive file (LZH, ZIP, CD image, ...) as a read-only drive of
// its members (archive_kind.cpp holds the table).
#include "platform/dos/drive_kind.h"

extern const DriveKind ARCHIVE_DRIVE_KIND;

// A test switch: the decoding libraries are opened from the directory `dir` instead of where
// the dynamic linker looks for them (an empty directory stands for a system without them).
void archive_libraries_from_for_test(const char* dir);
