#pragma once
// The kinds of drive jd knows, in one list: the host directories, then the kinds a file can be
// a drive of, in the order they are tried (disk images, archives). Adding a kind is a folder
// beside host/, image/ and archive/, its table, and one line in drive_kinds.cpp.

// Hands the list to the drive table (once is enough; again does no harm).
void install_drive_kinds();

// install_drive_kinds, then dos_startup: what a program does to start its drives.
int start_drives();
