#pragma once
// The archive kind of drive: an archive file (LZH, ZIP, CD image, ...) as a read-only drive of
// its members (archive_kind.cpp holds the table).
#include "platform/dos/drive_kind.h"

extern const DriveKind ARCHIVE_DRIVE_KIND;
