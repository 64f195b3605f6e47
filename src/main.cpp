// jd: the host entry point. Reads the host's command line (help, version, a starting
// directory), sets up the DOS services and the terminal, and runs the command loop.
#include "core/command_loop.h"
#include "platform/dos/dos.h"
#include "platform/dos/stream.h"
#include "platform/mem.h"
#include "platform/pc98/keyboard.h"
#include "platform/pc98/vram.h"
#include "platform/term/term.h"
#include "platform/term/term_input.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {
constexpr int EXIT_USAGE = 2;

const char USAGE[] =
    "usage: jd [DIRECTORY]\n"
    "       jd --help | --version\n"
    "\n"
    "A two-column file manager on an 80 x 25 text screen, Shift-JIS throughout.\n"
    "Starts in DIRECTORY, else in the current directory.\n"
    "\n"
    "Keys:\n"
    "  cursor keys         move (Left/Right: column; Up/Down: row, turning the page)\n"
    "  Page Up / Page Down previous / next page\n"
    "  Tab, Space          mark or unmark the entry and step down\n"
    "  Home, Ctrl-Z        mark all plain files, or unmark them\n"
    "  Enter               open the directory, or view the file\n"
    "  \\                   go to the root of the drive\n"
    "  L                   change drive and directory\n"
    "  C                   copy the marked files, or the entry under the cursor\n"
    "  D                   delete the marked entries, or the entry under the cursor\n"
    "  R                   rename the entry under the cursor\n"
    "  K                   make a directory\n"
    "  H                   run a shell (COMSPEC, else SHELL, else /bin/sh); exit it to return\n"
    "  Esc, Q              quit\n"
    "\n"
    "Drives:\n"
    "  A: is /. JD_DRIVE_<letter>=DIR adds a drive rooted at DIR, or replaces one.\n"
    "  jd starts on the drive whose root holds the working directory; when none does,\n"
    "  on the first free letter from C:, rooted there.\n";

// The test switches: memory blocks that fail after a number of successful ones, and
// temporary files that always have a name, as on file systems without unnamed ones.
void set_test_switches() {
    const char* n = std::getenv("JD_ALLOC_FAIL_AFTER");
    if (n && *n)
        mem_fail_after(std::atoi(n));
    if (std::getenv("JD_NAMED_TEMPORARIES"))
        dos_allow_unnamed_temporaries(0);
}

// What the command line asks for: to run, to end at once with status 0 (help, version), or
// to end with the usage status.
enum class Arguments { run, done, usage_error };

Arguments read_arguments(int argc, char** argv) {
    if (argc == 1)
        return Arguments::run;
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(USAGE, stdout);
        return Arguments::done;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::puts("jd " JD_VERSION);
        return Arguments::done;
    }
    if (argc == 2 && argv[1][0] != '-') {
        if (chdir(argv[1]) == 0)
            return Arguments::run;
        std::fprintf(stderr, "jd: cannot change to %s\n", argv[1]);
    }
    std::fputs(USAGE, stderr);
    return Arguments::usage_error;
}
} // namespace

int main(int argc, char** argv) {
    switch (read_arguments(argc, argv)) {
    case Arguments::run:
        break;
    case Arguments::done:
        return 0;
    case Arguments::usage_error:
        return EXIT_USAGE;
    }
    set_test_switches();
    dos_startup();
    // The table is allocated before the terminal is taken, so a failure draws nothing.
    LoopState loop;
    if (loop_open(loop) < 0)
        return 255;
    if (term_open() < 0) {
        free_entry_table(loop.table);
        std::fputs("jd: standard input and output must be a terminal\n", stderr);
        return 1;
    }
    key_set_input_source(term_read_keys);
    vram_set_sync_hook(term_present_throttled);
    dos_set_console_handover(term_suspend, term_resume);
    term_set_fatal_hook(dos_discard_temporaries);
    int status = loop_run(loop);
    term_close();
    return status & 0xFF;
}
