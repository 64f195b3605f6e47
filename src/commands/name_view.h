#pragma once
// The real-name view (N): the list between the DOS (8.3) names and the entries' real names.
#include "commands/command_loop.h"

// Switches the list to the other names, orders it by them and keeps the cursor on its entry.
void switch_name_view(LoopState& s);
