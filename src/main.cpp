// jd: the host entry point. Reads the host's command line (help, version, drives, a starting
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
    "Keys in the viewer:\n"
    "  Up / Down           one row back / forward\n"
    "  Left / Right        twenty rows back / forward, as Page Up / Page Down\n"
    "  Home / End          the first / last page\n"
    "  /                   search for a text from the page on; n searches again\n"
    "  E                   read the file in the next encoding (Shift-JIS, EUC-JP, UTF-8,\n"
    "                      ISO-2022-JP) when the one told from its first bytes is wrong\n"
    "  Esc, Q              leave the viewer, as Enter and Space\n"
    "\n"
    "Drives:\n"
    "  A: is /. JD_DRIVE_<letter>=DIR adds a drive rooted at DIR, or replaces one;\n"
    "  JD_DRIVE_<letter>=FILE makes a disk image (floppy or hard disk, FAT12/FAT16) drive\n"
    "  <letter>. --drive L=PATH does the same for a directory or an image and wins over\n"
    "  the environment; PATH:ro makes the drive read-only. Enter on an image file opens\n"
    "  it as the next free drive; \"..\" at its root leads back.\n"
    "  An archive (LZH, ZIP, 7z, CAB, RAR, tar and its compressions, an ISO 9660\n"
    "  CD image) is a read-only drive the same way: by Enter, by L with its path, by\n"
    "  --drive or JD_DRIVE_<letter>. Members are unpacked only to be viewed or copied.\n"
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
    return dos_configure_drive(letter - 'A', path.c_str(), read_only) == 0;
}

// What the command line asks for: to run, to end at once with status 0 (help, version), or
// to end with the usage status.
enum class Arguments { run, done, usage_error };

Arguments read_arguments(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(USAGE, stdout);
        return Arguments::done;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::puts("jd " JD_VERSION);
        return Arguments::done;
    }
    const char* directory = nullptr;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--drive") == 0 && i + 1 < argc && configure_drive(argv[i + 1])) {
            ++i;
        } else if (std::strncmp(arg, "--drive=", 8) == 0 && configure_drive(arg + 8)) {
        } else if (arg[0] != '-' && !directory) {
            directory = arg;
        } else {
            std::fputs(USAGE, stderr);
            return Arguments::usage_error;
        }
    }
    if (directory && chdir(directory) != 0) {
        std::fprintf(stderr, "jd: cannot change to %s\n", directory);
        std::fputs(USAGE, stderr);
        return Arguments::usage_error;
    }
    return Arguments::run;
}

// Every drive named by --drive is ready, else a line says why not. 0, or the exit status.
int check_drives(int argc, char** argv) {
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        const char* text = std::strncmp(argv[i], "--drive=", 8) == 0              ? argv[i] + 8
                           : std::strcmp(argv[i], "--drive") == 0 && i + 1 < argc ? argv[++i]
                                                                                  : nullptr;
        if (!text)
            continue;
        const int drive = (text[0] | 0x20) - 'a';
        const char* problem = dos_drive_problem(drive);
        if (problem) {
            std::fprintf(stderr, "jd: drive %c: %s\n", 'A' + drive, problem);
            status = EXIT_USAGE;
        }
    }
    return status;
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
    if (int status = check_drives(argc, argv); status != 0)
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
