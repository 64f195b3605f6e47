// The program: reads the host's command line (help, version, drives, a starting directory),
// sets up the DOS services and the terminal, and runs the command loop.
#include "program/program.h"

#include "commands/command_loop.h"
#include "platform/dos/dos.h"
#include "platform/dos/kinds/drive_kinds.h"
#include "platform/dos/stream.h"
#include "platform/pc98/keyboard.h"
#include "platform/pc98/vram.h"
#include "platform/term/term.h"
#include "platform/term/term_input.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {
constexpr int EXIT_USAGE = 2;

const char USAGE[] =
    "usage: jd [--drive L=PATH[:ro]]... [DIRECTORY]\n"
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
    "  C                   copy the marked entries, or the entry under the cursor\n"
    "                      (a directory with everything in it; Esc stops a copy)\n"
    "  D                   delete the marked entries, or the entry under the cursor\n"
    "  R                   rename the entry under the cursor\n"
    "  K                   make a directory\n"
    "  H                   run a shell (COMSPEC, SHELL or /bin/sh) until it exits\n"
    "  Esc, Q              quit\n"
    "Text pasted into the terminal does nothing in the list and the viewer; in a\n"
    "line being edited it is typed in.\n"
    "\n"
    "Keys in the viewer:\n"
    "  Up / Down           one row back / forward\n"
    "  Left / Right        twenty rows back / forward, as Page Up / Page Down\n"
    "  Home / End          the first / last page\n"
    "  /                   search for a text from the page on; n searches again\n"
    "  E                   read the file in the next encoding (Shift-JIS, EUC-JP,\n"
    "                      UTF-8, ISO-2022-JP) when the one guessed is wrong\n"
    "  Esc, Q              leave the viewer, as Enter and Space\n"
    "\n"
    "Keys in the dialogs:\n"
    "  delete?             Y: yes; N, Esc, Space, Q: no; Enter: the answer shown,\n"
    "                      y, or n when a directory with entries in it would go\n"
    "  the file exists     U, O, N or Up / Down: copy when newer, overwrite, or\n"
    "                      replace none (new files still copied); Enter: accept;\n"
    "                      Esc, Q: skip this file\n"
    "  a line              Left / Right: move; Backspace, Delete: erase;\n"
    "                      Enter: accept; Esc: cancel\n"
    "Keys typed before a delete or overwrite question shows never answer it.\n"
    "\n"
    "Drives:\n"
    "  A: is /. JD_DRIVE_<letter>=DIR adds a drive rooted at DIR, or replaces one;\n"
    "  JD_DRIVE_<letter>=FILE makes a disk image (floppy or hard disk, FAT12 or\n"
    "  FAT16) drive <letter>. --drive L=PATH does the same for a directory or an\n"
    "  image and wins over the environment; PATH:ro makes the drive read-only.\n"
    "  Enter on an image file opens it as the next free drive; \"..\" at its root\n"
    "  leads back.\n"
    "  An archive (LZH, ZIP, 7z, CAB, RAR, tar and its compressions, an ISO 9660\n"
    "  CD image) is a read-only drive the same way: by Enter, by L with its path, by\n"
    "  --drive or JD_DRIVE_<letter>. Members are unpacked only to be viewed or\n"
    "  copied.\n"
    "  jd starts on the drive whose root holds the working directory; when none\n"
    "  does, on the first free letter from C:, rooted there.\n";

// The drives --drive configured, each once, in the order first named: checked once the DOS
// services are up.
constexpr int DRIVE_LETTERS = 26;
int named_drives[DRIVE_LETTERS];
int named_count;

void note_named_drive(int drive) {
    for (int i = 0; i < named_count; ++i)
        if (named_drives[i] == drive)
            return;
    named_drives[named_count++] = drive;
}

// "L=PATH" or "L=PATH:ro" of --drive: configures drive L. false when malformed.
bool configure_drive(const char* text) {
    char letter = text[0];
    if (letter >= 'a' && letter <= 'z')
        letter = static_cast<char>(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'Z' || text[1] != '=' || text[2] == '\0')
        return false;
    std::string path = text + 2;
    bool read_only = false;
    const std::string suffix = ":ro";
    if (path.size() > suffix.size() &&
        path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0 &&
        access(path.c_str(), F_OK) != 0) {
        path.resize(path.size() - suffix.size());
        read_only = true;
    }
    if (dos_configure_drive(letter - 'A', path.c_str(), read_only) != 0)
        return false;
    note_named_drive(letter - 'A');
    return true;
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

// Every drive named by --drive is ready, else a line says why not. 0, or the exit status.
int check_drives() {
    int status = 0;
    for (int i = 0; i < named_count; ++i) {
        const int drive = named_drives[i];
        const char* problem = dos_drive_problem(drive);
        if (problem) {
            std::fprintf(stderr, "jd: drive %c: %s\n", 'A' + drive, problem);
            status = EXIT_USAGE;
        }
    }
    return status;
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
        } else if (options && std::strcmp(a, "--drive") == 0) {
            if (i + 1 >= argc)
                return usage_error("option '%s' requires an argument", a);
            if (!configure_drive(argv[++i]))
                return usage_error("invalid drive '%s'", argv[i]);
        } else if (options && std::strncmp(a, "--drive=", 8) == 0) {
            if (!configure_drive(a + 8))
                return usage_error("invalid drive '%s'", a + 8);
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

int run_program(int argc, char** argv) {
    switch (read_arguments(argc, argv)) {
    case Arguments::run:
        break;
    case Arguments::done:
        return 0;
    case Arguments::usage_error:
        return EXIT_USAGE;
    }
    start_drives();
    if (int status = check_drives(); status != 0)
        return status;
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
