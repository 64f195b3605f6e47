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
    refresh_after(s, a, {true, false, nullptr});
}
