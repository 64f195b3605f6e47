#pragma once
// The change-drive-and-directory command (L): asks for a drive, a path or both, or a file to
// open as a drive; and the root key, which goes to the root of the drive.
#include "commands/command_loop.h"
#include <cstdint>

// 1 when the user cancelled (Esc, an empty answer), 0 when the change was made, -1 when it
// failed (the message row says why).
int16_t change_dir_command();

// L in the list: the command, then the list of the directory it led to, the cursor at its
// top. A cancelled prompt, or a change to the very directory shown, keeps the list as it is,
// cursor and marks included.
void change_drive(LoopState& s);

// The root key: the root of the current drive, the cursor at its top.
void go_root(LoopState& s);
