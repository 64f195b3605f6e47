#pragma once
// Enter on the list: into a directory, into a file opened as a drive and back out of it, or
// the viewer on a file.
#include "commands/command_loop.h"

// Enter on the entry under the cursor. A directory that cannot be read, and a file that
// cannot be shown, say why on the message row; the list is drawn again in every case.
void open_entry(LoopState& s);
