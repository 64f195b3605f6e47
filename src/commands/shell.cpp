// The shell (H): the screen cleared, the command interpreter run through the DOS services,
// and the list read again afterwards, since the shell may change anything.
#include "commands/shell.h"

#include "commands/refresh.h"
#include "console/screen.h"
#include "platform/dos/dos.h"

void run_shell(LoopState& s) {
    Anchor a = anchor_of(s);
    clear_screen();
    dos_exec("command");
    // What the shell ran may have written any image: the drives are looked at again as when a
    // command begins, before the list is read.
    dos_command_begins();
    refresh_after(s, a, {true, false, nullptr});
}
