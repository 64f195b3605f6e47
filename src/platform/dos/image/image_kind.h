#pragma once
// The disk-image kind of drive: a FAT12 or FAT16 volume inside a floppy or hard-disk image
// file, each partition a drive of its own (image_kind.cpp holds the table).
#include "platform/dos/drive_kind.h"

extern const DriveKind IMAGE_DRIVE_KIND;
