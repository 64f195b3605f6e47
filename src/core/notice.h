#pragma once
// The drive checks that write commands make first: a read-only drive is said so on the
// message row instead of a command that would change nothing.

// True, after putting the notice up on the message row, when the drive that `path` names (its
// drive prefix, else the current drive) takes no changes.
bool refuse_read_only_drive(const char* path);
