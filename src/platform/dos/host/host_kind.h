#pragma once
// The host-directory kind of drive: a directory of the host file system as a drive, its
// entries by their DOS names (host_kind.cpp holds the table).
#include "platform/dos/drive_kind.h"

extern const DriveKind HOST_DRIVE_KIND;
