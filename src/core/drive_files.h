#pragma once
// Files opened as drives from the list: Enter on a disk image opens it as the next free drive,
// at its root; ".." at that root frees the drive and goes back to where it was opened.
#include <cstdint>

// 1 when the file `name` + `ext` of the current directory was opened as a drive, which is now
// current at its root; 0 when it is no drive (it is viewed instead); -1 when it is one but was
// refused (a damaged archive, say), which the message row then says.
int16_t enter_drive_file(const char* name, const char* ext);

// For a path typed to change drive and directory that names a file: 1 when the file was
// opened as a drive, now current at its root; -1 when it looks like a drive but was refused
// (the message row says why); 0 when it is no drive file.
int16_t open_typed_drive_file(const char* path);

// 1 when the current directory is the root of a drive opened from a file: the drive is freed,
// the directory it was opened from is current again, and `name` (at least 13 bytes) holds the
// list name of the file (the part before its extension); 0, nothing changed, otherwise.
int16_t leave_drive_file(char* name);
