#pragma once
// The overwrite dialog of the file transfer: asks what to do with a file whose name exists at
// the destination.
#include "fileops/transfer.h"

#include <cstdint>

// Draws the dialog for `name` over the screen and reads keys until the user accepts or
// cancels. 0 accepted, `choice` set to 1 (update), 2 (overwrite) or 3 (keep every existing target);
// 1 cancelled, `choice` untouched. The dialog stays on the screen.
int16_t ask_overwrite(const char* name, CopyPolicy& choice);

// How many times the dialog has been drawn so far: what was under it must be drawn again.
uint32_t overwrite_dialogs_drawn();
