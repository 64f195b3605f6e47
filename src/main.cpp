// jd: the host entry point. Reads the host's command line (help, version, a starting
// directory), sets up the DOS services and the terminal, and runs the command loop.
#include "core/command_loop.h"
#include "platform/dos/dos.h"
#include "platform/mem.h"
#include "platform/pc98/keyboard.h"
#include "platform/pc98/vram.h"
#include "platform/term/term.h"
#include "platform/term/term_input.h"

#include <cerrno>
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
    "Keys in the list:\n"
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
    "  H                   run a shell (COMSPEC, SHELL or /bin/sh); exit it to return\n"
    "  Esc, Q              quit\n"
    "Text pasted into the terminal does nothing in the list and the viewer; in a line\n"
    "being edited it is typed in.\n"
    "\n"
    "Keys in the viewer:\n"
    "  Up / Down           one row back / forward\n"
    "  Left / Right        20 rows back / forward; Page Up / Page Down too\n"
    "  Enter, Esc, Space, Q  back to the list\n"
    "\n"
    "Keys in the dialogs:\n"
    "  delete?             Y, Enter: yes; N, Esc, Space, Q: no\n"
    "  the file exists     U, O, N or Up / Down: copy when newer, overwrite, or copy\n"
    "                      no more; Enter: accept; Esc, Q: skip this file\n"
    "  a line              Left / Right: move; Backspace, Delete: erase;\n"
    "                      Enter: accept; Esc: cancel\n"
    "Keys typed before a delete or overwrite question shows never answer it.\n"
    "\n"
    "Drives:\n"
    "  A: is /. JD_DRIVE_<letter>=DIR adds a drive rooted at DIR, or replaces one.\n"
    "  jd starts on the drive whose root holds the working directory; when none does,\n"
    "  on the first free letter from C:, rooted there.\n";

// The test switch that makes memory blocks fail after a number of successful ones.
void set_alloc_switch() {
    const char* n = std::getenv("JD_ALLOC_FAIL_AFTER");
    if (n && *n)
        mem_fail_after(std::atoi(n));
}

// What the command line asks for: to run, to end at once with status 0 (help, version), or
// to end with the usage status.
enum class Arguments { run, done, usage_error };

// A mistake in the command line: one line naming it, one pointing at --help.
Arguments usage_error(const char* format, const char* what) {
    std::fprintf(stderr, "jd: ");
    std::fprintf(stderr, format, what);
    std::fputs("\nTry 'jd --help' for more information.\n", stderr);
    return Arguments::usage_error;
}

// A directory that cannot be entered: one line with the reason.
Arguments start_in(const char* dir) {
    if (chdir(dir) == 0)
        return Arguments::run;
    std::fprintf(stderr, "jd: %s: %s\n", dir, std::strerror(errno));
    return Arguments::usage_error;
}

Arguments read_arguments(int argc, char** argv) {
    const char* dir = nullptr;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (options && std::strcmp(a, "--") == 0) {
            options = false;
        } else if (options && std::strcmp(a, "--help") == 0) {
            std::fputs(USAGE, stdout);
            return Arguments::done;
        } else if (options && std::strcmp(a, "--version") == 0) {
            std::puts("jd " JD_VERSION);
            return Arguments::done;
        } else if (options && a[0] == '-' && a[1] == '-') {
            return usage_error("unrecognized option '%s'", a);
        } else if (options && a[0] == '-' && a[1] != '\0') {
            char letter[2] = {a[1], '\0'};
            return usage_error("invalid option -- '%s'", letter);
        } else if (dir) {
            return usage_error("extra operand '%s'", a);
        } else {
            dir = a;
        }
    }
    return dir ? start_in(dir) : Arguments::run;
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
    set_alloc_switch();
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
    int status = loop_run(loop);
    term_close();
    return status & 0xFF;
}
