#pragma once
// The shell command (H): the command interpreter on the terminal, the list read again after.
#include "commands/command_loop.h"

// Runs the shell on a cleared screen; whatever it changed, the list is read again with the
// cursor kept on its entry.
void run_shell(LoopState& s);
