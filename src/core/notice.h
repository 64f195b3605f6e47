#pragma once
// The drive checks that write commands make first: a read-only drive is said so on the
// message row instead of a command that would change nothing, with the reason when its content
// made it read-only.

// True, after putting the notice up on the message row, when the drive that `path` names (its
// drive prefix, else the current drive) takes no changes.
bool refuse_read_only_drive(const char* path);

// Puts up on the message row why the drive `drive` takes no changes, when its content made it
// so (a drive just entered whose partitions overlap, say); nothing otherwise.
void note_read_only_drive(int drive);
