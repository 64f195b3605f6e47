#pragma once
// The change-drive-and-directory command (L): asks for a drive, a path or both, or a file to
// open as a drive.
#include <cstdint>

// 1 when the user cancelled (Esc, an empty answer), 0 when the change was made, -1 when it
// failed (the message row says why).
int16_t change_dir_command();
